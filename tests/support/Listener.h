#pragma once
// A loopback TCP port that accepts connections and never answers: a silent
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

}  // namespace bctest
