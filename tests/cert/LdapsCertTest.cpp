// The certificate check inside a real bind against slapd over ldaps: a good
// certificate connects without a word, a doubtful one asks, and declining it
// ends Connect silently before any credential reaches the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ldap/LDAPClasses.h"
#include "platform/vcl/Exceptions.h"
#include "tests/cert/TestPki.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"

namespace {

// slapd's certificate is for CN=127.0.0.1 and DNS:localhost; "127.1" reaches the same server by another name.
constexpr const char* kOtherName = "127.1";

std::string Warning(const std::string& lines, const std::string& server)
{
    return "The server you are trying to connect to is using a certificate which could not be verified!\n\r\n\r" +
           lines + "\n\rDo you want to proceed?\n\r\n\rServer: " + server;
}

class LdapsCert : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fServer.Running());
        // Each test is a run of its own: nothing answered in another one counts.
        CertDecisions.Clear();
        certtest::WriteFile(fStores.Path() + "/ROOT/test-ca.pem", bctest::ReadFile(fServer.CaFile()));
    }

    void Configure(const std::string& host)
    {
        fSession.SetServer(host);
        fSession.SetPort(fServer.LdapsPort());
        fSession.SetUseSSL(true);
        fSession.SetUser(bctest::kServiceDN);
        fSession.SetPassword(bctest::kServicePassword);
    }

    // Binds on the connection this test opened (the last one accepted since the mark), counted
    // once it has closed. NOTE: the log since the mark may still show an earlier test's
    // connection going away ("UNBIND", "closed"); only this test's connection counts.
    int BindsSince(std::size_t mark)
    {
        std::string conn;
        fServer.WaitForLog(mark, [&](const std::string& log) {
            const std::size_t accept = log.rfind(" ACCEPT from ");
            if (accept == std::string::npos)
                return false;
            const std::size_t start = log.rfind("conn=", accept);
            conn = log.substr(start, log.find(' ', start) - start) + " ";
            return fServer.CountLogLines(mark, {conn, " closed"}) > 0;
        });
        return conn.empty() ? 0 : fServer.CountLogLines(mark, {conn, " BIND dn="});
    }

    bctest::SlapdFixture& fServer = bctest::SlapdEnvironment::Get();
    certtest::TempDir fStores;
    certtest::ScopedEnv fEnv{"BINDCHECK_CERT_DIR", fStores.Path()};
    bctest::ScriptedInteraction fUI;
    bctest::ScopedApp fApp{fUI};
    TLDAPSession fSession;
};

TEST_F(LdapsCert, TrustedCertificateForTheServerNameConnectsWithoutDialog)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        Configure(host);
        ASSERT_NO_THROW(fSession.Connect());
        EXPECT_TRUE(fSession.Connected());
        EXPECT_FALSE(CertRejected);
        fSession.Disconnect();
    }
    EXPECT_TRUE(fUI.Forms().empty());
}

TEST_F(LdapsCert, DecliningEndsConnectSilentlyAndNoBindIsSent)
{
    struct Case {
        const char* name;
        bool trustCa;
        const char* host;
        std::string lines;
    };
    const Case cases[] = {
        {"wrong name", true, kOtherName,
         "\t- The name of the security certificate is invalid or does not match the server name!\n\r"},
        // The server sends its CA along: the issuer is found, but it is not trusted.
        {"untrusted issuer", false, "127.0.0.1", "\t- The certificate chain could not be verified up to a trusted root!\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.trustCa)
            std::filesystem::remove(fStores.Path() + "/ROOT/test-ca.pem");
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        ui.QueueModal(vcl::mrNo);
        Configure(c.host);
        const std::size_t mark = fServer.Mark();

        EXPECT_THROW(fSession.Connect(), vcl::EAbort);

        EXPECT_FALSE(fSession.Connected());
        EXPECT_TRUE(CertRejected);
        ASSERT_EQ(ui.Forms().size(), 1U);
        EXPECT_EQ(ui.Forms()[0].Caption, "Warning");
        EXPECT_EQ(ui.Forms()[0].Message, Warning(c.lines, c.host + (":" + std::to_string(fServer.LdapsPort()))));
        EXPECT_EQ(BindsSince(mark), 0) << fServer.ReadLog(mark);
    }
}

TEST_F(LdapsCert, YesGoesOnToBind)
{
    fUI.QueueModal(vcl::mrYes);
    Configure(kOtherName);
    const std::size_t mark = fServer.Mark();

    ASSERT_NO_THROW(fSession.Connect());

    EXPECT_TRUE(fSession.Connected());
    EXPECT_FALSE(CertRejected);
    ASSERT_EQ(fUI.Forms().size(), 1U);
    EXPECT_TRUE(fServer.WaitForLog(mark, [](const std::string& log) {
        return log.find(std::string("BIND dn=\"") + bctest::kServiceDN + "\"") != std::string::npos;
    })) << fServer.ReadLog(mark);
}

TEST_F(LdapsCert, FailureInsideTheCheckIsReportedAsSuchNotAsANetworkFault)
{
    fUI.QueueModal([](vcl::TMessageForm&) -> int { throw std::runtime_error("the dialog broke"); });
    Configure(kOtherName);
    const std::size_t mark = fServer.Mark();

    std::string error = "(no ErrLDAP)";
    try {
        fSession.Connect();
    } catch (const ErrLDAP& e) {
        error = e.what();
    }

    EXPECT_EQ(error,
              "LDAP error! Can't contact LDAP server: the server's certificate could not be checked: the dialog broke.");
    EXPECT_FALSE(fSession.Connected());
    EXPECT_FALSE(CertRejected);
    EXPECT_EQ(BindsSince(mark), 0) << fServer.ReadLog(mark);
}

}  // namespace

// The seeded directory as it is.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return {};
}
