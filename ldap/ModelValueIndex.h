#pragma once
// The values of one attribute by their bytes: an open-addressing hash table of
// value positions, so that adding n values to one attribute costs O(n), not O(n²).
// Lookups give exactly what a scan from the last value to the first would give.
#include <cstdint>
#include <vector>

class TLdapValueIndex {
public:
    static std::uint32_t HashOf(const void* bytes, std::uint32_t length);

    void Insert(int position, std::uint32_t hash, bool empty);
    void Erase(int position, std::uint32_t hash, bool empty);

    // The highest position whose value matches, or -1. Match(position) compares the bytes.
    template <class Match>
    int FindLast(std::uint32_t hash, bool empty, Match&& match) const
    {
        if (empty)
            return fEmpty.empty() ? -1 : fEmpty.back();
        if (fSlots.empty())
            return -1;
        int best = -1;
        // Every value of this hash lies between its home slot and the next free one.
        for (std::size_t i = hash & fMask; fSlots[i].position >= 0; i = (i + 1) & fMask)
            if (fSlots[i].hash == hash && fSlots[i].position > best && match(fSlots[i].position))
                best = fSlots[i].position;
        return best;
    }

private:
    struct Slot {
        std::uint32_t hash;
        std::int32_t position;  // -1: free
    };
    void Grow();

    std::vector<Slot> fSlots;
    std::size_t fMask = 0;
    std::size_t fCount = 0;
    // Values without bytes, in ascending positions: new values start here and
    // leave once their bytes are stored.
    std::vector<int> fEmpty;
};
