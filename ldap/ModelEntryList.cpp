// The entries of a search.
#include "ldap/LDAPClasses.h"

#include <new>

TLdapEntryList::TLdapEntryList() = default;

TLdapEntryList::~TLdapEntryList()
{
    // Entries go while the arena is still alive, whatever the order of the members: those made by
    // AddRead lie in its memory.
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
    fItems.emplace_back(entry.release());
    return static_cast<int>(fItems.size() - 1);
}

TLdapEntry* TLdapEntryList::AddRead(TLDAPSession* session, const char* dn)
{
    TLdapArena& arena = Arena();
    // The slot comes first, so a finished entry has an owner at once, with no allocation in
    // between that could fail and leave it undestroyed.
    fItems.emplace_back(nullptr);
    auto* entry = ::new (arena.Allocate(sizeof(TLdapEntry), alignof(TLdapEntry))) TLdapEntry(session, dn, &arena);
    fItems.back().reset(entry);
    return entry;
}

void TLdapEntryList::Release::operator()(TLdapEntry* entry) const
{
    if (entry->fInArena)
        entry->~TLdapEntry();
    else
        delete entry;
}

TLdapArena& TLdapEntryList::Arena()
{
    // Made on first use, so a list filled only through Add does not create one.
    if (!fArena)
        fArena = std::make_unique<TLdapArena>();
    return *fArena;
}
