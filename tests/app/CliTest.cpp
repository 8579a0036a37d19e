// bindcheck-cli end to end against a real slapd: standard output, standard
// error and the exit status. The program runs in a session of its own, so it
// has no terminal to prompt on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>

#include "tests/app/CheckDirectory.h"
#include "tests/support/Listener.h"
#include "tests/support/SlapdMain.h"

// Runs the program once or more per test as a child process and compares its exit status, both
// output texts and sometimes its peak memory with what is expected. A test lists its options
// through With, which puts them after Server's base set, and hands them with an environment to
// Run, which spawns the child, waits for it and returns a CliResult. The runs must follow one
// another, because each one overwrites the captured output of the one before. Tests that must
// prove that nothing was sent take a mark in slapd's log first and count only the lines logged
// after it.
extern char** environ;

namespace {

using bctest::SlapdEnvironment;
using ::testing::HasSubstr;
using ::testing::Not;

// The status stays -1 if the program could not be started or was ended by a signal. A real exit
// status lies between 0 and 255, so neither case can pass for an expected one.
struct CliResult {
    int status = -1;
    long peakKiB = 0;  // the child's peak resident memory
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { dir = SlapdEnvironment::Get().Dir(); }

    // Runs the program with these arguments; env adds to (or, with an empty value, removes from) the environment.
    CliResult Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {})
    {
        // The path goes in as argv[0] and is also what posix_spawn starts, with no search along
        // PATH. The list was passed by value, so the caller's copy keeps its contents.
        args.insert(args.begin(), BINDCHECK_CLI);
        // These pointers lead into the strings of args, so args must not change between here and
        // the spawn: a reallocation would leave them dangling.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envText;
        // The tester's environment is passed on except for names that env mentions and all names
        // starting with BINDCHECK_. A password or setting exported in the tester's shell therefore
        // cannot change a result.
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            // rfind with position 0 can match only at the start of the name, so this is a prefix
            // test that does not search the rest of the text.
            if (env.count(name) == 0 && name.rfind("BINDCHECK_", 0) != 0)
                envText.push_back(entry);
        }
        // A name with an empty value was left out by the loop above and is not added here, which
        // is how it gets removed. XDG_CONFIG_HOME with an empty value still counts as mentioned,
        // so the default below is then not added either.
        for (const auto& [name, value] : env) {
            if (!value.empty())
                envText.push_back(name + "=" + value);
        }
        // NOTE: never the tester's own settings file.
        if (env.count("XDG_CONFIG_HOME") == 0)
            envText.push_back("XDG_CONFIG_HOME=" + dir + "/no-config");
        // The pointers are taken only once envText is complete. Taken earlier, they could dangle
        // when a push_back moves the strings, as short texts are commonly stored inside the string
        // object itself.
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // With files in place of pipes the child can write any amount while the parent just waits;
        // a full pipe that nobody reads would block both. O_TRUNC below drops the output of the
        // previous run.
        const std::string outPath = dir + "/cli.out", errPath = dir + "/cli.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Reads from standard input meet the end of the file at once, so they cannot hang. That
        // alone would not stop a prompt that opens /dev/tty; the new session set below does.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal
        pid_t pid = -1;
        // posix_spawn returns the error number itself instead of setting errno, hence the test of
        // rc. If it is not 0 there is no child to wait for.
        int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
        // Both objects matter only to the spawn call. Releasing them before rc is looked at covers
        // the early return as well.
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        CliResult result;
        if (rc != 0)
            return result;
        int status = 0;
        struct rusage usage {};
        // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest peak
        // of all children waited for so far, which would spoil the comparison in
        // EndlessFilesStopAtTheirBound. The loop repeats the call when a signal interrupts it.
        while (wait4(pid, &status, 0, &usage) < 0) {
        }
        // Linux gives ru_maxrss in KiB, so no conversion is needed.
        result.peakKiB = usage.ru_maxrss;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The files are read only after the child has ended, so everything it wrote is in them.
        result.out = bctest::ReadFile(outPath);
        result.err = bctest::ReadFile(errPath);
        return result;
    }

    // A complete connection to the shared slapd, short of a filter and of any password. A test
    // therefore has to add --user-filter and supply the passwords through the environment or a
    // file.
    std::vector<std::string> Server() const
    {
        // NOTE: quiet: the note on clear text has tests of its own; the others read standard error whole.
        return {"--server", bctest::SlapdFixture::Host(), "--port", std::to_string(SlapdEnvironment::Get().LdapPort()),
                "--base", bctest::kBaseDN, "--service-user", bctest::kServiceDN, "--user-suffix",
                bctest::kPeopleSuffix, "--quiet"};
    }
    // The extra options come last so that they can replace those of Server. The "closed port" case
    // relies on this: its list holds --port twice, first slapd's port and then 1, and the expected
    // message names port 1.
    std::vector<std::string> With(std::vector<std::string> extra) const
    {
        std::vector<std::string> args = Server();
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Holds the password, settings and certificate files of the tests next to the cli.out and
    // cli.err that Run rewrites each time, so a test must not use those two names for its own
    // files.
    std::string dir;
};

