#pragma once
// A one-connection LDAP server on loopback for the paged-search fuzz target: it
// answers the bind with success and the next request (the search) with the bytes
// it is given, then closes its side. Everything runs in this process.
#include <string>
#include <thread>

namespace bcfuzz {

class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    [[nodiscard]] int Port() const { return fPort; }

    // Serves the next connection on a thread of its own; Finish waits for it.
    void Start(std::string searchReply);
    void Finish();

private:
    void Serve(const std::string& searchReply) const;

    int fFd = -1;
    int fPort = 0;
    std::thread fThread;
};

}  // namespace bcfuzz
