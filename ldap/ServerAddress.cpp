/*
 * Sorts a server's text into one of the TAddressForm values and takes out host and port.
 * ParseServerAddress looks for a scheme first, then for blanks, and hands the rest to Authority,
 * which splits host from port and checks both through IsIpv6, IsHostName and PortOf. A failed
 * check returns a default TServerAddress, so the caller sees Invalid without host or port, never a
 * half-filled result. No state is kept between calls.
 */
#include "ldap/ServerAddress.h"

#include <charconv>

#include "platform/text/HostName.h"

namespace {

// Hex digits, colons and an IPv4 tail; the library checks the rest.
bool IsIpv6(std::string_view s)
{
    // At least two colons are required, which keeps a host:port text out: in "cafe:389" the first
    // and the last colon are the same one, in "::1" they are not.
    if (s.size() < 2 || s.size() > 45 || s.find(':') == s.rfind(':'))
        return false;
    for (char c : s) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.')
            return false;
    }
    return true;
}

std::optional<int> PortOf(std::string_view s)
{
    int port = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
    // from_chars takes no leading blank or plus sign and stops at the first foreign character, so
    // end shows whether all of s was used: "389x" stops at the x and is refused, as are "0" and
    // "65536".
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// The prefix must be given in lower case, as only the text is folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 literal has no port.
TServerAddress Authority(std::string_view s, TAddressForm withPort, TAddressForm withoutPort)
{
    TServerAddress a;
    std::string_view host = s;
    std::optional<std::string_view> port;
    if (!s.empty() && s.front() == '[') {
        const std::size_t close = s.find(']');
        if (close == std::string_view::npos)
            return {};
        host = s.substr(1, close - 1);
        // For "[::1]:636" close is 4, host is "::1" and the port text begins at 6; with nothing
        // after the bracket there is no port.
        if (close + 1 < s.size()) {
            if (s[close + 1] != ':')
                return {};
            port = s.substr(close + 2);
        }
        if (!IsIpv6(host))
            return {};
    } else if (IsIpv6(s)) {
        host = s;
    } else if (const std::size_t colon = s.find(':'); colon != std::string_view::npos) {
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
    }
    if (!IsIpv6(host) && !kernel::IsHostName(host))
        return {};
    if (port) {
        a.Port = PortOf(*port);
        if (!a.Port)
            return {};
    }
    a.Form = port ? withPort : withoutPort;
    a.Host = std::string(host);
    return a;
}

}  // namespace

TServerAddress ParseServerAddress(std::string_view text)
{
    for (const auto& [prefix, form] : {std::pair{std::string_view("ldap://"), TAddressForm::Ldap},
                                       std::pair{std::string_view("ldaps://"), TAddressForm::Ldaps}}) {
        if (!StartsWithNoCase(text, prefix))
            continue;
        std::string_view rest = text.substr(prefix.size());
        // A lone "/" ends the address; a DN, attributes or a filter after it are not a server's.
        if (!rest.empty() && rest.back() == '/')
            rest.remove_suffix(1);
        if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos)
            return {};
        return Authority(rest, form, form);
    }
    if (StartsWithNoCase(text, "ldapi://")) {
        const std::string_view path = text.substr(8);
        if (path.find_first_of(" \t\r\n?") != std::string_view::npos || path.find('/') != std::string_view::npos)
            return {};
        return {TAddressForm::Ldapi, std::string(text), std::nullopt};
    }
    if (text.find("://") != std::string_view::npos)
        return {};
    if (text.find(' ') != std::string_view::npos) {
        for (std::size_t at = 0; at < text.size();) {
            // Runs of blanks give empty pieces, which are skipped below; min turns the npos of the
            // last piece into the text's end, and the step after it ends the loop.
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string_view host = text.substr(at, end - at);
            if (!host.empty() && !kernel::IsHostName(host) && !IsIpv6(host))
                return {};
            at = end + 1;
        }
        if (text.find_first_not_of(' ') == std::string_view::npos)
            return {};
        return {TAddressForm::Hosts, std::string(text), std::nullopt};
    }
    return Authority(text, TAddressForm::HostPort, TAddressForm::Hosts);
}