// Sets the service password only. A run with this environment gets through the service bind, but
// has no user password unless the test names a password file.
const std::map<std::string, std::string> kGoodService = {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword}};

TEST_F(CliTest, AcceptedUserExitsZeroWithTheLinesOnStandardOutput)
{
    // The file ends in a newline that is not part of the password. The run can succeed only if the
    // program drops it before the bind.
    std::string passwordFile = dir + "/dora.pw";
    ASSERT_TRUE(bctest::WriteFile(passwordFile, std::string(bctest::kDoraPassword) + "\n", 0600));
    CliResult r = Run(With({"--user-filter", bctest::kDoraFilter, "--user-password-file", passwordFile}), kGoodService);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Connected\n") + bctest::kDoraDN + "\ncn=dora\nYes\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, OutcomesMapToTheirExitStatuses)
{
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::map<std::string, std::string> env;
        int status;
        std::string out;
        std::string err;
    };
    const std::string dora = bctest::kDoraDN;
    const std::map<std::string, std::string> wrongUser = {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                                                          {"BINDCHECK_USER_PASSWORD", "not-her-password"}};
    // Standard output shows how far a run got. It is empty until the service bind has worked,
    // holds "Connected" after that, and gains the DN and the cn once exactly one entry was found.
    // "no entry" thus stops after one line, while "refused" has all three but no "Yes".
    const Case cases[] = {
        {"refused", {"--user-filter", bctest::kDoraFilter}, wrongUser, 1,
         "Connected\n" + dora + "\ncn=dora\n",
         "Sorry Bad something\nwrong password, or no such bind name: " + dora +
             " (the bind name is cn + UserSuffix; try --bind-name dn or --bind-name upn)\n"},
        {"no entry", {"--user-filter", "cn=nobody"}, wrongUser, 3, "Connected\n",
         "no entry under SearchBase \"dc=example,dc=com\" (scope subtree) matches UserFilter \"cn=nobody\""},
        {"several entries", {"--user-filter", "(|(uid=alice)(uid=bob))"}, wrongUser, 3, "Connected\n",
         "UserFilter matches 2 entries (the first: "},
        {"no user password and no terminal", {"--user-filter", bctest::kDoraFilter}, kGoodService, 2,
         "Connected\n" + dora + "\ncn=dora\n", "Sorry Bad something\nno password for " + dora},
        {"server text that is no address", {"--user-filter", "cn=x", "--server", "ldap://127.0.0.1/dc=x"}, kGoodService,
         2, "", "ServerAddress (--server) \"ldap://127.0.0.1/dc=x\" is not a host name"},
        {"no service password and no terminal", {"--user-filter", "cn=x"}, {}, 2, "",
         "missing setting: ServicePassword"},
        {"closed port", {"--user-filter", "cn=x", "--port", "1"}, kGoodService, 4, "",
         "127.0.0.1:1 refused the connection: nothing listens on port 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run(With(c.extra), c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Standard output is compared whole, so an extra line fails the test; of standard error
        // only a telling part has to be present.
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_THAT(r.err, HasSubstr(c.err));
    }
}

TEST_F(CliTest, WrongServicePasswordIsReportedWithoutThePassword)
{
    // The wrong password is a distinctive text, so finding it in the output could not be a
    // coincidence. The server's own words, "Invalid credentials", must still come through.
    CliResult r = Run(With({"--user-filter", "cn=alice"}), {{"BINDCHECK_SERVICE_PASSWORD", "Wr0ng-s3rvice"}});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Error: LDAP error"));
    EXPECT_THAT(r.err, HasSubstr("Invalid credentials"));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("Wr0ng-s3rvice")));
}

