#pragma once
// Cuts the connections of a call that runs on another thread. The window's check
// runs on a worker that may wait minutes for a silent server; closing the window
// must end that wait at once, and nothing may go out afterwards.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace wldap {

class Interrupter {
public:
    // Shuts down every connection of the attached threads, now and from now on. Any thread.
    void Interrupt();
    [[nodiscard]] bool Interrupted() const;

    // Inside the LDAP layer: a connection's socket changes (-1 when it closes). Under the same
    // lock as Interrupt, so a number that was closed (and may be reused) is never shut down.
    void SetSocket(std::atomic<int>& slot, int fd);

private:
    mutable std::mutex fMutex;
    bool fInterrupted = false;
    std::vector<std::atomic<int>*> fOpen;  // the slots that hold a socket now
};

// Attaches the connections that the calling thread opens while it lives to an interrupter.
class ScopedInterrupter {
public:
    explicit ScopedInterrupter(std::shared_ptr<Interrupter> interrupter);
    ~ScopedInterrupter();
    ScopedInterrupter(const ScopedInterrupter&) = delete;
    ScopedInterrupter& operator=(const ScopedInterrupter&) = delete;

private:
    std::shared_ptr<Interrupter> fPrevious;
};

// The interrupter of the calling thread, or null.
std::shared_ptr<Interrupter> ThreadInterrupter();

}  // namespace wldap
