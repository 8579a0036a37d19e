#pragma once
// The LDAP client library as the rest of the program sees it: the 8-bit
// synchronous entry points, their records, option numbers and result codes.
// Every call goes through one interface (Api) so that tests can record calls
// and inject result codes; SystemApi() is the real one over OpenLDAP's libldap.
// <ldap.h> and <lber.h> are included only by the layer's .cpp files.
#include "bindcheck/Export.h"
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/Crypt.h"

#include "platform/wldap/LdapNamesBegin.h"

/// The LDAP client library: its entry points, records, option numbers and result codes.
namespace wldap BINDCHECK_EXPORT {

using ULONG = std::uint32_t;  ///< A result code, scope or count as the entry points take it.

struct LDAP;          ///< a connection handle (the layer's own record)
struct LDAPMessage;   ///< a result or entry message, owned by its result chain
struct BerElement;    ///< position record of an attribute walk
struct LDAPSearch;    ///< a paged search in progress
struct LDAPControlA;  ///< a request or response control (none are built by callers)
struct LDAPSortKeyA;  ///< a server-side sort key (none are built by callers)

// libldap's value record: a count of the native unsigned long, then the bytes.
// NOTE: the count is 64 bits here, not 32; the address is handed over unchanged.
struct berval {
    unsigned long bv_len;  ///< the number of bytes
    char* bv_val;          ///< the bytes, not zero-terminated
};

/// One modification of an add or modify request.
struct LDAPMod {
    ULONG mod_op;    ///< LDAP_MOD_ADD, LDAP_MOD_DELETE or LDAP_MOD_REPLACE, with LDAP_MOD_BVALUES for bervals
    char* mod_type;  ///< the attribute's name
    /// The values, nil-terminated: texts, or bervals with LDAP_MOD_BVALUES.
    union {
        char** modv_strvals;  ///< zero-terminated texts
        berval** modv_bvals;  ///< bervals
    } mod_vals;
};

/// A time span: seconds and microseconds.
struct l_timeval {
    std::int32_t tv_sec;   ///< seconds
    std::int32_t tv_usec;  ///< microseconds
};

/// The identity of a negotiated bind (ldap_bind_sA with LDAP_AUTH_NEGOTIATE): 8-bit texts with
/// their lengths.
struct SEC_WINNT_AUTH_IDENTITY_A {
    const unsigned char* User;      ///< the account name
    ULONG UserLength;               ///< its length in bytes
    const unsigned char* Domain;    ///< the domain or realm
    ULONG DomainLength;             ///< its length in bytes
    const unsigned char* Password;  ///< the password
    ULONG PasswordLength;           ///< its length in bytes
    ULONG Flags;                    ///< SEC_WINNT_AUTH_IDENTITY_ANSI
};
constexpr ULONG SEC_WINNT_AUTH_IDENTITY_ANSI = 1;  ///< the identity's texts are 8-bit

// What the password policy said about a bind. -1 where it said nothing.
struct PasswordPolicyAnswer {
    bool Received = false;  // the server answered the request at all
    int Error = -1;         // 0 expired, 1 locked, 2 must change after a reset, 3.. about changing it
    int Expire = -1;        // seconds before the password expires
    int Grace = -1;         // binds left with the expired password
};

// Why a connection failed, as far as the layer can tell.
enum class ConnectFault : int {
    None,                       ///< no fault
    NoSuchHost,                 // the name does not resolve
    Refused,                    // nothing listens on the port
    Unreachable,                // no route to the host
    TimedOut,                   // no answer within the connect bound (see ConnectPhase)
    TlsOnPlainPort,             // LDAPS spoken to a port that answers plain LDAP
    PlainOnTlsPort,             // plain LDAP (or StartTLS) spoken to a port that wants TLS first
    StartTlsRefused,            // the server answered StartTLS with an error
    ClientCertificateRequired,  // the server demands a client certificate and got none
    ClientCertificateRefused,   // the server did not take the client certificate it got
    ClientCertificateUnusable,  // the certificate or key files could not be used
    TlsFailed,                  // the TLS handshake failed for another reason
    Closed,                     // the server closed the connection
};
/// How far a connection had come when it failed.
enum class ConnectPhase : int {
    None,          ///< not tried, or no fault
    TcpConnect,    ///< the TCP connection
    TlsHandshake,  ///< the TLS handshake of LDAPS
    StartTls,      ///< the StartTLS request and its handshake
    Bind,          ///< the bind
};
/// What LDAP_OPT_CONNECTION_FAULT reads: the fault and its phase.
struct ConnectionFault {
    ConnectFault Fault = ConnectFault::None;  ///< what went wrong
    ConnectPhase Phase = ConnectPhase::None;  ///< how far the connection had come
};
/// What LDAP_OPT_CLIENT_CERTIFICATE takes: the client certificate's files.
struct ClientCertificateFiles {
    const char* CertificateFile = nullptr;  // PEM
    const char* KeyFile = nullptr;          // PEM; null: the certificate file holds the key too
};

// What the KDC said when a negotiated bind asked it for tickets with the identity's password.
enum class KerberosProblem {
    None,            // tickets were had (or Kerberos was not tried)
    WrongPassword,   // pre-authentication failed
    NoSuchUser,      // the KDC knows no such client
    Revoked,         // disabled, locked out or expired account: NtStatus tells which, where AD says
    KeyExpired,      // the password has expired or must be changed: NtStatus tells which
    ClockSkew,       // the clocks of this computer and the KDC differ too much
    KdcUnreachable,  // no KDC answered (Kdc names the one tried)
    KdcTimeout,      // the KDC did not answer within the connect bound
    NoService,       // the KDC knows no LDAP service of that host (Service names it)
    NoRealm,         // neither the name nor the directory gives a realm, or the directory no host name
    Other,           // another Kerberos error (Code, Text)
};
/// What LDAP_OPT_KERBEROS_ANSWER reads: the KDC's answer to the last negotiated bind.
struct KerberosAnswer {
    bool Tried = false;  // the bind asked a KDC with the password
    KerberosProblem Problem = KerberosProblem::None;  ///< what the KDC's answer means
    std::uint32_t NtStatus = 0;  // Active Directory's NTSTATUS in the KDC's error data; 0 when none
    std::int32_t Code = 0;       // the Kerberos library's error number; 0 when none
    std::string Principal;       // the client principal asked for
    std::string Service;         // the directory's service principal
    std::string Kdc;             // "address:port" of the KDC asked
    std::string Text;            // the Kerberos library's message
};

// Called inside the bind of an SSL handle with the server's certificate; it
// releases the context. True accepts; false fails the bind before any credential is
// sent: the bind answers LDAP_SERVER_DOWN and the connection is dropped.
using VERIFYSERVERCERT = bool (*)(LDAP* Connection, crypt32::PCCERT_CONTEXT* pServerCert);

/// Result codes, with libldap's numbers.
/// @{
constexpr ULONG LDAP_SUCCESS = 0x00;
constexpr ULONG LDAP_OPERATIONS_ERROR = 0x01;
constexpr ULONG LDAP_PROTOCOL_ERROR = 0x02;
constexpr ULONG LDAP_TIMELIMIT_EXCEEDED = 0x03;
constexpr ULONG LDAP_SIZELIMIT_EXCEEDED = 0x04;
constexpr ULONG LDAP_STRONG_AUTH_REQUIRED = 0x08;
constexpr ULONG LDAP_REFERRAL = 0x0a;
constexpr ULONG LDAP_ADMIN_LIMIT_EXCEEDED = 0x0b;
constexpr ULONG LDAP_UNAVAILABLE_CRIT_EXTENSION = 0x0c;
constexpr ULONG LDAP_CONFIDENTIALITY_REQUIRED = 0x0d;
constexpr ULONG LDAP_NO_SUCH_ATTRIBUTE = 0x10;
constexpr ULONG LDAP_INAPPROPRIATE_MATCHING = 0x12;
constexpr ULONG LDAP_NO_SUCH_OBJECT = 0x20;
constexpr ULONG LDAP_INVALID_DN_SYNTAX = 0x22;
constexpr ULONG LDAP_INVALID_CREDENTIALS = 0x31;
constexpr ULONG LDAP_UNWILLING_TO_PERFORM = 0x35;
constexpr ULONG LDAP_OBJECT_CLASS_VIOLATION = 0x41;
constexpr ULONG LDAP_SERVER_DOWN = 0x51;
constexpr ULONG LDAP_LOCAL_ERROR = 0x52;
constexpr ULONG LDAP_ENCODING_ERROR = 0x53;
constexpr ULONG LDAP_DECODING_ERROR = 0x54;
constexpr ULONG LDAP_TIMEOUT = 0x55;
constexpr ULONG LDAP_AUTH_UNKNOWN = 0x56;
constexpr ULONG LDAP_FILTER_ERROR = 0x57;
constexpr ULONG LDAP_USER_CANCELLED = 0x58;
constexpr ULONG LDAP_PARAM_ERROR = 0x59;
constexpr ULONG LDAP_NO_MEMORY = 0x5a;
constexpr ULONG LDAP_CONNECT_ERROR = 0x5b;
constexpr ULONG LDAP_NOT_SUPPORTED = 0x5c;
constexpr ULONG LDAP_CONTROL_NOT_FOUND = 0x5d;
constexpr ULONG LDAP_NO_RESULTS_RETURNED = 0x5e;
constexpr ULONG LDAP_MORE_RESULTS_TO_RETURN = 0x5f;
constexpr ULONG LDAP_CLIENT_LOOP = 0x60;
constexpr ULONG LDAP_REFERRAL_LIMIT_EXCEEDED = 0x61;
/// @}

/// Option numbers of ldap_set_option and ldap_get_option, with libldap's numbers.
/// @{
constexpr int LDAP_OPT_DEREF = 0x02;
constexpr int LDAP_OPT_SIZELIMIT = 0x03;
constexpr int LDAP_OPT_TIMELIMIT = 0x04;
constexpr int LDAP_OPT_REFERRAL_HOP_LIMIT = 0x10;
constexpr int LDAP_OPT_PROTOCOL_VERSION = 0x11;
constexpr int LDAP_OPT_SERVER_ERROR = 0x33;
/// @}
constexpr int LDAP_OPT_TCP_KEEPALIVE = 0x40;  // the layer's own: keep-alive on the socket, on by default
/// The certificate routine (a VERIFYSERVERCERT) of the handle's TLS connections.
constexpr int LDAP_OPT_SERVER_CERTIFICATE = 0x81;
// The layer's own: why the certificate routine refuses (a text, copied; null clears it). After a
// refusal, LDAP_OPT_SERVER_ERROR answers this text, so the report says more than "server down".
constexpr int LDAP_OPT_CERTIFICATE_PROBLEM = 0x41;
// The layer's own: with an int 1, each simple bind on the handle asks for the password policy's
// answer (a request control the server may ignore); 0 stops it. The answer of the last such bind
// is read into a PasswordPolicyAnswer.
constexpr int LDAP_OPT_PASSWORD_POLICY = 0x42;
constexpr int LDAP_OPT_PASSWORD_POLICY_ANSWER = 0x43;  ///< read only: a PasswordPolicyAnswer
// The layer's own: why the handle's connection could not be made, or was lost before an answer
// (a ConnectionFault, read). Asked after a failure, it may look at the port once more to tell a
// TLS port from a plain one; it sends no credential there.
constexpr int LDAP_OPT_CONNECTION_FAULT = 0x4c;
// The layer's own: a client certificate for TLS (a ClientCertificateFiles, copied; null clears it),
// taken by the handle's next TLS connection, LDAPS or StartTLS.
constexpr int LDAP_OPT_CLIENT_CERTIFICATE = 0x4d;
// The layer's own: what the KDC said in the last negotiated bind (a KerberosAnswer), and the SASL
// mechanism that bind used (a const char*, static; "" when none was used).
constexpr int LDAP_OPT_KERBEROS_ANSWER = 0x44;
constexpr int LDAP_OPT_BIND_MECHANISM = 0x45;  ///< read only: the last bind's SASL mechanism
constexpr int LDAP_OPT_ENCRYPT = 0x96;  ///< LDAP_OPT_ON: a negotiated bind also seals the traffic (unless TLS already does)
// The layer's own (libldap's number): the URLs of the last result's referral, one a line, as a
// text to free with ldap_memfreeA; null when the result carried none. Read only.
constexpr int LDAP_OPT_REFERRAL_URLS = 0x5007;
inline void* const LDAP_OPT_ON = reinterpret_cast<void*>(1);  ///< an on/off option's "on"
inline void* const LDAP_OPT_OFF = nullptr;                     ///< an on/off option's "off"

constexpr ULONG LDAP_AUTH_SIMPLE = 0x80;     ///< ldap_bind_sA's method: a simple bind
constexpr ULONG LDAP_AUTH_NEGOTIATE = 0x486; ///< ldap_bind_sA's method: a negotiated (SASL, Kerberos) bind

constexpr ULONG LDAP_SCOPE_BASE = 0;      ///< a search of the base entry only
constexpr ULONG LDAP_SCOPE_ONELEVEL = 1;  ///< a search of the base's children
constexpr ULONG LDAP_SCOPE_SUBTREE = 2;   ///< a search of the base and all below it

constexpr ULONG LDAP_MOD_ADD = 0x00;      ///< add the values
constexpr ULONG LDAP_MOD_DELETE = 0x01;   ///< delete the values (none: the attribute)
constexpr ULONG LDAP_MOD_REPLACE = 0x02;  ///< replace all values with these
constexpr ULONG LDAP_MOD_BVALUES = 0x80;  ///< with a mod_op: the values are bervals

constexpr int LDAP_DEREF_NEVER = 0;  ///< searches never dereference aliases

/// The LDAP client library's synchronous entry points, one virtual method each. SystemApi() is
/// the real one; a test puts its own in a TLDAPSession to record calls and inject codes. What a
/// method returns it owns as libldap's call of that name does (freed with ldap_memfreeA,
/// ldap_value_free_len, ldap_msgfree or ber_free); texts are 8-bit.
class Api {
public:
    virtual ~Api() = default;

