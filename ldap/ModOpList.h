#pragma once
// The change codes of one attribute's values, side by side, in eight bytes: most
// attributes hold a value or a few, so up to eight codes live in the list itself and
// more go to the heap, growing by doubling. It does not keep its length (its attribute's
// value count is that length): every call is given it.
//
// Once on the heap, the list also keeps one pointer for its owner (Side): state that only
// an attribute of many values needs costs the many attributes of one value nothing.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ModOpList {
public:
    static constexpr std::size_t kInline = 8;

    ModOpList() = default;
    ModOpList(const ModOpList&) = delete;
    ModOpList& operator=(const ModOpList&) = delete;

    std::int8_t* Data(std::size_t length) { return length <= kInline ? fInline : Codes(fHeap); }
    const std::int8_t* Data(std::size_t length) const { return length <= kInline ? fInline : Codes(fHeap); }

    // The owner's pointer, null at first; only while the codes are on the heap (length > kInline).
    void*& Side() const { return fHeap[0]; }

    // Code number `length`; throws std::bad_alloc with the list as it was.
    void Append(std::size_t length, std::int8_t code)
    {
        if (length >= kInline && std::has_single_bit(length)) {
            // The owner's pointer first, then the codes.
            void** grown = new void*[1 + (length * 2 + sizeof(void*) - 1) / sizeof(void*)];
            grown[0] = length > kInline ? fHeap[0] : nullptr;
            std::memcpy(Codes(grown), Data(length), length);
            Release(length);
            fHeap = grown;
        }
        Data(length + 1)[length] = code;
    }
    // The last code goes (its value could not be made). When the codes come back into the
    // list, the owner has taken its pointer back first.
    void RemoveLast(std::size_t length)
    {
        if (length == kInline + 1) {
            void** heap = fHeap;
            std::memcpy(fInline, Codes(heap), kInline);
            delete[] heap;
        }
    }
    // Ends the list; the owner calls it once, with the length it has then, its pointer released.
    void Release(std::size_t length)
    {
        if (length > kInline)
            delete[] fHeap;
    }

private:
    static std::int8_t* Codes(void** heap) { return reinterpret_cast<std::int8_t*>(heap + 1); }

    union {
        std::int8_t fInline[kInline];
        void** fHeap;
    };
};
