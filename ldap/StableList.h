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

template <class T>
class StableList {
public:
    StableList() = default;
    ~StableList() { Clear(); }
    StableList(const StableList&) = delete;
    StableList& operator=(const StableList&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return *Slot(i); }
    const T& operator[](std::size_t i) const { return *Slot(i); }

    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        const std::size_t block = BlockOf(size_);
        if (block > blockCount_)
            AddBlock(block);
        T* item = ::new (Storage(size_)) T(std::forward<Args>(args)...);
        ++size_;
        return *item;
    }

    void Clear()
    {
        while (size_ > 0)
            Slot(--size_)->~T();
        for (std::uint32_t k = 0; k < blockCount_; ++k)
            delete[] blocks_[k];
        blocks_.reset();
        blockCount_ = 0;
    }

    template <class List, class Item>
    class Iterator {
    public:
        Iterator(List* list, std::size_t i) : list_(list), i_(i) {}
        Item& operator*() const { return (*list_)[i_]; }
        Iterator& operator++()
        {
            ++i_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i_ != other.i_; }

    private:
        List* list_;
        std::size_t i_;
    };

    Iterator<StableList, T> begin() { return {this, 0}; }
    Iterator<StableList, T> end() { return {this, size_}; }
    Iterator<const StableList, const T> begin() const { return {this, 0}; }
    Iterator<const StableList, const T> end() const { return {this, size_}; }

private:
    struct Raw {
        alignas(T) std::byte bytes[sizeof(T)];
    };

    // Index 0 is the inline item; index i > 0 lies in block bit_width(i+1)-1 (1 for 1..2, 2 for 3..6, ...).
    static std::size_t BlockOf(std::size_t i) { return static_cast<std::size_t>(std::bit_width(i + 1)) - 1; }

    void* Storage(std::size_t i) const
    {
        if (i == 0)
            return const_cast<std::byte*>(first_.bytes);
        const std::size_t block = BlockOf(i);
        const std::size_t offset = i + 1 - (std::size_t{1} << block);
        return blocks_[block - 1][offset].bytes;
    }

    void AddBlock(std::size_t block)
    {
        // Blocks are made in order 1, 2, 3, ...; the table doubles when it is full.
        if (blocks_ == nullptr || std::has_single_bit(blockCount_)) {
            const std::size_t capacity = blockCount_ == 0 ? 1 : std::size_t{2} * blockCount_;
            auto table = std::make_unique<Raw*[]>(capacity);
            std::copy_n(blocks_.get(), blockCount_, table.get());
            blocks_ = std::move(table);
        }
        blocks_[block - 1] = new Raw[std::size_t{1} << block];
        ++blockCount_;
    }

    T* Slot(std::size_t i) const { return std::launder(static_cast<T*>(Storage(i))); }

    Raw first_;
    std::unique_ptr<Raw*[]> blocks_;  // blocks_[k - 1] is block k, owned
    std::uint32_t size_ = 0;
    std::uint32_t blockCount_ = 0;
};
