/*
 * Keeps value positions in an open-addressed table: the low bits of a value's hash pick its home
 * slot and the top seven make its tag. Values without bytes stay out of it, in the sorted fEmpty.
 * Reset must size the table before the first value with bytes goes in, and callers ask HasRoom
 * before adding more, as no insert here grows it.
 */
#include "ldap/LdapValueIndex.h"

#include <algorithm>
#include <functional>
#include <string_view>

std::uint32_t TLdapValueIndex::HashOf(const void* bytes, std::uint32_t length)
{
    const std::size_t hash = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), length));
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void TLdapValueIndex::Reset(std::size_t values, std::size_t more)
{
    std::size_t capacity = 64;
    // 100 values and no more to come give 512 slots, so HasRoom holds until 256 are used.
    while (capacity < 3 * values || capacity < 2 * (values + more))
        capacity *= 2;
    fTags.assign(capacity, kFree);
    fPositions.assign(capacity, -1);
    fMask = capacity - 1;
    fUsed = 0;
    fEmpty.clear();
}

void TLdapValueIndex::Insert(int position, std::uint32_t hash, bool empty)
{
    if (empty) {
        // New values are appended, so this almost always goes at the end.
        fEmpty.insert(std::upper_bound(fEmpty.begin(), fEmpty.end(), position), position);
        return;
    }
    std::size_t i = hash & fMask;
    while (fTags[i] != kFree && fTags[i] != kRemoved)
        i = (i + 1) & fMask;
    InsertAt(i, position, hash);
}

void TLdapValueIndex::InsertAt(std::size_t slot, int position, std::uint32_t hash)
{
    // A reused tombstone is already counted in fUsed.
    if (fTags[slot] == kFree)
        ++fUsed;
    fTags[slot] = TagOf(hash);
    fPositions[slot] = position;
}

void TLdapValueIndex::Erase(int position, std::uint32_t hash, bool empty)
{
    if (empty) {
        const auto found = std::lower_bound(fEmpty.begin(), fEmpty.end(), position);
        if (found != fEmpty.end() && *found == position)
            fEmpty.erase(found);
        return;
    }
    const std::uint8_t tag = TagOf(hash);
    for (std::size_t i = hash & fMask; fTags[i] != kFree; i = (i + 1) & fMask) {
        if (fTags[i] == tag && fPositions[i] == position) {
            // Marked free, the slot would end probes early and hide entries stored further along.
            fTags[i] = kRemoved;
            return;
        }
    }
}
