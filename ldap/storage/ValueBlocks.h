#pragma once
// The values of an attribute after its first, and the change codes of all of them, behind
// one pointer. Most attributes hold one value, which lives in the attribute itself with its
// code: they pay one null pointer here. From the second value on, one heap header holds the
// table of value blocks, the codes side by side (the change rules see them as one array) and
// one pointer for the owner (state that only an attribute of many values needs).
//
// Items never move once made (their addresses are handed out). Item i >= 1 lies in block
// bit_width(i + 1) - 1, and block k holds 2^k items: the block of an index is found from its
// bit width, and at most half of the last block is spare. The list does not keep its length:
// its owner does, and gives it to every call that needs it.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "ldap/storage/BulkMemory.h"

//
// The list is a view over its owner's one pointer (null while there is no heap header), so
// that the owner's declaration needs nothing of this file.
template <class T>
class TValueBlocks {
public:
    explicit TValueBlocks(void*& root) : fRoot(root) {}

    // Item i, 1 <= i < the length.
    T& Item(std::size_t i) const { return *std::launder(reinterpret_cast<T*>(Storage(i))); }

    // The index (>= 1) of an item of this list, or -1 for anything else.
    std::ptrdiff_t IndexOf(const T* item, std::size_t length) const
    {
        Header* const header = Head();
        if (header == nullptr)
            return -1;
        const auto at = reinterpret_cast<std::uintptr_t>(item);
        Raw* const* blocks = Blocks(header);
        for (std::uint32_t k = 1; k <= header->blockCount; ++k) {
            const auto start = reinterpret_cast<std::uintptr_t>(blocks[k - 1]);
            const std::size_t items = std::size_t{1} << k;
            if (at >= start && at < start + items * sizeof(Raw)) {
                const std::size_t i = items - 1 + (at - start) / sizeof(Raw);
                return i < length ? static_cast<std::ptrdiff_t>(i) : -1;
            }
        }
        return -1;
    }

    // The codes of all items, while the length is 2 or more.
    std::int8_t* Codes() const { return Codes(Head()); }
    // The owner's pointer, null at first; while the length is 2 or more.
    void*& Side() const { return Head()->side; }

    // Room for item number `length` (>= 1) and its code. The first item's code, kept by the
    // owner until then, comes into the codes. Throws std::bad_alloc with the items and the
    // codes as they were; the caller then makes the item in place and sets its code.
    void* Grow(std::size_t length, std::int8_t firstCode)
    {
        static_assert(std::is_nothrow_destructible_v<T>);
        Header* header = Head();
        if (header == nullptr) {
            header = MakeHeader(kFirstCapacity, nullptr);
            fRoot = header;
        } else if (length == header->capacity) {
            Header* grown = MakeHeader(std::size_t{2} * header->capacity, header);
            ::operator delete(header);
            header = grown;
            fRoot = header;
        }
        if (length == 1)
            Codes(header)[0] = firstCode;
        const std::size_t block = BlockOf(length);
        if (block > header->blockCount) {
            Blocks(header)[block - 1] = TBulkAllocator<Raw>().allocate(std::size_t{1} << block);
            ++header->blockCount;
        }
        return Storage(length);
    }

    // The bytes of the heap header of a list of `length` items (none below two).
    static std::size_t HeaderBytes(std::size_t length)
    {
        return length < 2 ? 0 : HeaderSize(std::max(kFirstCapacity, std::bit_ceil(length)));
    }

    // Ends the items from last to second and frees everything; the owner's pointer is its own.
    void Release(std::size_t length) noexcept
    {
        Header* const header = Head();
        if (header == nullptr)
            return;
        for (std::size_t i = length; i-- > 1;)
            Item(i).~T();
        for (std::uint32_t k = 1; k <= header->blockCount; ++k)
            TBulkAllocator<Raw>().deallocate(Blocks(header)[k - 1], std::size_t{1} << k);
        ::operator delete(header);
        fRoot = nullptr;
    }

private:
    struct Raw {
        alignas(T) std::byte bytes[sizeof(T)];
    };
    // Followed by the block table (log2(capacity) entries: enough for items up to
    // capacity - 1) and the codes (capacity of them).
    struct Header {
        void* side;
        std::uint32_t capacity;  // a power of two
        std::uint8_t blockCount;
    };
    static constexpr std::size_t kFirstCapacity = 4;

    static std::size_t BlockOf(std::size_t i) { return static_cast<std::size_t>(std::bit_width(i + 1)) - 1; }
    static std::size_t TableLength(std::size_t capacity) { return static_cast<std::size_t>(std::countr_zero(capacity)); }
    static Raw** Blocks(Header* header) { return reinterpret_cast<Raw**>(header + 1); }
    static std::int8_t* Codes(Header* header)
    {
        return reinterpret_cast<std::int8_t*>(Blocks(header) + TableLength(header->capacity));
    }

    static std::size_t HeaderSize(std::size_t capacity)
    {
        return sizeof(Header) + TableLength(capacity) * sizeof(Raw*) + capacity;
    }

    // A header for `capacity` codes, with the table and codes of `from` when there is one.
    static Header* MakeHeader(std::size_t capacity, const Header* from)
    {
        auto* made = static_cast<Header*>(::operator new(HeaderSize(capacity)));
        made->side = from != nullptr ? from->side : nullptr;
        made->capacity = static_cast<std::uint32_t>(capacity);
        made->blockCount = from != nullptr ? from->blockCount : 0;
        if (from != nullptr) {
            Header* source = const_cast<Header*>(from);
            std::memcpy(Blocks(made), Blocks(source), from->blockCount * sizeof(Raw*));
            std::memcpy(Codes(made), Codes(source), from->capacity);
        }
        return made;
    }

    void* Storage(std::size_t i) const
    {
        const std::size_t block = BlockOf(i);
        return Blocks(Head())[block - 1][i + 1 - (std::size_t{1} << block)].bytes;
    }

    Header* Head() const { return static_cast<Header*>(fRoot); }

    void*& fRoot;
};
