/*
 * Puts a failed bind, connection or search into a TReason: a result class, a short code word and
 * one readable line. RefusalReason sorts a bind failure by its kind and hands what the directory
 * answered to DirectoryReason, which tries the KDC's answer, special result codes, the policy
 * error, Active Directory's sub-code and last the bare result code. The first match wins, so the
 * order of those tests decides the reason. ConnectionReason does the same for a connection that
 * failed, and ResultName and ExitStatusOf turn the result class into a word and a process status.
 * The tables are constant and no state is shared between calls.
 */
#include "app/RefusalReason.h"

#include <cctype>

#include "app/ExitStatus.h"
#include "ldap/Session.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Format.h"

namespace {

// A server's text longer than this is cut: one line of ours must stay one readable line.
constexpr std::size_t kShownTextBound = 300;
// A referral names a few servers at most; more, or longer ones, are cut for the same reason.
constexpr std::size_t kShownReferralBound = 200;
constexpr std::size_t kShownReferrals = 3;

// One row for a sub-code. data must be in lower case, because DirectoryDataCode lowers what it
// finds before the comparison, and text must hold one %s, which takes the bind name.
struct DataCodeReason {
    const char* data;
    const char* code;
    const char* text;
    bool nameMayBeWrong;  // the code also stands for a name the server does not know
};

// Active Directory's sub-codes of a refused bind.
constexpr DataCodeReason kDataCodes[] = {
    {"525", "no-such-user", "no such user: %s", true},
    {"52e", "wrong-password", "wrong password, or no such bind name: %s", true},
    {"530", "logon-hours", "the account may not sign in at this time of day (logon hours): %s", false},
    {"531", "workstation", "the account may not sign in from this computer (workstation restriction): %s", false},
    {"532", "password-expired", "the password has expired and must be changed: %s", false},
    {"533", "account-disabled", "the account is disabled: %s", false},
    {"568", "too-many-groups", "the account is in too many groups to sign in: %s", false},
    {"701", "account-expired", "the account has expired: %s", false},
    {"773", "must-change-password", "the password must be changed before the next sign-in: %s", false},
    {"775", "locked-out", "the account is locked out after too many wrong passwords: %s", false},
};

// Active Directory's NTSTATUS in a KDC's refusal, as the "data" code of the same refusal of a
// simple bind: the reasons are the same.
struct NtStatusReason {
    // data is a key into kDataCodes, not a text to show. A status whose key had no row there would
    // fall through to the table of Kerberos problems.
    std::uint32_t status;
    const char* data;
};
constexpr NtStatusReason kNtStatuses[] = {
    {0xC0000064, "525"},  // STATUS_NO_SUCH_USER
    {0xC000006A, "52e"},  // STATUS_WRONG_PASSWORD
    {0xC000006F, "530"},  // STATUS_INVALID_LOGON_HOURS
    {0xC0000070, "531"},  // STATUS_INVALID_WORKSTATION
    {0xC0000071, "532"},  // STATUS_PASSWORD_EXPIRED
    {0xC0000072, "533"},  // STATUS_ACCOUNT_DISABLED
    {0xC0000193, "701"},  // STATUS_ACCOUNT_EXPIRED
    {0xC0000224, "773"},  // STATUS_PASSWORD_MUST_CHANGE
    {0xC0000234, "775"},  // STATUS_ACCOUNT_LOCKED_OUT
};

// What the KDC's answer means when it carries no NTSTATUS of the table.
struct KerberosProblemReason {
    // The result differs by row because it sets the exit status: a KDC that says no to the account
    // is Refused, one that cannot be asked is Unreachable, and a clock or service name fault is
    // Error.
    wldap::KerberosProblem problem;
    TCheckResult result;
    const char* code;
    const char* text;  // %s: the principal, the KDC's address or the service, as the row says
};
constexpr KerberosProblemReason kKerberosProblems[] = {
    {wldap::KerberosProblem::WrongPassword, TCheckResult::Refused, "wrong-password",
     "wrong password (the KDC refused it): %s"},
    {wldap::KerberosProblem::NoSuchUser, TCheckResult::Refused, "no-such-user", "no such user (unknown to the KDC): %s"},
    {wldap::KerberosProblem::Revoked, TCheckResult::Refused, "account-revoked",
     "the account is disabled, locked out or expired (the KDC revoked its credentials): %s"},
    {wldap::KerberosProblem::KeyExpired, TCheckResult::Refused, "password-expired",
     "the password has expired or must be changed: %s"},
    {wldap::KerberosProblem::ClockSkew, TCheckResult::Error, "clock-skew",
     "the clocks of this computer and the directory differ by more than five minutes"},
    {wldap::KerberosProblem::KdcUnreachable, TCheckResult::Unreachable, "kdc-unreachable",
     "the domain's Kerberos server (KDC) could not be reached at %s"},
    {wldap::KerberosProblem::KdcTimeout, TCheckResult::Unreachable, "kdc-timeout",
     "the domain's Kerberos server (KDC) at %s did not answer in time (see --timeout)"},
    {wldap::KerberosProblem::NoService, TCheckResult::Error, "no-service-name",
     "the KDC knows no Kerberos service name %s for the directory"},
    {wldap::KerberosProblem::NoRealm, TCheckResult::Refused, "no-realm",
     "no Kerberos realm or service name for %s: give the name as user@domain, and the directory must name its host"},
    {wldap::KerberosProblem::Other, TCheckResult::Error, "kerberos-error", "Kerberos failed for %s"},
};

TReason Refused(const char* code, std::string text)
{
    return {TCheckResult::Refused, code, std::move(text)};
}

// Added only to reasons that a wrong bind name could explain. When the name did not come from cn,
// the text returns unchanged.
std::string WithNameHint(std::string text, const TBindFailure& f)
{
    if (f.NameFromCn)
        text += " (the bind name is cn + UserSuffix; try --bind-name dn or --bind-name upn)";
    return text;
}

// Gives no reason when the answer carried no policy error, so that DirectoryReason goes on to the
// result code.
std::optional<TReason> PolicyReason(const TBindFailure& f)
{
    if (!f.PolicyError)
        return std::nullopt;
    const std::string name = kernel::VisibleAnsi(f.BindName);
    // A number without a case of its own leaves the switch and still counts as a refusal; the line
    // after it then shows the number.
    switch (static_cast<TPolicyError>(*f.PolicyError)) {
    case TPolicyError::PasswordExpired:
        return Refused("password-expired", vcl::Format("the password has expired and must be changed: %s", name));
    case TPolicyError::AccountLocked:
        return Refused("locked-out", vcl::Format("the account is locked by the password policy: %s", name));
    case TPolicyError::ChangeAfterReset:
        return Refused("must-change-password",
                       vcl::Format("the password was reset and must be changed before the next sign-in: %s", name));
    }
    return Refused("password-policy",
                   vcl::Format("the password policy refused the bind (policy error %d): %s", *f.PolicyError, name));
}

// Only text is lowered, so lowerWord must already be in lower case. It matches inside longer words
// too: "inactivat" finds both "Inactivated" and "inactivation".
bool ContainsWord(std::string_view text, std::string_view lowerWord)
{
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(lowerWord) != std::string::npos;
}

// 389-ds answers the bind of an inactivated account (nsAccountLock) with 53, "Account inactivated.
// Contact system administrator." and the policy's accountLocked: a disabled account, not a lockout,
// which comes as 19 or 49 there.
bool SaysDisabled(const TBindFailure& f)
{
    // Without this test, accountLocked sent with code 49 would also read as a disabled account
    // instead of a lockout.
    if (f.Code != wldap::LDAP_UNWILLING_TO_PERFORM)
        return false;
    // An empty PolicyError compares unequal to the number, so it needs no check of its own.
    return ContainsWord(f.ServerText, "inactivat") || ContainsWord(f.ServerText, "disabled") ||
           f.PolicyError == static_cast<int>(TPolicyError::AccountLocked);
}

// Declared ahead because DirectoryReason calls it first, while its definition follows below.
std::optional<TReason> KerberosReason(const TBindFailure& f);

// Each test returns at once, from the most specific source to the least. A test moved up or down
// can change the reason for answers that fit two of them.
TReason DirectoryReason(const TBindFailure& f)
{
    const std::string name = kernel::VisibleAnsi(f.BindName);
    // The KDC decided before the directory was asked: its answer is the reason.
    if (std::optional<TReason> kerberos = KerberosReason(f))
        return *kerberos;
    if (f.Code == wldap::LDAP_REFERRAL)
        return {TCheckResult::Error, "referral",
                vcl::Format("the server refers the bind of %s to another server: %s", name,
                            ShownReferrals(f.Referrals))};
    // Must come before PolicyReason, which would report the same accountLocked as "locked-out".
    if (SaysDisabled(f))
        return Refused("account-disabled", vcl::Format("the account is disabled: %s", name));
    // Nothing was judged about the account here, so the result is Unreachable and not Refused; the
    // timeout below is treated alike.
    if (f.Code == wldap::LDAP_SERVER_DOWN || f.Code == wldap::LDAP_CONNECT_ERROR)
        return {TCheckResult::Unreachable, "unreachable", "the server could not be reached or closed the connection"};
    if (f.Code == wldap::LDAP_TIMEOUT)
        return {TCheckResult::Unreachable, "timeout", "the server did not answer in time (see --timeout)"};
    // Either code means the server will not take this bind in clear. The advice depends on the
    // port in use, so f.Port goes along.
    if (f.Code == wldap::LDAP_STRONG_AUTH_REQUIRED || f.Code == wldap::LDAP_CONFIDENTIALITY_REQUIRED)
        return Refused("needs-encryption", "the server requires an encrypted connection: " + EncryptionAdvice(f.Port));
    // Comes before the test for invalid credentials, since an expired password can arrive with
    // that code too: 49 with PasswordExpired gives "password-expired", not "wrong-password".
    if (std::optional<TReason> policy = PolicyReason(f))
        return *policy;
    if (f.Code == wldap::LDAP_INVALID_CREDENTIALS) {
        // For example, a text with "data 775," yields "775", whose row gives the code
        // "locked-out". The text is read only for this result code.
        const std::string data = DirectoryDataCode(f.ServerText);
        for (const DataCodeReason& r : kDataCodes) {
            if (data == r.data)
                return Refused(r.code, r.nameMayBeWrong ? WithNameHint(vcl::Format(r.text, name), f)
                                                        : vcl::Format(r.text, name));
        }
        // A sub-code without a row is not guessed at: the reason stays the general "refused" and
        // the server's own text is shown.
        if (!data.empty())
            return Refused("refused", vcl::Format("the directory refused the bind of %s: %s", name,
                                                  ShownServerText(f.ServerText)));
        // With no sub-code at all the server does not say which part was wrong, so the line names
        // both the password and the bind name.
        return Refused("wrong-password", WithNameHint("wrong password, or no such bind name: " + name, f));
    }
    if (f.Code == wldap::LDAP_INVALID_DN_SYNTAX)
        return Refused("bind-name-not-dn", WithNameHint("the server wants a DN as the bind name, not: " + name, f));
    // What remains may not concern the account at all, so the result is Error and the number is
    // shown. Code 51 with the text "busy" ends in "(result code 51): busy".
    std::string text = vcl::Format("the directory refused the bind of %s (result code %d)", name, f.Code);
    if (!f.ServerText.empty())
        text += ": " + ShownServerText(f.ServerText);
    return {TCheckResult::Error, "directory-error", text};
}

// Looks at the NTSTATUS first because it is finer than the problem: Revoked covers disabled,
// locked and expired accounts, but with 0xC0000234 it becomes "locked-out" through row 775.
// Returns nothing when Kerberos reported no problem.
std::optional<TReason> KerberosReason(const TBindFailure& f)
{
    const wldap::KerberosAnswer& k = f.Kerberos;
    if (k.Problem == wldap::KerberosProblem::None)
        return std::nullopt;
    const std::string name = kernel::VisibleAnsi(f.BindName);
    // Zero stands for no status. A status that the table does not list is no failure either: the
    // loops end and the problem's own row is used below.
    if (k.NtStatus != 0) {
        for (const NtStatusReason& s : kNtStatuses) {
            if (s.status != k.NtStatus)
                continue;
            for (const DataCodeReason& r : kDataCodes) {
                // The string_view makes this compare the characters; two plain pointers would be
                // compared by address.
                if (std::string_view(r.data) == s.data)
                    return Refused(r.code, vcl::Format(r.text, name));
            }
        }
    }
    for (const KerberosProblemReason& r : kKerberosProblems) {
        if (r.problem != k.Problem)
            continue;
        // The unreachable and timeout rows speak of the server, so their %s takes the KDC's
        // address. NoService takes the service name, and the other rows take the bind name.
        const bool aboutKdc = k.Problem == wldap::KerberosProblem::KdcUnreachable ||
                              k.Problem == wldap::KerberosProblem::KdcTimeout;
        const std::string subject = aboutKdc ? k.Kdc
                                    : k.Problem == wldap::KerberosProblem::NoService ? kernel::VisibleAnsi(k.Service)
                                                                                     : name;
        std::string text = vcl::Format(r.text, subject);
        // The other rows already say what went wrong; this one does not, so the library's text is
        // added, cut to the usual bound.
        if (k.Problem == wldap::KerberosProblem::Other && !k.Text.empty())
            text += ": " + ShownServerText(k.Text);
        return TReason{r.result, r.code, std::move(text)};
    }
    // Reached for a problem without a row in the table; DirectoryReason then judges by the result
    // code alone.
    return std::nullopt;
}

}  // namespace

