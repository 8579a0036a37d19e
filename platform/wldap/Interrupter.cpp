/*
 * Lets one thread end the socket waits of another. SetSocket keeps the list of open descriptor
 * slots, and Interrupt shuts down what they hold under the same mutex. The flag it sets is never
 * cleared, so an interrupter cannot be used again.
 */
#include "platform/wldap/Interrupter.h"

#include <sys/socket.h>

#include <algorithm>

namespace wldap {
namespace {

thread_local std::shared_ptr<Interrupter> tCurrent;

}  // namespace

void Interrupter::Interrupt()
{
    std::lock_guard lock(fMutex);
    fInterrupted = true;
    for (std::atomic<int>* slot : fOpen)
        if (const int fd = slot->load(); fd >= 0)
            shutdown(fd, SHUT_RDWR);
}

bool Interrupter::Interrupted() const
{
    std::lock_guard lock(fMutex);
    return fInterrupted;
}

void Interrupter::SetSocket(std::atomic<int>& slot, int fd)
{
    std::lock_guard lock(fMutex);
    slot = fd;
    const auto at = std::find(fOpen.begin(), fOpen.end(), &slot);
    if (fd < 0) {
        if (at != fOpen.end())
            fOpen.erase(at);
        return;
    }
    if (at == fOpen.end())
        fOpen.push_back(&slot);
    // A connection made after the interruption is cut before anything goes out on it.
    if (fInterrupted)
        shutdown(fd, SHUT_RDWR);
}

ScopedInterrupter::ScopedInterrupter(std::shared_ptr<Interrupter> interrupter) : fPrevious(std::move(tCurrent))
{
    tCurrent = std::move(interrupter);
}

ScopedInterrupter::~ScopedInterrupter()
{
    tCurrent = std::move(fPrevious);
}

std::shared_ptr<Interrupter> ThreadInterrupter()
{
    return tCurrent;
}

}  // namespace wldap
