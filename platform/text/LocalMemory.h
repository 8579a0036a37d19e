#pragma once
// Fixed memory blocks that a caller frees with LocalFree (the decoder's output buffers).
#include <cstddef>

namespace kernel {

constexpr unsigned LMEM_FIXED = 0;

// A block of uBytes bytes, or null (with E_OUTOFMEMORY) when there is no memory.
void* LocalAlloc(unsigned uFlags, std::size_t uBytes);
// Returns null on success; null is accepted.
void* LocalFree(void* hMem);

}  // namespace kernel
