#pragma once
// The kernel services the certificate check relies on: the calling thread's
// last error code, fixed memory blocks and the system's message texts.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kernel {

using DWORD = std::uint32_t;

// The code of the calling thread's last failed call.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

constexpr unsigned LMEM_FIXED = 0;

// A block of uBytes bytes, or null (with E_OUTOFMEMORY) when there is no memory.
void* LocalAlloc(unsigned uFlags, std::size_t uBytes);
// Returns null on success; null is accepted.
void* LocalFree(void* hMem);

// The system's message for an error code, as the system keeps it (line end
// included), or the empty text when it has none.
std::string SystemMessage(DWORD code);

}  // namespace kernel

namespace vcl {

// The system's message for the code with every trailing blank, control
// character and period removed; empty when the system has none.
std::string SysErrorMessage(std::uint32_t ErrorCode);

}  // namespace vcl
