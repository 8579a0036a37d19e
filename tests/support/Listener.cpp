/*
 * Opens TCP sockets on loopback ports picked by the kernel: one class listens and holds its
 * clients open, the other only binds. Port() stays 0 when setup fails.
 */
#include "tests/support/Listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bctest {

namespace {

// A TCP socket bound to a free loopback port; the port, or 0 when that failed.
int BindLoopback(int fd)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        return ntohs(addr.sin_port);
    return 0;
}

}  // namespace

LoopbackListener::LoopbackListener()
{
    fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int port = BindLoopback(fFd);
    // Once listening, the kernel completes handshakes by itself, so clients connect before
    // Accepted() is called.
    if (port != 0 && listen(fFd, 16) == 0)
        fPort = port;
}

LoopbackListener::~LoopbackListener()
{
    for (int c : fClients)
        close(c);
    if (fFd >= 0)
        close(fFd);
}

int LoopbackListener::Accepted()
{
    // The socket is non-blocking, so accept4 fails once the queue is empty and ends the loop.
    // Earlier clients stay in fClients, so the count is cumulative.
    for (int c; (c = accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        fClients.push_back(c);
    return static_cast<int>(fClients.size());
}

ClosedLoopbackPort::ClosedLoopbackPort()
{
    fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fPort = BindLoopback(fFd);
}

ClosedLoopbackPort::~ClosedLoopbackPort()
{
    if (fFd >= 0)
        close(fFd);
}

}  // namespace bctest
