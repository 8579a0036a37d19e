// Blocks start small (a search of one entry should not cost megabytes) and double.
#include "ldap/Arena.h"

#include <cstdint>
#include <new>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr std::size_t kLargestBlock = 2 * 1024 * 1024;

// Works only for a power of two: 0x1003 with align 8 becomes 0x100A & ~7, which is 0x1008.
std::uintptr_t AlignUp(std::uintptr_t at, std::size_t align)
{
    return (at + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
}

}  // namespace

struct TLdapArena::Block {
    Block* next;
};

TLdapArena::~TLdapArena()
{
    while (fBlocks != nullptr) {
        Block* next = fBlocks->next;
        std::free(fBlocks);
        fBlocks = next;
    }
}

void* TLdapArena::Allocate(std::size_t size, std::size_t align)
{
    const std::uintptr_t at = AlignUp(reinterpret_cast<std::uintptr_t>(fNext), align);
    if (fNext != nullptr && at + size <= reinterpret_cast<std::uintptr_t>(fEnd)) {
        fNext = reinterpret_cast<std::byte*>(at + size);
        return reinterpret_cast<void*>(at);
    }
    return AllocateSlow(size, align);
}

void* TLdapArena::AllocateSlow(std::size_t size, std::size_t align)
{
    // Header, data and worst-case padding. While fNextBlockSize is 4096 the limit is 1024, so with
    // 8-byte pointers 1008 bytes aligned to 8 still share a block and 1009 do not.
    const std::size_t needed = sizeof(Block) + size + align;
    // A request larger than a quarter block gets a block of its own, so the current one keeps its room.
    if (needed > fNextBlockSize / 4) {
        auto* block = static_cast<Block*>(std::malloc(needed));
        // Linked behind the head, with fNext and fEnd untouched, so small requests go on filling
        // the current block.
        if (fBlocks != nullptr) {
            block->next = fBlocks->next;
            fBlocks->next = block;
        } else {
            block->next = nullptr;
            fBlocks = block;
        }
        return reinterpret_cast<void*>(AlignUp(reinterpret_cast<std::uintptr_t>(block + 1), align));
    }
    Block* block;
    // Reached after nine doublings from 4 KB. The block is aligned to its own size so that a 2 MB
    // huge page can back it whole.
    if (fNextBlockSize == kLargestBlock) {
        void* p = std::aligned_alloc(kLargestBlock, kLargestBlock);
        if (p == nullptr) throw std::bad_alloc();
        madvise(p, kLargestBlock, MADV_HUGEPAGE);
        block = static_cast<Block*>(p);
    } else block = static_cast<Block*>(std::malloc(fNextBlockSize));
    block->next = fBlocks;
    fBlocks = block;
    fNext = reinterpret_cast<std::byte*>(block + 1);
    fEnd = reinterpret_cast<std::byte*>(block) + fNextBlockSize;
    // Doubled only after fEnd was set from the old size. The retry below fits, since needed was at
    // most a quarter of the block just made.
    if (fNextBlockSize < kLargestBlock)
        fNextBlockSize *= 2;
    return Allocate(size, align);
}
