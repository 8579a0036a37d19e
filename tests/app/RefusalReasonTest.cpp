// Reasons for refused binds: server texts, result codes and policy answers in, one plain line out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/RefusalReason.h"
#include "ldap/Session.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds failure records by hand, passes them to the functions that word a refusal, and compares
// the result class, the short reason code and the text that come back. Most tests are tables: each
// row fills a fresh record, and a trace label names the row that fails. No server is contacted,
// and the tests share only this result code and the sample server text below, so they can run in
// any order. After the bind failures come the reasons for an empty or ambiguous user search, the
// extraction of the data code, the exit statuses and the failures to connect.
constexpr wldap::ULONG kInvalidCredentials = wldap::LDAP_INVALID_CREDENTIALS;

// Only the code varies: AdText("52e") ends in "error, data 52e, v4563", so the code stands between
// the word "data" and a comma. The argument must not be null, because it is appended to a
// std::string.
std::string AdText(const char* data)
{
    // The explicit std::string is needed because two C strings cannot be joined with +.
    return std::string("80090308: LdapErr: DSID-0C09041C, comment: AcceptSecurityContext error, data ") + data +
           ", v4563";
}

// Each row sets the result code, the server's text and the policy's answer together, because the
// reason depends on how they combine and not on one of them alone.
TEST(RefusalReason, ServerTextsAndCodesGiveTheirReason)
{
    // Rows are filled by position, so the order of these members must match the order of values in
    // the table.
    struct Case {
        const char* name;
        wldap::ULONG code;
        // Owns its text because AdText returns a temporary; a plain pointer into that would dangle
        // once the row was built.
        std::string serverText;
        // Empty means that no policy answer came. It cannot be a plain int with 0 for "none",
        // since 0 is a real answer: the rows below expect 0 to give password-expired, 1 locked-out
        // and 2 must-change-password.
        std::optional<int> policy;
        bool nameFromCn;
        TCheckResult result;
        const char* reason;
        // Only a part of the line is compared, so wording outside it can change without breaking
        // the row.
        const char* textPart;
    };
    // The same policy answer reads differently by result code: 1 with invalid credentials is
    // locked-out, even beside the text "Account inactivated", while 1 with result code 53 is
    // account-disabled, even with no text. A data code that is not known still counts as a refusal
    // and is shown, as in "data 999". With invalid credentials and neither a data code nor a
    // policy answer, the reason falls back to wrong-password.
    const Case cases[] = {
        {"AD no such user", kInvalidCredentials, AdText("525"), {}, false, TCheckResult::Refused, "no-such-user",
         "no such user: jdoe@example.com"},
        {"AD wrong password", kInvalidCredentials, AdText("52e"), {}, false, TCheckResult::Refused, "wrong-password",
         "wrong password, or no such bind name: jdoe@example.com"},
        {"AD logon hours", kInvalidCredentials, AdText("530"), {}, false, TCheckResult::Refused, "logon-hours",
         "logon hours"},
        {"AD workstation", kInvalidCredentials, AdText("531"), {}, false, TCheckResult::Refused, "workstation",
         "workstation"},
        {"AD password expired", kInvalidCredentials, AdText("532"), {}, false, TCheckResult::Refused,
         "password-expired", "has expired"},
        {"AD disabled", kInvalidCredentials, AdText("533"), {}, false, TCheckResult::Refused, "account-disabled",
         "disabled"},
        {"AD too many groups", kInvalidCredentials, AdText("568"), {}, false, TCheckResult::Refused,
         "too-many-groups", "too many groups"},
        {"AD account expired", kInvalidCredentials, AdText("701"), {}, false, TCheckResult::Refused,
         "account-expired", "account has expired"},
        {"AD must change", kInvalidCredentials, AdText("773"), {}, false, TCheckResult::Refused,
         "must-change-password", "must be changed"},
        {"AD locked out", kInvalidCredentials, AdText("775"), {}, false, TCheckResult::Refused, "locked-out",
         "locked out"},
        {"AD code in upper case", kInvalidCredentials, AdText("52E"), {}, false, TCheckResult::Refused,
         "wrong-password", "wrong password"},
        {"AD code not known", kInvalidCredentials, AdText("999"), {}, false, TCheckResult::Refused, "refused",
         "data 999"},
        {"no detail (OpenLDAP)", kInvalidCredentials, "", {}, false, TCheckResult::Refused, "wrong-password",
         "wrong password, or no such bind name: jdoe@example.com"},
        {"a word ending in data is no code", kInvalidCredentials, "metadata 533", {}, false, TCheckResult::Refused,
         "wrong-password", "wrong password"},
        {"policy: locked", kInvalidCredentials, "", 1, false, TCheckResult::Refused, "locked-out", "locked"},
        {"policy: expired", kInvalidCredentials, "", 0, false, TCheckResult::Refused, "password-expired",
         "has expired"},
        {"policy: changed after reset", kInvalidCredentials, "", 2, false, TCheckResult::Refused,
         "must-change-password", "reset"},
        {"invalid DN syntax", 0x22, "invalid DN", {}, false, TCheckResult::Refused, "bind-name-not-dn",
         "the server wants a DN"},
        {"stronger auth required", 0x08, "", {}, false, TCheckResult::Refused, "needs-encryption",
         "the server requires an encrypted connection: use --starttls (port 389) or --ssl (port 636)"},
        {"confidentiality required", 0x0d, "TLS confidentiality required", {}, false, TCheckResult::Refused,
         "needs-encryption", "the server requires an encrypted connection: use --starttls (port 389) or --ssl (port 636)"},
        {"server down", wldap::LDAP_SERVER_DOWN, "", {}, false, TCheckResult::Unreachable, "unreachable",
         "could not be reached"},
        {"connect error", wldap::LDAP_CONNECT_ERROR, "", {}, false, TCheckResult::Unreachable, "unreachable",
         "could not be reached"},
        {"timeout", wldap::LDAP_TIMEOUT, "", {}, false, TCheckResult::Unreachable, "timeout", "in time"},
        {"other code shows the server's text", wldap::LDAP_UNWILLING_TO_PERFORM, "no anonymous binds", {}, false,
         TCheckResult::Error, "directory-error", "(result code 53): no anonymous binds"},
        // 389-ds's nsAccountLock: 53, this text and the policy's accountLocked; none of it is a lockout.
        {"389-ds inactivated, with policy answer", wldap::LDAP_UNWILLING_TO_PERFORM,
         "Account inactivated. Contact system administrator.", 1, false, TCheckResult::Refused, "account-disabled",
         "the account is disabled: jdoe@example.com"},
        {"389-ds inactivated, text only", wldap::LDAP_UNWILLING_TO_PERFORM,
         "Account inactivated. Contact system administrator.", {}, false, TCheckResult::Refused,
         "account-disabled", "disabled"},
        {"53 with the policy's locked only", wldap::LDAP_UNWILLING_TO_PERFORM, "", 1, false, TCheckResult::Refused,
         "account-disabled", "disabled"},
        {"53 saying disabled", wldap::LDAP_UNWILLING_TO_PERFORM, "Account is DISABLED", {}, false,
         TCheckResult::Refused, "account-disabled", "disabled"},
        {"locked by policy on 49 stays locked", kInvalidCredentials, "Account inactivated", 1, false,
         TCheckResult::Refused, "locked-out", "locked"},
        {"referral without URL", wldap::LDAP_REFERRAL, "", {}, false, TCheckResult::Error, "referral",
         "refers the bind of jdoe@example.com to another server: (no URL given)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row keeps a policy answer or text from leaking into the next one.
        TBindFailure f;
        f.Code = c.code;
        f.ServerText = c.serverText;
        f.PolicyError = c.policy;
        f.BindName = "jdoe@example.com";
        TReason r = RefusalReason(f);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Code, c.reason);
        EXPECT_THAT(r.Text, HasSubstr(c.textPart));
        // Checked for each row, since the reason is printed as one line whatever the server sent.
        EXPECT_EQ(r.Text.find('\n'), std::string::npos);
    }
}

