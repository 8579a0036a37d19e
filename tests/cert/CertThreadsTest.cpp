// Sessions on several threads at once, each with StartTLS against the same slapd, whose
// certificate names localhost only: the threads that connect to 127.0.0.1 are always warned
// about the name and never connect, whatever the threads that connect to localhost do meanwhile.
// Run under ThreadSanitizer as well (the tsan preset).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "platform/crypt/TrustSources.h"
#include "platform/vcl/Exceptions.h"
#include "platform/wldap/WldapVersion.h"
#include "tests/cert/TestPki.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"

namespace {

const std::string kNameLine =
    "\t- The name of the security certificate is invalid or does not match the server name!\n\r";

constexpr int kRounds = 15;
constexpr int kThreadsPerName = 2;

struct ThreadResult {
    std::string host;
    int connected = 0;
    int declined = 0;
    int otherFailures = 0;
    std::vector<std::string> warnings;
};

void Connect(const std::string& host, int port, ThreadResult& result)
{
    bctest::ScriptedInteraction ui;  // no answer queued: every warning is closed, which declines
    vcl::ScopedThreadApp app(ui);
    result.host = host;
    for (int round = 0; round < kRounds; ++round) {
        const TScopedCertDecisions decisions;  // each round a new run: asked again
        TLDAPSession session;
        session.SetServer(host);
        session.SetPort(port);
        session.SetUseStartTLS(true);
        session.SetUser(bctest::kServiceDN);
        session.SetPassword(bctest::kServicePassword);
        try {
            session.Connect();
            result.connected += session.Connected() ? 1 : 0;
        } catch (const vcl::EAbort&) {
            ++result.declined;
        } catch (...) {
            ++result.otherFailures;
        }
    }
    for (const bctest::ShownForm& form : ui.Forms())
        result.warnings.push_back(form.Message);
}

TEST(CertThreads, EachSessionIsJudgedByItsOwnServerName)
{
    bctest::SlapdFixture& server = bctest::SlapdEnvironment::Get();
    ASSERT_TRUE(server.Running());
    certtest::TempDir stores;
    certtest::ScopedEnv noStores("BINDCHECK_CERT_DIR", stores.Path());
    crypt32::SetRootTrust({.CaFile = server.CaFile(), .SystemConfig = "", .SystemBundle = ""});
    // libldap starts here, before the threads.
    ASSERT_NE(wldap::LibraryVersion(), "");

    std::vector<ThreadResult> results(2 * kThreadsPerName);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(Connect, i % 2 == 0 ? "localhost" : "127.0.0.1", server.LdapPort(), std::ref(results[i]));
    for (std::thread& t : threads)
        t.join();
    crypt32::SetRootTrust({});

    for (const ThreadResult& r : results) {
        SCOPED_TRACE(r.host);
        EXPECT_EQ(r.otherFailures, 0);
        if (r.host == "localhost") {
            EXPECT_EQ(r.connected, kRounds);
            EXPECT_TRUE(r.warnings.empty());
            continue;
        }
        EXPECT_EQ(r.connected, 0) << "a wrong name was accepted";
        EXPECT_EQ(r.declined, kRounds);
        ASSERT_EQ(r.warnings.size(), static_cast<std::size_t>(kRounds));
        for (const std::string& warning : r.warnings) {
            EXPECT_NE(warning.find(kNameLine), std::string::npos) << warning;
            EXPECT_NE(warning.find("Server: 127.0.0.1:" + std::to_string(server.LdapPort())), std::string::npos)
                << warning;
        }
    }
}

}  // namespace

// A server certificate that names localhost and no address.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    bctest::SlapdOptions options;
    options.ServerAltNames = "DNS:localhost";
    return options;
}