// The user's name goes into UserFilter's %s as one value: a wildcard or a parenthesis finds no one.
TEST_F(CliTest, UserNameIsEscapedIntoTheFilter)
{
    // Dora's correct password is set on purpose: if a name wrongly led to her entry, the run could
    // end in 0 and print "Yes", and the case would fail.
    const std::map<std::string, std::string> env = {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                                                    {"BINDCHECK_USER_PASSWORD", bctest::kDoraPassword}};
    struct Case {
        const char* name;
        std::string user;
        int status;
    };
    // "dor*" shows the point best. Put into the filter unescaped it would give sn=dor*, which
    // matches Dora's entry; escaped, the star is an ordinary character, no entry has that name,
    // and the status is 3.
    const Case cases[] = {
        {"plain name", "dora", 0},
        {"wildcard", "*", 3},
        {"wildcard after a prefix", "dor*", 3},
        {"open parenthesis", "(", 3},
        {"a term of its own", "dora)(sn=*", 3},
        {"backslash", "\\", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run(With({"--user-filter", "sn=%s", "--user", c.user}), env);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A name that finds no one still leaves "Connected" on standard output, because the search
        // starts only after the service bind.
        EXPECT_EQ(r.out, c.status == 0 ? std::string("Connected\n") + bctest::kDoraDN + "\ncn=dora\nYes\n"
                                       : std::string("Connected\n"));
    }
    // A %s without --user is a usage error, not a search for an empty name. A filter without an
    // attribute, such as "dora" below, is likewise refused and not completed by guesswork.
    CliResult missing = Run(With({"--user-filter", "sn=%s"}), env);
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("the user's name (--user)"));
    CliResult bare = Run(With({"--user-filter", "dora"}), env);
    EXPECT_EQ(bare.status, 2);
    EXPECT_THAT(bare.err, HasSubstr("bare word"));
}

TEST_F(CliTest, SettingsErrorsSendNothing)
{
    bctest::SlapdFixture& slapd = SlapdEnvironment::Get();
    std::string config = dir + "/bad.conf";
    // The third line has no "=", and the comment on the first line counts, so the error must say
    // ":3:". The faulty line may well be a password typed in the wrong place, so the message must
    // not quote it.
    ASSERT_TRUE(bctest::WriteFile(config, "# check\nServerAddress=127.0.0.1\nhunter2\n"));
    // Taken before the first run, so that connections made by earlier tests are not counted.
    std::size_t mark = slapd.Mark();

    CliResult badFile = Run(With({"--config", config}), kGoodService);
    EXPECT_EQ(badFile.status, 2);
    EXPECT_THAT(badFile.err, HasSubstr(config + ":3: expected Name=value"));
    EXPECT_THAT(badFile.err, Not(HasSubstr("hunter2")));

    CliResult passwordOption = Run(With({"--service-password", "hunter2"}));
    EXPECT_EQ(passwordOption.status, 2);
    EXPECT_THAT(passwordOption.err, HasSubstr("passwords are not taken from the command line"));
    EXPECT_THAT(passwordOption.err, Not(HasSubstr("hunter2")));

    CliResult missing = Run(With({"--config", dir + "/missing.conf"}), kGoodService);
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr(dir + "/missing.conf"));

    // slapd logs a connection after it happens: a marker run that does connect, once its
    // ACCEPT line is in the log, shows the log has caught up with the runs above.
    CliResult marker = Run(With({"--user-filter", "cn=nobody"}), kGoodService);
    // Status 3 means that the search was answered, so this run surely connected and must leave an
    // ACCEPT line.
    EXPECT_EQ(marker.status, 3) << marker.err;
    // The wait ends at one line or more, so a surplus connection does not show up as a timeout
    // here; the exact count that follows catches it.
    EXPECT_TRUE(slapd.WaitForLog(mark, [&](const std::string&) { return slapd.CountLogLines(mark, {"ACCEPT"}) >= 1; }));
    EXPECT_EQ(slapd.CountLogLines(mark, {"ACCEPT"}), 1);
}