// The KDC's answer wins over the layer's own code: Active Directory's NTSTATUS where it sent one,
// else the kind of refusal; KDC faults name the KDC, a missing service name names the service.
TEST(RefusalReason, KerberosAnswersGiveTheirReason)
{
    using P = wldap::KerberosProblem;
    struct Case {
        const char* name;
        wldap::ULONG code;
        P problem;
        // 0 stands for no status sent; the reason then comes from the kind of problem alone.
        std::uint32_t status;
        TCheckResult result;
        const char* reason;
        const char* text;  // the whole line
    };
    // P::Revoked shows the order of choice: status 0xC0000072 narrows it to account-disabled and
    // 0xC0000234 to locked-out, while 0 and the unknown 0xC0001234 both fall back to
    // account-revoked. The clock-skew row carries the invalid-credentials code and must still come
    // out as Error, not Refused, so the problem outranks the code.
    const Case cases[] = {
        {"wrong password", kInvalidCredentials, P::WrongPassword, 0, TCheckResult::Refused, "wrong-password",
         "wrong password (the KDC refused it): alice@example.com"},
        {"no such user", kInvalidCredentials, P::NoSuchUser, 0, TCheckResult::Refused, "no-such-user",
         "no such user (unknown to the KDC): alice@example.com"},
        {"disabled", kInvalidCredentials, P::Revoked, 0xC0000072, TCheckResult::Refused, "account-disabled",
         "the account is disabled: alice@example.com"},
        {"locked out", kInvalidCredentials, P::Revoked, 0xC0000234, TCheckResult::Refused, "locked-out",
         "the account is locked out after too many wrong passwords: alice@example.com"},
        {"account expired", kInvalidCredentials, P::Revoked, 0xC0000193, TCheckResult::Refused, "account-expired",
         "the account has expired: alice@example.com"},
        {"revoked without a status", kInvalidCredentials, P::Revoked, 0, TCheckResult::Refused, "account-revoked",
         "the account is disabled, locked out or expired (the KDC revoked its credentials): alice@example.com"},
        {"password expired", kInvalidCredentials, P::KeyExpired, 0xC0000071, TCheckResult::Refused,
         "password-expired", "the password has expired and must be changed: alice@example.com"},
        {"must change", kInvalidCredentials, P::KeyExpired, 0xC0000224, TCheckResult::Refused,
         "must-change-password", "the password must be changed before the next sign-in: alice@example.com"},
        {"key expired without a status", kInvalidCredentials, P::KeyExpired, 0, TCheckResult::Refused,
         "password-expired", "the password has expired or must be changed: alice@example.com"},
        {"status not known", kInvalidCredentials, P::Revoked, 0xC0001234, TCheckResult::Refused, "account-revoked",
         "the account is disabled, locked out or expired (the KDC revoked its credentials): alice@example.com"},
        {"clock skew", kInvalidCredentials, P::ClockSkew, 0, TCheckResult::Error, "clock-skew",
         "the clocks of this computer and the directory differ by more than five minutes"},
        {"KDC unreachable", wldap::LDAP_CONNECT_ERROR, P::KdcUnreachable, 0, TCheckResult::Unreachable,
         "kdc-unreachable", "the domain's Kerberos server (KDC) could not be reached at 192.0.2.7:88"},
        {"KDC silent", wldap::LDAP_TIMEOUT, P::KdcTimeout, 0, TCheckResult::Unreachable, "kdc-timeout",
         "the domain's Kerberos server (KDC) at 192.0.2.7:88 did not answer in time (see --timeout)"},
        {"no service name", wldap::LDAP_LOCAL_ERROR, P::NoService, 0, TCheckResult::Error, "no-service-name",
         "the KDC knows no Kerberos service name ldap/dc1.example.com@EXAMPLE.COM for the directory"},
        {"other", wldap::LDAP_LOCAL_ERROR, P::Other, 0, TCheckResult::Error, "kerberos-error",
         "Kerberos failed for alice@example.com: Cannot contact any KDC\\e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBindFailure f;
        f.Code = c.code;
        f.BindName = "alice@example.com";
        // Set on purpose: the whole text is compared below, so this also proves that no bind-name
        // hint is added to a Kerberos reason, not even for wrong-password or no-such-user.
        f.NameFromCn = true;
        f.Kerberos.Tried = true;
        f.Kerberos.Problem = c.problem;
        f.Kerberos.NtStatus = c.status;
        // The address is filled in for all rows, but only the two rows about reaching the KDC
        // expect to see it.
        f.Kerberos.Kdc = "192.0.2.7:88";
        f.Kerberos.Service = "ldap/dc1.example.com@EXAMPLE.COM";
        // The trailing escape character must come out as the two characters \e in the "other" row.
        // The remaining rows expect this text to be absent altogether, which the exact comparison
        // checks.
        f.Kerberos.Text = "Cannot contact any KDC\x1b";
        const TReason r = RefusalReason(f);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Code, c.reason);
        EXPECT_EQ(r.Text, c.text);
    }
}

