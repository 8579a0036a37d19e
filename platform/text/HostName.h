#pragma once
// Server names as a host name (RFC 1123 labels, and '_' that AD's names may hold).
#include <string_view>

namespace kernel {

// True for dot-separated labels of letters, digits, '-' and '_', each 1 to 63 long, not
// starting with '-', 253 characters at most; false for anything else (a trailing dot included).
[[nodiscard]] bool IsHostName(std::string_view text);

}  // namespace kernel
