// Negotiated binds with Kerberos and the person's password, end to end against
// the throwaway Samba domain and its KDC: through the session and through
// bindcheck-cli --auth kerberos. The process's own Kerberos configuration is a
// file of the test's (nothing of the machine's /etc/krb5.conf), and no test
// needs DNS: the KDC is found at the directory's own address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "SambaFixture.h"
#include "ldap/LDAPClasses.h"
#include "tests/support/ConnectTimeout.h"
#include "tests/support/Listener.h"
#include "tests/support/ScopedEnv.h"

namespace bce2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using wldap::KerberosProblem;

constexpr const char* kWrongPassword = "Wrong-Pass-42";

// NTSTATUS values that Active Directory puts in the KDC's error data.
constexpr std::uint32_t kStatusAccountDisabled = 0xC0000072;
constexpr std::uint32_t kStatusAccountExpired = 0xC0000193;
constexpr std::uint32_t kStatusMustChange = 0xC0000224;
constexpr std::uint32_t kStatusLockedOut = 0xC0000234;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class KerberosTest : public SambaTest {
protected:
    void SetUp() override
    {
        SambaTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string dir = "/tmp/bindcheck-krb-test.XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        fDir = dir;
        // An empty configuration of the test's own: the machine's can change nothing.
        std::ofstream(fDir + "/krb5.conf") << "";
        fConfig.emplace("KRB5_CONFIG", fDir + "/krb5.conf");
        fCache.emplace("KRB5CCNAME", "FILE:" + fDir + "/no-such-cache");
    }
    void TearDown() override
    {
        fCache.reset();
        fConfig.reset();
        if (!fDir.empty())
            std::filesystem::remove_all(fDir);
    }

    struct Bound {
        bool connected = false;
        wldap::ULONG code = 0;
        std::string message;
        wldap::KerberosAnswer answer;
        std::string mechanism;
    };

    // A negotiated bind of the session as user, to the server as given.
    Bound Bind(const std::string& user, const std::string& password, const std::string& server = "",
               int method = AUTH_NEGOTIATE)
    {
        TLDAPSession session;
        session.SetServer(server.empty() ? Samba().Address() : server);
        session.SetAuthMethod(method);
        session.SetUser(user);
        session.SetPassword(password);
        Bound b;
        try {
            session.Connect();
            b.connected = session.Connected();
        } catch (const ErrLDAP& e) {
            b.code = e.Code();
            b.message = e.what();
        }
        b.answer = session.KerberosAnswer();
        b.mechanism = session.BindMechanism();
        return b;
    }

    std::string fDir;
    std::optional<bctest::ScopedEnv> fConfig;
    std::optional<bctest::ScopedEnv> fCache;
};

TEST_F(KerberosTest, RightPasswordBindsWithGssapiForEveryFormOfTheName)
{
    const std::string password = Samba().Password(kUser);
    for (const std::string& user : {std::string("alice@example.com"), std::string("EXAMPLE\\alice"),
                                    std::string("alice"), std::string("alice@EXAMPLE.COM")}) {
        SCOPED_TRACE(user);
        const Bound b = Bind(user, password);
        EXPECT_TRUE(b.connected) << b.message;
        EXPECT_EQ(b.mechanism, "GSSAPI");
        EXPECT_TRUE(b.answer.Tried);
        EXPECT_EQ(b.answer.Problem, KerberosProblem::None) << b.answer.Text;
        EXPECT_EQ(b.answer.Principal, "alice@EXAMPLE.COM");
        // The server was given by its address; the service name comes from its root DSE.
        EXPECT_EQ(b.answer.Service, "ldap/dc1.example.com@EXAMPLE.COM");
        EXPECT_EQ(b.answer.Kdc, Samba().Address() + ":88");
    }
}

// With encryption asked for on a plain connection, the bind chooses Kerberos's confidentiality
// layer; the directory takes nothing unwrapped after that, so the searches show it works both ways.
TEST_F(KerberosTest, EncryptedBindWrapsEveryLaterMessage)
{
    TLDAPSession session;
    session.SetServer(Samba().Address());
    session.SetAuthMethod(AUTH_NEGOTIATE_ENCRYPTED);
    session.SetUser("alice@example.com");
    session.SetPassword(Samba().Password(kUser));
    ASSERT_NO_THROW(session.Connect());
    ASSERT_TRUE(session.Connected());
    EXPECT_EQ(session.BindMechanism(), "GSSAPI");
    for (bool paged : {false, true}) {
        SCOPED_TRACE(paged);
        session.SetPagedSearch(paged);
        TLdapEntryList entries;
        ASSERT_NO_THROW(session.Search("(objectClass=user)", kUsersDN, wldap::LDAP_SCOPE_SUBTREE,
                                       std::vector<std::string>{"cn", "sAMAccountName"}, 0, entries));
        // The accounts of the domain.
        EXPECT_GE(entries.Count(), 8);
    }
}