std::string EncryptionAdvice()
{
    return "use --starttls (port 389) or --ssl (port 636)";
}

// Port 0 or 389 gets the advice with the standard ports. On another port, such as 10389, the line
// repeats that port for --starttls and leaves the LDAPS port open, as 636 need not be the right
// one there.
std::string EncryptionAdvice(int plainPort)
{
    if (plainPort == 0 || plainPort == 389)
        return EncryptionAdvice();
    return vcl::Format("use --starttls (on port %d) or --ssl with the server's LDAPS port (--port)", plainPort);
}

namespace {

// Port 0 means that no port is shown. A host with a colon is taken as an IPv6 address and
// bracketed, so "::1" with 636 reads "[::1]:636" and the port stays apart from the address.
std::string Where(const TConnectProblem& p)
{
    const std::string host = kernel::VisibleAnsi(p.Host);
    if (p.Port == 0)
        return host;
    return vcl::Format(host.find(':') != std::string::npos ? "[%s]:%d" : "%s:%d", host, p.Port);
}

// The result ends sentences such as "closed the connection ...". Bind and None leave the switch
// and share the last text, as does a value outside the enumeration.
const char* PhaseText(wldap::ConnectPhase phase)
{
    switch (phase) {
    case wldap::ConnectPhase::TcpConnect: return "while connecting (TCP)";
    case wldap::ConnectPhase::TlsHandshake: return "in the TLS handshake";
    case wldap::ConnectPhase::StartTls: return "at StartTLS";
    case wldap::ConnectPhase::Bind:
    case wldap::ConnectPhase::None: break;
    }
    return "before answering the bind";
}

// Same phases as PhaseText, but worded to follow "did not answer in time", hence "to StartTLS"
// instead of "at StartTLS". A new phase needs a text in both.
const char* TimeoutPhaseText(wldap::ConnectPhase phase)
{
    switch (phase) {
    case wldap::ConnectPhase::TcpConnect: return "to the connection (TCP)";
    case wldap::ConnectPhase::TlsHandshake: return "in the TLS handshake";
    case wldap::ConnectPhase::StartTls: return "to StartTLS";
    case wldap::ConnectPhase::Bind:
    case wldap::ConnectPhase::None: break;
    }
    return "to the bind";
}

TReason Unreachable(const char* code, std::string text)
{
    return {TCheckResult::Unreachable, code, std::move(text)};
}

}  // namespace

