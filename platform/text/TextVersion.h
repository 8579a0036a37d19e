#pragma once
// Which ICU this process runs on, for --version and support requests.
#include <string>

namespace kernel {

// The loaded ICU's version, e.g. "72.1".
std::string TextLibraryVersion();

}  // namespace kernel
