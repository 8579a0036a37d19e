// Checks of the test support itself: the server it starts answers as the
// other tests expect, and the scripted interaction answers and records.
#include <gtest/gtest.h>

#include <optional>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Interaction.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

namespace bctest {
namespace {

class SupportSlapd : public ::testing::Test {
protected:
    // Fetched anew for each test, so a server that did not start is reported in every test of this
    // class.
    SlapdFixture& server = SlapdEnvironment::Get();

    // ldapsearch with a bind; the password goes through a private file, not the command line.
    int Search(const std::string& uri, const std::string& dn, const std::string& password, const std::string& base,
               const std::string& out, std::vector<std::string> extra = {})
    {
        const std::string pw = server.Dir() + "/pw.tmp";
        // ldapsearch -y takes the complete file as the password, so no newline may follow it.
        WriteFile(pw, password, 0600);
        std::vector<std::string> argv = {"/usr/bin/ldapsearch", "-x", "-LLL", "-H", uri, "-D", dn, "-y", pw,
                                         "-b", base};
        // Extra options must come before the attribute list. The final "dn" has no "=", so
        // ldapsearch takes it as an attribute to return, not as a filter, and the output is
        // reduced to the DN lines.
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("dn");
        // The exit status is the LDAP result code, which lets tests compare it with 49 or 12.
        const int rc = RunProgram(argv, out);
        std::remove(pw.c_str());
        return rc;
    }
};

TEST_F(SupportSlapd, ServiceAccountAndUsersBindAndSeeTheSeed)
{
    const std::string out = server.Dir() + "/out.txt";
    ASSERT_EQ(Search(server.LdapUri(), kServiceDN, kServicePassword, kPeopleDN, out), 0) << ReadFile(out);
    const std::string text = ReadFile(out);
    // The seeded DNs are short enough that ldapsearch does not fold them, so a plain text search
    // finds them.
    for (const char* name : kUserNames)
        EXPECT_NE(text.find("dn: " + UserDN(name)), std::string::npos) << name;
    EXPECT_NE(text.find(std::string("dn: ") + kSaslDN), std::string::npos);

    EXPECT_EQ(Search(server.LdapUri(), UserDN("bob"), UserPassword("bob"), UserDN("bob"), "/dev/null"), 0);
    // 49 is invalidCredentials: the right password worked just above, so the refusal is due to the
    // password alone.
    EXPECT_EQ(Search(server.LdapUri(), UserDN("bob"), "wrong", UserDN("bob"), "/dev/null"), 49);
}

TEST_F(SupportSlapd, LogShowsEachBindAfterMark)
{
    // Taken before the search, so that the readiness probes and binds of earlier tests are left
    // out.
    const std::size_t mark = server.Mark();
    ASSERT_EQ(Search(server.LdapUri(), kServiceDN, kServicePassword, kBaseDN, "/dev/null", {"-s", "base"}), 0);
    EXPECT_TRUE(server.WaitForLog(mark, [](const std::string& log) {
        return log.find(std::string("BIND dn=\"") + kServiceDN + "\"") != std::string::npos;
    }));
    // Checked after the wait, when the bind is known to be in the log, so the zero does not come
    // from an empty text.
    EXPECT_EQ(server.CountLogLines(mark, {"BIND dn=", "alice"}), 0);
}

TEST_F(SupportSlapd, LdapsAnswersWithTheGeneratedCertificateWhenItsCaIsTrusted)
{
    // NOTE: LDAPNOINIT turns off the LDAPTLS_* variables too, so ldapsearch runs without it here.
    // Each variable gets back the value it had (a developer's own included) when the test ends.
    const ScopedEnv noInit("LDAPNOINIT", std::nullopt);
    // With LDAPNOINIT gone these two variables count again, so both name an empty file for the
    // length of the test, whatever the developer's shell had set.
    const ScopedEnv conf("LDAPCONF", "/dev/null");
    const ScopedEnv rc("LDAPRC", "/dev/null");
    {
        // ldapsearch inherits the variable from this process. The block ends its life before the
        // next one sets another CA file.
        const ScopedEnv ca("LDAPTLS_CACERT", server.CaFile());
        EXPECT_EQ(Search(server.LdapsUri(), kServiceDN, kServicePassword, kBaseDN, "/dev/null", {"-s", "base"}), 0);
    }
    {
        // The test CA was generated when the server started, so the system's bundle does not hold
        // it and verification fails. The test asks only for a nonzero status, not a particular
        // code.
        const ScopedEnv ca("LDAPTLS_CACERT", "/etc/ssl/certs/ca-certificates.crt");
        EXPECT_NE(Search(server.LdapsUri(), kServiceDN, kServicePassword, kBaseDN, "/dev/null", {"-s", "base"}), 0);
    }
}

TEST_F(SupportSlapd, LdifSuffixRefusesPaging)
{
    const std::string out = server.Dir() + "/paged.txt";
    // The "!" makes the control critical, so a server that does not support it must refuse the
    // search instead of ignoring it. The noprompt part keeps ldapsearch from waiting for a key
    // between pages.
    EXPECT_EQ(Search(server.LdapUri(), kServiceDN, kServicePassword, kLdifBaseDN, out, {"-E", "!pr=1/noprompt"}), 12)
        << ReadFile(out);
}

TEST_F(SupportSlapd, RecordingApiRecordsCallsAndInjectedCodesSendNothing)
{
    RecordingApi api;
    // An injected code serves one call: the first ldap_initA returns null, and the same call below
    // gets a real handle.
    api.Inject(&wldap::Api::ldap_initA, wldap::LDAP_NO_MEMORY);
    EXPECT_EQ(api.ldap_initA("127.0.0.1", static_cast<wldap::ULONG>(server.LdapPort())), nullptr);
    EXPECT_EQ(api.LdapGetLastError(), wldap::LDAP_NO_MEMORY);

    wldap::LDAP* ld = api.ldap_initA("127.0.0.1", static_cast<wldap::ULONG>(server.LdapPort()));
    ASSERT_NE(ld, nullptr);
    const std::int32_t version = 3;
    EXPECT_EQ(api.ldap_set_option(ld, wldap::LDAP_OPT_PROTOCOL_VERSION, &version), wldap::LDAP_SUCCESS);
    // Set before both binds, so the count below covers the injected one as well as the real one.
    const std::size_t mark = server.Mark();
    api.Inject(&wldap::Api::ldap_simple_bind_sA, wldap::LDAP_INVALID_CREDENTIALS);
    EXPECT_EQ(api.ldap_simple_bind_sA(ld, kServiceDN, kServicePassword), wldap::LDAP_INVALID_CREDENTIALS);
    EXPECT_EQ(api.ldap_simple_bind_sA(ld, kServiceDN, kServicePassword), wldap::LDAP_SUCCESS);
    EXPECT_EQ(api.ldap_unbind_s(ld), wldap::LDAP_SUCCESS);
    // Method 128 is how slapd logs a simple bind.
    const std::string bindLine = std::string("BIND dn=\"") + kServiceDN + "\" method=128";
    // The predicate ignores the text it is given and counts lines from the same mark. It waits for
    // at least one; the exact check follows, so a second line would show up as a failure there and
    // not as a timeout.
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return server.CountLogLines(mark, {bindLine}) >= 1; }));
    // Two bind calls but one logged line: the injected call never reached the server.
    EXPECT_EQ(server.CountLogLines(mark, {bindLine}), 1);

    // The injected calls are recorded too, which is why ldap_initA and the bind each appear twice.
    EXPECT_EQ(api.Names(), (std::vector<std::string>{"ldap_initA", "LdapGetLastError", "ldap_initA", "ldap_set_option",
                                                     "ldap_simple_bind_sA", "ldap_simple_bind_sA", "ldap_unbind_s"}));
    const auto options = api.OptionsSet(wldap::LDAP_OPT_PROTOCOL_VERSION);
    ASSERT_EQ(options.size(), 1U);
    EXPECT_EQ(options[0].IntValue, 3);
    const auto binds = api.CallsNamed("ldap_simple_bind_sA");
    ASSERT_EQ(binds.size(), 2U);
    EXPECT_TRUE(binds[0].Injected);
    EXPECT_EQ(binds[1].Text, kServiceDN);
    EXPECT_FALSE(binds[1].EmptyPassword);
    // The recorded text of a call must not contain the password, even for the bind that used it.
    for (const ApiCall& call : api.Calls())
        EXPECT_EQ(call.Text.find(kServicePassword), std::string::npos) << call.Name;
}