    /// The entry points of the same names, as libldap gives them.
    /// @{
    virtual LDAP* ldap_initA(const char* HostName, ULONG PortNumber) = 0;
    virtual LDAP* ldap_sslinitA(const char* HostName, ULONG PortNumber, int secure) = 0;
    virtual ULONG ldap_set_option(LDAP* ld, int option, const void* invalue) = 0;
    virtual ULONG ldap_get_option(LDAP* ld, int option, void* outvalue) = 0;
    virtual ULONG ldap_simple_bind_sA(LDAP* ld, const char* dn, const char* passwd) = 0;
    virtual ULONG ldap_bind_sA(LDAP* ld, const char* dn, const SEC_WINNT_AUTH_IDENTITY_A* cred, ULONG method) = 0;
    virtual ULONG ldap_unbind_s(LDAP* ld) = 0;
    /// @}
    // Starts TLS on the connection (StartTLS) before anything else is sent, and hands the
    // server's certificate to the installed certificate routine. From then on every connection
    // of the handle starts TLS first; a refusal or a declined certificate closes the handle for
    // good, so nothing goes out in clear. ServerReturnValue gets the server's code, *result null.
    virtual ULONG ldap_start_tls_sA(LDAP* ld, ULONG* ServerReturnValue, LDAPMessage** result,
                                    LDAPControlA** ServerControls, LDAPControlA** ClientControls) = 0;
    /// The entry points of the same names, as libldap gives them.
    /// @{
    virtual const char* ldap_err2stringA(ULONG err) = 0;
    virtual void ldap_memfreeA(char* block) = 0;

