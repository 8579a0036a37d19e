#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "platform/wldap/WldapImpl.h"

namespace wldap {

// NOTE: libldap writes to sockets with write(); a peer that is gone (or a socket the layer shut
// down) would raise SIGPIPE and end the program. Block it for the call and swallow what it raised.
SigpipeGuard::SigpipeGuard()
{
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
}

SigpipeGuard::~SigpipeGuard()
{
    if (!pendingBefore_) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace wldap