TEST(ScriptedInteraction, AnswersFromItsQueuesAndRecordsWhatItWasShown)
{
    ScriptedInteraction script;
    ScopedApp installed(script);
    int helpClicks = 0;
    script.QueueInput(std::string("typed"));
    // An empty optional stands for a cancelled prompt.
    script.QueueInput(std::nullopt);
    // The handler runs inside MessageDlg while the form exists. It swaps the Help button's action
    // for a counter, clicks it and returns the answer, so the count shows that Help does not close
    // the box by itself.
    script.QueueModal([&](vcl::TMessageForm& form) {
        for (auto& c : form.Components)
            if (auto* b = dynamic_cast<vcl::TButton*>(c.get()); b != nullptr && b->Caption == "&Help")
                b->OnClick = [&](void*) { ++helpClicks; };
        ScriptedInteraction::Click(form, "&Help");
        return vcl::mrYes;
    });

    std::string value = "before";
    EXPECT_TRUE(vcl::App().InputQuery({"Enter password", "Password for : x", '*', false}, value));
    EXPECT_EQ(value, "typed");
    // A cancelled prompt returns false and must leave the earlier "typed" in place.
    EXPECT_FALSE(vcl::App().InputQuery({"Again", "p", '\0', true}, value));
    EXPECT_EQ(value, "typed");
    EXPECT_EQ(vcl::MessageDlg("Sure?", vcl::mtConfirmation, vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp}), 0),
              vcl::mrYes);
    EXPECT_EQ(helpClicks, 1);
    // Nothing queued: the box is closed.
    EXPECT_EQ(vcl::MessageDlg("x", vcl::mtError, vcl::Buttons({vcl::mbOK}), 0), vcl::mrCancel);
    EXPECT_EQ(vcl::App().LoadViewerModule(), nullptr);

    ASSERT_EQ(script.Inputs().size(), 2U);
    EXPECT_EQ(script.Inputs()[0].PasswordChar, '*');
    EXPECT_FALSE(script.Inputs()[0].AllowEmpty);
    // The box closed without a queued answer is recorded as well, hence two forms for one queued
    // handler.
    ASSERT_EQ(script.Forms().size(), 2U);
    EXPECT_EQ(script.Forms()[0].Caption, "Confirm");
    EXPECT_EQ(script.Forms()[0].Message, "Sure?");
    EXPECT_EQ(script.Forms()[0].ButtonCaptions, (std::vector<std::string>{"&Yes", "&No", "&Help"}));
    EXPECT_EQ(script.Forms()[1].Caption, "Error");
    // Both inputs and the one modal handler have been consumed by now.
    EXPECT_TRUE(script.AllAnswersUsed());
}

}  // namespace
}  // namespace bctest

// The seeded directory as it is.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    // The tests above rely on these defaults: TLS is on for the ldaps search, and the "stats"
    // level logs the BIND lines they look for.
    return {};
}