    virtual ULONG ldap_search_sA(LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                                 ULONG attrsonly, LDAPMessage** res) = 0;
    /// @}
    // The layer's own: ldap_search_sA that waits at most timeout for the answer (null or
    // zero: the general bound of the layer). Only the wait: the server's time limit stays the
    // handle's TimeLimit.
    virtual ULONG ldap_search_stA(LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                                  ULONG attrsonly, l_timeval* timeout, LDAPMessage** res) = 0;
    /// The entry points of the same names, as libldap gives them.
    /// @{
    virtual LDAPSearch* ldap_search_init_pageA(LDAP* ld, const char* base, ULONG scope, const char* filter,
                                               char** attrs, ULONG attrsonly, LDAPControlA** ServerControls,
                                               LDAPControlA** ClientControls, ULONG PageTimeLimit,
                                               ULONG TotalSizeLimit, LDAPSortKeyA** SortKeys) = 0;
    virtual ULONG ldap_get_next_page_s(LDAP* ld, LDAPSearch* SearchHandle, l_timeval* timeout, ULONG PageSize,
                                       ULONG* TotalCount, LDAPMessage** Results) = 0;
    virtual ULONG ldap_search_abandon_page(LDAP* ld, LDAPSearch* SearchHandle) = 0;
    virtual ULONG LdapGetLastError() = 0;

