// The attributes of one entry.
#include "ldap/ModelAccess.h"
#include "ldap/storage/LdapArena.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace {

// The count comes from the server, and a few bytes of its message can claim an attribute that the
// walk then refuses: room is made for this many at most, and any more are held one by one.
constexpr std::size_t kSideBySideAtMost = 256;

}  // namespace

TLdapAttributeList::TLdapAttributeList(TLdapEntry* Entry) : fEntry(Entry) {}

TLdapAttributeList::TLdapAttributeList(TLdapAttributeList&& other, TLdapEntry* entry) noexcept
    : fRead(std::exchange(other.fRead, nullptr)),
      fReadCount(std::exchange(other.fReadCount, 0)),
      fReadRoom(std::exchange(other.fReadRoom, 0)),
      fItems(std::move(other.fItems)),
      fEntry(entry)
{
    other.fItems.clear();
    // The attributes stay where they are; only their way back to the list changes.
    for (int i = 0; i < Count(); ++i)
        TLdapModelAccess::SetOwner(*Items(i), this);
}

TLdapAttributeList::~TLdapAttributeList()
{
    Clear();
}

TLdapAttribute* TLdapAttributeList::Items(int i) const
{
    vcl::CheckListIndex(i, static_cast<std::size_t>(Count()));
    const auto at = static_cast<std::size_t>(i);
    return at < fReadCount ? &fRead[at] : fItems[at - fReadCount].get();
}

void TLdapAttributeList::Reserve(std::size_t count, TLdapArena* arena)
{
    if (Count() != 0 || count == 0 || arena == nullptr)
        return;
    count = std::min(count, kSideBySideAtMost);
    fRead = static_cast<TLdapAttribute*>(arena->Allocate(count * sizeof(TLdapAttribute), alignof(TLdapAttribute)));
    fReadRoom = static_cast<std::uint32_t>(count);
}

TLdapAttribute* TLdapAttributeList::Add(std::string_view name)
{
    return Add(name, nullptr);
}

TLdapAttribute* TLdapAttributeList::Add(std::string_view name, TLdapArena* arena)
{
    const auto position = static_cast<std::size_t>(Count());
    // Side by side while there is room and nothing has been added after them.
    if (arena != nullptr && fReadCount < fReadRoom && fItems.empty()) {
        TLdapAttribute* made = TLdapModelAccess::MakeAttribute(&fRead[fReadCount], arena->Intern(name, position), this);
        ++fReadCount;
        return made;
    }
    // Most entries hold a few dozen attributes at most: skip the first few regrowths.
    if (fItems.empty())
        fItems.reserve(16);
    // Owned before the list grows, so that running out of memory leaves neither a leak nor a null item.
    Item attribute(arena == nullptr
                       ? new TLdapAttribute(std::string(name), this)
                       : TLdapModelAccess::MakeAttribute(
                             arena->Allocate(sizeof(TLdapAttribute), alignof(TLdapAttribute)),
                             arena->Intern(name, position), this));
    return fItems.emplace_back(std::move(attribute)).get();
}

int TLdapAttributeList::IndexOf(const std::string& name) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (kernel::SameTextIgnoringCase(Items(i)->Name(), name))
            return i;
    }
    return -1;
}

void TLdapAttributeList::Clear()
{
    // What the server held of these attributes is kept by address: addresses come again.
    if (fEntry != nullptr && &fEntry->fAttributes == this && Count() != 0)
        fEntry->ForgetServerValues();
    // First to last, as they were made (clear() promises no order). Those side by side
    // stay in the arena's memory until it goes.
    for (std::uint32_t i = 0; i < fReadCount; ++i)
        fRead[i].~TLdapAttribute();
    fRead = nullptr;
    fReadCount = 0;
    fReadRoom = 0;
    for (auto& attribute : fItems)
        attribute.reset();
    fItems.clear();
}