// Only a name that the check made from cn points at the bind-name setting, and only where a name may be the fault.
TEST(RefusalReason, NameMadeFromCnHintsAtTheBindNameSetting)
{
    // The second code is spelled as a ULONG because both elements of the braced list must have the
    // same type for the loop to compile.
    for (wldap::ULONG code : {kInvalidCredentials, wldap::ULONG{0x22}}) {
        TBindFailure f;
        f.Code = code;
        f.BindName = "Alice Liddell@example.com";
        // The same record is worded twice with only the flag changed in between, so the hint can
        // come from nothing but the flag.
        EXPECT_THAT(RefusalReason(f).Text, Not(HasSubstr("--bind-name")));
        f.NameFromCn = true;
        EXPECT_THAT(RefusalReason(f).Text, HasSubstr("--bind-name dn"));
    }
    // A wrong password or an unknown name may be the name's fault; a locked account was found by its name.
    TBindFailure ad;
    ad.Code = kInvalidCredentials;
    ad.NameFromCn = true;
    ad.BindName = "jdoe";
    // This record is reused for the three checks that follow, with the flag staying on; only the
    // server's text and the policy answer change.
    ad.ServerText = AdText("52e");
    EXPECT_THAT(RefusalReason(ad).Text, HasSubstr("--bind-name"));
    ad.ServerText = AdText("775");
    EXPECT_THAT(RefusalReason(ad).Text, Not(HasSubstr("--bind-name")));
    // Cleared so that the policy answer alone has to suppress the hint; with "775" left in place
    // the check would pass without it.
    ad.ServerText.clear();
    ad.PolicyError = 1;
    EXPECT_THAT(RefusalReason(ad).Text, Not(HasSubstr("--bind-name")));
}

