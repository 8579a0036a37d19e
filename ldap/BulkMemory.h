#pragma once
// Memory for the big arrays of an attribute with very many values (its value records,
// its lookup tables). Fresh pages are dear: taken one fault at a time they cost more
// than filling them. A big array therefore gets its pages in one call, or huge pages
// from two megabytes on. Like a small one it comes from the heap, so that its pages are
// used again once it is freed.
#include "bindcheck/Export.h"
#include <cstddef>
#include <memory>

inline constexpr std::size_t kBulkFrom = std::size_t{256} << 10;

void* AllocateBulk(std::size_t bytes);  // bytes >= kBulkFrom; throws std::bad_alloc
void FreeBulk(void* block) noexcept;
// The system's page size.
BINDCHECK_EXPORT std::size_t PageSize();
// True when the system gives huge pages to memory that asks for them (transparent huge
// pages "always" or "madvise"): then a large block comes in one fault.
BINDCHECK_EXPORT bool HugePagesOn();

// A standard allocator that sends arrays of kBulkFrom bytes and more to AllocateBulk.
template <class T>
struct TBulkAllocator {
    using value_type = T;

    TBulkAllocator() = default;
    template <class U>
    TBulkAllocator(const TBulkAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (Bulk(n))
            return static_cast<T*>(AllocateBulk(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (Bulk(n))
            FreeBulk(p);
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const TBulkAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    // Too large a count is the standard allocator's to refuse.
    static bool Bulk(std::size_t n) { return n >= kBulkFrom / sizeof(T) && n <= static_cast<std::size_t>(-1) / sizeof(T); }
};
