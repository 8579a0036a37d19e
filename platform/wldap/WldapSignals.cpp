#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "platform/wldap/WldapImpl.h"

namespace wldap {

// NOTE: libldap writes to sockets with write(); a peer that is gone (or a socket the layer shut
// down) would raise SIGPIPE and end the program. Block it for the call and swallow what it raised.
SigpipeGuard::SigpipeGuard()
{
    sigemptyset(&fPipe);
    sigaddset(&fPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    fPendingBefore = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &fPipe, &fSaved);
}

SigpipeGuard::~SigpipeGuard()
{
    if (!fPendingBefore) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&fPipe, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &fSaved, nullptr);
}

}  // namespace wldap
