#include "ldap/LargeBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

void* AllocateLargeBlock()
{
    void* block = std::aligned_alloc(kLargeBlock, kLargeBlock);
    if (block == nullptr)
        throw std::bad_alloc();
    // Advice only: without transparent huge pages the block is made of small pages.
    madvise(block, kLargeBlock, MADV_HUGEPAGE);
    const long page = sysconf(_SC_PAGESIZE);
    auto* bytes = static_cast<volatile char*>(block);
    for (std::size_t at = 0; at < kLargeBlock; at += static_cast<std::size_t>(page > 0 ? page : 4096))
        bytes[at] = 0;
    return block;
}

void FreeLargeBlock(void* block) noexcept
{
    std::free(block);
}
