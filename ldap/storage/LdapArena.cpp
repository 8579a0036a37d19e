// Blocks start small (a search of one entry should not cost megabytes) and double.
#include "ldap/storage/LdapArena.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>

#include "ldap/storage/BulkMemory.h"
#include "ldap/storage/LargeBlock.h"

namespace {

// 128 MB: one spare block is at most 1.6 % of the arena.
constexpr std::size_t kAheadWithHugePagesFrom = 64;

std::uintptr_t AlignUp(std::uintptr_t at, std::size_t align)
{
    return (at + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
}

}  // namespace

struct TLdapArena::Block {
    Block* next;
    bool large;
};

TLdapArena::~TLdapArena()
{
    if (fComing.valid()) {
        try {
            FreeLargeBlock(fComing.get());
        } catch (...) {
            // It was never made.
        }
    }
    while (fBlocks != nullptr) {
        Block* next = fBlocks->next;
        if (fBlocks->large)
            FreeLargeBlock(fBlocks);
        else
            std::free(fBlocks);
        fBlocks = next;
    }
}

const std::string* TLdapArena::Intern(std::string_view name, std::size_t position)
{
    if (position < fNameAt.size() && *fNameAt[position] == name)
        return fNameAt[position];
    auto found = fNames.find(name);
    if (found == fNames.end())
        found = fNames.emplace(name).first;
    if (position >= fNameAt.size())
        fNameAt.resize(position + 1, &*found);
    fNameAt[position] = &*found;
    return &*found;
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

void TLdapArena::Expect(std::size_t bytes)
{
    if (bytes < kLargeBlock / 2)
        return;
    fNextBlockSize = kLargeBlock;
    fExpectedBlocks = fLargeBlocks + (bytes + kLargeBlock - 1) / kLargeBlock;
}

void* TLdapArena::NextLargeBlock()
{
    void* block = fComing.valid() ? fComing.get() : AllocateLargeBlock();
    // Only an arena that has filled a large block already is likely to fill the next (one
    // Read of a big attribute needs a block or two, and a block made ready for nothing
    // costs as much as a used one), and not one that was told this block is its last. With
    // huge pages a block comes in one fault, so there is less to gain, and the block made
    // ready when the arena stops growing is one that nothing uses: then only once the arena
    // is large enough for that block to be a small share of it.
    if (++fLargeBlocks < 2 || (fExpectedBlocks != 0 && fLargeBlocks >= fExpectedBlocks) ||
        (fLargeBlocks < kAheadWithHugePagesFrom && HugePagesOn()))
        return block;
    try {
        fComing = std::async(std::launch::async, &AllocateLargeBlock);
    } catch (const std::system_error&) {
        // No thread to spare: the next block is made when it is needed.
    }
    return block;
}

void* TLdapArena::AllocateSlow(std::size_t size, std::size_t align)
{
    const std::size_t needed = sizeof(Block) + size + align;
    // A request larger than a quarter block gets a block of its own, so the current one keeps its room.
    if (needed > fNextBlockSize / 4) {
        auto* block = static_cast<Block*>(std::malloc(needed));
        if (block == nullptr)
            throw std::bad_alloc();
        block->large = false;
        if (fBlocks != nullptr) {
            block->next = fBlocks->next;
            fBlocks->next = block;
        } else {
            block->next = nullptr;
            fBlocks = block;
        }
        return reinterpret_cast<void*>(AlignUp(reinterpret_cast<std::uintptr_t>(block + 1), align));
    }
    const bool large = fNextBlockSize >= kLargeBlock;
    auto* block = static_cast<Block*>(large ? NextLargeBlock() : std::malloc(fNextBlockSize));
    if (block == nullptr)
        throw std::bad_alloc();
    block->next = fBlocks;
    block->large = large;
    fBlocks = block;
    fNext = reinterpret_cast<std::byte*>(block + 1);
    fEnd = reinterpret_cast<std::byte*>(block) + (large ? kLargeBlock : fNextBlockSize);
    if (!large)
        fNextBlockSize *= 2;
    return Allocate(size, align);
}