// Each text of the directory is one escaped line: a cn cannot print a "Yes" of its own.
TEST_F(CliTest, HostileDirectoryTextGivesOneEscapedLineEach)
{
    for (const bctest::HostileEntry& e : bctest::kHostileEntries) {
        SCOPED_TRACE(e.name);
        // With a wrong password no run may print "Yes". A fourth line in the output could then
        // only come from directory text that was not escaped.
        CliResult r = Run(With({"--user-filter", e.filter}),
                          {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                           {"BINDCHECK_USER_PASSWORD", "not-the-password"}});
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> lines;
        // Splits the output at newlines and also keeps a last line without one. For "a\nb" the
        // first round gives "a" and moves start to 2; then find returns npos, min turns that into
        // the size 3, "b" is added, and start becomes 4, which ends the loop.
        for (std::size_t start = 0; start < r.out.size();) {
            const std::size_t end = std::min(r.out.find('\n', start), r.out.size());
            lines.push_back(r.out.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_EQ(lines.size(), 3U) << r.out;
        EXPECT_EQ(lines[0], "Connected");
        EXPECT_TRUE(bctest::ShowsAsOneLine(lines[1])) << lines[1];
        EXPECT_EQ(lines[2], e.cnLine);
    }
}

// A NUL in a password or a setting is refused before anything is sent.
TEST_F(CliTest, NulInAPasswordFileOrSettingSendsNothing)
{
    bctest::SlapdFixture& slapd = SlapdEnvironment::Get();
    // The file's content is before + value + after. This lets the same values stand alone in a
    // password file or follow "UserSuffix=" in a settings file.
    struct Source {
        const char* name;
        const char* option;
        std::string before;
        std::string after;
        std::string error;
    };
    const Source sources[] = {
        {"user password file", "--user-password-file", "", "\n", "holds a NUL byte"},
        {"service password file", "--service-password-file", "", "", "holds a NUL byte"},
        {"UserSuffix in settings file", "--config", "UserSuffix=", "\n", ":1: a NUL byte cannot be part of a setting"},
    };
    // The length 12 has to be given: a string built from the literal alone would end at the NUL,
    // leaving "" for the first value and "dora" for the second, and the files would hold no NUL at
    // all.
    const std::pair<const char*, std::string> values[] = {
        {"NUL first", std::string("\0dora-secret", 12)},
        {"NUL inside", std::string("dora\0-secret", 12)},
    };
    std::size_t mark = slapd.Mark();
    for (const Source& source : sources) {
        for (const auto& [where, value] : values) {
            SCOPED_TRACE(std::string(source.name) + ", " + where);
            const std::string file = dir + "/nul.txt";
            ASSERT_TRUE(bctest::WriteFile(file, source.before + value + source.after, 0600));
            // kGoodService already supplies a service password, yet the file named by
            // --service-password-file must still be read and refused.
            CliResult r = Run(With({"--user-filter", bctest::kDoraFilter, source.option, file}), kGoodService);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_THAT(r.err, HasSubstr(file));
            EXPECT_THAT(r.err, HasSubstr(source.error));
            EXPECT_THAT(r.out, Not(HasSubstr("Yes")));
        }
    }
    // As in SettingsErrorsSendNothing: a marker run that connects shows the log has caught up;
    // its connection is then the only one, so no refused run sent a bind.
    CliResult marker = Run(With({"--user-filter", "cn=nobody"}), kGoodService);
    EXPECT_EQ(marker.status, 3) << marker.err;
    EXPECT_TRUE(slapd.WaitForLog(mark, [&](const std::string&) { return slapd.CountLogLines(mark, {"ACCEPT"}) >= 1; }));
    EXPECT_EQ(slapd.CountLogLines(mark, {"ACCEPT"}), 1);
}

// /dev/zero never ends: the read stops at the bound, with a usage error and little memory.
TEST_F(CliTest, EndlessFilesStopAtTheirBound)
{
    struct Case {
        const char* name;
        const char* option;
        std::string error;
        // The bound that the error text states, in KiB: 1 MiB is 1024.
        long boundKiB;
    };
    const Case cases[] = {
        {"settings file", "--config", "cannot read settings file /dev/zero: longer than 1 MiB", 1024},
        {"password file", "--user-password-file", "cannot read password file /dev/zero: longer than 64 KiB", 64},
    };
    // What the program takes when it stops before reading anything.
    const long baseKiB = Run(With({"--port", "x"})).peakKiB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run(With({"--user-filter", "cn=x", c.option, "/dev/zero"}), kGoodService);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.error));
        // One buffer of the bound's size, and some slack; ten times the bound would mean it kept reading.
        EXPECT_LT(r.peakKiB - baseKiB, 2 * c.boundKiB + 1024);
    }
}

