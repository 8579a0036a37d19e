#pragma once
// The string list's comma-text parsing: names separated by commas, or by blanks
// outside double quotes; a double-quoted name may hold commas and blanks.
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

[[nodiscard]] std::vector<std::string> SplitCommaText(std::string_view text);

}  // namespace vcl
