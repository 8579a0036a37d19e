// Opening the connection at its first use: bounded by the connect bound (a
// watchdog shuts the socket down when a TLS handshake hangs), and on ldaps
// handles with a certificate routine, the routine decides before anything is sent.
#include <sys/socket.h>

#include <condition_variable>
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
        : socket_(socket), deadline_(Clock::now() + bound), thread_([this] { Run(); })
    {
    }
    ~Watchdog() { Disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Disarm()
    {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    [[nodiscard]] bool Fired() const { return fired_; }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, deadline_, [this] { return disarmed_; }))
            return;
        // The socket may not exist yet while TCP connects (bounded by libldap itself).
        while (!disarmed_) {
            if (const int fd = socket_.load(); fd >= 0) {
                fired_ = true;
                shutdown(fd, SHUT_RDWR);
                return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return disarmed_; });
        }
    }

    const std::atomic<int>& socket_;
    const Clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

struct PeerCert {
    ::berval der{};
    ~PeerCert() { ::ldap_memfree(der.bv_val); }
};

// Hands the server's certificate to the routine. False when it said no.
bool RoutineAccepts(LDAP& h)
{
    PeerCert peer;
    if (::ldap_get_option(h.ld, LDAP_OPT_X_TLS_PEERCERT, &peer.der) != LDAP_OPT_SUCCESS || peer.der.bv_len == 0)
        return false;
    crypt32::PCCERT_CONTEXT context = crypt32::CertCreateCertificateContext(
        crypt32::X509_ASN_ENCODING, reinterpret_cast<const crypt32::BYTE*>(peer.der.bv_val),
        static_cast<crypt32::DWORD>(peer.der.bv_len));
    if (context == nullptr)
        return false;
    // The routine releases the context.
    return h.certRoutine(&h, &context);
}

void Drop(LDAP& h)
{
    h.certRejected = true;
    if (const int fd = h.socket.load(); fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

}  // namespace

ULONG EnsureConnected(LDAP& h)
{
    if (h.certRejected)
        return Fail(num::ServerDown);
    // A connection that libldap closed is opened again the same way, routine included.
    if (h.socket.load() >= 0)
        return num::Success;
    const bool routine = h.secure && h.certRoutine != nullptr;
    if (routine) {
        // The routine judges the certificate, so libldap must not refuse it first; the
        // setting takes effect only in a new TLS context of the handle.
        const int never = LDAP_OPT_X_TLS_NEVER;
        const int client = 0;
        ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &never);
        ::ldap_set_option(h.ld, LDAP_OPT_X_TLS_NEWCTX, &client);
    }
    SetCallTimeout(h.ld, ConnectBound());
    int rc = LDAP_SUCCESS;
    {
        Watchdog watchdog(h.socket, ConnectBound());
        rc = ::ldap_connect(h.ld);
        watchdog.Disarm();
        if (watchdog.Fired())
            rc = LDAP_TIMEOUT;
    }
    if (rc != LDAP_SUCCESS)
        return Result(rc);
    if (routine && !RoutineAccepts(h)) {
        Drop(h);
        return Fail(num::ServerDown);
    }
    return num::Success;
}

}  // namespace wldap