TEST_F(KerberosTest, RefusalsCarryTheKdcsReason)
{
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        KerberosProblem problem;
        std::uint32_t status;  // 0: whatever the KDC sent
    };
    const Case cases[] = {
        {"wrong_password", "jdoe@example.com", kWrongPassword, KerberosProblem::WrongPassword, 0},
        {"no_such_user", "nobody@example.com", kWrongPassword, KerberosProblem::NoSuchUser, 0},
        {"disabled", "disabled", Samba().Password("disabled"), KerberosProblem::Revoked, kStatusAccountDisabled},
        {"account_expired", "acctexpired", Samba().Password("acctexpired"), KerberosProblem::Revoked,
         kStatusAccountExpired},
        {"must_change", "mustchange", Samba().Password("mustchange"), KerberosProblem::KeyExpired, kStatusMustChange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bound b = Bind(c.user, c.password);
        EXPECT_FALSE(b.connected);
        EXPECT_EQ(b.code, wldap::LDAP_INVALID_CREDENTIALS) << b.message;
        EXPECT_EQ(b.answer.Problem, c.problem) << b.answer.Text;
        if (c.status != 0) {
            EXPECT_EQ(b.answer.NtStatus, c.status) << std::hex << b.answer.NtStatus;
        }
        // The report names the KDC and the principal, never the password.
        EXPECT_THAT(b.message, HasSubstr("Kerberos: the KDC at " + Samba().Address() + ":88 refused"));
        EXPECT_THAT(b.message, Not(HasSubstr(c.password)));
    }
}

// The domain locks an account after three wrong passwords; then the right one is revoked too.
// NOTE: Samba's KDC sends no NTSTATUS for a lock-out (Windows sends STATUS_ACCOUNT_LOCKED_OUT).
TEST_F(KerberosTest, LockedOutAccountIsRevoked)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Bind("lockme", kWrongPassword).answer.Problem, KerberosProblem::WrongPassword);
    const Bound b = Bind("lockme", Samba().Password("lockme"));
    EXPECT_FALSE(b.connected);
    EXPECT_EQ(b.code, wldap::LDAP_INVALID_CREDENTIALS) << b.message;
    EXPECT_EQ(b.answer.Problem, KerberosProblem::Revoked);
    EXPECT_THAT(b.answer.NtStatus, ::testing::AnyOf(0U, kStatusLockedOut));
}

// A ticket of another account in the credential cache the process is pointed at is never used:
// the bind of alice with a wrong password is refused, and the domain sees no bind as bob.
TEST_F(KerberosTest, AnotherAccountsCachedTicketIsNeverUsed)
{
    const std::string cache = "FILE:" + fDir + "/bob.ccache";
    const std::string passwordFile = fDir + "/bob.password";
    {
        std::ofstream(passwordFile) << Samba().Password("bob") << "\n";
        chmod(passwordFile.c_str(), 0600);
    }
    const ChildResult kinit = RunChild({"/bin/sh", "-c", "exec /usr/bin/kinit bob@EXAMPLE.COM < \"$1\"", "sh", passwordFile},
                                       {{"KRB5_CONFIG", Samba().Krb5Config()}, {"KRB5CCNAME", cache}});
    ASSERT_EQ(kinit.Status, 0) << kinit.Err << kinit.Out;
    // Everything a bind would need to use that ticket: the cache, a configuration naming the KDC,
    // and a service name for the address.
    const bctest::ScopedEnv pointed("KRB5CCNAME", cache);
    const bctest::ScopedEnv configured("KRB5_CONFIG", Samba().Krb5Config());

    const std::size_t mark = ReadFile(Samba().LogPath()).size();
    for (int method : {AUTH_NEGOTIATE, AUTH_NEGOTIATE_ENCRYPTED}) {
        SCOPED_TRACE(method);
        const Bound b = Bind("alice", kWrongPassword, "", method);
        EXPECT_FALSE(b.connected);
        EXPECT_EQ(b.code, wldap::LDAP_INVALID_CREDENTIALS) << b.message;
        EXPECT_EQ(b.answer.Problem, KerberosProblem::WrongPassword);
    }
    const std::string log = ReadFile(Samba().LogPath()).substr(mark);
    EXPECT_THAT(log, Not(HasSubstr("[bob]"))) << log;

    // The ticket was usable all along: a bind without an identity is the person's own, bob's.
    const Bound own = Bind("", "");
    EXPECT_TRUE(own.connected) << own.message;
    EXPECT_EQ(own.mechanism, "GSSAPI");
    EXPECT_FALSE(own.answer.Tried);
    const std::string later = ReadFile(Samba().LogPath()).substr(mark + log.size());
    EXPECT_THAT(later, HasSubstr("[bob]")) << ReadFile(Samba().LogPath()).substr(mark);
}

