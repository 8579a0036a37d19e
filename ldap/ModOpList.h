#pragma once
// The change codes of one attribute's values, side by side, in eight bytes: most
// attributes hold a value or a few, so up to eight codes live in the list itself and
// more go to the heap, growing by doubling. It does not keep its length (its attribute's
// value count is that length): every call is given it.
#include <bit>
#include <cstdint>
#include <cstring>

class ModOpList {
public:
    static constexpr std::size_t kInline = 8;

    ModOpList() = default;
    ModOpList(const ModOpList&) = delete;
    ModOpList& operator=(const ModOpList&) = delete;

    std::int8_t* Data(std::size_t length) { return length <= kInline ? fInline : fHeap; }
    const std::int8_t* Data(std::size_t length) const { return length <= kInline ? fInline : fHeap; }

    // Code number `length`; throws std::bad_alloc with the list as it was.
    void Append(std::size_t length, std::int8_t code)
    {
        if (length >= kInline && std::has_single_bit(length)) {
            auto* grown = new std::int8_t[length * 2];
            std::memcpy(grown, Data(length), length);
            Release(length);
            fHeap = grown;
        }
        Data(length + 1)[length] = code;
    }
    // The last code goes (its value could not be made).
    void RemoveLast(std::size_t length)
    {
        if (length == kInline + 1) {
            std::int8_t* heap = fHeap;
            std::memcpy(fInline, heap, kInline);
            delete[] heap;
        }
    }
    // Ends the list; the owner calls it once, with the length it has then.
    void Release(std::size_t length)
    {
        if (length > kInline)
            delete[] fHeap;
    }

private:
    union {
        std::int8_t fInline[kInline];
        std::int8_t* fHeap;
    };
};
