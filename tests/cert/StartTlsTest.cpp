// StartTLS against slapd's plain port: the certificate is checked right after
// StartTLS and before any credential goes out; a server that refuses StartTLS or
// a declined certificate ends the connect with nothing sent in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ldap/LDAPClasses.h"
#include "platform/crypt/TrustSources.h"
#include "platform/vcl/Exceptions.h"
#include "tests/cert/TestPki.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"

namespace {

// The request for StartTLS as slapd logs it. Finding it shows that the client asked for TLS on the
// connection.
constexpr const char* kStartTlsOid = "oid=1.3.6.1.4.1.1466.20037";

// No trust from the machine: only what a test names.
crypt32::RootTrust Trusting(const std::string& caFile)
{
    return crypt32::RootTrust{.CaFile = caFile, .SystemConfig = "", .SystemBundle = ""};
}

// Runs a session against the shared slapd, with scripted answers in place of the user. Trust
// settings and certificate decisions are global, so they are reset around each test; otherwise a
// certificate accepted in one test would not be asked about in the next.
class StartTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fServer.Running());
        CertDecisions.Clear();
    }
    void TearDown() override
    {
        crypt32::SetRootTrust({});
        CertDecisions.Clear();
    }

    static void Configure(TLDAPSession& session, int port)
    {
        session.SetServer(bctest::SlapdFixture::Host());
        session.SetPort(port);
        session.SetUseStartTLS(true);
        session.SetUser(bctest::kServiceDN);
        session.SetPassword(bctest::kServicePassword);
    }

    // The log of the connection a test opened, once slapd has closed it.
    static std::string ClosedConnectionLog(const bctest::SlapdFixture& server, std::size_t mark)
    {
        // Assigned at each look at the log, so when the wait gives up, the caller still gets the
        // last text for its failure message.
        std::string log;
        server.WaitForLog(mark, [&](const std::string& text) {
            log = text;
            // Takes the last accepted connection after the mark and reads its number from the same
            // line. From "conn=1003 fd=12 ACCEPT from ..." comes "conn=1003 ", and the wait ends
            // once a later "conn=1003 fd=" and a " closed" follow. The trailing space keeps
            // conn=100 from matching conn=1003.
            const std::size_t accept = text.rfind(" ACCEPT from ");
            if (accept == std::string::npos)
                return false;
            const std::size_t start = text.rfind("conn=", accept);
            const std::string conn = text.substr(start, text.find(' ', start) - start) + " ";
            return text.find(conn + "fd=", accept) != std::string::npos &&
                   text.find(" closed", accept) != std::string::npos;
        });
        return log;
    }

    bctest::SlapdFixture& fServer = bctest::SlapdEnvironment::Get();
    certtest::TempDir fStores;  // no store of the user's own
    // Declared after fStores because it reads that folder's path; it is also destroyed before the
    // folder is removed.
    certtest::ScopedEnv fEnv{"BINDCHECK_CERT_DIR", fStores.Path()};
    bctest::ScriptedInteraction fUI;
    // Refers to fUI, so it has to come after it.
    bctest::ScopedApp fApp{fUI};
};

// The order is checked from both ends: the recorded library calls show what the client did, and
// slapd's log shows what arrived.
TEST_F(StartTls, TrustedThroughTheCaFileConnectsWithoutWarningAndBindsOnlyAfterTls)
{
    crypt32::SetRootTrust(Trusting(fServer.CaFile()));
    bctest::RecordingApi library;
    TLDAPSession session(library);
    Configure(session, fServer.LdapPort());
    // Taken before the connect, so that lines from earlier tests on the shared server do not
    // count.
    const std::size_t mark = fServer.Mark();

    ASSERT_NO_THROW(session.Connect());

    EXPECT_TRUE(session.Connected());
    EXPECT_TRUE(fUI.Forms().empty());
    const std::vector<std::string> names = library.Names();
    const auto startTls = std::find(names.begin(), names.end(), "ldap_start_tls_sA");
    const auto bind = std::find(names.begin(), names.end(), "ldap_simple_bind_sA");
    ASSERT_NE(startTls, names.end());
    // A bind that was never called would be end() and also compare as later; the BIND line awaited
    // in the log shows that it was sent.
    EXPECT_LT(startTls, bind);
    EXPECT_EQ(CertServerName, bctest::SlapdFixture::Host());
    std::string log;
    ASSERT_TRUE(fServer.WaitForLog(mark, [&](const std::string& text) {
        log = text;
        return text.find(std::string("BIND dn=\"") + bctest::kServiceDN + "\"") != std::string::npos;
    })) << fServer.ReadLog(mark);
    const std::size_t established = log.find("TLS established");
    ASSERT_NE(established, std::string::npos) << log;
    // A missing request gives npos, the largest value, so the comparison fails in that case too.
    EXPECT_LT(log.find(kStartTlsOid), established) << log;
    EXPECT_LT(established, log.find(" BIND dn=")) << log;
}