// Expects a connection that has failed: it gives a reason for whatever it gets, and a fault
// without a case ends as "connection-closed".
TReason ConnectionReason(const TConnectProblem& p)
{
    using wldap::ConnectFault;
    const std::string where = Where(p);
    const char* phase = PhaseText(p.Phase);
    // Tested before the fault, as the address itself could not be used. The result is Usage, which
    // gives another exit status than a server that cannot be reached.
    if (p.NoHandle)
        return {TCheckResult::Usage, "bad-address",
                vcl::Format("ServerAddress (--server) \"%s\" is not a host name, an address, host:port, "
                            "ldap://host[:port] or ldaps://host[:port]",
                            kernel::VisibleAnsi(p.Host))};
    switch (p.Fault) {
    // Shows the bare host without the port, because only the name matters when it does not
    // resolve.
    case ConnectFault::NoSuchHost:
        return Unreachable("name-not-found", vcl::Format("the server name %s does not resolve: check "
                                                          "ServerAddress (--server)",
                                                          kernel::VisibleAnsi(p.Host)));
    case ConnectFault::Refused:
        // With port 0 the short wording is used, so that the line never speaks of "port 0".
        return Unreachable("connection-refused",
                           p.Port == 0 ? where + " refused the connection: nothing listens there"
                                       : vcl::Format("%s refused the connection: nothing listens on port %d (--port)",
                                                     where, p.Port));
    case ConnectFault::Unreachable:
        return Unreachable("unreachable", vcl::Format("%s could not be reached (no route to it)", where));
    case ConnectFault::TimedOut:
        return Unreachable("timeout", vcl::Format("%s did not answer in time %s (see --timeout)", where,
                                                      TimeoutPhaseText(p.Phase)));
    case ConnectFault::TlsOnPlainPort:
        return Unreachable("tls-on-plain-port",
                           vcl::Format("%s answers plain LDAP, not TLS: this looks like a plain LDAP port: use "
                                       "--starttls instead of --ssl, or the server's LDAPS port (--port)",
                                       where));
    // The advice to drop --starttls is added only when StartTLS was in use; otherwise the line
    // ends after "use --ssl".
    case ConnectFault::PlainOnTlsPort:
        return Unreachable("plain-on-tls-port",
                           vcl::Format("%s wants TLS from the first byte and closed %s: this looks like an LDAPS "
                                       "port: use --ssl%s",
                                       where, phase, p.StartTls ? " instead of --starttls" : ""));
    // The braces give text its own scope; without them the later case labels would jump past its
    // initialization, which does not compile.
    case ConnectFault::StartTlsRefused: {
        std::string text = vcl::Format("%s refused StartTLS (result code %d)", where, p.Code);
        if (!p.ServerText.empty())
            text += ": " + ShownServerText(p.ServerText);
        return Unreachable("starttls-refused",
                           text + "; nothing was sent in clear. The server may have no TLS set up: use --ssl "
                                  "with its LDAPS port, or ask its administrator");
    }
    case ConnectFault::ClientCertificateRequired:
        return Unreachable("client-certificate-required",
                           "the server requires a client certificate (--client-cert): " + where);
    case ConnectFault::ClientCertificateRefused:
        return Unreachable("client-certificate-refused",
                           vcl::Format("%s did not accept the client certificate (--client-cert): it may not trust "
                                       "its issuer, or the certificate is not valid now",
                                       where));
    case ConnectFault::ClientCertificateUnusable:
        return Unreachable("client-certificate-unusable",
                           "the client certificate could not be used: check that ClientKey (--client-key) is the key "
                           "of ClientCertificate (--client-cert)");
    case ConnectFault::TlsFailed:
        return Unreachable("tls-failed", vcl::Format("the TLS handshake with %s failed", where));
    // Both leave the switch for the closing line, where the phase tells how far the connection
    // came, for example "closed the connection in the TLS handshake".
    case ConnectFault::Closed:
    case ConnectFault::None: break;
    }
    return Unreachable("connection-closed", vcl::Format("%s closed the connection %s", where, phase));
}

