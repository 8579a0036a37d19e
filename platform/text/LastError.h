#pragma once
// The system's error codes: the calling thread's last error and the message
// text for a code.
#include "bindcheck/Export.h"
#include <cstdint>
#include <string>

/// The system's error codes and their messages.
namespace kernel BINDCHECK_EXPORT {

using DWORD = std::uint32_t;  ///< an error code

// The code of the calling thread's last failed call.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);  ///< Sets the calling thread's last error.

// The codes the layers report, each with a text in the message table.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;            ///< no such file
constexpr DWORD ERROR_MORE_DATA = 234;               ///< the buffer is too small
constexpr DWORD E_OUTOFMEMORY = 0x8007000E;          ///< out of memory
constexpr DWORD E_INVALIDARG = 0x80070057;           ///< an argument is invalid
constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004;      ///< no such certificate or object
constexpr DWORD CRYPT_E_SELF_SIGNED = 0x80092007;    ///< the certificate is its own issuer
constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310B;    ///< the encoded data does not decode
constexpr DWORD CRYPT_E_OSS_ERROR = 0x80093000;      ///< an error of the encoding library

// The system's message for an error code, as the system keeps it (line end
// included), or the empty text when it has none.
std::string SystemMessage(DWORD code);

}  // namespace kernel

namespace vcl BINDCHECK_EXPORT {

// The system's message for the code with every trailing blank, control
// character and period removed; empty when the system has none.
std::string SysErrorMessage(std::uint32_t ErrorCode);

}  // namespace vcl
