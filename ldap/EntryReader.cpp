// One read of an entry's attributes into the model.
#include "ldap/EntryReader.h"

#include "ldap/ModelRules.h"

// The entry's text rule and reading state are taken once, here, so the state has to be set before
// the reader is built.
TEntryReader::TEntryReader(TLdapAttributeList& list, TLdapArena* arena)
    : fList(list), fSource{arena, Utf8Rule(list.Entry()), list.Entry(), BeingRead(list.Entry())}
{
}

TEntryReader::TEntryReader(TLdapAttributeList& list, TLdapEntryList& entries)
    : TEntryReader(list, &TLdapModelAccess::Arena(entries))
{
}

TLdapEntry* TEntryReader::NewEntry(TLdapEntryList& entries, TLDAPSession* session, const char* dn)
{
    return TLdapModelAccess::AddRead(entries, session, dn);
}

TLdapAttribute& TEntryReader::Attribute(std::string_view name)
{
    TLdapAttribute* attribute = TLdapModelAccess::Add(fList, name, fSource.arena);
    attribute->SetState(attribute->State() | asRead);
    return *attribute;
}

wldap::Api::ValuesReader TEntryReader::ValuesInto(TLdapAttribute& attribute) const
{
    // The count lives in the callback, so each attribute needs its own, and the reader and
    // attribute must outlive it. With 5 values in parts of 3 and 2, Values is told 2 are coming,
    // then 0.
    return [this, &attribute, done = std::size_t{0}](std::span<const std::string_view> values,
                                                     std::size_t total) mutable {
        done += values.size();
        Values(attribute, values, total - done);
    };
}
