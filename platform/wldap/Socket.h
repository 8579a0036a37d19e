#pragma once
// NOTE: the layer's own sockets (a look at a port, a KDC exchange) are not libldap's: one
// owner closes each on every way out.
#include <unistd.h>

namespace wldap {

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

}  // namespace wldap
