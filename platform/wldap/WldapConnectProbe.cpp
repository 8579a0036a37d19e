// Naming a failed connection. libldap says "Can't contact LDAP server" for a name that does not
// resolve, a closed port, a TLS handshake with a plain LDAP port and a server that wants a client
// certificate alike; the layer tells them apart from what it saw and, after a failure only, by
// looking at the port once more. A look sends a StartTLS request or a TLS hello, never a credential.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <memory>

#include "platform/wldap/Socket.h"
#include "platform/wldap/WldapImpl.h"

namespace wldap {
namespace {

// RFC 4511's ExtendedRequest for StartTLS (RFC 4513), message id 1.
constexpr unsigned char kStartTlsRequest[] = {0x30, 0x1d, 0x02, 0x01, 0x01, 0x77, 0x18, 0x80, 0x16, '1', '.', '3',
                                              '.',  '6',  '.',  '1',  '.',  '4',  '.',  '1',  '.',  '1', '4', '6',
                                              '6',  '.',  '2',  '0',  '0',  '3',  '7'};
constexpr unsigned char kLdapMessageTag = 0x30;
constexpr unsigned char kEnumeratedTag = 0x0a;

std::string Unbracketed(const std::string& host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

struct AddrInfoFree {
    void operator()(addrinfo* a) const noexcept { ::freeaddrinfo(a); }
};

// A TCP connection to host:port within bound, its reads and writes bounded the same; -1 when none,
// with why in *why (an errno; ETIMEDOUT when the bound passed).
int ConnectTcp(const std::string& host, ULONG port, std::chrono::seconds bound, int* why = nullptr)
{
    int ignored = 0;
    int& error = why != nullptr ? *why : ignored;
    error = EHOSTUNREACH;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(Unbracketed(host).c_str(), std::to_string(port).c_str(), &hints, &raw) != 0)
        return -1;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    const auto deadline = Clock::now() + bound;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        error = rc == 0 ? 0 : errno;
        if (rc != 0 && errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLOUT, 0};
            socklen_t size = sizeof error;
            error = ETIMEDOUT;
            if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            rc = error == 0 ? 0 : -1;
        }
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const timeval tv{static_cast<time_t>(bound.count()), 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

bool SendAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The StartTLS answer's result code, or -1 when what came back is no LDAP answer.
int StartTlsAnswer(int fd)
{
    if (!SendAll(fd, kStartTlsRequest, sizeof kStartTlsRequest))
        return -1;
    // LDAPMessage { id, ExtendedResponse [APPLICATION 24] { resultCode ENUMERATED, ... } }: the code
    // is the first ENUMERATED; a plain server's answer is small, so a bounded read holds it.
    unsigned char buffer[512];
    std::size_t used = 0;
    while (used < sizeof buffer) {
        const ssize_t n = ::recv(fd, buffer + used, sizeof buffer - used, 0);
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        if (buffer[0] != kLdapMessageTag)
            return -1;
        for (std::size_t i = 2; i + 2 < used; ++i)
            if (buffer[i] == kEnumeratedTag && buffer[i + 1] == 1)
                return buffer[i + 2];
    }
    return -1;
}

void OnTlsMessage(int writing, int, int contentType, const void* data, std::size_t size, SSL*, void* arg)
{
    if (writing != 0 || contentType != SSL3_RT_HANDSHAKE || size == 0)
        return;
    auto* probe = static_cast<TlsProbe*>(arg);
    probe->SpeaksTls = true;
    if (static_cast<const unsigned char*>(data)[0] == SSL3_MT_CERTIFICATE_REQUEST)
        probe->WantsClientCertificate = true;
}

using SslCtxPtr = std::unique_ptr<SSL_CTX, CFree<&::SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, CFree<&::SSL_free>>;

// A handshake on a connected socket, with no client certificate and no verification: only what
// the server shows of itself is looked at.
TlsProbe Handshake(int fd, const std::string& host)
{
    TlsProbe probe;
    const SslCtxPtr ctx(::SSL_CTX_new(::TLS_client_method()));
    if (!ctx)
        return probe;
    ::SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    const SslPtr ssl(::SSL_new(ctx.get()));
    if (!ssl)
        return probe;
    ::SSL_set_msg_callback(ssl.get(), &OnTlsMessage);
    ::SSL_set_msg_callback_arg(ssl.get(), &probe);
    const std::string name = Unbracketed(host);
    if (name.find_first_not_of("0123456789.") != std::string::npos && name.find(':') == std::string::npos)
        ::SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(name.c_str()));
    ::SSL_set_fd(ssl.get(), fd);
    const SigpipeGuard guard;
    ::SSL_connect(ssl.get());
    return probe;
}

bool Resolves(const std::string& host)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const int rc = ::getaddrinfo(Unbracketed(host).c_str(), nullptr, &hints, &raw);
    const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    return rc != EAI_NONAME && rc != EAI_AGAIN && rc != EAI_FAIL
#ifdef EAI_NODATA
           && rc != EAI_NODATA
#endif
        ;
}

ConnectFault CertificateFault(const LDAP& h)
{
    return h.clientCert.empty() ? ConnectFault::ClientCertificateRequired : ConnectFault::ClientCertificateRefused;
}

}  // namespace

