// The entries of a search.
#include "ldap/ModelAccess.h"
#include "ldap/storage/LdapArena.h"

#include <new>
#include <utility>

TLdapEntryList::TLdapEntryList() = default;

TLdapEntryList::TLdapEntryList(TLdapEntryList&& other) noexcept
    : fArena(std::move(other.fArena)), fItems(std::move(other.fItems))
{
    other.fItems.clear();
}

TLdapEntryList& TLdapEntryList::operator=(TLdapEntryList&& other) noexcept
{
    if (this == &other)
        return *this;
    // NOTE: this list's entries go before the arena they may live in.
    for (auto& entry : fItems)
        entry.reset();
    fItems = std::move(other.fItems);
    other.fItems.clear();
    fArena = std::move(other.fArena);
    return *this;
}

TLdapEntryList::~TLdapEntryList()
{
    // First to last, as they were made (the vector's own destruction promises no order).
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
    fItems.emplace_back(nullptr);
    fItems.back().reset(entry.release());
    return static_cast<int>(fItems.size() - 1);
}

TLdapEntry* TLdapEntryList::AddRead(TLDAPSession* session, const char* dn)
{
    TLdapArena& arena = Arena();
    // Owned before the list grows, so that running out of memory leaves neither a leak nor a null item.
    std::unique_ptr<TLdapEntry, Release> entry(
        TLdapModelAccess::MakeEntry(arena.Allocate(sizeof(TLdapEntry), alignof(TLdapEntry)), session, dn, &arena));
    return fItems.emplace_back(std::move(entry)).get();
}

void TLdapEntryList::Release::operator()(TLdapEntry* entry) const
{
    if (TLdapModelAccess::InArena(*entry))
        entry->~TLdapEntry();
    else
        delete entry;
}

TLdapArena& TLdapEntryList::Arena()
{
    if (!fArena)
        fArena = std::make_unique<TLdapArena>();
    return *fArena;
}
