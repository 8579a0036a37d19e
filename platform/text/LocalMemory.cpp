/*
 * Hands out malloc blocks, to be released through LocalFree.
 */
#include "platform/text/LocalMemory.h"

#include <cstdlib>

#include "platform/text/LastError.h"

namespace kernel {

void* LocalAlloc(unsigned /*uFlags*/, std::size_t uBytes)
{
    // malloc(0) may return null, which would read as a failure.
    void* block = std::malloc(uBytes == 0 ? 1 : uBytes);
    if (block == nullptr)
        SetLastError(E_OUTOFMEMORY);
    return block;
}

void* LocalFree(void* hMem)
{
    std::free(hMem);
    return nullptr;
}

}  // namespace kernel