bool SpeaksPlainLdap(const std::string& host, ULONG port, std::chrono::seconds bound)
{
    const Socket s(ConnectTcp(host, port, bound));
    return s.Fd() >= 0 && StartTlsAnswer(s.Fd()) >= 0;
}

TlsProbe ProbeTls(const std::string& host, ULONG port, std::chrono::seconds bound)
{
    const Socket s(ConnectTcp(host, port, bound));
    return s.Fd() >= 0 ? Handshake(s.Fd(), host) : TlsProbe{};
}

// After StartTLS was taken: the handshake that follows it.
TlsProbe ProbeStartTls(const std::string& host, ULONG port, std::chrono::seconds bound)
{
    const Socket s(ConnectTcp(host, port, bound));
    if (s.Fd() < 0 || StartTlsAnswer(s.Fd()) != 0)
        return {};
    return Handshake(s.Fd(), host);
}

ConnectionFault TcpFault(const LDAP& h, int error, bool late)
{
    ConnectionFault f{ConnectFault::Unreachable, ConnectPhase::TcpConnect};
    if (h.host.empty()) {  // a local socket: no name to resolve, no port to look at again
        if (error == ECONNREFUSED || error == ENOENT)
            f.Fault = ConnectFault::Refused;
        return f;
    }
    // libldap keeps no errno worth trusting; a refusal shows again at once, so ask once more.
    if (!late && error != ECONNREFUSED && Resolves(h.host)) {
        const Socket again(ConnectTcp(h.host, h.port, ConnectBound(), &error));
        if (again.Fd() >= 0)
            error = 0;
    }
    if (!Resolves(h.host))
        f.Fault = ConnectFault::NoSuchHost;
    else if (error == ECONNREFUSED)
        f.Fault = ConnectFault::Refused;
    else if (late || error == ETIMEDOUT || error == EINPROGRESS)
        f.Fault = ConnectFault::TimedOut;
    return f;
}

ConnectionFault TlsFault(const LDAP& h)
{
    if (SpeaksPlainLdap(h.host, h.port, ConnectBound()))
        return {ConnectFault::TlsOnPlainPort, ConnectPhase::TlsHandshake};
    const TlsProbe probe = ProbeTls(h.host, h.port, ConnectBound());
    if (probe.WantsClientCertificate)
        return {CertificateFault(h), ConnectPhase::TlsHandshake};
    return {probe.SpeaksTls ? ConnectFault::TlsFailed : ConnectFault::Closed, ConnectPhase::TlsHandshake};
}

ConnectionFault StartTlsFault(const LDAP& h)
{
    if (ProbeTls(h.host, h.port, ConnectBound()).SpeaksTls)
        return {ConnectFault::PlainOnTlsPort, ConnectPhase::StartTls};
    if (ProbeStartTls(h.host, h.port, ConnectBound()).WantsClientCertificate)
        return {CertificateFault(h), ConnectPhase::StartTls};
    return {ConnectFault::Closed, ConnectPhase::StartTls};
}

ConnectionFault DiagnoseConnection(LDAP& h)
{
    int lastResult = LDAP_SUCCESS;
    ::ldap_get_option(h.ld, LDAP_OPT_RESULT_CODE, &lastResult);
    // NOTE: a connection shut down on purpose (the window closing) is not looked at again.
    const bool interrupted = h.interrupter && h.interrupter->Interrupted();
    if (h.fault.Fault != ConnectFault::None || h.faultProbed || !h.tcpConnected || lastResult != LDAP_SERVER_DOWN ||
        h.host.empty() || interrupted)
        return h.fault;
    // The connection was made and is gone without an answer: a TLS port that heard plain LDAP,
    // or a TLS server that closed after asking for a client certificate (TLS 1.3 says so late).
    h.faultProbed = true;
    const std::chrono::seconds bound = ConnectBound();
    if (h.secure || h.startTls) {
        const TlsProbe probe = h.secure ? ProbeTls(h.host, h.port, bound) : ProbeStartTls(h.host, h.port, bound);
        if (probe.WantsClientCertificate)
            h.fault = {CertificateFault(h), ConnectPhase::TlsHandshake};
    } else if (ProbeTls(h.host, h.port, bound).SpeaksTls) {
        h.fault = {ConnectFault::PlainOnTlsPort, ConnectPhase::Bind};
    }
    return h.fault;
}

bool ApplyClientCertificate(LDAP& h)
{
    if (h.clientCert.empty())
        return true;
    const std::string& key = h.clientKey.empty() ? h.clientCert : h.clientKey;
    const int client = 0;
    return ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_CERTFILE, h.clientCert.c_str()) == LDAP_OPT_SUCCESS &&
           ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_KEYFILE, key.c_str()) == LDAP_OPT_SUCCESS &&
           ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_NEWCTX, &client) == LDAP_OPT_SUCCESS;
}

}  // namespace wldap