    virtual LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* res) = 0;
    virtual LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry) = 0;
    virtual char* ldap_get_dnA(LDAP* ld, LDAPMessage* entry) = 0;
    virtual char* ldap_first_attributeA(LDAP* ld, LDAPMessage* entry, BerElement** ptr) = 0;
    virtual char* ldap_next_attributeA(LDAP* ld, LDAPMessage* entry, BerElement* ptr) = 0;
    virtual berval** ldap_get_values_lenA(LDAP* ld, LDAPMessage* entry, const char* attr) = 0;
    virtual ULONG ldap_value_free_len(berval** vals) = 0;
    /// @}
    // The layer's own: hands the values of attr in entry to read, in order, a part at a time
    // (views that hold during that call only), each time with how many there are in all, and
    // answers the release's code. The values of the name the walk has just handed out are read
    // where they lie, without a copy; any other name's as ReadValuesCopied reads them. read is
    // not called when there are none.
    using ValuesReader = std::function<void(std::span<const std::string_view> values, std::size_t total)>;
    /// Hands attr's values to read as ValuesReader says; answers the release's code.
    virtual ULONG ldap_read_values_lenA(LDAP* ld, LDAPMessage* entry, const char* attr, const ValuesReader& read) = 0;
    // The layer's own: how many attributes entry holds, to make room for them at once; 0 when
    // that is not known. Only a guide: the walk itself decides what is there.
    virtual ULONG ldap_count_attributesA(LDAP* ld, LDAPMessage* entry) = 0;
    /// The entry points of the same names, as libldap gives them.
    /// @{
    virtual ULONG ldap_msgfree(LDAPMessage* res) = 0;
    virtual void ber_free(BerElement* ber, int freebuf) = 0;

    virtual ULONG ldap_add_sA(LDAP* ld, const char* dn, LDAPMod** attrs) = 0;
    virtual ULONG ldap_modify_sA(LDAP* ld, const char* dn, LDAPMod** mods) = 0;
    virtual ULONG ldap_delete_sA(LDAP* ld, const char* dn) = 0;
    /// @}
};

