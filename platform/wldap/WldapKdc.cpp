// Talking to a KDC: one request and its reply over TCP (a 4-byte length, then
// the message), every wait bounded. The layer carries the messages itself, so
// no Kerberos configuration and no DNS lookup is needed to find the KDC.
#include "platform/wldap/WldapKdc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/wldap/Socket.h"

namespace wldap {
namespace {

// A reply larger than this is no KDC's (tickets with a large PAC stay far below it).
constexpr std::uint32_t kMaxReply = 1024 * 1024;

// Waits for the socket to be ready for events; false when the deadline passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000 * 60)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Moves all size bytes through one call of io (send or recv) after another, every wait
// bounded by the deadline.
template <class Byte, class Io>
KdcResult Transfer(int fd, short events, Byte* data, std::size_t size, Clock::time_point deadline, Io io)
{
    while (size > 0) {
        if (!WaitFor(fd, events, deadline))
            return KdcResult::Timeout;
        const ssize_t n = io(fd, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return KdcResult::Unreachable;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return KdcResult::Ok;
}

KdcResult SendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline)
{
    return Transfer(fd, POLLOUT, data, size, deadline,
                    [](int s, const char* d, std::size_t n) { return ::send(s, d, n, MSG_NOSIGNAL); });
}

KdcResult ReceiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline)
{
    return Transfer(fd, POLLIN, data, size, deadline, [](int s, char* d, std::size_t n) { return ::recv(s, d, n, 0); });
}

}  // namespace

std::string KdcAddress::Name() const
{
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    const auto* sa = reinterpret_cast<const sockaddr*>(&address);
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    }
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::optional<KdcAddress> KdcOfPeer(int fd)
{
    KdcAddress kdc;
    kdc.length = sizeof kdc.address;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&kdc.address), &kdc.length) != 0)
        return std::nullopt;
    auto* sa = reinterpret_cast<sockaddr*>(&kdc.address);
    if (sa->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(sa)->sin_port = htons(kKdcPort);
    else if (sa->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = htons(kKdcPort);
    else
        return std::nullopt;
    return kdc;
}

std::vector<KdcAddress> ResolveKdc(const std::string& entry)
{
    // "host", "host:port", "[v6]:port", optionally "tcp/" in front; anything else (https://) is not for us.
    std::string text = entry;
    if (text.rfind("tcp/", 0) == 0 || text.rfind("udp/", 0) == 0)
        text = text.substr(4);
    if (text.find("://") != std::string::npos || text.empty())
        return {};
    std::string host = text, port = std::to_string(kKdcPort);
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return {};
        host = text.substr(1, close - 1);
        if (close + 1 < text.size() && text[close + 1] == ':')
            port = text.substr(close + 2);
    } else if (const auto colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // NOTE: a name here is the system's own Kerberos configuration: resolving it is what that asks for.
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return {};
    std::vector<KdcAddress> kdcs;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        KdcAddress kdc;
        std::memcpy(&kdc.address, a->ai_addr, a->ai_addrlen);
        kdc.length = a->ai_addrlen;
        kdcs.push_back(kdc);
    }
    ::freeaddrinfo(found);
    return kdcs;
}

KdcResult KdcExchange(const KdcAddress& kdc, std::string_view request, std::string& reply, Clock::time_point deadline)
{
    reply.clear();
    const auto* sa = reinterpret_cast<const sockaddr*>(&kdc.address);
    Socket s(::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.Fd() < 0)
        return KdcResult::Unreachable;
    if (::connect(s.Fd(), sa, kdc.length) != 0) {
        if (errno != EINPROGRESS)
            return KdcResult::Unreachable;
        if (!WaitFor(s.Fd(), POLLOUT, deadline))
            return KdcResult::Timeout;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return KdcResult::Unreachable;
    }
    if (request.size() > kMaxReply)
        return KdcResult::Unreachable;
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(request.size()));
    std::string message(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(request);
    if (const KdcResult r = SendAll(s.Fd(), message.data(), message.size(), deadline); r != KdcResult::Ok)
        return r;
    std::uint32_t replyLength = 0;
    if (const KdcResult r = ReceiveAll(s.Fd(), reinterpret_cast<char*>(&replyLength), sizeof replyLength, deadline);
        r != KdcResult::Ok)
        return r;
    replyLength = ntohl(replyLength);
    // The high bit announces an extension that no KDC of ours speaks.
    if (replyLength == 0 || replyLength > kMaxReply)
        return KdcResult::Unreachable;
    reply.resize(replyLength);
    return ReceiveAll(s.Fd(), reply.data(), reply.size(), deadline);
}

}  // namespace wldap
