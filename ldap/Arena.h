#pragma once
// Memory for what a search reads: a large result is hundreds of thousands of
// small objects (attributes and their bytes) that live exactly as long as the
// entry list that holds them. Taking them from a few large blocks instead of
// one heap allocation each keeps the conversion fast and the memory compact.
#include <cstddef>

class TLdapArena {
public:
    TLdapArena() = default;
    ~TLdapArena();
    TLdapArena(const TLdapArena&) = delete;
    TLdapArena& operator=(const TLdapArena&) = delete;

    // Never fails by returning null; the memory is released only with the arena.
    void* Allocate(std::size_t size, std::size_t align);

private:
    struct Block;
    void* AllocateSlow(std::size_t size, std::size_t align);

    std::byte* fNext = nullptr;
    std::byte* fEnd = nullptr;
    Block* fBlocks = nullptr;
    std::size_t fNextBlockSize = 4 * 1024;  // doubles up to a megabyte
};