TEST_F(StartTls, AnUntrustedCertificateWarnsAndDecliningSendsNoBind)
{
    crypt32::SetRootTrust(Trusting(""));
    // Queued before the connect, because the warning is answered while Connect is still running.
    fUI.QueueModal(vcl::mrNo);
    TLDAPSession session;
    Configure(session, fServer.LdapPort());
    const std::size_t mark = fServer.Mark();

    EXPECT_THROW(session.Connect(), vcl::EAbort);

    EXPECT_FALSE(session.Connected());
    EXPECT_TRUE(CertRejected);
    // An ASSERT, since the next check reads the first form.
    ASSERT_EQ(fUI.Forms().size(), 1U);
    // The whole text is compared, so a second finding, such as a name that does not match, would
    // fail here as well.
    EXPECT_EQ(fUI.Forms()[0].Message,
              "The server you are trying to connect to is using a certificate which could not be verified!\n\r\n\r"
              "\t- The certificate chain could not be verified up to a trusted root!\n\r\n\rDo you want to proceed?\n\r\n\rServer: 127.0.0.1:" +
                  std::to_string(fServer.LdapPort()));
    // That no BIND was sent can be told just after the connection has closed; before that, one
    // could still arrive. The StartTLS request found in the same text shows that the log is the
    // right one.
    const std::string log = ClosedConnectionLog(fServer, mark);
    EXPECT_NE(log.find(kStartTlsOid), std::string::npos) << log;
    EXPECT_EQ(log.find(" BIND "), std::string::npos) << log;
}

// One answer is queued for two connects. The second uses another account, so the kept decision
// does not depend on who binds.
TEST_F(StartTls, TheSecondConnectOfARunDoesNotAskAgain)
{
    crypt32::SetRootTrust(Trusting(""));
    fUI.QueueModal(vcl::mrYes);
    TLDAPSession session;
    Configure(session, fServer.LdapPort());

    ASSERT_NO_THROW(session.Connect());
    session.SetUser(bctest::UserDN("alice"));
    session.SetPassword(bctest::UserPassword("alice"));
    ASSERT_NO_THROW(session.Connect());

    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(fUI.Forms().size(), 1U);
}

TEST_F(StartTls, AServerWithoutTlsEndsTheConnectWithNothingSentInClear)
{
    bctest::SlapdOptions options;
    // The shared server offers TLS, so this test starts one of its own without it.
    options.Tls = false;
    bctest::SlapdFixture plain(options);
    ASSERT_TRUE(plain.Start());
    TLDAPSession session;
    Configure(session, plain.LdapPort());
    const std::size_t mark = plain.Mark();

    // Stays in place if nothing is thrown, which makes a missing error readable in the comparison.
    std::string error = "(no ErrLDAP)";
    try {
        session.Connect();
    } catch (const ErrLDAP& e) {
        error = e.what();
    }

    EXPECT_EQ(error, "LDAP error! Protocol error: unsupported extended operation.");
    EXPECT_FALSE(session.Connected());
    // No question is asked, because the refusal comes before there is any certificate to check.
    EXPECT_TRUE(fUI.Forms().empty());
    const std::string log = ClosedConnectionLog(plain, mark);
    EXPECT_NE(log.find(kStartTlsOid), std::string::npos) << log;
    EXPECT_EQ(log.find(" BIND "), std::string::npos) << log;
}

// The library on its own: after a refused StartTLS the handle sends nothing more, so a caller
// that went on regardless could still not bind in clear.
TEST_F(StartTls, AfterARefusalTheHandleSendsNothingMore)
{
    bctest::SlapdOptions options;
    options.Tls = false;
    bctest::SlapdFixture plain(options);
    ASSERT_TRUE(plain.Start());
    // Calls the library directly, without TLDAPSession, which would end the connect at the first
    // error.
    wldap::Api& lib = wldap::SystemApi();
    wldap::LDAP* ld = lib.ldap_initA(bctest::SlapdFixture::Host(), static_cast<wldap::ULONG>(plain.LdapPort()));
    ASSERT_NE(ld, nullptr);
    // ClosedConnectionLog looks for an ACCEPT after this mark, so it is taken before the first
    // request.
    const std::size_t mark = plain.Mark();

    wldap::ULONG serverCode = 0;
    wldap::LDAPMessage* result = nullptr;
    EXPECT_EQ(lib.ldap_start_tls_sA(ld, &serverCode, &result, nullptr, nullptr), wldap::LDAP_PROTOCOL_ERROR);
    EXPECT_EQ(serverCode, wldap::LDAP_PROTOCOL_ERROR);
    EXPECT_EQ(result, nullptr);
    // The refusal has already ended the connection for this handle: the bind reports a server that
    // is down, and a second StartTLS fails locally.
    EXPECT_EQ(lib.ldap_simple_bind_sA(ld, bctest::kServiceDN, bctest::kServicePassword), wldap::LDAP_SERVER_DOWN);
    EXPECT_EQ(lib.ldap_start_tls_sA(ld, &serverCode, &result, nullptr, nullptr), wldap::LDAP_LOCAL_ERROR);
    // The handle still has to be released by its caller, and that succeeds even after the refusal.
    EXPECT_EQ(lib.ldap_unbind_s(ld), wldap::LDAP_SUCCESS);

    const std::string log = ClosedConnectionLog(plain, mark);
    EXPECT_EQ(log.find(" BIND "), std::string::npos) << log;
}

}  // namespace

// The seeded directory as it is.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return {};
}
