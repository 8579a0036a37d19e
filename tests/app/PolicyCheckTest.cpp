// The check against a slapd whose password policy (the ppolicy overlay) is loaded: the
// policy's answer to the user's bind becomes the reason of a refusal or a warning after "Yes".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "app/CredentialCheck.h"
#include "tests/app/CheckDirectory.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/SlapdMain.h"

namespace {

using bctest::SlapdEnvironment;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kPolicies = "ou=policies,dc=example,dc=com";
constexpr const char* kUserPassword = "policy-secret";

// A generalized time this many days (and hours) before now.
std::string DaysAgo(int days, int hours = 0)
{
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400 - hours * 3600;
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
    return text;
}

std::string Policy(const std::string& name, const std::string& settings)
{
    return "dn: cn=" + name + "," + kPolicies + "\nobjectClass: person\nobjectClass: pwdPolicy\ncn: " + name +
           "\nsn: " + name + "\npwdAttribute: userPassword\n" + settings + "\n";
}

// A user under ou=people governed by the named policy, with operational state of its own.
std::string User(const std::string& cn, const std::string& policy, const std::string& state)
{
    return "dn: cn=" + cn + "," + bctest::kPeopleDN + "\nobjectClass: inetOrgPerson\ncn: " + cn + "\nsn: " + cn +
           "\nuserPassword: " + kUserPassword + "\npwdPolicySubentry: cn=" + policy + "," + kPolicies + "\n" +
           state + "\n";
}

class PolicyCheckTest : public ::testing::Test {
protected:
    PolicyCheckTest() : app(interaction) {}

    TCheckOutcome Run(const std::string& cn, const std::string& password = kUserPassword)
    {
        TCheckSettings s = bctest::CheckSettings(SlapdEnvironment::Get(), "cn=" + cn, password);
        s.UserBindName = TBindNameSource::Dn;
        return check.Run(
            s, [this](const std::string& line) { memo.push_back(line); },
            [this](const std::string& line) { notes.push_back(line); });
    }

    bctest::RecordingApi library;
    bctest::ScriptedInteraction interaction;
    bctest::ScopedApp app;
    TCredentialCheck check{library};
    std::vector<std::string> memo;
    std::vector<std::string> notes;
};

TEST_F(PolicyCheckTest, PolicyRefusalsGiveTheirReason)
{
    struct Case {
        const char* cn;
        const char* reason;
        const char* notePart;
    };
    // A reset password binds here, into a session that may only change it; Active Directory refuses
    // the same password (773). Either way it is the same refusal, with no expiry warning beside it.
    for (const Case& c : {Case{"locked", "locked-out", "the account is locked by the password policy"},
                          Case{"expired", "password-expired", "the password has expired"},
                          Case{"reset", "must-change-password", "the password was reset and must be changed"}}) {
        SCOPED_TRACE(c.cn);
        notes.clear();
        EXPECT_EQ(Run(c.cn), TCheckOutcome::Refused);
        EXPECT_EQ(check.Report().Reason.Code, c.reason);
        ASSERT_EQ(notes.size(), 1U);
        EXPECT_THAT(notes[0], HasSubstr(c.notePart));
        EXPECT_EQ(ExitStatusOf(check.Report().Result), 1);
        EXPECT_THAT(check.Report().Warnings, IsEmpty());
        EXPECT_FALSE(check.Session()->Connected());
    }
}

TEST_F(PolicyCheckTest, PolicyWarningsFollowYes)
{
    struct Case {
        const char* cn;
        const char* warning;
    };
    for (const Case& c : {Case{"graced", "warning: the password has expired; 2 grace logins left"},
                          Case{"soon", "warning: the password expires in 2 days"}}) {
        SCOPED_TRACE(c.cn);
        memo.clear();
        notes.clear();
        EXPECT_EQ(Run(c.cn), TCheckOutcome::Accepted);
        ASSERT_FALSE(memo.empty());
        EXPECT_EQ(memo.back(), "Yes");
        ASSERT_EQ(notes.size(), 1U);
        EXPECT_THAT(notes[0], HasSubstr(c.warning));
        EXPECT_THAT(check.Report().Warnings, ElementsAre(notes[0]));
    }
}

// The request goes with the user's bind only, and a user without a policy just gets "Yes".
TEST_F(PolicyCheckTest, RequestGoesWithTheUsersBindOnly)
{
    EXPECT_EQ(Run("alice", bctest::UserPassword("alice")), TCheckOutcome::Accepted);
    EXPECT_THAT(notes, IsEmpty());
    auto requests = library.OptionsSet(wldap::LDAP_OPT_PASSWORD_POLICY);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].IntValue, 1);
    // Asked for after the service account's bind, before the user's.
    int binds = 0, askedAfter = -1;
    for (const bctest::ApiCall& call : library.Calls()) {
        if (call.Name == "ldap_simple_bind_sA")
            ++binds;
        if (call.Name == "ldap_set_option" && call.Option == wldap::LDAP_OPT_PASSWORD_POLICY)
            askedAfter = binds;
    }
    EXPECT_EQ(binds, 2);
    EXPECT_EQ(askedAfter, 1);
}

}  // namespace

bctest::SlapdOptions bctest::TestSlapdOptions()
{
    SlapdOptions options;
    options.GlobalConfig = "moduleload ppolicy\n";
    options.DatabaseConfig = "overlay ppolicy\nppolicy_use_lockout\n";
    options.ExtraLdif = std::string("dn: ") + kPolicies + "\nobjectClass: organizationalUnit\nou: policies\n\n" +
                        Policy("lockout", "pwdLockout: TRUE\npwdMaxFailure: 3\n") +
                        Policy("expiring", "pwdMaxAge: 2592000\npwdExpireWarning: 1209600\npwdGraceAuthNLimit: 0\n") +
                        Policy("grace", "pwdMaxAge: 86400\npwdGraceAuthNLimit: 3\n") +
                        Policy("mustchange", "pwdMustChange: TRUE\n") +
                        User("locked", "lockout", "pwdAccountLockedTime: 000001010000Z\n") +
                        User("expired", "expiring", "pwdChangedTime: 20000101000000Z\n") +
                        User("graced", "grace", "pwdChangedTime: 20000101000000Z\n") +
                        User("soon", "expiring", "pwdChangedTime: " + DaysAgo(27, 12) + "\n") +
                        User("reset", "mustchange", "pwdReset: TRUE\n");
    return options;
}
