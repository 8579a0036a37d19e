/*
 * Writes to each page of a new bulk block, so its later user takes no first-touch faults.
 */
#include "ldap/storage/LargeBlock.h"

#include "ldap/storage/BulkMemory.h"

void* AllocateLargeBlock()
{
    void* block = AllocateBulk(kLargeBlock);
    const std::size_t page = PageSize();
    // Volatile keeps the compiler from dropping stores that nobody reads back.
    auto* bytes = static_cast<volatile char*>(block);
    for (std::size_t at = 0; at < kLargeBlock; at += page)
        bytes[at] = 0;
    return block;
}

void FreeLargeBlock(void* block) noexcept
{
    FreeBulk(block);
}
