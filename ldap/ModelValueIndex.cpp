/*
 * Finds the positions of values by their bytes. Non-empty values sit in an open-addressed hash
 * table with linear probing, empty ones in a sorted list of positions. A value whose bytes change
 * must be erased under its old hash before it is inserted under the new one, because the hash
 * tells where its probe run starts.
 */
#include "ldap/ModelValueIndex.h"

#include <algorithm>
#include <functional>
#include <string_view>

std::uint32_t TLdapValueIndex::HashOf(const void* bytes, std::uint32_t length)
{
    const std::size_t hash = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), length));
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void TLdapValueIndex::Insert(int position, std::uint32_t hash, bool empty)
{
    if (empty) {
        // New values are appended, so this almost always goes at the end.
        fEmpty.insert(std::upper_bound(fEmpty.begin(), fEmpty.end(), position), position);
        return;
    }
    // NOTE: at most half full, so that probe runs stay short.
    if ((fCount + 1) * 2 > fSlots.size())
        Grow();
    // At least half the slots are free here, so the probe always ends.
    std::size_t i = hash & fMask;
    while (fSlots[i].position >= 0)
        i = (i + 1) & fMask;
    fSlots[i] = Slot{hash, position};
    ++fCount;
}

void TLdapValueIndex::Erase(int position, std::uint32_t hash, bool empty)
{
    if (empty) {
        const auto found = std::lower_bound(fEmpty.begin(), fEmpty.end(), position);
        if (found != fEmpty.end() && *found == position)
            fEmpty.erase(found);
        return;
    }
    if (fSlots.empty())
        return;
    std::size_t hole = hash & fMask;
    while (fSlots[hole].position != position) {
        if (fSlots[hole].position < 0)
            return;
        hole = (hole + 1) & fMask;
    }
    // Backward-shift deletion: pull later members of the run into the hole
    // unless that would put them before their home slot.
    for (std::size_t next = (hole + 1) & fMask; fSlots[next].position >= 0; next = (next + 1) & fMask) {
        const std::size_t home = fSlots[next].hash & fMask;
        // True when the home slot lies after the hole and up to next, going round the end of the
        // table. With 64 slots, hole 62 and next 1, a member with home 63 stays, while one with
        // home 60 moves into the hole.
        const bool homeInRange = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!homeInRange) {
            fSlots[hole] = fSlots[next];
            hole = next;
        }
    }
    fSlots[hole].position = -1;
    --fCount;
}

void TLdapValueIndex::Grow()
{
    std::vector<Slot> old = std::move(fSlots);
    const std::size_t capacity = old.empty() ? 64 : old.size() * 2;
    fSlots.assign(capacity, Slot{0, -1});
    // The capacity starts at 64 and doubles, so it stays a power of two and the mask works as a
    // modulo.
    fMask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.position < 0)
            continue;
        std::size_t i = slot.hash & fMask;
        while (fSlots[i].position >= 0)
            i = (i + 1) & fMask;
        fSlots[i] = slot;
    }
}
