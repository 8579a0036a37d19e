/*
 * Derives the name for the user's bind; one shared constant keeps the presence test and the read
 * on the same attribute.
 */
#include "app/BindName.h"

#include "ldap/LDAPClasses.h"

namespace {
constexpr const char* kUpn = "userPrincipalName";
}  // namespace

const char* BindNameAttribute(TBindNameSource source)
{
    return source == TBindNameSource::Upn ? kUpn : nullptr;
}

std::string UserBindName(TBindNameSource source, TLdapEntry& entry, const std::string& cnText,
                         const std::string& suffix)
{
    switch (source) {
    case TBindNameSource::Cn: return cnText + suffix;
    case TBindNameSource::Dn: return entry.DN();
    // Reads the first value without counting; UserCredentials checks ValueCount() beforehand.
    case TBindNameSource::Upn: return TLdapAttributeData::AsString(entry.AttributeByName(kUpn)->Values(0));
    }
    return cnText + suffix;
}
