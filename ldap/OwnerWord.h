#pragma once
// The word in which a value record names what it belongs to, with three flags in the
// pointer's low bits (a value costs 24 bytes: its berval and this word).
//
// Invariants:
// - the pointer is an attribute, or, with kFirst, the attribute list of the attribute
//   whose first value the record is (that attribute is then found at the record's own
//   address, see TLdapAttribute);
// - the pointed-to type is aligned past every flag bit, so the flags never touch the
//   address (proven for each type it is used with, where it is used);
// - kArenaBytes says the bytes belong to an arena and are not the value's to free.
#include <cassert>
#include <cstdint>

/// @cond internal
class TOwnerWord {
public:
    enum TFlag : std::uintptr_t {
        kUtf8 = 1,        // the bytes hold UTF-8 text (the text rule, fixed when the value is made)
        kArenaBytes = 2,  // the bytes belong to an arena, not to this value
        kFirst = 4,       // the attribute's first value: the word names the attribute's owner
    };
    static constexpr std::uintptr_t kFlags = kUtf8 | kArenaBytes | kFirst;

    template <class T>
    static TOwnerWord Of(const T* owner, std::uintptr_t flags)
    {
        static_assert(alignof(T) > kFlags, "the flags need the low bits of the owner's address");
        const auto word = reinterpret_cast<std::uintptr_t>(owner);
        assert((word & kFlags) == 0 && (flags & ~kFlags) == 0);
        return TOwnerWord(word | flags);
    }

    template <class T>
    T* Pointer() const
    {
        static_assert(alignof(T) > kFlags, "the flags need the low bits of the owner's address");
        return reinterpret_cast<T*>(fWord & ~kFlags);
    }
    // The owner moved: the word names the new one, its flags unchanged.
    template <class T>
    void Repoint(const T* owner)
    {
        *this = Of(owner, fWord & kFlags);
    }
    bool Has(TFlag flag) const { return (fWord & flag) != 0; }
    void Set(TFlag flag, bool on) { fWord = on ? (fWord | flag) : (fWord & ~static_cast<std::uintptr_t>(flag)); }

private:
    explicit TOwnerWord(std::uintptr_t word) : fWord(word) {}
    std::uintptr_t fWord;
};

static_assert(sizeof(TOwnerWord) == sizeof(void*), "one word");
/// @endcond
