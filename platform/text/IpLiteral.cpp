/*
 * Turns an address literal into its raw bytes by trying IPv4 first and then IPv6, with no name
 * lookup.
 */
#include "platform/text/IpLiteral.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace kernel {

std::optional<std::vector<unsigned char>> IpLiteralBytes(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
        if (text.find(':') == std::string_view::npos)
            return std::nullopt;
    }
    // NOTE: inet_pton takes dotted quads only ("127.1" is a name here, not an address).
    const std::string zeroTerminated(text);
    if (zeroTerminated.find('\0') != std::string::npos)
        return std::nullopt;
    in_addr v4{};
    if (inet_pton(AF_INET, zeroTerminated.c_str(), &v4) == 1) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        return std::vector<unsigned char>(bytes, bytes + sizeof v4.s_addr);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, zeroTerminated.c_str(), &v6) == 1)
        return std::vector<unsigned char>(v6.s6_addr, v6.s6_addr + sizeof v6.s6_addr);
    return std::nullopt;
}

}  // namespace kernel