// The result code is left at its default here, so the kind of failure alone must lead to the
// reason.
TEST(RefusalReason, FailuresBesideTheBindAreSaidAsSuch)
{
    struct Case {
        TBindFailureKind kind;
        TCheckResult result;
        const char* code;
    };
    // The two missing-name cases differ in blame: NoBindName counts as a refusal, while
    // NoBindNameAttribute is a usage error, and so they end in different exit statuses (1 and 2).
    const Case cases[] = {
        {TBindFailureKind::CertificateDeclined, TCheckResult::Cancelled, "certificate-declined"},
        {TBindFailureKind::Cancelled, TCheckResult::Cancelled, "cancelled"},
        {TBindFailureKind::MissingPassword, TCheckResult::Usage, "missing-password"},
        {TBindFailureKind::NoBindName, TCheckResult::Refused, "no-bind-name"},
        {TBindFailureKind::NoBindNameAttribute, TCheckResult::Usage, "no-bind-name-attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TBindFailure f;
        f.Kind = c.kind;
        f.BindName = "dora";
        TReason r = RefusalReason(f);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Code, c.code);
        // The wording is left open here; a reason must merely never be silent.
        EXPECT_FALSE(r.Text.empty());
    }
}

// The server's text and the bind name come from outside: escaped and bounded, they cannot forge a line.
TEST(RefusalReason, DirectoryTextIsEscapedAndBounded)
{
    TBindFailure f;
    f.Code = wldap::LDAP_UNWILLING_TO_PERFORM;
    // Unescaped, the newline would put "Yes" on a line of its own, which is just what an accepted
    // check prints.
    f.BindName = "x\nYes";
    // The text has both a newline and a terminal control sequence near its start, where cutting to
    // length cannot remove them, so they must be escaped. The 5000 letters behind them then test
    // the cut.
    f.ServerText = "go away\n\x1b[2JYes" + std::string(5000, 'a');
    TReason r = RefusalReason(f);
    EXPECT_THAT(r.Text, HasSubstr("x\\nYes"));
    EXPECT_THAT(r.Text, HasSubstr("go away\\n\\e[2JYes"));
    EXPECT_EQ(r.Text.find('\n'), std::string::npos);
    EXPECT_EQ(r.Text.find('\x1b'), std::string::npos);
    // The limit holds for the whole line, with the bind name and the fixed words included.
    EXPECT_LT(r.Text.size(), 500U);
}