// The bound counts bytes of the raw text, which is cut before VisibleAnsi sees it. A text of 300
// bytes stays whole; one of 301 loses its last byte and gains "...".
std::string ShownServerText(std::string_view text)
{
    std::string shown = kernel::VisibleAnsi(text.substr(0, kShownTextBound));
    if (text.size() > kShownTextBound)
        shown += "...";
    return shown;
}

// Five URLs give the first three, joined by commas, and then " and 2 more". Each URL is cut on its
// own, so one long URL does not push out the next.
std::string ShownReferrals(const std::vector<std::string>& urls)
{
    if (urls.empty())
        return "(no URL given)";
    std::string shown;
    for (std::size_t i = 0; i < urls.size() && i < kShownReferrals; ++i) {
        // The string_view lets substr cut without copying the whole URL first; substr also accepts
        // a length beyond the end.
        shown += (i == 0 ? "" : ", ") + kernel::VisibleAnsi(std::string_view(urls[i]).substr(0, kShownReferralBound));
        if (urls[i].size() > kShownReferralBound)
            shown += "...";
    }
    if (urls.size() > kShownReferrals)
        shown += vcl::Format(" and %d more", static_cast<int>(urls.size() - kShownReferrals));
    return shown;
}

// Names two causes because a search result looks the same whether the entry is missing or hidden
// from the service account. Base and filter are cut like a server's text, to keep the line
// readable.
TReason NoEntryReason(std::string_view filter, std::string_view base, std::string_view scope)
{
    return {TCheckResult::NoEntry, "no-entry",
            vcl::Format("no entry under SearchBase \"%s\" (scope %s) matches UserFilter \"%s\"; the service account "
                        "(ServiceUser) may also not be allowed to see the entry",
                        ShownServerText(base), std::string(scope), ShownServerText(filter))};
}

