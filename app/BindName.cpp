#include "app/BindName.h"

#include "ldap/LDAPClasses.h"

std::string UserBindName(TBindNameSource source, TLdapEntry& entry, const std::string& cnText,
                         const std::string& suffix)
{
    switch (source) {
    case TBindNameSource::Cn: return cnText + suffix;
    case TBindNameSource::Dn: return entry.DN();
    case TBindNameSource::Upn:
        return TLdapAttributeData::AsString(entry.AttributeByName("userPrincipalName")->Values(0));
    }
    return cnText + suffix;
}
