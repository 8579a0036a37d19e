// The three programs of examples/, built as another project against the installed library
// (a prefix of this build's own, or the unpacked development package: scripts/check-package),
// run against the test slapd.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

namespace {

using bctest::SlapdEnvironment;
using ::testing::HasSubstr;

// TestSlapdOptions() creates this entry. GroupMembersListsEveryMember finds it by its cn, "staff",
// so the two have to change together.
constexpr const char* kGroupDN = "cn=staff,dc=example,dc=com";

struct ExampleRun {
    // No test here expects -1, so a run whose status was never filled in cannot pass for an exit
    // code of 0 or 1.
    int status = -1;
    std::string output;
};

class Examples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The package check's own build of them comes first.
        for (const char* name : {"BINDCHECK_PACKAGE_EXAMPLES_DIR", "BINDCHECK_EXAMPLES_DIR"}) {
            const char* dir = std::getenv(name);
            // A variable that is set but empty counts as unset, and the next name gets its turn.
            if (dir != nullptr && *dir != '\0') {
                fDir = dir;
                break;
            }
        }
        // A skip in SetUp keeps the test body from running, so Example() is not called with an
        // empty fDir.
        if (fDir.empty())
            GTEST_SKIP() << "no examples built (BINDCHECK_EXAMPLES_DIR is set by the examples_build test)";
    }

    // Puts the program's path, the host and the port before the caller's arguments. The password
    // goes through the environment and not the command line.
    ExampleRun Example(const std::string& name, std::vector<std::string> args, const std::string& password)
    {
        // EXPECT and not ASSERT: gtest's fatal assertions need a function that returns void, and
        // this one returns the run.
        EXPECT_TRUE(std::filesystem::exists(fDir + "/" + name)) << name;
        args.insert(args.begin(), {fDir + "/" + name, bctest::SlapdFixture::Host(),
                                   std::to_string(SlapdEnvironment::Get().LdapPort())});
        // Lives until the function returns, so it covers the whole run of the program.
        bctest::ScopedEnv env("BINDCHECK_PASSWORD", password);
        const std::string out = SlapdEnvironment::Get().Dir() + "/example.out";
        // Every run uses the same file and RunProgram appends to it. Left in place, an earlier
        // run's text would break the exact comparison with "accepted\n".
        std::filesystem::remove(out);
        ExampleRun r;
        r.status = bctest::RunProgram(args, out);
        r.output = bctest::ReadFile(out);
        return r;
    }

    std::string fDir;
};

TEST_F(Examples, VerifyPasswordTellsAcceptedFromRefused)
{
    const std::string alice = bctest::UserDN("alice");
    ExampleRun accepted = Example("verify-password", {alice}, bctest::UserPassword("alice"));
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_EQ(accepted.output, "accepted\n");
    // A refusal has to be exit code 1 with a reason in the output; another failure code would not
    // do.
    ExampleRun refused = Example("verify-password", {alice}, "not her password");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("refused: LDAP error"));
}

TEST_F(Examples, GroupMembersListsEveryMember)
{
    ExampleRun r = Example("group-members", {bctest::kServiceDN, bctest::kBaseDN, "staff"}, bctest::kServicePassword);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr(bctest::UserDN("alice") + "\n"));
    EXPECT_THAT(r.output, HasSubstr(bctest::UserDN("bob") + "\n"));
    EXPECT_THAT(r.output, HasSubstr("1 group(s) in 1 page(s)"));
    // A filter character in the name is a character of the name, not of the filter.
    ExampleRun injected = Example("group-members", {bctest::kServiceDN, bctest::kBaseDN, "*"}, bctest::kServicePassword);
    // Taken as a filter wildcard, "*" would match staff as well, and the run would end with 0 like
    // the one above.
    EXPECT_EQ(injected.status, 1) << injected.output;
}

TEST_F(Examples, ChangeAttributeWritesOneValueBack)
{
    const std::string carol = bctest::UserDN("carol");
    ExampleRun r = Example("change-attribute", {bctest::kAdminDN, carol, "mail", "carol@elsewhere.example"},
                    bctest::kAdminPassword);
    EXPECT_EQ(r.status, 0) << r.output;
    // The change is read back over a session of the test's own, so the program's word for it is
    // not enough.
    TLDAPSession s;
    bctest::Connect(s, bctest::kAdminDN, bctest::kAdminPassword);
    TLdapEntry entry(&s, carol);
    entry.Read();
    EXPECT_EQ(entry.AttributeByName("mail")->AsString(), "carol@elsewhere.example");
    // A new value added beside an old one would give 2 here; the change has to replace.
    EXPECT_EQ(entry.AttributeByName("mail")->ValueCount(), 1);
}

}  // namespace

bctest::SlapdOptions bctest::TestSlapdOptions()
{
    bctest::SlapdOptions options;
    // The members are the two users that the group test looks for. The empty line at the end
    // closes the LDIF record.
    options.ExtraLdif = std::string("dn: ") + kGroupDN + "\nobjectClass: groupOfNames\ncn: staff\nmember: " +
                        bctest::UserDN("alice") + "\nmember: " + bctest::UserDN("bob") + "\n\n";
    return options;
}