// Shares the result NoEntry with NoEntryReason, so only the code word tells the two apart. With
// atLeast set, a count of 2 reads "at least 2 entries". All the given names are listed, each cut
// on its own, so the caller decides how many appear.
TReason AmbiguousReason(int count, bool atLeast, const std::vector<std::string>& dns)
{
    std::string first;
    for (const std::string& dn : dns)
        first += (first.empty() ? "" : ", ") + ShownServerText(dn);
    return {TCheckResult::NoEntry, "ambiguous",
            vcl::Format("UserFilter matches %s%d entries (the first: %s): make it match one; no password was sent",
                        atLeast ? "at least " : "", count, first)};
}

// Returns the first well-formed code in lower case, or an empty string when there is none, which
// DirectoryReason takes as a plain wrong password.
std::string DirectoryDataCode(std::string_view text)
{
    // "..., data 52e, v4563": the hex digits after the word "data".
    for (std::size_t at = text.find("data "); at != std::string_view::npos; at = text.find("data ", at + 1)) {
        // Skips "data" at the end of a longer word, such as "metadata 12". The search then goes on
        // one character further.
        if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])))
            continue;
        // The 5 is the length of "data " with its space, so begin stands on the first possible
        // digit. At most eight digits are taken, the width of a 32-bit number.
        std::size_t begin = at + 5, end = begin;
        while (end < text.size() && end - begin < 8 && std::isxdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // The digits must end at a word's end. In "data error" the "e" passes as a hex digit but
        // "r" follows, so it is no code; a ninth digit is rejected in the same way.
        if (end == begin || (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))))
            continue;
        std::string code(text.substr(begin, end - begin));
        // "52E" has to become "52e", as the table is compared letter by letter.
        for (char& c : code)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return code;
    }
    return {};
}

