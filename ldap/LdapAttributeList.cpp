// The attributes of one entry.
#include "ldap/Model.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// The room an entry reserves from what the entries before it held, at most: one entry
// of very many attributes must not make every later one reserve as many.
constexpr std::size_t kReserveAtMost = 128;

}  // namespace

TLdapAttributeList::TLdapAttributeList(TLdapEntry* Entry) : fEntry(Entry) {}

TLdapAttributeList::TLdapAttributeList(TLdapEntry* Entry, TLdapArena* arena)
    : fItems(TLdapArenaAllocator<Item>(arena)), fEntry(Entry)
{
}

TLdapAttributeList::~TLdapAttributeList()
{
    Clear();
}

TLdapAttribute* TLdapAttributeList::Items(int i) const
{
    vcl::CheckListIndex(i, fItems.size());
    return fItems[static_cast<std::size_t>(i)].get();
}

TLdapAttribute* TLdapAttributeList::Add(std::string_view name)
{
    return Add(name, nullptr);
}

TLdapAttribute* TLdapAttributeList::Add(std::string_view name, TLdapArena* arena)
{
    // Most entries hold a few dozen attributes at most: skip the first few regrowths. The
    // entries of one search mostly hold as many attributes as the ones before them.
    if (fItems.empty()) {
        const std::size_t seen = arena != nullptr ? arena->AttributeCountHint() : 0;
        fItems.reserve(seen != 0 ? std::min(seen, kReserveAtMost) : 16);
    }
    // Owned before the list grows, so that running out of memory leaves neither a leak nor a null item.
    Item attribute(arena == nullptr
                       ? new TLdapAttribute(std::string(name), this)
                       : ::new (arena->Allocate(sizeof(TLdapAttribute), alignof(TLdapAttribute)))
                             TLdapAttribute(arena->Intern(name, fItems.size()), this));
    return fItems.emplace_back(std::move(attribute)).get();
}

int TLdapAttributeList::IndexOf(const std::string& name) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (kernel::SameTextIgnoringCase(fItems[static_cast<std::size_t>(i)]->Name(), name))
            return i;
    }
    return -1;
}

void TLdapAttributeList::Clear()
{
    // First to last, as they were made (clear() promises no order).
    for (auto& attribute : fItems)
        attribute.reset();
    fItems.clear();
}
