#pragma once
// Server names that are addresses: certificates name those in iPAddress entries.
#include <optional>
#include <string_view>
#include <vector>

namespace kernel {

// The address in network order (4 bytes for dotted-quad IPv4, 16 for IPv6, brackets
// allowed) when text is an IP literal and nothing else; nullopt for any other text.
[[nodiscard]] std::optional<std::vector<unsigned char>> IpLiteralBytes(std::string_view text);

}  // namespace kernel
