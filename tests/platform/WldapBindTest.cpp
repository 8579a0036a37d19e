// Simple and negotiated binds against the test server, the server's error
// text (option 0x33), and the connect bound against a server that never answers.
#include <chrono>
#include <cstring>

#include "tests/platform/WldapTesting.h"
#include "tests/support/Listener.h"

namespace bctest {
namespace {

using wldap::ULONG;

class WldapBind : public ::testing::Test {
protected:
    SlapdFixture& server = SlapdEnvironment::Get();
    wldap::Api& api = wldap::SystemApi();

    // The server's error text, or "(none)".
    std::string ServerError(wldap::LDAP* ld)
    {
        char* text = nullptr;
        EXPECT_EQ(api.ldap_get_option(ld, wldap::LDAP_OPT_SERVER_ERROR, &text), wldap::LDAP_SUCCESS);
        const std::string result = text != nullptr ? text : "(none)";
        api.ldap_memfreeA(text);
        return result;
    }
};

TEST_F(WldapBind, SimpleBindAcceptsTheRightPasswordOnly)
{
    struct Case {
        const char* name;
        std::string dn;
        std::string password;
        ULONG code;
    };
    const Case cases[] = {
        {"service", kServiceDN, kServicePassword, wldap::LDAP_SUCCESS},
        {"user", UserDN("alice"), UserPassword("alice"), wldap::LDAP_SUCCESS},
        {"wrong_password", UserDN("alice"), UserPassword("bob"), wldap::LDAP_INVALID_CREDENTIALS},
        {"unknown_dn", UserDN("nobody"), "x", wldap::LDAP_INVALID_CREDENTIALS},
        {"anonymous", "", "", wldap::LDAP_SUCCESS},
        // Passed on as given; slapd itself refuses a DN with an empty password.
        {"dn_without_password", UserDN("alice"), "", wldap::LDAP_UNWILLING_TO_PERFORM},
    };
    for (const Case& c : cases) {
        Handle ld = OpenPlain(server.LdapPort());
        ASSERT_NE(ld, nullptr);
        EXPECT_EQ(api.ldap_simple_bind_sA(ld.get(), c.dn.c_str(), c.password.c_str()), c.code) << c.name;
    }
}

TEST_F(WldapBind, ServerErrorTextIsTheDiagnosticMessageAndEmptyIsNone)
{
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(api.ldap_simple_bind_sA(ld.get(), UserDN("alice").c_str(), ""), wldap::LDAP_UNWILLING_TO_PERFORM);
    EXPECT_EQ(ServerError(ld.get()), "unauthenticated bind (DN with no password) disallowed");
    ASSERT_EQ(BindService(ld.get()), wldap::LDAP_SUCCESS);
    EXPECT_EQ(ServerError(ld.get()), "(none)");
}

TEST_F(WldapBind, ProtocolVersionTwoBindsWhereTheServerAllowsIt)
{
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(SetInt(ld.get(), wldap::LDAP_OPT_PROTOCOL_VERSION, 2), wldap::LDAP_SUCCESS);
    EXPECT_EQ(BindService(ld.get()), wldap::LDAP_SUCCESS);
}

wldap::SEC_WINNT_AUTH_IDENTITY_A Identity(const char* user, const char* password)
{
    return {reinterpret_cast<const unsigned char*>(user), static_cast<ULONG>(std::strlen(user)), nullptr, 0,
            reinterpret_cast<const unsigned char*>(password), static_cast<ULONG>(std::strlen(password)),
            wldap::SEC_WINNT_AUTH_IDENTITY_ANSI};
}

TEST_F(WldapBind, NegotiatedBindUsesASaslPasswordMechanism)
{
    struct Case {
        const char* name;
        const char* password;
        bool encrypt;
        ULONG code;
    };
    for (const Case c : {Case{"right", kSaslPassword, false, wldap::LDAP_SUCCESS},
                         Case{"wrong", "not-it", false, wldap::LDAP_INVALID_CREDENTIALS},
                         Case{"encrypted", kSaslPassword, true, wldap::LDAP_SUCCESS},
                         Case{"encrypted_wrong", "not-it", true, wldap::LDAP_INVALID_CREDENTIALS}}) {
        Handle ld = OpenPlain(server.LdapPort());
        ASSERT_NE(ld, nullptr);
        if (c.encrypt) {
            ASSERT_EQ(api.ldap_set_option(ld.get(), wldap::LDAP_OPT_ENCRYPT, wldap::LDAP_OPT_ON), wldap::LDAP_SUCCESS);
        }
        const auto identity = Identity(kSaslUser, c.password);
        const std::size_t mark = server.Mark();
        EXPECT_EQ(api.ldap_bind_sA(ld.get(), nullptr, &identity, wldap::LDAP_AUTH_NEGOTIATE), c.code) << c.name;
        if (c.code == wldap::LDAP_SUCCESS) {
            // The bound identity is the SASL user's entry; with encryption, through a mechanism with a layer.
            EXPECT_TRUE(server.WaitForLog(mark, [&](const std::string& log) {
                return log.find(std::string("dn=\"") + kSaslDN + "\"") != std::string::npos;
            })) << c.name << "\n" << server.ReadLog(mark);
            // SCRAM-SHA-256 is preferred; it has no security layer, so encryption takes DIGEST-MD5.
            const char* mechanism = c.encrypt ? "mech=DIGEST-MD5" : "mech=SCRAM-SHA-256";
            EXPECT_EQ(server.CountLogLines(mark, {std::string("dn=\"") + kSaslDN + "\"", mechanism}), 1)
                << c.name << "\n" << server.ReadLog(mark);
        }
    }
}

// The encrypted mode asks SASL for a security layer; a later bind on the same handle
// with encryption off must not still ask for one (SCRAM-SHA-256 has none).
TEST_F(WldapBind, EncryptionOffAgainBindsWithoutALayer)
{
    for (const char* firstPassword : {"not-it", kSaslPassword}) {
        SCOPED_TRACE(firstPassword);
        Handle ld = OpenPlain(server.LdapPort());
        ASSERT_NE(ld, nullptr);
        ASSERT_EQ(api.ldap_set_option(ld.get(), wldap::LDAP_OPT_ENCRYPT, wldap::LDAP_OPT_ON), wldap::LDAP_SUCCESS);
        const auto first = Identity(kSaslUser, firstPassword);
        EXPECT_EQ(api.ldap_bind_sA(ld.get(), nullptr, &first, wldap::LDAP_AUTH_NEGOTIATE),
                  std::strcmp(firstPassword, kSaslPassword) == 0 ? wldap::LDAP_SUCCESS
                                                                 : wldap::LDAP_INVALID_CREDENTIALS);
        ASSERT_EQ(api.ldap_set_option(ld.get(), wldap::LDAP_OPT_ENCRYPT, wldap::LDAP_OPT_OFF), wldap::LDAP_SUCCESS);
        const auto second = Identity(kSaslUser, kSaslPassword);
        const std::size_t mark = server.Mark();
        EXPECT_EQ(api.ldap_bind_sA(ld.get(), nullptr, &second, wldap::LDAP_AUTH_NEGOTIATE), wldap::LDAP_SUCCESS);
        EXPECT_TRUE(server.WaitForLog(mark, [&](const std::string& log) {
            return log.find("mech=SCRAM-SHA-256") != std::string::npos;
        })) << server.ReadLog(mark);
    }
}

// A server that answers nothing before a bind (slapd's "require authc") refuses the read of its
// mechanisms; the bind then tries the password mechanisms, strongest first, and binds.
TEST(WldapBindAuthRequired, NegotiatedBindNeedsNoAnonymousRead)
{
    SlapdOptions options;
    options.GlobalConfig = "require authc\n";
    options.Tls = false;
    SlapdFixture server(options);
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* name;
        const char* password;
        ULONG code;
        const char* mechanism;
    };
    for (const Case c : {Case{"right", kSaslPassword, wldap::LDAP_SUCCESS, "SCRAM-SHA-256"},
                         Case{"wrong", "not-it", wldap::LDAP_INVALID_CREDENTIALS, "SCRAM-SHA-256"}}) {
        Handle ld = OpenPlain(server.LdapPort());
        ASSERT_NE(ld, nullptr);
        const auto identity = Identity(kSaslUser, c.password);
        const std::size_t mark = server.Mark();
        EXPECT_EQ(wldap::SystemApi().ldap_bind_sA(ld.get(), nullptr, &identity, wldap::LDAP_AUTH_NEGOTIATE), c.code)
            << c.name;
        const char* used = nullptr;
        ASSERT_EQ(wldap::SystemApi().ldap_get_option(ld.get(), wldap::LDAP_OPT_BIND_MECHANISM, &used),
                  wldap::LDAP_SUCCESS);
        EXPECT_STREQ(used, c.mechanism) << c.name;
        // The read was refused and no second mechanism was tried: a wrong password is refused once.
        EXPECT_TRUE(server.WaitForLog(mark, [](const std::string& log) {
            return log.find("mech=SCRAM-SHA-256") != std::string::npos || log.find("err=49") != std::string::npos;
        })) << server.ReadLog(mark);
        EXPECT_EQ(server.CountLogLines(mark, {"SEARCH RESULT", "err=53"}), 1) << c.name << "\n" << server.ReadLog(mark);
        EXPECT_EQ(server.CountLogLines(mark, {"mech=DIGEST-MD5"}), 0) << c.name << "\n" << server.ReadLog(mark);
        if (c.code == wldap::LDAP_SUCCESS) {
            EXPECT_EQ(server.CountLogLines(mark, {std::string("dn=\"") + kSaslDN + "\"", "mech=SCRAM-SHA-256"}), 1)
                << server.ReadLog(mark);
        }
    }
}

// The reason the layer gives for a bind it refused itself is that bind's alone.
TEST_F(WldapBind, OwnReasonForARefusedBindGoesWithTheNextBind)
{
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    const auto nameless = Identity("", kSaslPassword);
    EXPECT_EQ(api.ldap_bind_sA(ld.get(), nullptr, &nameless, wldap::LDAP_AUTH_NEGOTIATE),
              wldap::LDAP_INVALID_CREDENTIALS);
    EXPECT_EQ(ServerError(ld.get()), "a negotiated bind with a password needs the user's name");
    EXPECT_EQ(api.ldap_simple_bind_sA(ld.get(), UserDN("alice").c_str(), ""), wldap::LDAP_UNWILLING_TO_PERFORM);
    EXPECT_EQ(ServerError(ld.get()), "unauthenticated bind (DN with no password) disallowed");
}

TEST_F(WldapBind, NegotiatedBindRefusesOtherMethods)
{
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    const auto identity = Identity(kSaslUser, kSaslPassword);
    EXPECT_EQ(api.ldap_bind_sA(ld.get(), nullptr, &identity, wldap::LDAP_AUTH_SIMPLE), wldap::LDAP_AUTH_UNKNOWN);
}

TEST_F(WldapBind, NegotiatedBindWithoutIdentityNeedsTheLoggedOnUsersTicket)
{
    // No Kerberos ticket and no client certificate here: the bind fails and sends no password mechanism.
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    const std::size_t mark = server.Mark();
    EXPECT_NE(api.ldap_bind_sA(ld.get(), nullptr, nullptr, wldap::LDAP_AUTH_NEGOTIATE), wldap::LDAP_SUCCESS);
    EXPECT_EQ(server.CountLogLines(mark, {"mech=DIGEST-MD5"}), 0);
    EXPECT_EQ(server.CountLogLines(mark, {"mech=SCRAM"}), 0);
}

// A loopback socket that accepts and never answers must fail the bind within the connect
// bound. The negotiated bind first asks the server for its mechanisms: that request
// timing out is what gets reported, not a missing mechanism.
TEST(WldapSilentServer, BindFailsWithinTheConnectBound)
{
    ScopedConnectTimeout bound(1);
    LoopbackListener silent;
    ASSERT_NE(silent.Port(), 0);
    struct Case {
        const char* name;
        bool secure;
        bool negotiated;
    };
    const Case cases[] = {{"ldap", false, false}, {"ldaps", true, false}, {"ldap_negotiated", false, true}};
    for (const Case& c : cases) {
        Handle ld = c.secure ? OpenSecure(silent.Port()) : OpenPlain(silent.Port());
        ASSERT_NE(ld, nullptr);
        const auto identity = Identity(kSaslUser, kSaslPassword);
        const auto start = std::chrono::steady_clock::now();
        const ULONG code = c.negotiated
                               ? wldap::SystemApi().ldap_bind_sA(ld.get(), nullptr, &identity, wldap::LDAP_AUTH_NEGOTIATE)
                               : BindService(ld.get());
        EXPECT_EQ(code, wldap::LDAP_TIMEOUT) << c.name;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(900)) << c.name;
        EXPECT_LT(took, std::chrono::seconds(6)) << c.name;
    }
    EXPECT_EQ(silent.Accepted(), static_cast<int>(std::size(cases)));
}

}  // namespace
}  // namespace bctest
