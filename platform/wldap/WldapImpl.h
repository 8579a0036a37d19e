#pragma once
// Inside the LDAP layer only: the handle record, the code mapping and the
// time bounds. Includes <ldap.h>, whose macros share names with the layer's
// constants, so the layer's numbers are captured before it is included.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/wldap/Interrupter.h"
#include "platform/wldap/Wldap.h"
#include "platform/vcl/CFree.h"

namespace wldap::num {
inline constexpr ULONG Success = LDAP_SUCCESS;
inline constexpr ULONG SizeLimitExceeded = LDAP_SIZELIMIT_EXCEEDED;
inline constexpr ULONG StrongAuthRequired = LDAP_STRONG_AUTH_REQUIRED;
inline constexpr ULONG ConfidentialityRequired = LDAP_CONFIDENTIALITY_REQUIRED;
inline constexpr ULONG InvalidDnSyntax = LDAP_INVALID_DN_SYNTAX;
inline constexpr ULONG NoSuchAttribute = LDAP_NO_SUCH_ATTRIBUTE;
inline constexpr ULONG InappropriateMatching = LDAP_INAPPROPRIATE_MATCHING;
inline constexpr ULONG InvalidCredentials = LDAP_INVALID_CREDENTIALS;
inline constexpr ULONG ServerDown = LDAP_SERVER_DOWN;
inline constexpr ULONG LocalError = LDAP_LOCAL_ERROR;
inline constexpr ULONG DecodingError = LDAP_DECODING_ERROR;
inline constexpr ULONG Timeout = LDAP_TIMEOUT;
inline constexpr ULONG AuthUnknown = LDAP_AUTH_UNKNOWN;
inline constexpr ULONG ParamError = LDAP_PARAM_ERROR;
inline constexpr ULONG NoMemory = LDAP_NO_MEMORY;
inline constexpr ULONG ConnectError = LDAP_CONNECT_ERROR;
inline constexpr ULONG NotSupported = LDAP_NOT_SUPPORTED;
inline constexpr ULONG NoResultsReturned = LDAP_NO_RESULTS_RETURNED;
inline constexpr ULONG ClientLoop = LDAP_CLIENT_LOOP;
inline constexpr ULONG ReferralLimitExceeded = LDAP_REFERRAL_LIMIT_EXCEEDED;

inline constexpr int OptDeref = LDAP_OPT_DEREF;
inline constexpr int OptSizeLimit = LDAP_OPT_SIZELIMIT;
inline constexpr int OptTimeLimit = LDAP_OPT_TIMELIMIT;
inline constexpr int OptHopLimit = LDAP_OPT_REFERRAL_HOP_LIMIT;
inline constexpr int OptProtocolVersion = LDAP_OPT_PROTOCOL_VERSION;
inline constexpr int OptServerError = LDAP_OPT_SERVER_ERROR;
inline constexpr int OptKeepAlive = LDAP_OPT_TCP_KEEPALIVE;
inline constexpr int OptServerCertificate = LDAP_OPT_SERVER_CERTIFICATE;
inline constexpr int OptCertificateProblem = LDAP_OPT_CERTIFICATE_PROBLEM;
inline constexpr int OptPasswordPolicy = LDAP_OPT_PASSWORD_POLICY;
inline constexpr int OptPasswordPolicyAnswer = LDAP_OPT_PASSWORD_POLICY_ANSWER;
inline constexpr int OptConnectionFault = LDAP_OPT_CONNECTION_FAULT;
inline constexpr int OptClientCertificate = LDAP_OPT_CLIENT_CERTIFICATE;
inline constexpr int OptKerberosAnswer = LDAP_OPT_KERBEROS_ANSWER;
inline constexpr int OptBindMechanism = LDAP_OPT_BIND_MECHANISM;
inline constexpr int OptEncrypt = LDAP_OPT_ENCRYPT;
inline constexpr int OptReferralUrls = LDAP_OPT_REFERRAL_URLS;
inline const void* const OptOn = LDAP_OPT_ON;

inline constexpr ULONG AuthNegotiate = LDAP_AUTH_NEGOTIATE;
inline constexpr ULONG IdentityAnsi = SEC_WINNT_AUTH_IDENTITY_ANSI;
}  // namespace wldap::num

#include <ldap.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace wldap {

using Clock = std::chrono::steady_clock;

using vcl::CFree;
using MessagePtr = std::unique_ptr<::LDAPMessage, CFree<&::ldap_msgfree>>;

// The position of an attribute walk. The values of the attribute it last named
// are decoded in the same pass, so asking for them does not scan the entry again.
struct BerElement {
    ::BerElement* ber = nullptr;
    LDAP* owner = nullptr;           // set only while owner->walk is this walk
    ::LDAPMessage* entry = nullptr;
    std::string_view type;           // the attribute last handed out, pointing into the message
    std::string_view values;         // the contents of its SET of values, checked, in the message
    std::size_t count = 0;           // how many values that holds
};

