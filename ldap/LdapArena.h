#pragma once
// Memory for what a search reads: a large result is hundreds of thousands of
// small objects (entries, attributes and their bytes) that live exactly as long
// as the entry list that holds them. Taking them from a few large blocks instead
// of one heap allocation each keeps the conversion fast and the memory compact.
#include "bindcheck/Export.h"
#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class BINDCHECK_EXPORT TLdapArena {
public:
    TLdapArena() = default;
    ~TLdapArena();
    TLdapArena(const TLdapArena&) = delete;
    TLdapArena& operator=(const TLdapArena&) = delete;

    // Never returns null (throws std::bad_alloc); the memory is released only with the arena.
    void* Allocate(std::size_t size, std::size_t align);
    // Attribute names repeat in every entry: one copy each, alive as long as the arena.
    // Entries of one search list their attributes in the same order, so the name last
    // seen at the same position is tried first.
    const std::string* Intern(std::string_view name, std::size_t position);
    // About this many bytes are to follow: from a megabyte on, the arena goes straight to
    // large blocks, whose pages come far cheaper (huge pages) than those of the many
    // small blocks it would otherwise double through.
    void Expect(std::size_t bytes);

private:
    struct Block;
    void* AllocateSlow(std::size_t size, std::size_t align);
    void* NextLargeBlock();

    std::byte* fNext = nullptr;
    std::byte* fEnd = nullptr;
    Block* fBlocks = nullptr;
    std::size_t fNextBlockSize = 4 * 1024;  // doubles up to the large block size
    // Once blocks are large, the next one is made ready on another thread while this one fills.
    std::future<void*> fComing;
    std::size_t fLargeBlocks = 0;  // large blocks taken so far
    std::size_t fExpectedBlocks = 0;  // with the bytes told to Expect, the large blocks to be taken in all (0: unknown)

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_set<std::string, NameHash, std::equal_to<>> fNames;
    std::vector<const std::string*> fNameAt;  // by position in an entry
};
