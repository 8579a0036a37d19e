#pragma once
// A scripted LDAP server on loopback for one connection: each request read is handed
// to the test's answer function, whose bytes go back as they are. It serves the
// replies slapd never sends (repeated cookies, broken controls, references first).
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bctest {

// LDAP operation tags (RFC 4511) of the requests the client sends.
constexpr unsigned char kBindRequest = 0x60;
constexpr unsigned char kSearchRequest = 0x63;

// One BER element: tag, definite length, contents.
std::string Ber(unsigned char tag, std::string_view contents);
std::string BerInteger(long value);
std::string BerText(std::string_view text);  // OCTET STRING

// An LDAPMessage around one operation, with the response controls' encodings (already
// each a Control SEQUENCE) when there are any.
std::string LdapMessage(int id, std::string_view operation, std::string_view controls = {});
// A result operation (bind, search done) with its code and empty matched DN and text.
std::string LdapResult(unsigned char tag, int code);
// SearchResultEntry with one attribute and its value.
std::string SearchEntry(std::string_view dn, std::string_view type, std::string_view value);
// SearchResultEntry with one attribute and its values in this order.
std::string SearchEntry(std::string_view dn, std::string_view type, const std::vector<std::string>& values);
// SearchResultReference with one URI.
std::string SearchReference(std::string_view uri);
// A Control with a value, or with none when value is null.
std::string Control(std::string_view oid, const std::string* value);
// The paged-results response control (RFC 2696).
std::string PagedResponse(std::string_view cookie, long size = 0);

class FakeLdapServer {
public:
    // The answer to one request; empty sends nothing.
    using Answer = std::function<std::string(int id, unsigned char operation)>;

    explicit FakeLdapServer(Answer answer);
    // Shuts the sockets down (waking a blocked accept or read) and joins the thread.
    ~FakeLdapServer();
    FakeLdapServer(const FakeLdapServer&) = delete;
    FakeLdapServer& operator=(const FakeLdapServer&) = delete;

    [[nodiscard]] int Port() const { return fPort; }
    // Search requests read so far.
    [[nodiscard]] int Searches() const { return fSearches.load(); }
    // The bytes of the request being answered (from the answer function only: the server's thread).
    [[nodiscard]] const std::string& Request() const { return fRequest; }
    // Waits until the client has closed the connection.
    void Join();

private:
    void Serve(int fd);

    Answer fAnswer;
    int fListener = -1;
    int fPort = 0;
    std::atomic<int> fAccepted{-1};
    std::atomic<int> fSearches{0};
    std::string fRequest;
    std::thread fThread;
};

}  // namespace bctest
