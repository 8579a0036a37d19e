// The entries of a search.
#include "ldap/LDAPClasses.h"

TLdapEntryList::TLdapEntryList() = default;

TLdapEntryList::~TLdapEntryList()
{
    for (auto& entry : fItems)
        entry.reset();
}

TLdapEntry* TLdapEntryList::Items(int i) const
{
    vcl::CheckListIndex(i, fItems.size());
    return fItems[static_cast<std::size_t>(i)].get();
}

int TLdapEntryList::Add(std::unique_ptr<TLdapEntry> entry)
{
    fItems.push_back(std::move(entry));
    return static_cast<int>(fItems.size() - 1);
}

TLdapArena& TLdapEntryList::Arena()
{
    if (!fArena)
        fArena = std::make_unique<TLdapArena>();
    return *fArena;
}
