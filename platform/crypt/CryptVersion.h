#pragma once
// Which OpenSSL this process runs on, for --version and support requests.
#include <string>

namespace crypt32 {

// The loaded libcrypto's version, e.g. "3.0.11".
std::string LibraryVersion();

}  // namespace crypt32
