#include "ldap/storage/BulkMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "ldap/storage/LargeBlock.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and fault pages as they come
#endif

void* AllocateBulk(std::size_t bytes)
{
    // From the heap, so that a program reading one big entry after another reuses the same
    // pages; huge pages need a block aligned to their size.
    const bool huge = bytes >= kLargeBlock;
    const std::size_t size = huge ? (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock : bytes;
    if (size < bytes)
        throw std::bad_alloc();
    void* block = huge ? std::aligned_alloc(kLargeBlock, size) : std::malloc(size);
    if (block == nullptr)
        throw std::bad_alloc();
    // Advice only: without transparent huge pages the block is made of small pages, and pages
    // the heap had already are left as they are. A huge page comes in one fault anyway, and
    // the part of a block never used then costs nothing.
    if (huge) {
        madvise(block, size, MADV_HUGEPAGE);
        return block;
    }
    const std::uintptr_t page = PageSize();
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (at + page - 1) & ~(page - 1);
    const std::uintptr_t end = (at + size) & ~(page - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    return block;
}

void FreeBulk(void* block) noexcept
{
    std::free(block);
}

std::size_t PageSize()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

bool HugePagesOn()
{
    // Read each time it is asked (once a large block): a setting can change while we run.
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(setting, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}
