#pragma once
// Large blocks of fresh memory for bulk storage (a big search result).
#include <cstddef>

// One block of kLargeBlock bytes, aligned to its size, backed by huge pages where the
// system allows, with every page already faulted in: making fresh memory usable is a
// large share of filling it, and this way it can be done ahead, on another thread.
inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
void* AllocateLargeBlock();  // throws std::bad_alloc
void FreeLargeBlock(void* block) noexcept;
