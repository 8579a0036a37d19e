/*
 * Plays one scripted LDAP exchange with a client over a loopback TCP socket. The constructor opens
 * the listening socket and learns its port; Start hands a reply to a worker thread running Serve,
 * and Finish joins that thread. Serve accepts one connection, skips a request, sends the fixed
 * bind answer, skips a second request and sends the reply, giving up at the first step that fails.
 * The listening socket stays open between runs, so replies can be served in turn.
 */
#include "fuzz/FakeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace bcfuzz {
namespace {

// NOTE: a client that stops talking must not hang the fuzzer: every wait is bounded.
constexpr int kWaitMs = 5000;

// BindResponse, message 1: success, no matched DN, no text.
constexpr unsigned char kBindSuccess[] = {0x30, 0x0c, 0x02, 0x01, 0x01, 0x61, 0x07, 0x0a,
                                          0x01, 0x00, 0x04, 0x00, 0x04, 0x00};

class Socket {
public:
    explicit Socket(int fd) : fFd(fd) {}
    ~Socket()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] int Fd() const { return fFd; }

private:
    int fFd;
};

// Poll also returns above zero on a hangup or an error, so true means only that the next call has
// something to report.
bool WaitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, kWaitMs) > 0;
}

bool ReadExactly(int fd, unsigned char* into, std::size_t size)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLIN))
            return false;
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads one whole LDAP message (a definite-length BER element) and drops it.
bool SkipMessage(int fd)
{
    unsigned char head[2];
    if (!ReadExactly(fd, head, sizeof head))
        return false;
    std::size_t length = head[1];
    // With the top bit set, the low seven bits count the length bytes that follow, high byte
    // first: 0x82 0x01 0x2C gives count 2 and length 300. A count of 0 (indefinite length) or
    // above 4 is refused.
    if ((length & 0x80) != 0) {
        unsigned char bytes[4];
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > sizeof bytes || !ReadExactly(fd, bytes, count))
            return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | bytes[i];
    }
    unsigned char chunk[512];
    while (length > 0) {
        const std::size_t part = length < sizeof chunk ? length : sizeof chunk;
        if (!ReadExactly(fd, chunk, part))
            return false;
        length -= part;
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT))
            return false;
        // Without MSG_NOSIGNAL, a client that has gone would raise SIGPIPE here and end the
        // process instead of returning an error.
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

FakeServer::FakeServer()
{
    fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at zero, so bind picks a free one and getsockname reads it back.
    if (fFd < 0 || ::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fFd, 4) != 0 || ::getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fFd >= 0)
            ::close(fFd);
        throw std::runtime_error("the fake server could not listen on loopback");
    }
    fPort = ntohs(address.sin_port);
}

FakeServer::~FakeServer()
{
    // The thread uses fFd, so it is joined before the close.
    Finish();
    ::close(fFd);
}

void FakeServer::Start(std::string searchReply)
{
    // Assigning to a thread that is still joinable would call std::terminate.
    Finish();
    fThread = std::thread([this, reply = std::move(searchReply)] { Serve(reply); });
}

void FakeServer::Finish()
{
    if (fThread.joinable())
        fThread.join();
}

void FakeServer::Serve(const std::string& searchReply) const
{
    if (!WaitFor(fFd, POLLIN))
        return;
    const Socket client(::accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.Fd() < 0)
        return;
    if (!SkipMessage(client.Fd()) || !WriteAll(client.Fd(), kBindSuccess, sizeof kBindSuccess) ||
        !SkipMessage(client.Fd()))
        return;
    if (!WriteAll(client.Fd(), reinterpret_cast<const unsigned char*>(searchReply.data()), searchReply.size()))
        return;
    // Nothing more comes from this side; what the client sends next (a page request, the unbind) is read and dropped.
    ::shutdown(client.Fd(), SHUT_WR);
    unsigned char sink[512];
    // Closing with unread bytes can make TCP reset the connection and cost the client the end of
    // the reply, so this reads until the client closes, fails or stays silent for kWaitMs.
    while (WaitFor(client.Fd(), POLLIN) && ::recv(client.Fd(), sink, sizeof sink, 0) > 0) {
    }
}

}  // namespace bcfuzz
