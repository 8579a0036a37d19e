#pragma once
// The values of one attribute by their bytes, so that adding n values to one
// attribute costs O(n), not O(n²). Lookups give exactly what a scan from the
// last value to the first would give.
//
// Open addressing with linear probing. A byte array of tags (7 bits of the
// hash) is probed first, so a lookup that finds nothing (every new value of a
// read) reads only tags, which stay in cache; positions are read on a tag match.
// Removed entries leave tombstones until the attribute rebuilds the table.
#include <cstdint>
#include <vector>

#include "ldap/storage/BulkMemory.h"

class TLdapValueIndex {
public:
    static std::uint32_t HashOf(const void* bytes, std::uint32_t length);

    // Empties the table and sizes it for this many values and half as many more, or for
    // `more` to come when that is larger.
    void Reset(std::size_t values, std::size_t more = 0);
    // False when the next `more` Inserts of values with bytes need a rebuild first.
    [[nodiscard]] bool HasRoom(std::size_t more = 1) const { return (fUsed + more) * 2 <= fTags.size(); }

    void Insert(int position, std::uint32_t hash, bool empty);
    void Erase(int position, std::uint32_t hash, bool empty);

    // The highest position whose value matches, or -1. Match(position) compares the bytes.
    template <class Match>
    int FindLast(std::uint32_t hash, bool empty, Match&& match) const
    {
        if (empty)
            return fEmpty.empty() ? -1 : fEmpty.back();
        if (fTags.empty())
            return -1;
        std::size_t slot = 0;
        return FindLastAndSlot(hash, match, slot);
    }

    // FindLast for a value with bytes, in a table that has been sized; slot gets where Insert would
    // put a new entry of this hash, for InsertAt as long as the table is not changed in between.
    template <class Match>
    int FindLastAndSlot(std::uint32_t hash, Match&& match, std::size_t& slot) const
    {
        const std::uint8_t tag = TagOf(hash);
        int best = -1;
        bool reusable = false;
        std::size_t i = hash & fMask;
        // Every value of this hash lies between its home slot and the next free one.
        for (; fTags[i] != kFree; i = (i + 1) & fMask) {
            if (fTags[i] == kRemoved && !reusable) {
                slot = i;
                reusable = true;
            }
            if (fTags[i] == tag && fPositions[i] > best && match(fPositions[i]))
                best = fPositions[i];
        }
        if (!reusable)
            slot = i;
        return best;
    }
    void InsertAt(std::size_t slot, int position, std::uint32_t hash);

private:
    static constexpr std::uint8_t kFree = 0;
    static constexpr std::uint8_t kRemoved = 1;
    static std::uint8_t TagOf(std::uint32_t hash) { return static_cast<std::uint8_t>(0x80 | (hash >> 25)); }

    std::vector<std::uint8_t, TBulkAllocator<std::uint8_t>> fTags;
    std::vector<std::int32_t, TBulkAllocator<std::int32_t>> fPositions;
    std::size_t fMask = 0;
    std::size_t fUsed = 0;  // slots not free: entries and tombstones
    // Values without bytes, in ascending positions: new values start here and
    // leave once their bytes are stored.
    std::vector<int> fEmpty;
};
