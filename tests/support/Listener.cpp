#include "tests/support/Listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bctest {

LoopbackListener::LoopbackListener()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 16) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    for (int c : clients_)
        close(c);
    if (fd_ >= 0)
        close(fd_);
}

int LoopbackListener::Accepted()
{
    for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        clients_.push_back(c);
    return static_cast<int>(clients_.size());
}

}  // namespace bctest
