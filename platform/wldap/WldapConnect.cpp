// Opening the connection at its first use: bounded by the connect bound (a
// watchdog shuts the socket down when a TLS handshake hangs), and on ldaps
// handles with a certificate routine, the routine decides before anything is sent.
#include <sys/socket.h>
#include <sys/time.h>

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <string_view>
#include <mutex>
#include <thread>

#include "platform/crypt/Crypt.h"
#include "platform/wldap/WldapImpl.h"

namespace wldap {
namespace {

// Shuts the connection's socket down when the bound passes before Disarm.
// NOTE: libldap's own timeouts do not cover the GnuTLS handshake.
class Watchdog {
public:
    Watchdog(const std::atomic<int>& socket, std::chrono::seconds bound)
        : fSocket(socket), fDeadline(Clock::now() + bound), fThread([this] { Run(); })
    {
    }
    ~Watchdog() { Disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Disarm()
    {
        {
            std::lock_guard lock(fMutex);
            fDisarmed = true;
        }
        fWake.notify_all();
        if (fThread.joinable())
            fThread.join();
    }
    [[nodiscard]] bool Fired() const { return fFired; }

private:
    void Run()
    {
        std::unique_lock lock(fMutex);
        if (fWake.wait_until(lock, fDeadline, [this] { return fDisarmed; }))
            return;
        // The socket may not exist yet while TCP connects (bounded by libldap itself).
        while (!fDisarmed) {
            if (const int fd = fSocket.load(); fd >= 0) {
                fFired = true;
                shutdown(fd, SHUT_RDWR);
                return;
            }
            fWake.wait_for(lock, std::chrono::milliseconds(50), [this] { return fDisarmed; });
        }
    }

    const std::atomic<int>& fSocket;
    const Clock::time_point fDeadline;
    std::mutex fMutex;
    std::condition_variable fWake;
    bool fDisarmed = false;
    std::atomic<bool> fFired{false};
    std::thread fThread;
};

struct PeerCert {
    ::berval der{};
    ~PeerCert() { ::ldap_memfree(der.bv_val); }
};

// The certificates the server sent after its own, added to the context for the verifier.
// NOTE: libldap hands out only the leaf (LDAP_OPT_X_TLS_PEERCERT); the rest of the chain comes
// from the TLS session. With GnuTLS, LDAP_OPT_X_TLS_SSL_CTX gives libldap's session record,
// whose first member is the gnutls_session_t. The first certificate must be the leaf again,
// else nothing is taken; another TLS library leaves the verifier with the stores only.
void AddSentChain(::LDAP* ld, const ::berval& leaf, crypt32::PCCERT_CONTEXT context)
{
    char* package = nullptr;
    if (::ldap_get_option(ld, LDAP_OPT_X_TLS_PACKAGE, &package) != LDAP_OPT_SUCCESS || package == nullptr)
        return;
    const bool gnutls = std::string_view(package) == "GnuTLS";
    ::ldap_memfree(package);
    void* record = nullptr;
    if (!gnutls || ::ldap_get_option(ld, LDAP_OPT_X_TLS_SSL_CTX, &record) != LDAP_OPT_SUCCESS || record == nullptr)
        return;
    gnutls_session_t session = *static_cast<gnutls_session_t*>(record);
    unsigned int count = 0;
    const gnutls_datum_t* peers = session != nullptr ? gnutls_certificate_get_peers(session, &count) : nullptr;
    if (peers == nullptr || count == 0 || peers[0].size != leaf.bv_len ||
        std::memcmp(peers[0].data, leaf.bv_val, leaf.bv_len) != 0)
        return;
    // More than any real chain has; the verifier needs no more.
    constexpr unsigned int kMostSent = 16;
    for (unsigned int i = 1; i < count && i <= kMostSent; ++i)
        crypt32::CertAddSentChainCertificate(context, peers[i].data, peers[i].size);
}

// Hands the server's certificate to the routine. False when it said no, or when there is
// no certificate to hand over; the reason, when the layer knows it, is kept for the report.
bool RoutineAccepts(LDAP& h)
{
    h.certProblem.clear();
    PeerCert peer;
    if (::ldap_get_option(h.ld, LDAP_OPT_X_TLS_PEERCERT, &peer.der) != LDAP_OPT_SUCCESS || peer.der.bv_len == 0 ||
        peer.der.bv_val == nullptr) {
        h.certProblem = "the server sent no certificate";
        return false;
    }
    crypt32::PCCERT_CONTEXT context = crypt32::CertCreateCertificateContext(
        crypt32::X509_ASN_ENCODING, reinterpret_cast<const crypt32::BYTE*>(peer.der.bv_val),
        static_cast<crypt32::DWORD>(peer.der.bv_len));
    if (context == nullptr) {
        h.certProblem = "the server's certificate could not be read: it is not one well-formed X.509 certificate";
        return false;
    }
    AddSentChain(h.ld, peer.der, context);
    // The routine releases the context.
    const bool accepted = h.certRoutine(&h, &context);
    if (accepted)
        h.certProblem.clear();
    return accepted;
}

void Shut(const LDAP& h)
{
    if (const int fd = h.socket.load(); fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void Drop(LDAP& h)
{
    h.certRejected = true;
    Shut(h);
}

// How long a StartTLS request waits for its answer before the port is asked whether it wants TLS first.
constexpr std::chrono::seconds kStartTlsGlance{1};

timeval Tv(Clock::duration d)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

// StartTLS within the connect bound. NOTE: a port that wants TLS from the first byte may hold the
// request unanswered for the whole bound; after a short wait the port is asked for a TLS handshake
// on a connection of its own, and one that takes it ends the wait (plainOnTls).
int StartTls(LDAP& h, bool& plainOnTls)
{
    int id = 0;
    int rc = ::ldap_start_tls(h.ld, nullptr, nullptr, &id);
    if (rc != LDAP_SUCCESS)
        return rc;
    const auto deadline = Clock::now() + ConnectBound();
    bool looked = false;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return LDAP_TIMEOUT;
        timeval wait = Tv(looked ? left : std::min<Clock::duration>(left, kStartTlsGlance));
        ::LDAPMessage* answer = nullptr;
        const int got = ::ldap_result(h.ld, id, LDAP_MSG_ALL, &wait, &answer);
        if (got > 0) {
            int code = LDAP_SUCCESS;
            rc = ::ldap_parse_result(h.ld, answer, &code, nullptr, nullptr, nullptr, nullptr, 1);
            if (rc == LDAP_SUCCESS)
                rc = code;
            return rc == LDAP_SUCCESS ? ::ldap_install_tls(h.ld) : rc;
        }
        if (got < 0) {
            int code = LDAP_SERVER_DOWN;
            ::ldap_get_option(h.ld, LDAP_OPT_RESULT_CODE, &code);
            return code != LDAP_SUCCESS ? code : LDAP_SERVER_DOWN;
        }
        if (!looked && !h.host.empty()) {
            looked = true;
            const auto bound = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
            if (bound.count() > 0 && ProbeTls(h.host, h.port, bound).SpeaksTls) {
                plainOnTls = true;
                return LDAP_SERVER_DOWN;
            }
        }
    }
}

}  // namespace

ULONG EnsureConnected(LDAP& h)
{
    if (h.certRejected || h.closed || (h.interrupter && h.interrupter->Interrupted()))
        return Fail(num::ServerDown);
    const bool open = h.socket.load() >= 0;
    // A connection that libldap closed is opened again the same way, StartTLS and routine included.
    if (open && (!h.startTls || ::ldap_tls_inplace(h.ld) != 0))
        return num::Success;
    const bool routine = (h.secure || h.startTls) && h.certRoutine != nullptr;
    if (routine) {
        // The routine judges the certificate, so libldap must not refuse it first; the
        // setting takes effect only in a new TLS context of the handle.
        const int never = LDAP_OPT_X_TLS_NEVER;
        const int client = 0;
        ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &never);
        ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_NEWCTX, &client);
    } else if (h.startTls) {
        ApplyTrustedCaFile(h.ld);
    }
    if ((h.secure || h.startTls) && !ApplyClientCertificate(h)) {
        h.fault = {ConnectFault::ClientCertificateUnusable, ConnectPhase::TlsHandshake};
        return Fail(num::LocalError);
    }
    SetCallTimeout(h.ld, ConnectBound());
    int rc = LDAP_SUCCESS;
    bool timedOut = false;
    bool plainOnTls = false;
    bool tcpFailed = false;
    int tcpError = 0;
    bool late = false;
    {
        Watchdog watchdog(h.socket, ConnectBound());
        if (!open) {
            h.tcpConnected = false;
            const auto started = Clock::now();
            rc = ::ldap_connect(h.ld);
            tcpError = errno;
            tcpFailed = rc != LDAP_SUCCESS && !h.tcpConnected;
            late = Clock::now() - started >= ConnectBound();
        }
        // NOTE: StartTLS is the first request on the connection; the server sees nothing before it.
        if (rc == LDAP_SUCCESS && h.startTls)
            rc = StartTls(h, plainOnTls);
        watchdog.Disarm();
        timedOut = watchdog.Fired() || rc == LDAP_TIMEOUT;
        if (watchdog.Fired())
            rc = LDAP_TIMEOUT;
    }
    if (rc != LDAP_SUCCESS) {
        if (h.interrupter && h.interrupter->Interrupted()) {
            // NOTE: a connection shut down on purpose (the window closing) is not looked at again.
        } else if (plainOnTls) {
            h.fault = {ConnectFault::PlainOnTlsPort, ConnectPhase::StartTls};
        } else if (tcpFailed) {
            h.fault = TcpFault(h, tcpError, late);
        } else if (timedOut) {
            h.fault = {ConnectFault::TimedOut, h.startTls ? ConnectPhase::StartTls : ConnectPhase::TlsHandshake};
        } else if (h.startTls && rc > 0) {
            h.fault = {ConnectFault::StartTlsRefused, ConnectPhase::StartTls};
        } else if (h.startTls) {
            h.fault = StartTlsFault(h);
        } else if (h.secure) {
            h.fault = TlsFault(h);
        }
        // A connection where TLS did not start stays in clear: it is never used again.
        if (h.startTls) {
            h.closed = true;
            Shut(h);
        }
        return Result(rc);
    }
    if (routine && !RoutineAccepts(h)) {
        Drop(h);
        return Fail(num::ServerDown);
    }
    return num::Success;
}

ULONG SystemLdap::ldap_start_tls_sA(wldap::LDAP* ld, ULONG* ServerReturnValue, wldap::LDAPMessage** result,
                                    LDAPControlA** /*ServerControls*/, LDAPControlA** /*ClientControls*/)
{
    if (result != nullptr)
        *result = nullptr;
    if (ServerReturnValue != nullptr)
        *ServerReturnValue = num::Success;
    if (ld == nullptr)
        return Fail(num::ParamError);
    // TLS is there already, or was asked for: a second StartTLS is a local error, as in libldap.
    if (ld->secure || ld->startTls)
        return Fail(num::LocalError);
    ld->startTls = true;
    const ServerCall call(ld, ConnectBound());
    // Codes below the client range are the server's answer to the request.
    if (ServerReturnValue != nullptr && call.Code() < num::ServerDown)
        *ServerReturnValue = call.Code();
    return call.Code();
}

}  // namespace wldap
