#pragma once
// Loopback TCP ports for tests. A port that accepts connections and never answers: a silent
// server, or a trap that counts who came (e.g. to show that a referral was not followed).
#include <vector>

namespace bctest {

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] int Port() const { return fPort; }
    // Connections that arrived so far (they are accepted and held open, unanswered).
    [[nodiscard]] int Accepted();

private:
    int fFd = -1;
    int fPort = 0;
    std::vector<int> fClients;
};

// A loopback port that refuses connections for as long as this object lives: bound but not
// listening, so no other test's server can be started on it meanwhile (a port found free and
// let go could be taken by a server of a test running side by side).
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

    [[nodiscard]] int Port() const { return fPort; }

private:
    int fFd = -1;
    int fPort = 0;
};

}  // namespace bctest
