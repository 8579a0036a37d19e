#pragma once
// Inside the LDAP layer: where a KDC is, and one request to it over TCP.
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wldap/WldapImpl.h"

namespace wldap {

inline constexpr unsigned short kKdcPort = 88;

struct KdcAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    // "address:port", for the reports.
    [[nodiscard]] std::string Name() const;
};

// The address of the socket's peer (the directory server) with the KDC's port.
[[nodiscard]] std::optional<KdcAddress> KdcOfPeer(int fd);
// The addresses of one "kdc" entry of a Kerberos configuration.
[[nodiscard]] std::vector<KdcAddress> ResolveKdc(const std::string& entry);

enum class KdcResult { Ok, Unreachable, Timeout };

// Sends request and reads the reply, each wait bounded by deadline.
KdcResult KdcExchange(const KdcAddress& kdc, std::string_view request, std::string& reply, Clock::time_point deadline);

}  // namespace wldap
