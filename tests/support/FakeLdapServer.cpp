/*
 * Builds LDAP replies as BER bytes and plays the server side of one TCP connection. The encoders
 * nest: Ber writes a tag, a length and contents, and the other builders call it from the inside
 * out. On the socket side the constructor listens and starts a thread, which accepts one client
 * and runs Serve, a loop that reads a request, asks fAnswer for bytes and writes them back. The
 * thread shares its descriptor with the destructor through fAccepted.
 */
#include "tests/support/FakeLdapServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace bctest {
namespace {

// One read on a stream socket may return only part of a message, so this loops until n bytes are
// in; end of stream and errors both give false.
bool ReadExact(int fd, char* buf, std::size_t n)
{
    for (std::size_t got = 0; got < n;) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads one LDAPMessage; false at the end or on anything else.
bool ReadMessage(int fd, int& id, unsigned char& operation, std::string& body)
{
    char head[2];
    if (!ReadExact(fd, head, 2) || static_cast<unsigned char>(head[0]) != 0x30)
        return false;
    std::size_t length = static_cast<unsigned char>(head[1]);
    // Long form: the low seven bits count the length bytes that follow, so 82 01 2c gives count 2
    // and length 300. A count of 0 is the indefinite form and is refused, and more than 4 would
    // overrun bytes.
    if (length & 0x80) {
        const std::size_t count = length & 0x7f;
        char bytes[4];
        if (count == 0 || count > 4 || !ReadExact(fd, bytes, count))
            return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    }
    body.assign(length, '\0');
    if (!ReadExact(fd, body.data(), length) || body.size() < 3 || body[0] != 0x02)
        return false;
    const auto idLength = static_cast<std::size_t>(static_cast<unsigned char>(body[1]));
    // Strictly more bytes than the ID takes are required, so the operation tag read below exists.
    // For a body of 02 01 05 63, idLength is 1, id becomes 5 and operation 0x63.
    if (idLength == 0 || idLength > 4 || body.size() <= 2 + idLength)
        return false;
    id = 0;
    for (std::size_t i = 0; i < idLength; ++i)
        id = (id << 8) | static_cast<unsigned char>(body[2 + i]);
    operation = static_cast<unsigned char>(body[2 + idLength]);
    return true;
}

}  // namespace

std::string Ber(unsigned char tag, std::string_view contents)
{
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = contents.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        // 300 bytes of contents give 01 2c here, most significant byte first, and so the header 82
        // 01 2c after the tag.
        std::string bytes;
        for (std::size_t v = n; v != 0; v >>= 8)
            bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
        out += static_cast<char>(0x80 | bytes.size());
        out += bytes;
    }
    out += contents;
    return out;
}

std::string BerInteger(long value)
{
    std::string bytes;
    // The body runs at least once, so that 0 still gets one content byte: 02 01 00.
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
        value >>= 8;
    } while (value != 0);
    // A set top bit would make the number negative in BER, so 128 is written as 02 02 00 80.
    if (static_cast<unsigned char>(bytes[0]) & 0x80)
        bytes.insert(bytes.begin(), '\0');
    return Ber(0x02, bytes);
}

std::string BerText(std::string_view text)
{
    return Ber(0x04, text);
}

std::string LdapMessage(int id, std::string_view operation, std::string_view controls)
{
    std::string body = BerInteger(id) + std::string(operation);
    if (!controls.empty())
        body += Ber(0xa0, controls);
    return Ber(0x30, body);
}

std::string LdapResult(unsigned char tag, int code)
{
    return Ber(tag, Ber(0x0a, std::string(1, static_cast<char>(code))) + BerText("") + BerText(""));
}

std::string SearchEntry(std::string_view dn, std::string_view type, std::string_view value)
{
    const std::string attribute = Ber(0x30, BerText(type) + Ber(0x31, BerText(value)));
    return Ber(0x64, BerText(dn) + Ber(0x30, attribute));
}

std::string SearchEntry(std::string_view dn, std::string_view type, const std::vector<std::string>& values)
{
    std::string set;
    for (const std::string& value : values)
        set += BerText(value);
    const std::string attribute = Ber(0x30, BerText(type) + Ber(0x31, set));
    return Ber(0x64, BerText(dn) + Ber(0x30, attribute));
}

std::string SearchReference(std::string_view uri)
{
    return Ber(0x73, BerText(uri));
}

std::string Control(std::string_view oid, const std::string* value)
{
    // A null value leaves the OCTET STRING out, while a pointer to an empty string still writes 04
    // 00.
    return Ber(0x30, BerText(oid) + (value != nullptr ? BerText(*value) : std::string()));
}

std::string PagedResponse(std::string_view cookie, long size)
{
    // The control's value is itself BER carried inside an OCTET STRING; size 0 and an empty cookie
    // give 30 05 02 01 00 04 00.
    const std::string value = Ber(0x30, BerInteger(size) + BerText(cookie));
    return Control("1.2.840.113556.1.4.319", &value);
}

FakeLdapServer::FakeLdapServer(Answer answer) : fAnswer(std::move(answer))
{
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose a free one, which getsockname reads back. On failure no thread
    // starts and Port() stays 0.
    if (fListener < 0 || bind(fListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fListener, 1) != 0 || getsockname(fListener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    fPort = ntohs(addr.sin_port);
    fThread = std::thread([this] {
        const int fd = accept(fListener, nullptr, nullptr);
        if (fd < 0)
            return;
        fAccepted.store(fd);
        Serve(fd);
        // Cleared before close, because the number may be reused once the descriptor is closed and
        // the destructor would shut down something else.
        fAccepted.store(-1);
        close(fd);
    });
}

FakeLdapServer::~FakeLdapServer()
{
    if (fThread.joinable()) {
        shutdown(fListener, SHUT_RDWR);
        if (const int fd = fAccepted.load(); fd >= 0)
            shutdown(fd, SHUT_RDWR);
        // fListener is closed only after the join, since the thread may still be using it in
        // accept.
        fThread.join();
    }
    if (fListener >= 0)
        close(fListener);
}

void FakeLdapServer::Join()
{
    // The thread also waits in accept, so this blocks for as long as no client has connected.
    if (fThread.joinable())
        fThread.join();
}

void FakeLdapServer::Serve(int fd)
{
    int id = 0;
    unsigned char operation = 0;
    while (ReadMessage(fd, id, operation, fRequest)) {
        // Counted before fAnswer runs, so the answer function sees the current search included: 1
        // during the first.
        if (operation == kSearchRequest)
            ++fSearches;
        const std::string reply = fAnswer(id, operation);
        if (!reply.empty() && write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
            return;
    }
}

}  // namespace bctest