// The real library over libldap.
Api& SystemApi();

// The values of attr through lib's ldap_get_values_lenA, handed to read in one part and given
// back through its ldap_value_free_len, also when read throws: the reading of a library that
// cannot read them where they lie.
ULONG ReadValuesCopied(Api& lib, LDAP* ld, LDAPMessage* entry, const char* attr, const Api::ValuesReader& read);

// Bound for connecting and binding (TCP, the TLS handshake, the bind), in seconds; 15 by default.
// SetConnectTimeout sets the process's default; ScopedConnectTimeout sets it for the calling
// thread while the scope lasts (a bound of 0 or less keeps the one in force).
void SetConnectTimeout(int seconds);
/// The bound in force for the calling thread, in seconds.
int ConnectTimeout();

/// Sets the calling thread's connect bound while it lives; puts the previous one back.
class ScopedConnectTimeout {
public:
    explicit ScopedConnectTimeout(int seconds);  ///< Sets the bound (0 or less: keeps the one in force).
    ~ScopedConnectTimeout();                      ///< Puts the previous bound back.
    ScopedConnectTimeout(const ScopedConnectTimeout&) = delete;
    ScopedConnectTimeout& operator=(const ScopedConnectTimeout&) = delete;

private:
    int fPrevious;
};

// A CA file that libldap's own verification of ldaps servers trusts (handles opened
// afterwards; null or empty: libldap's default). Used where no certificate routine is installed.
void SetTrustedCaFile(const char* path);

}  // namespace wldap

#include "platform/wldap/LdapNamesEnd.h"
