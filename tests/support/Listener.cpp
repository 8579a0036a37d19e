#include "tests/support/Listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bctest {

LoopbackListener::LoopbackListener()
{
    fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fFd >= 0 && bind(fFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fFd, 16) == 0 &&
        getsockname(fFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        fPort = ntohs(addr.sin_port);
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
    for (int c; (c = accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        fClients.push_back(c);
    return static_cast<int>(fClients.size());
}

ClosedLoopbackPort::ClosedLoopbackPort()
{
    fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fFd >= 0 && bind(fFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        fPort = ntohs(addr.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort()
{
    if (fFd >= 0)
        close(fFd);
}

}  // namespace bctest
