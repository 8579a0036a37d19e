// bindcheck-cli end to end against a throwaway Samba AD directory: the
// check's lines on standard output, messages on standard error, exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SambaFixture.h"
#include "ldap/LDAPClasses.h"

namespace bce2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kWrongPassword = "Wrong-Pass-42";

enum class Secret { Good, Wrong, Empty, Unset };

struct CliCase {
    const char* Name;
    Secret ServicePassword;
    const char* Filter;
    Secret UserPassword;
    std::vector<std::string> OutLines;
    std::vector<std::string> ErrHas;  // empty: nothing at all on standard error
    int Status;
    std::vector<std::string> Extra{};  // more options; "{CA}" stands for the domain's CA file
    int Warnings = 0;                  // certificate warnings on standard error
};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class CliCheckTest : public SambaTest, public ::testing::WithParamInterface<CliCase> {
protected:
    void SetEnv(std::map<std::string, std::string>& env, const char* name, Secret secret, const std::string& good)
    {
        switch (secret) {
        case Secret::Good: env[name] = good; break;
        case Secret::Wrong: env[name] = kWrongPassword; break;
        case Secret::Empty: env[name] = ""; break;
        case Secret::Unset: break;
        }
    }

    ChildResult RunCheck(const CliCase& c)
    {
        std::map<std::string, std::string> env;
        SetEnv(env, "BINDCHECK_SERVICE_PASSWORD", c.ServicePassword, Samba().Password(kServiceAccount));
        SetEnv(env, "BINDCHECK_USER_PASSWORD", c.UserPassword, Samba().Password(kUser));
        // No stores of the machine's user: only what a case names is trusted (and the system's roots).
        env["BINDCHECK_CERT_DIR"] = "/nonexistent-bindcheck-stores";
        // Quiet: the note on clear text would stand on standard error of every plain case.
        std::vector<std::string> args = {BC_CLI, "--server", Samba().Address(), "--base", kUsersDN, "--service-user",
                                         std::string(kServiceAccount) + kDomainSuffix, "--user-filter", c.Filter,
                                         "--user-suffix", kDomainSuffix, "--quiet"};
        for (const std::string& extra : c.Extra)
            args.push_back(extra == "{CA}" ? Samba().CaFile() : extra);
        return RunChild(args, env);
    }
};

TEST_P(CliCheckTest, ReportsTheCheckAndItsStatus)
{
    const CliCase& c = GetParam();
    const ChildResult r = RunCheck(c);
    ASSERT_FALSE(r.TimedOut);

    EXPECT_EQ(r.Out, Lines(c.OutLines)) << "stderr: " << r.Err;
    if (c.ErrHas.empty()) {
        EXPECT_THAT(r.Err, IsEmpty());
    }
    for (const std::string& text : c.ErrHas)
        EXPECT_THAT(r.Err, HasSubstr(text));
    EXPECT_EQ(r.Status, c.Status) << "stdout: " << r.Out << "stderr: " << r.Err;
    std::size_t warnings = 0;
    for (std::size_t at = r.Err.find("could not be verified"); at != std::string::npos;
         at = r.Err.find("could not be verified", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, static_cast<std::size_t>(c.Warnings)) << r.Err;

    for (const std::string& secret :
         {Samba().Password(kServiceAccount), Samba().Password(kUser), std::string(kWrongPassword)}) {
        ASSERT_FALSE(secret.empty());
        EXPECT_THAT(r.Out, Not(HasSubstr(secret))) << "a password reached standard output";
        EXPECT_THAT(r.Err, Not(HasSubstr(secret))) << "a password reached standard error";
    }
}

INSTANTIATE_TEST_SUITE_P(
    AgainstSamba, CliCheckTest,
    ::testing::Values(
        CliCase{"GoodPassword", Secret::Good, "cn=alice", Secret::Good,
                {"Connected", kUserDN, "alice", "Yes"}, {}, 0},
        CliCase{"WrongPassword", Secret::Good, "cn=alice", Secret::Wrong,
                {"Connected", kUserDN, "alice"},
                {"Sorry Bad something\nwrong password, or no such bind name: alice@example.com"}, 1},
        CliCase{"NoEntryMatches", Secret::Good, "cn=nobody", Secret::Good, {"Connected"},
                {"no entry under SearchBase \"CN=Users,DC=example,DC=com\" (scope subtree) matches UserFilter "
                 "\"cn=nobody\"; the service account (ServiceUser) may also not be allowed to see the entry\n"},
                3},
        // The server's own words (AD's "data 52e" reason) reach the user; the password does not.
        CliCase{"WrongServicePassword", Secret::Wrong, "cn=alice", Secret::Good,
                {}, {"LDAP error", "AcceptSecurityContext error, data 52e",
                     "\nservice account (ServiceUser): wrong password, or no such bind name: svc-bindcheck@"}, 5},
        // No terminal to ask on: nothing is asked, the missing password is named after the box.
        CliCase{"UserPasswordUnsetNoTerminal", Secret::Good, "cn=alice", Secret::Unset,
                {"Connected", kUserDN, "alice"}, {"Sorry Bad something\nno password for alice@example.com"}, 2},
        CliCase{"UserPasswordEmptyNoTerminal", Secret::Good, "cn=alice", Secret::Empty,
                {"Connected", kUserDN, "alice"}, {"Sorry Bad something\nno password for alice@example.com"}, 2},
        // The domain's own CA, as an in-house CA is trusted: StartTLS on 389 and LDAPS on 636.
        CliCase{"StartTlsWithTheDomainsCa", Secret::Good, "cn=alice", Secret::Good,
                {"Connected", kUserDN, "alice", "Yes"}, {}, 0, {"--starttls", "--ca-file", "{CA}"}},
        CliCase{"SslWithTheDomainsCa", Secret::Good, "cn=alice", Secret::Good,
                {"Connected", kUserDN, "alice", "Yes"}, {}, 0, {"--ssl", "--ca-file", "{CA}"}},
        // Without it: one warning naming the server; no terminal to answer it, so it is declined.
        CliCase{"StartTlsWithoutTheCa", Secret::Good, "cn=alice", Secret::Good,
                {}, {"Issuer certificate not found", ":389"}, 6, {"--starttls"}, 1}),
    [](const ::testing::TestParamInfo<CliCase>& row) { return std::string(row.param.Name); });

// Accounts in the states that the domain can be given: each refusal says why, in text and in JSON,
// and a display-name cn binds with the userPrincipalName.
class AccountStateTest : public SambaTest {
protected:
    ChildResult Check(const std::string& account, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {BC_CLI, "--server", Samba().Address(), "--base", kUsersDN,
                                         "--service-user", std::string(kServiceAccount) + kDomainSuffix,
                                         "--user-filter", "sAMAccountName=" + account, "--user-suffix", kDomainSuffix,
                                         "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunChild(args, {{"BINDCHECK_SERVICE_PASSWORD", Samba().Password(kServiceAccount)},
                               {"BINDCHECK_USER_PASSWORD", Samba().Password(account)}});
    }
};

