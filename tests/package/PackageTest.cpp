// The installed package, unpacked into a root of its own ($BINDCHECK_PACKAGE_ROOT,
// set by scripts/check-package): its programs run from there against the test
// slapd, with the libraries of this machine. Skipped without the variable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/CheckDirectory.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SlapdMain.h"

namespace {

using bctest::SlapdEnvironment;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

struct ProgramRun {
    // Stays -1 until Program() stores the exit code; the tests here expect 0 or 3.
    int status = -1;
    std::string output;  // both streams
};

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unset and empty both skip the test. A path that does not exist makes canonical() throw
        // below, so a mistyped root fails and is not skipped.
        const char* root = std::getenv("BINDCHECK_PACKAGE_ROOT");
        if (root == nullptr || *root == '\0')
            GTEST_SKIP() << "BINDCHECK_PACKAGE_ROOT is not set (scripts/check-package sets it)";
        // The programs see their own path with every link resolved.
        fRoot = std::filesystem::canonical(root).string();
        fDir = SlapdEnvironment::Get().Dir();
    }

    // Runs a program of the package by its full path under fRoot, so one of the same name
    // installed on this machine is not picked up through PATH. The caller gives only the arguments
    // after the program's name.
    ProgramRun Program(const std::string& name, std::vector<std::string> args)
    {
        args.insert(args.begin(), fRoot + "/usr/bin/" + name);
        const std::string out = fDir + "/package-run.out";
        std::filesystem::remove(out);  // RunProgram appends
        ProgramRun r;
        r.status = bctest::RunProgram(args, out);
        r.output = bctest::ReadFile(out);
        return r;
    }

    // The options that every check against the test slapd shares, with the caller's own after
    // them: Server({"--config", f}) ends in --quiet --config f.
    std::vector<std::string> Server(std::vector<std::string> extra) const
    {
        std::vector<std::string> args = {"--server", bctest::SlapdFixture::Host(), "--port",
                                         std::to_string(SlapdEnvironment::Get().LdapPort()), "--base",
                                         bctest::kBaseDN, "--service-user", bctest::kServiceDN,
                                         // the clear-text note has tests of its own; here only the lines count
                                         "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string fRoot;
    std::string fDir;
};

TEST_F(PackageTest, ConsoleProgramNamesItsVersionAndLibraries)
{
    ProgramRun r = Program("bindcheck-cli", {"--version"});
    EXPECT_EQ(r.status, 0);
    // MatchesRegex has to match the whole output, so the program's own line must come first and
    // ICU's last. The OpenSSL line leaves room for text after the number, and the ICU one for two
    // or more parts, such as 1.2 or 1.2.3.
    EXPECT_THAT(r.output, MatchesRegex("bindcheck-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                       "libldap: OpenLDAP [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                       "OpenSSL: [0-9]+\\.[0-9]+\\.[0-9]+.*\n"
                                       "ICU: [0-9]+\\.[0-9.]+\n"));
}

TEST_F(PackageTest, ConsoleProgramChecksAgainstTheDirectory)
{
    // Both passwords stay set to the end of the test, so the second run below has them too.
    bctest::ScopedEnv service("BINDCHECK_SERVICE_PASSWORD", std::string(bctest::kServicePassword));
    bctest::ScopedEnv user("BINDCHECK_USER_PASSWORD", std::string(bctest::kDoraPassword));
    ProgramRun accepted = Program("bindcheck-cli", Server({"--user-filter", bctest::kDoraFilter, "--user-suffix",
                                                    bctest::kPeopleSuffix}));
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    // Compared as a whole: an extra note or warning on either stream fails the test, which is why
    // Server() passes --quiet.
    EXPECT_EQ(accepted.output, std::string("Connected\n") + bctest::kDoraDN + "\ncn=dora\nYes\n");

    // The example settings file parses: its filter (cn=jdoe) finds nobody here.
    ProgramRun example = Program("bindcheck-cli",
                          Server({"--config", fRoot + "/usr/share/doc/bindcheck/bindcheck.conf.example"}));
    // No --user-filter is passed in this run, so the filter named in the message shows that the
    // settings file was read. Exit code 3 sets "nobody found" apart from the 0 of an accepted
    // check.
    EXPECT_EQ(example.status, 3) << example.output;
    EXPECT_EQ(example.output, "Connected\nno entry under SearchBase \"dc=example,dc=com\" (scope subtree) matches "
                              "UserFilter \"cn=jdoe\"; the service account (ServiceUser) may also not be allowed to "
                              "see the entry\n");
}

TEST_F(PackageTest, WindowProgramFindsItsViewerModuleInThePackage)
{
    // With nullopt there is no override from outside, so the program has to find the module by
    // itself.
    bctest::ScopedEnv noOverride("BINDCHECK_VIEWER_MODULE", std::nullopt);
    // Qt's offscreen platform needs no display, so the test also runs on a machine without one.
    bctest::ScopedEnv offscreen("QT_QPA_PLATFORM", std::string("offscreen"));
    ProgramRun r = Program("bindcheck", {"--version"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, StartsWith("bindcheck "));
    // The pattern has to take in the whole output, hence the (.|\n)* on both sides. The Qt line
    // may stand anywhere after the first line, but its major version must be 6.
    EXPECT_THAT(r.output, MatchesRegex("(.|\n)*\nQt: 6\\.[0-9]+\\.[0-9]+\n(.|\n)*"));
    // The path must begin with fRoot, so a viewer installed on this machine itself does not count.
    // Whatever directory lies between /usr/lib/ and /bindcheck/ is left open, since it can differ
    // between systems.
    EXPECT_THAT(r.output, HasSubstr("\nCertificate viewer: " + fRoot + "/usr/lib/"));
    EXPECT_THAT(r.output, HasSubstr("/bindcheck/libbindcheck-viewer.so\n"));
    // A module can be named with the right path and still fail to load, so that is checked apart
    // from the path.
    EXPECT_THAT(r.output, Not(HasSubstr("does not load")));
}

}  // namespace

bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return CheckDirectoryOptions();
}
