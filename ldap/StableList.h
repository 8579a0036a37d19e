// A growable list whose items never move once made, lean for one item and for a million.
// The first item lives inside the list itself; after it, block k holds 2^k items, so the
// block of an index is found from its bit width and at most half of the last block is spare.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <cstdint>

#include "ldap/BulkMemory.h"

template <class T>
class StableList {
public:
    StableList() = default;
    ~StableList() { Clear(); }
    StableList(const StableList&) = delete;
    StableList& operator=(const StableList&) = delete;

    std::size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }

    T& operator[](std::size_t i) { return *Slot(i); }
    const T& operator[](std::size_t i) const { return *Slot(i); }

    // The index of an item of this list, or -1 for anything else.
    std::ptrdiff_t IndexOf(const T* item) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(item);
        if (fSize == 0)
            return -1;
        if (at == reinterpret_cast<std::uintptr_t>(fFirst.bytes))
            return 0;
        for (std::uint32_t k = 1; k <= fBlockCount; ++k) {
            const auto start = reinterpret_cast<std::uintptr_t>(fBlocks[k - 1]);
            const std::size_t items = std::size_t{1} << k;
            if (at >= start && at < start + items * sizeof(Raw)) {
                const std::size_t i = (std::size_t{1} << k) - 1 + (at - start) / sizeof(Raw);
                return i < fSize ? static_cast<std::ptrdiff_t>(i) : -1;
            }
        }
        return -1;
    }

    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        const std::size_t block = BlockOf(fSize);
        if (block > fBlockCount)
            AddBlock(block);
        T* item = ::new (Storage(fSize)) T(std::forward<Args>(args)...);
        ++fSize;
        return *item;
    }

    void Clear()
    {
        while (fSize > 0)
            Slot(--fSize)->~T();
        for (std::uint32_t k = 0; k < fBlockCount; ++k)
            TBulkAllocator<Raw>().deallocate(fBlocks[k], std::size_t{1} << (k + 1));  // block k + 1
        fBlocks.reset();
        fBlockCount = 0;
    }

    template <class List, class Item>
    class Iterator {
    public:
        Iterator(List* list, std::size_t i) : fList(list), fI(i) {}
        Item& operator*() const { return (*fList)[fI]; }
        Iterator& operator++()
        {
            ++fI;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return fI != other.fI; }

    private:
        List* fList;
        std::size_t fI;
    };

    Iterator<StableList, T> begin() { return {this, 0}; }
    Iterator<StableList, T> end() { return {this, fSize}; }
    Iterator<const StableList, const T> begin() const { return {this, 0}; }
    Iterator<const StableList, const T> end() const { return {this, fSize}; }

private:
    struct Raw {
        alignas(T) std::byte bytes[sizeof(T)];
    };

    // Index 0 is the inline item; index i > 0 lies in block bit_width(i+1)-1 (1 for 1..2, 2 for 3..6, ...).
    static std::size_t BlockOf(std::size_t i) { return static_cast<std::size_t>(std::bit_width(i + 1)) - 1; }

    void* Storage(std::size_t i) const
    {
        if (i == 0)
            return const_cast<std::byte*>(fFirst.bytes);
        const std::size_t block = BlockOf(i);
        const std::size_t offset = i + 1 - (std::size_t{1} << block);
        return fBlocks[block - 1][offset].bytes;
    }

    void AddBlock(std::size_t block)
    {
        // Blocks are made in order 1, 2, 3, ...; the table doubles when it is full.
        if (fBlocks == nullptr || std::has_single_bit(fBlockCount)) {
            const std::size_t capacity = fBlockCount == 0 ? 1 : std::size_t{2} * fBlockCount;
            auto table = std::make_unique<Raw*[]>(capacity);
            std::copy_n(fBlocks.get(), fBlockCount, table.get());
            fBlocks = std::move(table);
        }
        fBlocks[block - 1] = TBulkAllocator<Raw>().allocate(std::size_t{1} << block);
        ++fBlockCount;
    }

    T* Slot(std::size_t i) const { return std::launder(static_cast<T*>(Storage(i))); }

    Raw fFirst;
    std::unique_ptr<Raw*[]> fBlocks;  // fBlocks[k - 1] is block k, owned
    std::uint32_t fSize = 0;
    std::uint8_t fBlockCount = 0;  // at most 32, since the size fits in 32 bits
};