// A referral says where it points: every URL escaped, each and the list cut to one readable line.
TEST(RefusalReason, ReferralShowsItsUrlsEscapedAndBounded)
{
    TBindFailure f;
    f.Code = wldap::LDAP_REFERRAL;
    f.BindName = "jdoe";
    f.Referrals = {"ldap://other.example.com/dc=example,dc=com", "ldap://x/"};
    TReason r = RefusalReason(f);
    EXPECT_EQ(r.Code, "referral");
    // Two short URLs fit, so both appear whole, in the order given and joined by a comma and a
    // space.
    EXPECT_THAT(r.Text, HasSubstr("ldap://other.example.com/dc=example,dc=com, ldap://x/"));

    // Five URLs, each with a job: the first needs escaping, the second is far too long, the third
    // is the last to be shown, and the other two must only be counted.
    f.Referrals = {std::string("ldap://a\n\x1b[31m/"), std::string(5000, 'r'), "ldap://c/", "ldap://d/", "ldap://e/"};
    r = RefusalReason(f);
    EXPECT_THAT(r.Text, HasSubstr("ldap://a\\n\\e[31m/"));
    // Three of the five are listed, which leaves "and 2 more"; a URL that was cut short still
    // counts as listed.
    EXPECT_THAT(r.Text, HasSubstr("ldap://c/ and 2 more"));
    EXPECT_THAT(r.Text, Not(HasSubstr("ldap://d/")));
    EXPECT_TRUE(r.Text.find('\n') == std::string::npos && r.Text.find('\x1b') == std::string::npos);
    // Without a cut on the single URL, the second one alone would exceed this limit.
    EXPECT_LT(r.Text.size(), 600U);
}

// The user's search: nothing found names where it looked; several found names the first few and sends nothing.
TEST(RefusalReason, UserSearchOutcomesNameWhatWasSearched)
{
    const TReason none = NoEntryReason("(cn=nobody)", "dc=example,dc=com", "subtree");
    EXPECT_EQ(none.Result, TCheckResult::NoEntry);
    EXPECT_EQ(none.Code, "no-entry");
    EXPECT_EQ(none.Text, "no entry under SearchBase \"dc=example,dc=com\" (scope subtree) matches UserFilter "
                         "\"(cn=nobody)\"; the service account (ServiceUser) may also not be allowed to see the entry");
    // The filter may contain text typed by a user, so it is escaped like text from the directory.
    EXPECT_THAT(NoEntryReason("(cn=a\nYes)", "dc=x", "subtree").Text, HasSubstr("(cn=a\\nYes)"));

    struct Case {
        int count;
        // True when the count is only a lower bound; the text then says "at least 3" instead of
        // "3".
        bool atLeast;
        // May hold fewer names than the count says: the last row counts 2 and lists one. The
        // number in the text therefore comes from the count, not from the size of this list.
        std::vector<std::string> dns;
        std::string text;
    };
    const Case cases[] = {
        {2, false, {"cn=a,dc=x", "cn=b,dc=x"},
         "UserFilter matches 2 entries (the first: cn=a,dc=x, cn=b,dc=x): make it match one; no password was sent"},
        {3, true, {"cn=a,dc=x", "cn=b,dc=x", "cn=c,dc=x"},
         "UserFilter matches at least 3 entries (the first: cn=a,dc=x, cn=b,dc=x, cn=c,dc=x): make it match one; "
         "no password was sent"},
        {2, true, {"cn=a\r\nYes"},
         "UserFilter matches at least 2 entries (the first: cn=a\\r\\nYes): make it match one; no password was sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TReason r = AmbiguousReason(c.count, c.atLeast, c.dns);
        EXPECT_EQ(r.Result, TCheckResult::NoEntry);
        // An ambiguous search shares exit status 3 with an empty one, so only the reason code
        // tells them apart.
        EXPECT_EQ(ExitStatusOf(r.Result), 3);
        EXPECT_EQ(r.Code, "ambiguous");
        EXPECT_EQ(r.Text, c.text);
    }
}

// An empty result means that no code was found, and it is what malformed input gives too.
TEST(RefusalReason, DataCodeIsTakenOnlyAfterTheWordData)
{
    EXPECT_EQ(DirectoryDataCode(AdText("52e")), "52e");
    // The code may also end the text, with no comma after it.
    EXPECT_EQ(DirectoryDataCode("data 775"), "775");
    EXPECT_EQ(DirectoryDataCode("metadata 775"), "");
    // A malformed code is dropped as a whole and not shortened to its leading "77", which could be
    // taken for a different code.
    EXPECT_EQ(DirectoryDataCode("data 77x5"), "");
    EXPECT_EQ(DirectoryDataCode(""), "");
}

// Scripts can depend on these numbers and names, so each pair is pinned exactly; changing one
// changes what callers of the program see.
TEST(RefusalReason, ResultsGiveTheirExitStatusAndName)
{
    struct Case {
        TCheckResult result;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{TCheckResult::Yes, 0, "yes"}, Case{TCheckResult::Refused, 1, "refused"},
                          Case{TCheckResult::Usage, 2, "usage"}, Case{TCheckResult::NoEntry, 3, "no-entry"},
                          Case{TCheckResult::Unreachable, 4, "unreachable"}, Case{TCheckResult::Error, 5, "error"},
                          Case{TCheckResult::Cancelled, 6, "cancelled"}}) {
        EXPECT_EQ(ExitStatusOf(c.result), c.status);
        // Compares the characters; a plain equality check on C strings would compare their
        // addresses.
        EXPECT_STREQ(ResultName(c.result), c.name);
    }
}