// The Kerberos security layer of a negotiated bind, on the handle's socket buffer.
struct SecurityLayer;
struct SecurityLayerFree {
    void operator()(SecurityLayer* layer) const noexcept;
};

// What the layer keeps per connection beside libldap's handle.
struct LDAP {
    ::LDAP* ld = nullptr;
    bool secure = false;
    bool startTls = false;         // every connection starts TLS before anything else is sent
    bool closed = false;           // StartTLS failed: nothing more goes out, in clear least of all
    bool certRejected = false;     // the certificate routine said no: nothing more goes out
    std::string certProblem;       // why the certificate was refused, when it is known
    ULONG hopLimit = 32;
    bool keepAlive = true;
    bool encrypt = false;
    bool passwordPolicy = false;   // simple binds ask for the policy's answer
    PasswordPolicyAnswer policy;   // what the last simple bind's answer said
    KerberosAnswer kerberos;       // what the KDC said in the last negotiated bind
    const char* mechanism = "";    // the SASL mechanism of the last negotiated bind
    std::string bindProblem;       // why the last bind failed on this side, when the server said nothing
    // NOTE: freed with the handle, after libldap has closed the connection that uses it.
    std::unique_ptr<SecurityLayer, SecurityLayerFree> layer;
    VERIFYSERVERCERT certRoutine = nullptr;
    std::atomic<int> socket{-1};   // from the connect callback
    std::shared_ptr<Interrupter> interrupter;  // of the thread that opened the handle, if any
    ldap_conncb connectCallback{};
    BerElement* walk = nullptr;    // the attribute walk that moved last on this handle
    // Where the connection goes and what became of it, so that a failure can be named.
    std::string host;              // the first host of the handle's list, as in its URI
    ULONG port = 0;
    bool tcpConnected = false;     // a TCP connection was made at least once
    ConnectionFault fault;         // set where the layer saw the failure
    bool faultProbed = false;      // a lost connection has been looked at once already
    std::string clientCert, clientKey;
};

// libldap's result (negative client codes included) as the layer's code.
ULONG MapCode(int rc);
// The layer's code as libldap's, for its error texts.
int UnmapCode(ULONG code);
// Records code as the thread's last error when it is one, and returns it.
ULONG Fail(ULONG code);
ULONG Result(int rc);
// Records the connection's socket (-1: closed), with the handle's interrupter when it has one.
// Starts libldap once per process with its configuration read as libldap would, except from
// the working directory (WldapInit.cpp). Called before the first handle is made.
void InitializeLibrary();

void SetSocket(LDAP& h, int fd);

// Bounds every synchronous wait of the handle (LDAP_OPT_TIMEOUT and LDAP_OPT_NETWORK_TIMEOUT).
void SetCallTimeout(::LDAP* ld, std::chrono::seconds bound);
inline constexpr std::chrono::seconds kCallBound{300};
std::chrono::seconds ConnectBound();

// Opens the connection on first use, bounded by the connect bound, and runs the
// installed certificate routine before anything else is sent. 0 or an error code.
ULONG EnsureConnected(LDAP& h);

// Names why a connection of the handle failed or was lost (the connection's fault), looking at
// the port again where only that can tell; remembered on the handle.
ConnectionFault DiagnoseConnection(LDAP& h);
// The server at host:port answers a plain LDAP request within bound.
bool SpeaksPlainLdap(const std::string& host, ULONG port, std::chrono::seconds bound);
// What a TLS handshake without a client certificate shows of the server at host:port.
struct TlsProbe {
    bool SpeaksTls = false;           // a TLS handshake message came back
    bool WantsClientCertificate = false;
};
TlsProbe ProbeTls(const std::string& host, ULONG port, std::chrono::seconds bound);
// The same after a StartTLS request that the server took.
TlsProbe ProbeStartTls(const std::string& host, ULONG port, std::chrono::seconds bound);
// The fault of a TCP connect that failed with error (errno); late: the connect bound had passed.
ConnectionFault TcpFault(const LDAP& h, int error, bool late);
// The fault of an LDAPS handshake, and of a StartTLS, that failed without a word from the server.
ConnectionFault TlsFault(const LDAP& h);
ConnectionFault StartTlsFault(const LDAP& h);
// Gives the handle's next TLS context the client certificate, when one is set; false when it cannot.
bool ApplyClientCertificate(LDAP& h);

// Keeps SIGPIPE from a libldap write away from the program for the guard's lifetime.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t fPipe{};
    sigset_t fSaved{};
    bool fPendingBefore = false;
};