TEST_F(CliTest, SettingsFileIsReadAndOptionsOverrideIt)
{
    std::string config = dir + "/good.conf";
    ASSERT_TRUE(bctest::WriteFile(config, "ServerAddress=127.0.0.1\nPort=" +
                                              std::to_string(SlapdEnvironment::Get().LdapPort()) +
                                              "\nSearchBase=dc=example,dc=com\nServiceUser=" + bctest::kServiceDN +
                                              "\nUserFilter=cn=nobody\nUserSuffix=" + bctest::kPeopleSuffix + "\n"));
    // Uses no With, so the server, port, base and service user can come only from the file. The
    // file's own filter, cn=nobody, would end in status 3; status 0 shows that the option won.
    // Values such as dc=example,dc=com also show that a line is split at its first "=" only.
    CliResult r = Run({"--config", config, "--user-filter", bctest::kDoraFilter},
                      {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                       {"BINDCHECK_USER_PASSWORD", bctest::kDoraPassword}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Yes\n"));
}

// Without SSL or StartTLS the passwords cross the network in clear text, and the program says so
// once, on standard error, before anything is sent.
TEST_F(CliTest, PlainConnectionsCarryOneNoteOnClearText)
{
    std::vector<std::string> args = With({"--user-filter", bctest::kDoraFilter});
    // Server always adds --quiet, which would suppress the note. The option has to be in the list,
    // since erasing the end iterator is undefined.
    args.erase(std::find(args.begin(), args.end(), "--quiet"));
    CliResult r = Run(args, {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                             {"BINDCHECK_USER_PASSWORD", bctest::kDoraPassword}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Connected\n") + bctest::kDoraDN + "\ncn=dora\nYes\n");
    // Comparing the whole text also proves that the note appears just once and that nothing else
    // is written.
    EXPECT_EQ(r.err, "Note: the connection is not encrypted (neither UseSSL nor UseStartTLS, --ssl or "
                     "--starttls): the passwords cross the network in clear text.\n");
}

// StartTLS on the plain port: with the directory's CA the check runs as over a plain connection,
// without the note; without it one warning names the server, and with no terminal to answer
// it is declined before any credential is sent.
TEST_F(CliTest, StartTlsTrustsTheCaFileAndWarnsWithoutIt)
{
    bctest::SlapdFixture& slapd = SlapdEnvironment::Get();
    const std::map<std::string, std::string> passwords = {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                                                          {"BINDCHECK_USER_PASSWORD", bctest::kDoraPassword}};
    CliResult trusted = Run(With({"--user-filter", bctest::kDoraFilter, "--starttls", "--ca-file", slapd.CaFile()}),
                            passwords);
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(trusted.out, std::string("Connected\n") + bctest::kDoraDN + "\ncn=dora\nYes\n");
    EXPECT_EQ(trusted.err, "");

    std::map<std::string, std::string> untrustedEnv = passwords;
    // Differs from the trusted run in two ways: there is no --ca-file, and BINDCHECK_CERT_DIR
    // points below the test's own directory instead of being left unset.
    untrustedEnv["BINDCHECK_CERT_DIR"] = dir + "/no-stores";
    const std::size_t mark = slapd.Mark();
    CliResult untrusted = Run(With({"--user-filter", bctest::kDoraFilter, "--starttls"}), untrustedEnv);
    EXPECT_EQ(untrusted.status, 6);
    EXPECT_EQ(untrusted.out, "");
    // slapd sends its CA along: the issuer is known, but it is not trusted.
    EXPECT_THAT(untrusted.err, HasSubstr("\t- The certificate chain could not be verified up to a trusted root!\n\r"));
    EXPECT_THAT(untrusted.err, HasSubstr("Server: 127.0.0.1:" + std::to_string(slapd.LdapPort())));
    // The first and the last position are equal only if the question does not appear a second
    // time.
    EXPECT_EQ(untrusted.err.find("Do you want to proceed?"), untrusted.err.rfind("Do you want to proceed?"));
    // The log runs behind the connection. Once the closing line is there, an earlier BIND line
    // would be there too, so the count of 0 below means something.
    EXPECT_TRUE(slapd.WaitForLog(mark, [&](const std::string&) { return slapd.CountLogLines(mark, {" closed"}) >= 1; }));
    EXPECT_EQ(slapd.CountLogLines(mark, {" BIND "}), 0) << slapd.ReadLog(mark);
}

TEST_F(CliTest, HelpListsTheExitStatuses)
{
    // Neither a server nor a password is given: --help and --version must work without any
    // setting.
    CliResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Exit statuses:"));
    EXPECT_THAT(help.out, HasSubstr("--starttls"));
    EXPECT_THAT(help.out, HasSubstr("--ca-file FILE"));
    EXPECT_THAT(help.out, HasSubstr("4  the server could not be reached or timed out, in any phase"));
    EXPECT_THAT(help.out, HasSubstr("6  cancelled or declined, in any phase"));
    EXPECT_THAT(help.out, HasSubstr("--bind-name cn|dn|upn"));
    EXPECT_THAT(help.out, HasSubstr("--auth simple|kerberos"));
    CliResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.out, HasSubstr("bindcheck-cli "));
}

// Nothing is sent while a setting is missing; every missing one is named with its option.
TEST_F(CliTest, MissingSettingsAreNamedBeforeAnyConnection)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // An empty filter counts as missing, not as a value. The message says "missing setting" for
    // one name and "missing settings" for several.
    const Case cases[] = {
        {"no arguments", {},
         "missing settings: ServerAddress (--server), SearchBase (--base), UserFilter (--user-filter)"},
        {"only a server", {"--server", "127.0.0.1"}, "missing settings: SearchBase (--base), UserFilter (--user-filter)"},
        {"an empty filter", With({"--user-filter", ""}), "missing setting: UserFilter (--user-filter)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run(c.args, kGoodService);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
}

// One JSON object and nothing else on standard output; the reason and the DN in it.
TEST_F(CliTest, JsonFormatGivesOneObjectOnStandardOutput)
{
    const std::map<std::string, std::string> wrongUser = {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                                                          {"BINDCHECK_USER_PASSWORD", "not-her-password"}};
    CliResult refused = Run(With({"--user-filter", bctest::kDoraFilter, "--format", "json"}), wrongUser);
    EXPECT_EQ(refused.status, 1);
    // The first newline must be the last character, so there is exactly one line. Empty output
    // would pass as well, since both sides are then npos; the StartsWith check below rules that
    // out.
    EXPECT_EQ(refused.out.find('\n'), refused.out.size() - 1) << refused.out;
    EXPECT_THAT(refused.out, ::testing::StartsWith("{\"result\":\"refused\",\"dn\":\"" + std::string(bctest::kDoraDN) +
                                                   "\",\"bindName\":\"cn=dora,ou=people,dc=example,dc=com\","
                                                   "\"reason\":\"wrong-password\""));
    EXPECT_THAT(refused.err, HasSubstr("Sorry Bad something"));

    // Also covers the spelling with "=". With --bind-name dn the bindName equals the DN of the
    // entry, while the refused run above shows the default, built from the cn and the user suffix.
    CliResult yes = Run(With({"--user-filter", bctest::kDoraFilter, "--format=json", "--bind-name", "dn"}),
                        {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                         {"BINDCHECK_USER_PASSWORD", bctest::kDoraPassword}});
    EXPECT_EQ(yes.status, 0) << yes.err;
    // Compared in full, so the order of the keys and the nulls for values that do not apply are
    // fixed too. A new key means a change here.
    EXPECT_EQ(yes.out, "{\"result\":\"yes\",\"dn\":\"" + std::string(bctest::kDoraDN) + "\",\"bindName\":\"" +
                           bctest::kDoraDN +
                           "\",\"reason\":null,\"reasonText\":null,\"warnings\":[],\"serverText\":null,"
                           "\"matchCount\":1,\"matchCountIsLowerBound\":false,\"matches\":[\"" +
                           bctest::kDoraDN + "\"],\"auth\":\"simple\"}\n");

    CliResult missing = Run({"--format", "json"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.out, ::testing::StartsWith("{\"result\":\"usage\""));
    EXPECT_THAT(missing.out, HasSubstr("\"reason\":\"missing-setting\""));
}

// What the text says on standard error is in the object too: the reason, the warnings, the matches.
TEST_F(CliTest, JsonHoldsTheWarningsAndMatchesOfTheText)
{
    const std::map<std::string, std::string> wrongUser = {{"BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword},
                                                          {"BINDCHECK_USER_PASSWORD", "not-her-password"}};
    std::vector<std::string> args = With({"--user-filter", "mail=*", "--format", "json"});
    // Only the JSON run loses --quiet, so that the note on clear text appears among its warnings;
    // the text run keeps it.
    args.erase(std::find(args.begin(), args.end(), "--quiet"));
    CliResult text = Run(With({"--user-filter", "mail=*"}), wrongUser);
    CliResult json = Run(args, wrongUser);
    EXPECT_EQ(json.status, 3);
    EXPECT_THAT(json.out, HasSubstr("\"result\":\"no-entry\",\"dn\":null"));
    EXPECT_THAT(json.out, HasSubstr("\"reason\":\"ambiguous\""));
    EXPECT_THAT(json.out, HasSubstr("\"reasonText\":\"UserFilter matches at least 3 entries (the first: cn="));
    EXPECT_THAT(json.out, HasSubstr("\"warnings\":[\"Note: the connection is not encrypted"));
    // The count 3 with the lower-bound flag set corresponds to "at least 3" in the text. In
    // OutcomesMapToTheirExitStatuses a filter with two matches gives the exact "2 entries".
    EXPECT_THAT(json.out, HasSubstr("\"matchCount\":3,\"matchCountIsLowerBound\":true,\"matches\":[\"cn="));
    EXPECT_EQ(text.out, "Connected\n");
    EXPECT_THAT(text.err, HasSubstr("UserFilter matches at least 3 entries (the first: cn="));
    EXPECT_THAT(json.err, HasSubstr("Note: the connection is not encrypted"));
}

// A usage error still gives the one object a script asked for, wherever --format json stands.
TEST_F(CliTest, UsageErrorWithJsonGivesOneObject)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool json;
    };
    // In the first case parsing fails before --format is reached, yet the object is still due. In
    // the fourth a later "text" replaces "json", so standard output stays empty.
    const Case cases[] = {
        {"unknown option before", {"--no-such-option", "--format", "json"}, true},
        {"unknown option after", {"--format=json", "--no-such-option"}, true},
        {"bad value", {"--format", "json", "--port", "0"}, true},
        {"the last format wins", {"--format", "json", "--no-such-option", "--format", "text"}, false},
        {"text", {"--no-such-option"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run(c.args, kGoodService);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("try --help"));
        if (!c.json) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        EXPECT_THAT(r.out, ::testing::StartsWith("{\"result\":\"usage\",\"dn\":null,\"bindName\":null,"
                                                 "\"reason\":\"usage\",\"reasonText\":\""));
    }
}

// A client certificate for a slapd that demands one, issued by that slapd's own test CA.
bool MakeClientCertificate(const bctest::SlapdFixture& server, const std::string& cert, const std::string& key)
{
    const std::string d = server.CertDir();
    const std::string csr = cert + ".csr";
    // The && chain keeps the order the steps need: the request and the extension file must exist
    // before the CA signs, and a failure skips the rest. -nodes leaves the key without a
    // passphrase, so nothing has to ask for one.
    const bool ok =
        bctest::RunProgram({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-keyout", key, "-out", csr, "-subj", "/CN=bindcheck test client"}) == 0 &&
        bctest::WriteFile(cert + ".ext", "extendedKeyUsage=clientAuth\n") &&
        bctest::RunProgram({"/usr/bin/openssl", "x509", "-req", "-in", csr, "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                            "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", cert + ".ext"}) == 0;
    return ok && ::chmod(key.c_str(), 0600) == 0;
}

// Each way a connection fails has its own reason, naming the host and port that were tried.
TEST_F(CliTest, ConnectionFaultsAreNamedWithHostAndPort)
{
    bctest::SlapdFixture& slapd = SlapdEnvironment::Get();
    bctest::SlapdOptions noTlsOptions;
    noTlsOptions.Tls = false;
    bctest::SlapdFixture noTls(noTlsOptions);
    bctest::SlapdOptions demandOptions;
    // This slapd ends the TLS handshake with a client that shows no valid certificate, which the
    // last four cases need.
    demandOptions.GlobalConfig = "TLSVerifyClient demand\n";
    bctest::SlapdFixture demand(demandOptions);
    ASSERT_TRUE(noTls.Start());
    ASSERT_TRUE(demand.Start());
    const std::string cert = dir + "/client.pem", key = dir + "/client.key";
    ASSERT_TRUE(MakeClientCertificate(demand, cert, key));
    const bctest::ClosedLoopbackPort closed;
    bctest::LoopbackListener silent;
    ASSERT_NE(silent.Port(), 0);

    const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    const std::vector<std::string> withCert = {"--client-cert", cert, "--client-key", key};
    struct Case {
        const char* name;
        int port;
        std::vector<std::string> extra;
        int status;
        std::string reason;
        std::string err;
    };
    // The faults share status 4, so only the reason and the message tell them apart. An empty
    // reason marks a case where the connection must succeed; the search for cn=nobody then ends in
    // 3.
    const Case cases[] = {
        {"closed port", closed.Port(), {}, 4, "connection-refused",
         at(closed.Port()) + " refused the connection: nothing listens on port " + std::to_string(closed.Port())},
        {"silent listener", silent.Port(), {}, 4, "timeout", at(silent.Port()) + " did not answer in time to the bind"},
        {"silent listener over LDAPS", silent.Port(), {"--ssl"}, 4, "timeout",
         at(silent.Port()) + " did not answer in time in the TLS handshake"},
        {"LDAPS to the plain port", slapd.LdapPort(), {"--ssl"}, 4, "tls-on-plain-port",
         at(slapd.LdapPort()) + " answers plain LDAP, not TLS: this looks like a plain LDAP port: use --starttls"},
        {"plain LDAP to the LDAPS port", slapd.LdapsPort(), {}, 4, "plain-on-tls-port",
         at(slapd.LdapsPort()) + " wants TLS from the first byte and closed before answering the bind: this looks "
                                 "like an LDAPS port: use --ssl"},
        {"StartTLS to the LDAPS port", slapd.LdapsPort(), {"--starttls"}, 4, "plain-on-tls-port",
         "this looks like an LDAPS port: use --ssl instead of --starttls"},
        {"StartTLS refused", noTls.LdapPort(), {"--starttls"}, 4, "starttls-refused",
         at(noTls.LdapPort()) + " refused StartTLS (result code 2)"},
        {"client certificate demanded over LDAPS", demand.LdapsPort(), {"--ssl"}, 4, "client-certificate-required",
         "the server requires a client certificate (--client-cert): " + at(demand.LdapsPort())},
        {"client certificate demanded after StartTLS", demand.LdapPort(), {"--starttls"}, 4,
         "client-certificate-required", "the server requires a client certificate (--client-cert)"},
        {"client certificate given over LDAPS", demand.LdapsPort(), {"--ssl"}, 3, "", ""},
        {"client certificate given after StartTLS", demand.LdapPort(), {"--starttls"}, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The --port here follows the one from Server and replaces it. The CA file has to belong
        // to the slapd being tried, as otherwise the run would stop at an untrusted certificate
        // and not reach the fault under test.
        std::vector<std::string> args = With({"--user-filter", "cn=nobody", "--format", "json", "--timeout", "2",
                                              "--port", std::to_string(c.port), "--ca-file",
                                              c.port == demand.LdapPort() || c.port == demand.LdapsPort()
                                                  ? demand.CaFile()
                                                  : slapd.CaFile()});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The word "given" in a case's name is what adds the certificate options, so renaming a
        // case can change what it tests.
        if (std::string(c.name).find("given") != std::string::npos)
            args.insert(args.end(), withCert.begin(), withCert.end());
        const auto start = std::chrono::steady_clock::now();
        CliResult r = Run(args, kGoodService);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.reason.empty()) {
            EXPECT_THAT(r.out, HasSubstr("\"result\":\"no-entry\"")) << r.err;
        } else {
            EXPECT_THAT(r.out, HasSubstr("\"reason\":\"" + c.reason + "\""));
            EXPECT_THAT(r.err, HasSubstr(c.err));
        }
        // Told apart without waiting longer than the bound (and its look at the port) allows.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
}

// A name that does not resolve, looked up only inside a network namespace of the test's own:
// nothing there reaches the machine's resolver, so the lookup fails at once and leaves nothing.
TEST_F(CliTest, UnresolvableNameIsSaid)
{
    // A trial run with /usr/bin/true finds out whether this system lets an ordinary user create
    // such namespaces; where it does not, the test is skipped and does not fail.
    if (bctest::RunProgram({"/usr/bin/unshare", "-rn", "/usr/bin/true"}) != 0)
        GTEST_SKIP() << "unshare -rn is not permitted here: no network namespace of our own";
    const std::string out = dir + "/netns.out";
    // Run cannot be used, because unshare has to start the program. env therefore sets the service
    // password, and the name ends in .invalid, a domain reserved so that it never resolves.
    const int status =
        bctest::RunProgram({"/usr/bin/unshare", "-rn", "/usr/bin/env", std::string("BINDCHECK_SERVICE_PASSWORD=") + bctest::kServicePassword,
                            BINDCHECK_CLI, "--server", "bindcheck-nowhere.invalid", "--base", bctest::kBaseDN,
                            "--service-user", bctest::kServiceDN, "--user-filter", "cn=x", "--quiet"},
                           out);
    EXPECT_EQ(status, 4);
    EXPECT_THAT(bctest::ReadFile(out),
                HasSubstr("the server name bindcheck-nowhere.invalid does not resolve: check ServerAddress (--server)"));
}

}  // namespace

// Defines a function declared in bctest, so it has to stand outside the unnamed namespace.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return CheckDirectoryOptions();
}
