// The certificate check inside a real bind against slapd over ldaps: a good
// certificate connects without a word, a doubtful one asks, and declining it
// ends Connect silently before any credential reaches the server.
#include <gtest/gtest.h>

#include <filesystem>

#include "ldap/LDAPClasses.h"
#include "platform/vcl/Exceptions.h"
#include "tests/cert/TestPki.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "ui/Cert.h"

namespace {

// slapd's certificate is for CN=127.0.0.1 and DNS:localhost; "127.1" reaches the same server by another name.
constexpr const char* kOtherName = "127.1";

std::string Warning(const std::string& lines)
{
    return "The server you are trying to connect to is using a certificate which could not be verified!\n\r\n\r" +
           lines + "\n\rDo you want to proceed?";
}

class LdapsCert : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.Running());
        certtest::WriteFile(stores_.Path() + "/ROOT/test-ca.pem", bctest::ReadFile(server_.CaFile()));
    }

    void Configure(const std::string& host)
    {
        session_.SetServer(host);
        session_.SetPort(server_.LdapsPort());
        session_.SetUseSSL(true);
        session_.SetUser(bctest::kServiceDN);
        session_.SetPassword(bctest::kServicePassword);
    }

    // Binds logged since mark, once slapd has logged the end of the connection.
    int BindsSince(std::size_t mark)
    {
        server_.WaitForLog(mark, [](const std::string& log) { return log.find(" closed") != std::string::npos; });
        return server_.CountLogLines(mark, {"BIND"});
    }

    bctest::SlapdFixture& server_ = bctest::SlapdEnvironment::Get();
    certtest::TempDir stores_;
    certtest::ScopedEnv env_{"BINDCHECK_CERT_DIR", stores_.Path()};
    bctest::ScriptedInteraction ui_;
    bctest::ScopedApp app_{ui_};
    TLDAPSession session_;
};

TEST_F(LdapsCert, TrustedCertificateForTheServerNameConnectsWithoutDialog)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        Configure(host);
        ASSERT_NO_THROW(session_.Connect());
        EXPECT_TRUE(session_.Connected());
        EXPECT_FALSE(CertRejected);
        session_.Disconnect();
    }
    EXPECT_TRUE(ui_.Forms().empty());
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
        {"unknown issuer", false, "127.0.0.1", "\t- Issuer certificate not found\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.trustCa)
            std::filesystem::remove(stores_.Path() + "/ROOT/test-ca.pem");
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        ui.QueueModal(vcl::mrNo);
        Configure(c.host);
        const std::size_t mark = server_.Mark();

        EXPECT_THROW(session_.Connect(), vcl::EAbort);

        EXPECT_FALSE(session_.Connected());
        EXPECT_TRUE(CertRejected);
        ASSERT_EQ(ui.Forms().size(), 1U);
        EXPECT_EQ(ui.Forms()[0].Caption, "Warning");
        EXPECT_EQ(ui.Forms()[0].Message, Warning(c.lines));
        EXPECT_EQ(BindsSince(mark), 0) << server_.ReadLog(mark);
    }
}

TEST_F(LdapsCert, YesGoesOnToBind)
{
    ui_.QueueModal(vcl::mrYes);
    Configure(kOtherName);
    const std::size_t mark = server_.Mark();

    ASSERT_NO_THROW(session_.Connect());

    EXPECT_TRUE(session_.Connected());
    EXPECT_FALSE(CertRejected);
    ASSERT_EQ(ui_.Forms().size(), 1U);
    EXPECT_TRUE(server_.WaitForLog(mark, [](const std::string& log) {
        return log.find(std::string("BIND dn=\"") + bctest::kServiceDN + "\"") != std::string::npos;
    })) << server_.ReadLog(mark);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new bctest::SlapdEnvironment);
    return RUN_ALL_TESTS();
}
