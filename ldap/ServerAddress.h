#pragma once
// The forms a server can be named in: a host (or a blank-separated list of hosts), host:port,
// [IPv6]:port, ldap://host[:port], ldaps://host[:port] and ldapi://socket. Pure.
#include <optional>
#include <string>
#include <string_view>

enum class TAddressForm {
    Invalid,
    Hosts,      // one host name or address, or several separated by blanks; no port
    HostPort,   // host:port
    Ldap,       // ldap://host[:port]
    Ldaps,      // ldaps://host[:port]
    Ldapi,      // ldapi://path (a local socket; the text goes to the library as it is)
};

struct TServerAddress {
    TAddressForm Form = TAddressForm::Invalid;
    std::string Host;         // as the library takes it: IPv6 literals without brackets
    std::optional<int> Port;  // only when the text gives one
};

[[nodiscard]] TServerAddress ParseServerAddress(std::string_view text);