// A Kerberos configuration that names the realm's KDCs is followed; a KDC that refuses the
// connection, or takes it and never answers, is named with its address, within the connect bound.
TEST_F(KerberosTest, ConfiguredKdcIsUsedAndAFaultyOneIsNamed)
{
    const bctest::ScopedConnectTimeout bound(1);
    bctest::ClosedLoopbackPort closed;
    bctest::LoopbackListener silent;
    struct Case {
        const char* name;
        int port;
        KerberosProblem problem;
        wldap::ULONG code;
        std::string text;
    };
    const Case cases[] = {
        {"refused", closed.Port(), KerberosProblem::KdcUnreachable, wldap::LDAP_CONNECT_ERROR,
         "no KDC answered at 127.0.0.1:" + std::to_string(closed.Port())},
        {"silent", silent.Port(), KerberosProblem::KdcTimeout, wldap::LDAP_TIMEOUT,
         "the KDC at 127.0.0.1:" + std::to_string(silent.Port()) + " did not answer in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(fDir + "/krb5.conf") << "[realms]\n\tEXAMPLE.COM = {\n\t\tkdc = 127.0.0.1:" << c.port
                                           << "\n\t}\n";
        const auto start = std::chrono::steady_clock::now();
        const Bound b = Bind("alice@example.com", Samba().Password(kUser));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_FALSE(b.connected);
        EXPECT_EQ(b.answer.Problem, c.problem);
        EXPECT_EQ(b.answer.Kdc, "127.0.0.1:" + std::to_string(c.port));
        EXPECT_EQ(b.code, c.code) << b.message;
        EXPECT_THAT(b.message, HasSubstr(c.text));
    }
    EXPECT_EQ(silent.Accepted(), 1);
}

// bindcheck-cli --auth kerberos: the service account and the user both bind with tickets; the
// refusals say the KDC's reasons, in text and in JSON, and no password reaches the output.
TEST_F(KerberosTest, CheckWithKerberosSaysYesOrTheKdcsReason)
{
    struct Case {
        const char* name;
        const char* account;
        std::string password;
        int status;
        std::string reasonLine;  // empty: "Yes"
        const char* reason;
        std::vector<std::string> extra{};  // "{CA}" stands for the domain's CA file
    };
    const Case cases[] = {
        {"right", kUser, Samba().Password(kUser), 0, "", ""},
        // Over TLS the bind needs no layer of its own.
        {"right_over_starttls", kUser, Samba().Password(kUser), 0, "", "", {"--starttls", "--ca-file", "{CA}"}},
        {"wrong", kUser, kWrongPassword, 1, "wrong password (the KDC refused it): alice@example.com",
         "wrong-password"},
        {"disabled", "disabled", Samba().Password("disabled"), 1, "the account is disabled: disabled@example.com",
         "account-disabled"},
        {"must_change", "mustchange", Samba().Password("mustchange"), 1,
         "the password must be changed before the next sign-in: mustchange@example.com", "must-change-password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* format : {"text", "json"}) {
            std::vector<std::string> args = {BC_CLI, "--server", Samba().Address(), "--base", kUsersDN,
                                             "--service-user", std::string(kServiceAccount) + kDomainSuffix,
                                             "--user-filter", std::string("sAMAccountName=") + c.account,
                                             "--user-suffix", kDomainSuffix, "--auth", "kerberos", "--format", format};
            for (const std::string& extra : c.extra)
                args.push_back(extra == "{CA}" ? Samba().CaFile() : extra);
            const ChildResult r = RunChild(
                args,
                {{"BINDCHECK_SERVICE_PASSWORD", Samba().Password(kServiceAccount)},
                 {"BINDCHECK_CERT_DIR", "/nonexistent-bindcheck-stores"},
                 {"BINDCHECK_USER_PASSWORD", c.password},
                 {"KRB5_CONFIG", fDir + "/krb5.conf"},
                 {"KRB5CCNAME", "FILE:" + fDir + "/no-such-cache"}});
            EXPECT_EQ(r.Status, c.status) << r.Out << r.Err;
            if (std::string(format) == "json") {
                EXPECT_THAT(r.Out, HasSubstr("\"auth\":\"kerberos\""));
                EXPECT_THAT(r.Out, HasSubstr(std::string("\"result\":\"") + (c.status == 0 ? "yes" : "refused")));
                if (*c.reason != '\0')
                    EXPECT_THAT(r.Out, HasSubstr(std::string("\"reason\":\"") + c.reason + "\""));
            } else if (c.reasonLine.empty()) {
                EXPECT_THAT(r.Out, HasSubstr("\nYes\n"));
                // Only tickets travel: no note that passwords cross the network in clear text.
                EXPECT_EQ(r.Err, "");
            } else {
                EXPECT_THAT(r.Err, HasSubstr("Sorry Bad something\n" + c.reasonLine));
            }
            for (const std::string& secret : {c.password, Samba().Password(kServiceAccount)}) {
                EXPECT_THAT(r.Out + r.Err, Not(HasSubstr(secret)));
            }
        }
    }
}

}  // namespace
}  // namespace bce2e
