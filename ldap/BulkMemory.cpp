#include "ldap/BulkMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "ldap/LargeBlock.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and fault pages as they come
#endif

namespace {

constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t bytes, std::size_t to)
{
    return (bytes + to - 1) / to * to;
}

// The mapped size of a block of `bytes`: whole pages, or whole huge pages from one on.
std::size_t Mapped(std::size_t bytes)
{
    return bytes >= kLargeBlock ? RoundUp(bytes, kLargeBlock) : RoundUp(bytes, kPage);
}

void* Map(std::size_t size)
{
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    return at;
}

}  // namespace

void* AllocateBulk(std::size_t bytes)
{
    const std::size_t size = Mapped(bytes);
    if (size < bytes)
        throw std::bad_alloc();
    void* block = nullptr;
    if (size >= kLargeBlock) {
        // Huge pages need a block aligned to their size: map more, keep the aligned part.
        if (size > static_cast<std::size_t>(-1) - kLargeBlock)
            throw std::bad_alloc();
        auto* raw = static_cast<char*>(Map(size + kLargeBlock));
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        auto* aligned = reinterpret_cast<char*>(RoundUp(start, kLargeBlock));
        const std::size_t head = static_cast<std::size_t>(aligned - raw);
        if (head > 0)
            munmap(raw, head);
        munmap(aligned + size, kLargeBlock - head);
        // Advice only: without transparent huge pages the block is made of small pages.
        madvise(aligned, size, MADV_HUGEPAGE);
        block = aligned;
    } else {
        block = Map(size);
    }
    madvise(block, size, MADV_POPULATE_WRITE);
    return block;
}

void FreeBulk(void* block, std::size_t bytes) noexcept
{
    munmap(block, Mapped(bytes));
}