// Only the Directory kind looks at the server's answer. The other kinds are settled by the kind
// itself, so their result code and server text are not consulted.
TReason RefusalReason(const TBindFailure& f)
{
    const std::string name = kernel::VisibleAnsi(f.BindName);
    switch (f.Kind) {
    case TBindFailureKind::Directory: return DirectoryReason(f);
    case TBindFailureKind::CertificateDeclined:
        // TForm1::Finished compares the reason's code with this very word before it adds its hint,
        // so the two must change together.
        return {TCheckResult::Cancelled, "certificate-declined", "the server's certificate was declined"};
    case TBindFailureKind::Cancelled:
        return {TCheckResult::Cancelled, "cancelled", "the password prompt was cancelled for " + name};
    case TBindFailureKind::MissingPassword:
        return {TCheckResult::Usage, "missing-password",
                "no password for " + name + " and no terminal to ask on: set it in the environment or a password file"};
    case TBindFailureKind::NoBindName:
        return {TCheckResult::Refused, "no-bind-name",
                WithNameHint("the entry gives no bind name that can be sent: \"" + name + "\"", f)};
    case TBindFailureKind::NoBindNameAttribute:
        // Nothing was refused: the setting asks for an attribute this entry does not have.
        return {TCheckResult::Usage, "no-bind-name-attribute",
                vcl::Format("the entry has no %s to take the bind name from (UserBindName, --bind-name); no password "
                            "was sent",
                            kernel::VisibleAnsi(f.Attribute))};
    }
    // Reached only by a value outside the listed kinds; it still yields a complete reason.
    return {TCheckResult::Error, "directory-error", "the bind failed"};
}

// The names are string literals, so the pointer stays valid and the caller must not free it.
const char* ResultName(TCheckResult result)
{
    switch (result) {
    case TCheckResult::Yes: return "yes";
    case TCheckResult::Refused: return "refused";
    case TCheckResult::NoEntry: return "no-entry";
    case TCheckResult::Unreachable: return "unreachable";
    case TCheckResult::Error: return "error";
    case TCheckResult::Cancelled: return "cancelled";
    case TCheckResult::Usage: return "usage";
    }
    // A result without a case reads as "error", and ExitStatusOf falls back to DirectoryError to
    // match. A new result therefore needs a case in both, or it is reported as an error.
    return "error";
}

// NoEntryReason and AmbiguousReason end in the same status here, as both carry NoEntry; a script
// has to read the code word to tell them apart.
int ExitStatusOf(TCheckResult result)
{
    switch (result) {
    case TCheckResult::Yes: return ExitStatus::Accepted;
    case TCheckResult::Refused: return ExitStatus::Refused;
    case TCheckResult::NoEntry: return ExitStatus::NoEntry;
    case TCheckResult::Unreachable: return ExitStatus::NotConnected;
    case TCheckResult::Error: return ExitStatus::DirectoryError;
    case TCheckResult::Cancelled: return ExitStatus::Cancelled;
    case TCheckResult::Usage: return ExitStatus::Usage;
    }
    return ExitStatus::DirectoryError;
}