// Where a connection failed is said as the address was given: an IPv6 address in brackets, a
// local socket without a port, the directory-free text escaped; the advice names the port in use.
TEST(RefusalReason, ConnectionReasonsSayWhere)
{
    // Builds a problem that fails in the TCP phase, which is where the "(TCP)" in the timeout text
    // below comes from. Fields not set here keep their defaults.
    const auto problem = [](wldap::ConnectFault fault, std::string host, int port) {
        TConnectProblem p;
        p.Fault = fault;
        p.Phase = wldap::ConnectPhase::TcpConnect;
        p.Host = std::move(host);
        p.Port = port;
        return p;
    };
    // The brackets keep the port apart from the address: "::1" with 3389 must read "[::1]:3389",
    // as "::1:3389" would be ambiguous.
    EXPECT_EQ(ConnectionReason(problem(wldap::ConnectFault::Refused, "::1", 3389)).Text,
              "[::1]:3389 refused the connection: nothing listens on port 3389 (--port)");
    // With a local socket the advice about --port disappears together with the port number.
    EXPECT_EQ(ConnectionReason(problem(wldap::ConnectFault::Refused, "ldapi://%2Frun%2Fs", 0)).Text,
              "ldapi://%2Frun%2Fs refused the connection: nothing listens there");
    EXPECT_EQ(ConnectionReason(problem(wldap::ConnectFault::TimedOut, "dc1", 389)).Text,
              "dc1:389 did not answer in time to the connection (TCP) (see --timeout)");
    const TReason name = ConnectionReason(problem(wldap::ConnectFault::NoSuchHost, "dc1\x1b[2J", 389));
    EXPECT_EQ(name.Code, "name-not-found");
    EXPECT_EQ(name.Result, TCheckResult::Unreachable);
    EXPECT_EQ(name.Text.find('\x1b'), std::string::npos);
    TConnectProblem none;
    // The fault is left unset: lacking a handle is enough to make this a usage error with the code
    // bad-address, rather than an unreachable server.
    none.NoHandle = true;
    none.Host = "ldap://x/dc=y";
    EXPECT_EQ(ConnectionReason(none).Result, TCheckResult::Usage);
    EXPECT_EQ(ConnectionReason(none).Code, "bad-address");

    // Port 389 gives the same advice as naming no port; another port, such as 3389, is named in
    // the advice, and the standard LDAPS port is then no longer assumed.
    EXPECT_EQ(EncryptionAdvice(389), EncryptionAdvice());
    EXPECT_EQ(EncryptionAdvice(3389), "use --starttls (on port 3389) or --ssl with the server's LDAPS port (--port)");
    TBindFailure plain;
    plain.Code = 0x0d;  // confidentialityRequired
    // The port must travel from the failure record into the advice. The encryption rows in the
    // first table leave it unset and get the wording with ports 389 and 636.
    plain.Port = 3389;
    EXPECT_THAT(RefusalReason(plain).Text, HasSubstr("--starttls (on port 3389)"));
}

}  // namespace
