// Fault injection: a server that answers every page with the same non-empty
// cookie and no entries (slapd never does; some servers do). Without a stop
// the caller's page loop would ask for ever.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/platform/WldapTesting.h"

namespace bctest {
namespace {

// Reads one LDAP message (BER sequence, definite length): its message id when it is a search
// request, 0 for any other request, -1 at the end.
int ReadSearchId(int fd)
{
    auto readExact = [fd](unsigned char* buf, std::size_t n) {
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = read(fd, buf + got, n - got);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    };
    unsigned char head[2];
    if (!readExact(head, 2) || head[0] != 0x30)
        return -1;
    std::size_t length = head[1];
    if (length & 0x80) {
        unsigned char bytes[4];
        const std::size_t count = length & 0x7f;
        if (count > 4 || !readExact(bytes, count))
            return -1;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | bytes[i];
    }
    std::string body(length, '\0');
    if (!readExact(reinterpret_cast<unsigned char*>(body.data()), length) || body.size() < 3 || body[0] != 0x02)
        return -1;
    const auto idLength = static_cast<std::size_t>(body[1]);
    if (body.size() <= 2 + idLength)
        return -1;
    int id = 0;
    for (std::size_t i = 0; i < idLength; ++i)
        id = (id << 8) | static_cast<unsigned char>(body[2 + i]);
    constexpr unsigned char kSearchRequest = 0x63;
    return static_cast<unsigned char>(body[2 + idLength]) == kSearchRequest ? id : 0;
}

// SearchResultDone, success, with a paged-results response: size 0, cookie "abc".
std::string PageDone(int id)
{
    const std::string oid = "1.2.840.113556.1.4.319";
    const std::string value = std::string("\x30\x08\x02\x01\x00\x04\x03" "abc", 10);
    const std::string control = "\x30" + std::string(1, static_cast<char>(2 + oid.size() + 2 + value.size())) +
                                "\x04" + std::string(1, static_cast<char>(oid.size())) + oid + "\x04" +
                                std::string(1, static_cast<char>(value.size())) + value;
    const std::string controls = "\xa0" + std::string(1, static_cast<char>(control.size())) + control;
    const std::string done = std::string("\x65\x07\x0a\x01\x00\x04\x00\x04\x00", 9);
    const std::string body = std::string("\x02\x01", 2) + static_cast<char>(id) + done + controls;
    return "\x30" + std::string(1, static_cast<char>(body.size())) + body;
}

// Owns a listening socket and the thread serving it. Leaving the scope early (a failed
// ASSERT, a client that never connects) shuts the sockets down, which wakes a blocked
// accept() or read(), and joins the thread, so the test fails instead of hanging or
// ending in std::terminate.
class ServerThread {
public:
    ServerThread() : fListener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread()
    {
        if (fThread.joinable()) {
            shutdown(fListener, SHUT_RDWR);
            const int fd = fAccepted.load();
            if (fd >= 0)
                shutdown(fd, SHUT_RDWR);
            fThread.join();
        }
        if (fListener >= 0)
            close(fListener);
    }

    [[nodiscard]] int Listener() const { return fListener; }

    // Accepts one connection and hands it to `serve`, which must not close it.
    void Start(std::function<void(int)> serve)
    {
        fThread = std::thread([this, serve = std::move(serve)] {
            const int fd = accept(fListener, nullptr, nullptr);
            if (fd < 0)
                return;
            fAccepted.store(fd);
            serve(fd);
            fAccepted.store(-1);
            close(fd);
        });
    }

    // Waits for the server to finish on its own (the client has closed its connection).
    void Join()
    {
        if (fThread.joinable())
            fThread.join();
    }

private:
    int fListener;
    std::atomic<int> fAccepted{-1};
    std::thread fThread;
};

TEST(FaultInjection, ServerRepeatingItsCookieWithNoEntriesIsAClientLoop)
{
    ServerThread server;
    const int listener = server.Listener();
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int pages = 0;
    server.Start([&pages](int fd) {
        for (int id; (id = ReadSearchId(fd)) >= 0;) {
            if (id == 0)
                continue;
            const std::string reply = PageDone(id);
            if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                break;
            ++pages;
        }
    });

    wldap::Api& api = wldap::SystemApi();
    {
        Handle ld = OpenPlain(ntohs(addr.sin_port));
        ASSERT_NE(ld, nullptr);
        wldap::LDAPControlA* none = nullptr;
        wldap::LDAPSortKeyA* noKeys = nullptr;
        wldap::LDAPSearch* search = api.ldap_search_init_pageA(ld.get(), "dc=example,dc=com", 2, "(cn=*)", nullptr, 0,
                                                               &none, &none, 60, 0, &noKeys);
        ASSERT_NE(search, nullptr);
        wldap::l_timeval timeout{10, 0};
        wldap::ULONG total = 0;
        wldap::LDAPMessage* raw = nullptr;
        EXPECT_EQ(api.ldap_get_next_page_s(ld.get(), search, &timeout, 10, &total, &raw), wldap::LDAP_SUCCESS);
        Message first(raw);
        EXPECT_EQ(api.ldap_get_next_page_s(ld.get(), search, &timeout, 10, &total, &raw), wldap::LDAP_CLIENT_LOOP);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);
    }
    server.Join();
    EXPECT_EQ(pages, 2);
}

}  // namespace
}  // namespace bctest