TEST_F(AccountStateTest, EachStateGivesItsReasonAndStatus)
{
    struct Case {
        const char* account;
        std::vector<std::string> extra;
        int status;
        std::string reasonLine;  // empty: "Yes"
        const char* reason;
    };
    const Case cases[] = {
        {"disabled", {}, 1, "the account is disabled: disabled@example.com", "account-disabled"},
        {"mustchange", {}, 1, "the password must be changed before the next sign-in: mustchange@example.com",
         "must-change-password"},
        {"acctexpired", {}, 1, "the account has expired: acctexpired@example.com", "account-expired"},
        // Samba also takes "Jane Doe@example.com"; Windows does not. upn binds as jdoe@example.com on both.
        {"jdoe", {"--bind-name", "upn"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account + (c.extra.empty() ? std::string() : " " + c.extra.back()));
        ASSERT_FALSE(Samba().Password(c.account).empty());
        const ChildResult text = Check(c.account, c.extra);
        EXPECT_EQ(text.Status, c.status) << text.Err;
        if (c.reasonLine.empty()) {
            EXPECT_THAT(text.Out, HasSubstr("\nJane Doe\nYes\n"));
            EXPECT_THAT(text.Err, IsEmpty());
        } else {
            EXPECT_THAT(text.Err, HasSubstr("Sorry Bad something\n"));
            EXPECT_THAT(text.Err, HasSubstr(c.reasonLine));
        }

        std::vector<std::string> jsonArgs = c.extra;
        jsonArgs.insert(jsonArgs.end(), {"--format", "json"});
        const ChildResult json = Check(c.account, jsonArgs);
        EXPECT_EQ(json.Status, c.status) << json.Err;
        EXPECT_EQ(json.Out.find('\n'), json.Out.size() - 1) << json.Out;
        if (*c.reason != '\0')
            EXPECT_THAT(json.Out, HasSubstr(std::string("\"reason\":\"") + c.reason + "\""));
        else
            EXPECT_THAT(json.Out, HasSubstr(std::string("\"bindName\":\"") + c.account + "@example.com\""));
        for (const std::string& secret : {Samba().Password(c.account), Samba().Password(kServiceAccount)}) {
            EXPECT_THAT(text.Out + text.Err + json.Out + json.Err, Not(HasSubstr(secret)));
        }
    }
}

// The domain locks an account after three wrong passwords; the right one is then refused as locked out.
TEST_F(AccountStateTest, LockedOutAccountIsSaidToBeLockedOut)
{
    const std::vector<std::string> args = {BC_CLI, "--server", Samba().Address(), "--base", kUsersDN,
                                           "--service-user", std::string(kServiceAccount) + kDomainSuffix,
                                           "--user-filter", "sAMAccountName=lockme", "--user-suffix", kDomainSuffix};
    for (int i = 0; i < 3; ++i) {
        const ChildResult wrong = RunChild(args, {{"BINDCHECK_SERVICE_PASSWORD", Samba().Password(kServiceAccount)},
                                                  {"BINDCHECK_USER_PASSWORD", kWrongPassword}});
        EXPECT_EQ(wrong.Status, 1) << wrong.Err;
    }
    const ChildResult r = Check("lockme");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_THAT(r.Err, HasSubstr("Sorry Bad something\nthe account is locked out after too many wrong passwords: "
                                 "lockme@example.com"));
}

// A filter that matches several accounts sends the password to none of them: the domain counts no
// wrong password for any (badPwdCount, read back through the library), and the reason names them.
class AmbiguousFilterTest : public SambaTest {
protected:
    std::string BadPasswordCount(const std::string& account)
    {
        TLDAPSession session;
        session.SetServer(Samba().Address());
        session.SetUser(std::string(kServiceAccount) + kDomainSuffix);
        session.SetPassword(Samba().Password(kServiceAccount));
        session.Connect();
        TLdapEntryList entries;
        session.Search("(sAMAccountName=" + account + ")", kUsersDN, wldap::LDAP_SCOPE_SUBTREE,
                       std::vector<std::string>{"badPwdCount"}, 0, entries);
        if (entries.Count() != 1)
            return "no single entry for " + account;
        return entries.Items(0)->AttributeByName("badPwdCount")->AsString();
    }
};

TEST_F(AmbiguousFilterTest, NoPasswordReachesAnyMatchedAccount)
{
    const std::vector<std::string> accounts = {"alice", "bob"};
    std::vector<std::string> before;
    for (const std::string& account : accounts)
        before.push_back(BadPasswordCount(account));
    for (const std::string& count : before)
        ASSERT_THAT(count, ::testing::MatchesRegex("[0-9]+"));

    const std::string filter = "(|(sAMAccountName=alice)(sAMAccountName=bob))";
    std::vector<std::string> args = {BC_CLI, "--server", Samba().Address(), "--base", kUsersDN, "--service-user",
                                     std::string(kServiceAccount) + kDomainSuffix, "--user-filter", filter,
                                     "--user-suffix", kDomainSuffix, "--quiet"};
    const std::map<std::string, std::string> env = {{"BINDCHECK_SERVICE_PASSWORD", Samba().Password(kServiceAccount)},
                                                    {"BINDCHECK_USER_PASSWORD", kWrongPassword}};
    const ChildResult text = RunChild(args, env);
    EXPECT_EQ(text.Status, 3) << text.Err;
    EXPECT_EQ(text.Out, "Connected\n");
    EXPECT_THAT(text.Err, HasSubstr("UserFilter matches 2 entries (the first: CN="));
    EXPECT_THAT(text.Err, HasSubstr("): make it match one; no password was sent\n"));
    EXPECT_THAT(text.Err, HasSubstr(kUserDN));
    EXPECT_THAT(text.Err, HasSubstr("CN=bob,CN=Users,DC=example,DC=com"));

    args.insert(args.end(), {"--format", "json"});
    const ChildResult json = RunChild(args, env);
    EXPECT_EQ(json.Status, 3) << json.Err;
    EXPECT_EQ(json.Out.find('\n'), json.Out.size() - 1) << json.Out;
    EXPECT_THAT(json.Out, ::testing::StartsWith("{\"result\":\"no-entry\",\"dn\":null,\"bindName\":null,"
                                                "\"reason\":\"ambiguous\""));
    EXPECT_THAT(json.Out, HasSubstr("\"matchCount\":2,\"matchCountIsLowerBound\":false,\"matches\":[\"CN="));
    EXPECT_THAT(json.Out, HasSubstr(std::string("\"") + kUserDN + "\""));

    for (std::size_t i = 0; i < accounts.size(); ++i)
        EXPECT_EQ(BadPasswordCount(accounts[i]), before[i]) << accounts[i] << " was sent a password";

    // The count does move when a wrong password reaches the account: bob alone gets one.
    args[8] = "sAMAccountName=bob";
    args.resize(args.size() - 2);
    EXPECT_EQ(RunChild(args, env).Status, 1);
    EXPECT_EQ(BadPasswordCount("bob"), std::to_string(std::stoi(before[1]) + 1));
}

}  // namespace
}  // namespace bce2e