// The start of every request to the server: the handle checked, SIGPIPE kept away,
// the connection opened and the handle's calls bounded by bound. Code() is 0 once
// connected, else the error (already recorded). The general bound comes back at the
// end of the scope when another one was set.
class ServerCall {
public:
    explicit ServerCall(wldap::LDAP* ld, std::chrono::seconds bound = kCallBound)
    {
        if (ld == nullptr) {
            fCode = Fail(num::ParamError);
            return;
        }
        fGuard.emplace();
        fCode = EnsureConnected(*ld);
        if (fCode != num::Success)
            return;
        fLd = ld->ld;
        SetCallTimeout(fLd, bound);
        fRestore = bound != kCallBound;
    }
    ~ServerCall()
    {
        if (fRestore)
            SetCallTimeout(fLd, kCallBound);
    }
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;

    [[nodiscard]] ULONG Code() const { return fCode; }

private:
    std::optional<SigpipeGuard> fGuard;
    ::LDAP* fLd = nullptr;
    bool fRestore = false;
    ULONG fCode = num::Success;
};

// The CA file trusted by libldap's own verification (empty: libldap's default).
std::string TrustedCaFile();
// Makes libldap's own verification of the handle's next TLS context trust that file, when one is set.
void ApplyTrustedCaFile(::LDAP* ld);

struct SystemLdap final : Api {
    wldap::LDAP* ldap_initA(const char* HostName, ULONG PortNumber) override;
    wldap::LDAP* ldap_sslinitA(const char* HostName, ULONG PortNumber, int secure) override;
    ULONG ldap_set_option(wldap::LDAP* ld, int option, const void* invalue) override;
    ULONG ldap_get_option(wldap::LDAP* ld, int option, void* outvalue) override;
    ULONG ldap_simple_bind_sA(wldap::LDAP* ld, const char* dn, const char* passwd) override;
    ULONG ldap_bind_sA(wldap::LDAP* ld, const char* dn, const SEC_WINNT_AUTH_IDENTITY_A* cred, ULONG method) override;
    ULONG ldap_unbind_s(wldap::LDAP* ld) override;
    ULONG ldap_start_tls_sA(wldap::LDAP* ld, ULONG* ServerReturnValue, wldap::LDAPMessage** result,
                            LDAPControlA** ServerControls, LDAPControlA** ClientControls) override;
    const char* ldap_err2stringA(ULONG err) override;
    void ldap_memfreeA(char* block) override;

    ULONG ldap_search_sA(wldap::LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                         ULONG attrsonly, wldap::LDAPMessage** res) override;
    ULONG ldap_search_stA(wldap::LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                          ULONG attrsonly, l_timeval* timeout, wldap::LDAPMessage** res) override;
    LDAPSearch* ldap_search_init_pageA(wldap::LDAP* ld, const char* base, ULONG scope, const char* filter,
                                       char** attrs, ULONG attrsonly, LDAPControlA** ServerControls,
                                       LDAPControlA** ClientControls, ULONG PageTimeLimit, ULONG TotalSizeLimit,
                                       LDAPSortKeyA** SortKeys) override;
    ULONG ldap_get_next_page_s(wldap::LDAP* ld, LDAPSearch* SearchHandle, l_timeval* timeout, ULONG PageSize,
                               ULONG* TotalCount, wldap::LDAPMessage** Results) override;
    ULONG ldap_search_abandon_page(wldap::LDAP* ld, LDAPSearch* SearchHandle) override;
    ULONG LdapGetLastError() override;

    wldap::LDAPMessage* ldap_first_entry(wldap::LDAP* ld, wldap::LDAPMessage* res) override;
    wldap::LDAPMessage* ldap_next_entry(wldap::LDAP* ld, wldap::LDAPMessage* entry) override;
    char* ldap_get_dnA(wldap::LDAP* ld, wldap::LDAPMessage* entry) override;
    char* ldap_first_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* entry, wldap::BerElement** ptr) override;
    char* ldap_next_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* entry, wldap::BerElement* ptr) override;
    wldap::berval** ldap_get_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* entry, const char* attr) override;
    ULONG ldap_value_free_len(wldap::berval** vals) override;
    ULONG ldap_read_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* entry, const char* attr,
                                const ValuesReader& read) override;
    ULONG ldap_count_attributesA(wldap::LDAP* ld, wldap::LDAPMessage* entry) override;
    ULONG ldap_msgfree(wldap::LDAPMessage* res) override;
    void ber_free(wldap::BerElement* ber, int freebuf) override;

    ULONG ldap_add_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** attrs) override;
    ULONG ldap_modify_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** mods) override;
    ULONG ldap_delete_sA(wldap::LDAP* ld, const char* dn) override;
};

// libldap's messages and position records are the layer's opaque ones.
inline ::LDAPMessage* Native(wldap::LDAPMessage* m)
{
    return reinterpret_cast<::LDAPMessage*>(m);
}
inline wldap::LDAPMessage* Opaque(::LDAPMessage* m)
{
    return reinterpret_cast<wldap::LDAPMessage*>(m);
}

}  // namespace wldap
