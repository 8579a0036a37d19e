#include "platform/vcl/SecretPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vcl {
namespace {

std::uintptr_t PageSize()
{
    static const std::uintptr_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return static_cast<std::uintptr_t>(page > 0 ? page : 4096);
    }();
    return size;
}

// NOTE: mlock does not count: one munlock frees a page whatever else on it is secret, so the
// pages that hold secrets are counted here and unlocked when their last secret goes.
struct LockedPages {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, unsigned> count;
};

LockedPages& Pages()
{
    static LockedPages* pages = new LockedPages;  // never destroyed: secrets may outlive static destructors
    return *pages;
}

template <class Step>
void ForEachPage(const void* data, std::size_t size, Step step)
{
    if (data == nullptr || size == 0)
        return;
    const std::uintptr_t page = PageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    for (std::uintptr_t p = begin; p < end; p += page)
        step(p);
}

}  // namespace

void LockSecretPages(const void* data, std::size_t size) noexcept
{
    LockedPages& pages = Pages();
    const std::lock_guard guard(pages.lock);
    ForEachPage(data, size, [&](std::uintptr_t page) {
        unsigned& count = pages.count[page];
        // NOTE: where the system refuses (RLIMIT_MEMLOCK), the secret works all the same, unlocked.
        if (count++ == 0)
            (void)::mlock(reinterpret_cast<const void*>(page), PageSize());
    });
}

void UnlockSecretPages(const void* data, std::size_t size) noexcept
{
    LockedPages& pages = Pages();
    const std::lock_guard guard(pages.lock);
    ForEachPage(data, size, [&](std::uintptr_t page) {
        const auto found = pages.count.find(page);
        if (found == pages.count.end())
            return;
        if (--found->second == 0) {
            ::munlock(reinterpret_cast<const void*>(page), PageSize());
            pages.count.erase(found);
        }
    });
}

}  // namespace vcl
