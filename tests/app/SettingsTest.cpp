// Where the check's settings come from: options, the settings file, the
// environment and password files, with their precedence and their errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

#include "app/ClearTextNote.h"
#include "app/RequiredSettings.h"
#include "app/Settings.h"
#include "app/UserFilter.h"
#include "app/Usage.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct FakeSystem {
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> files;
    std::map<std::string, unsigned> modes;  // permission bits; a file not listed: not known

    TSettingsSources Sources() const
    {
        TSettingsSources sources;
        sources.FileMode = [this](const std::string& path) -> std::optional<unsigned> {
            auto it = modes.find(path);
            return it == modes.end() ? std::nullopt : std::optional<unsigned>(it->second);
        };
        sources.GetEnv = [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        sources.ReadFile = [this](const std::string& path, std::size_t bound) {
            TFileText text;
            auto it = files.find(path);
            if (it == files.end()) {
                text.Missing = true;
                text.Error = "No such file or directory";
            } else if (it->second.size() > bound) {
                text.Error = "too long";
            } else {
                text.Ok = true;
                text.Text = vcl::Secret(std::string(it->second));
            }
            return text;
        };
        return sources;
    }
};

TParsedSettings Parse(const std::vector<std::string>& args, const FakeSystem& system = {})
{
    return ParseSettings(args, system.Sources());
}

TEST(Settings, OptionsSetEverySettingInBothForms)
{
    TParsedSettings p = Parse({"--server", "dc1.example.com", "--base=DC=example,DC=com", "--service-user",
                               "svc@example.com", "--user-filter", "cn=alice", "--user-suffix=@example.com",
                               "--port", "3389", "--timeout=7"});
    ASSERT_EQ(p.Error, "");
    EXPECT_EQ(p.Action, TSettingsAction::Run);
    const TCheckSettings& s = p.Settings;
    EXPECT_EQ(s.ServerAddress, "dc1.example.com");
    EXPECT_EQ(s.SearchBase, "DC=example,DC=com");  // a value may hold '='
    EXPECT_EQ(s.ServiceUser, "svc@example.com");
    EXPECT_EQ(s.UserFilter, "cn=alice");
    EXPECT_EQ(s.UserSuffix, "@example.com");
    EXPECT_EQ(s.Port, 3389);
    EXPECT_FALSE(s.UseSSL);
    EXPECT_EQ(s.Timeout, 7);
    EXPECT_TRUE(s.ServicePassword.Empty());
    EXPECT_TRUE(s.UserPassword.Empty());
}

TEST(Settings, PortFollowsSslUnlessGiven)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        int port;
        bool ssl;
    };
    const Case cases[] = {
        {"plain default", {}, "", 389, false},
        {"ssl option", {"--ssl"}, "", 636, true},
        {"ssl with port option", {"--ssl", "--port", "10636"}, "", 10636, true},
        {"ssl in file", {"--config", "f"}, "UseSSL=yes\n", 636, true},
        {"port in file, ssl option", {"--config", "f", "--ssl"}, "Port=1636\n", 1636, true},
        {"port option over file", {"--config", "f", "--port", "2389"}, "Port=1389\n", 2389, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.files["f"] = c.file;
        TParsedSettings p = Parse(c.args, system);
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(p.Settings.Port, c.port);
        EXPECT_EQ(p.Settings.UseSSL, c.ssl);
    }
}

// StartTLS, the CA file and the note on clear text, from options or the file; SSL and StartTLS
// together are refused, whichever source names each.
TEST(Settings, TransportSecuritySettings)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        std::string error;  // a part of it; empty: none
        bool startTls = false;
        int port = 389;
        std::string caFile = "";
        bool quiet = false;
    };
    const Case cases[] = {
        {"starttls option keeps the plain port", {"--starttls"}, "", "", true},
        {"starttls in file", {"--config", "f"}, "UseStartTLS=yes\n", "", true},
        {"starttls with a port", {"--starttls", "--port", "3389"}, "", "", true, 3389},
        {"both options", {"--ssl", "--starttls"}, "", "--ssl (UseSSL) and --starttls (UseStartTLS) cannot be used"},
        {"ssl in file, starttls option", {"--config", "f", "--starttls"}, "UseSSL=true\n", "cannot be used together"},
        {"both in file", {"--config", "f"}, "UseSSL=1\nUseStartTLS=on\n", "cannot be used together"},
        {"starttls not a flag", {"--config", "f"}, "UseStartTLS=maybe\n", "f:1: UseStartTLS must be true or false"},
        {"ca file option", {"--ca-file", "ca.pem"}, "", "", false, 389, "ca.pem"},
        {"ca file in file, option wins", {"--config", "f", "--ca-file=ca.pem"}, "CAFile=other.pem\n", "", false, 389,
         "ca.pem"},
        {"ca file that cannot be read", {"--ca-file", "missing.pem"}, "", "cannot read CA file missing.pem: No such"},
        {"quiet option", {"--quiet"}, "", "", false, 389, "", true},
        {"quiet in file", {"--config", "f"}, "Quiet=true\n", "", false, 389, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.files["f"] = c.file;
        system.files["ca.pem"] = "-----BEGIN CERTIFICATE-----\n";
        TParsedSettings p = Parse(c.args, system);
        if (!c.error.empty()) {
            EXPECT_THAT(p.Error, HasSubstr(c.error));
            continue;
        }
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(p.Settings.UseStartTLS, c.startTls);
        EXPECT_FALSE(p.Settings.UseSSL);
        EXPECT_EQ(p.Settings.Port, c.port);
        EXPECT_EQ(p.Settings.CAFile, c.caFile);
        EXPECT_EQ(p.Settings.Quiet, c.quiet);
    }
}

TEST(Settings, FileIsReadAndOptionsOverrideIt)
{
    FakeSystem system;
    system.files["/etc/bc.conf"] =
        "# a directory\n"
        "\n"
        "ServerAddress = ldap.example.org\r\n"
        "SearchBase=dc=example,dc=org\n"
        "   # indented comment\n"
        "ServiceUser=cn=svc,dc=example,dc=org\n"
        "UserFilter=cn=bob\n"
        "UserSuffix=\n"
        "Timeout=3\n"
        "ServerAddress=later.example.org";  // the last line of a file may lack its newline
    TParsedSettings p = Parse({"--config", "/etc/bc.conf", "--user-filter", "cn=carol"}, system);
    ASSERT_EQ(p.Error, "");
    EXPECT_EQ(p.Settings.ServerAddress, "later.example.org");
    EXPECT_EQ(p.Settings.SearchBase, "dc=example,dc=org");
    EXPECT_EQ(p.Settings.ServiceUser, "cn=svc,dc=example,dc=org");
    EXPECT_EQ(p.Settings.UserFilter, "cn=carol");
    EXPECT_EQ(p.Settings.UserSuffix, "");
    EXPECT_EQ(p.Settings.Timeout, 3);
    EXPECT_EQ(p.Settings.Port, 389);
}

TEST(Settings, PasswordsComeFromEnvironmentOrFilesAndFilesWin)
{
    FakeSystem system;
    system.env["BINDCHECK_SERVICE_PASSWORD"] = "env-service";
    system.env["BINDCHECK_USER_PASSWORD"] = "env-user";
    system.files["svc.pw"] = "file service\n";
    system.files["user.pw"] = "two lines\n\n";
    system.files["crlf.pw"] = "dos\r\n";

    TParsedSettings fromEnv = Parse({}, system);
    ASSERT_EQ(fromEnv.Error, "");
    EXPECT_EQ(fromEnv.Settings.ServicePassword.Reveal(), "env-service");
    EXPECT_EQ(fromEnv.Settings.UserPassword.Reveal(), "env-user");

    TParsedSettings fromFiles = Parse({"--service-password-file", "svc.pw", "--user-password-file=user.pw"}, system);
    ASSERT_EQ(fromFiles.Error, "");
    EXPECT_EQ(fromFiles.Settings.ServicePassword.Reveal(), "file service");
    EXPECT_EQ(fromFiles.Settings.UserPassword.Reveal(), "two lines\n");  // only one newline is stripped

    TParsedSettings crlf = Parse({"--user-password-file", "crlf.pw"}, system);
    ASSERT_EQ(crlf.Error, "");
    EXPECT_EQ(crlf.Settings.UserPassword.Reveal(), "dos");
}

TEST(Settings, ErrorsNameTheFileAndLineAndNeverQuoteSecrets)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"unreadable settings file", {"--config", "missing.conf"}, "",
         "cannot read settings file missing.conf: No such file or directory"},
        {"line without equals sign", {"--config", "f"}, "ServerAddress=x\nhunter2\n", "f:2: expected Name=value"},
        {"empty name", {"--config", "f"}, "=hunter2\n", "f:1: expected Name=value"},
        {"unknown setting", {"--config", "f"}, "\n\nServer=x\n", "f:3: unknown setting \"Server\""},
        {"password in settings file", {"--config", "f"}, "# c\nServicePassword=hunter2\n",
         "f:2: passwords are not read from the settings file"},
        {"bad port in file", {"--config", "f"}, "Port=70000\n", "f:1: Port must be"},
        {"bad UseSSL in file", {"--config", "f"}, "UseSSL=maybe\n", "f:1: UseSSL must be true or false"},
        {"bad timeout in file", {"--config", "f"}, "Timeout=0\n", "f:1: Timeout must be"},
        {"unreadable password file", {"--user-password-file", "nope"}, "",
         "cannot read password file nope: No such file or directory"},
        {"missing value", {"--server"}, "", "option --server needs a value"},
        {"bad port option", {"--port", "38x9"}, "", "--port must be"},
        {"bad timeout option", {"--timeout", "-1"}, "", "--timeout must be"},
        {"unknown option", {"--frobnicate=hunter2"}, "", "unknown option --frobnicate"},
        {"stray argument", {"hunter2"}, "", "unexpected argument"},
        {"password option", {"--service-password", "hunter2"}, "", "passwords are not taken from the command line"},
        {"password option with value", {"--user-password=hunter2"}, "",
         "passwords are not taken from the command line"},
        {"short password option", {"-w", "hunter2"}, "", "passwords are not taken from the command line"},
        {"attached short password", {"-whunter2"}, "", "passwords are not taken from the command line"},
        {"unknown short option with attached value", {"-xhunter2"}, "", "unknown option -x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.files["f"] = c.file;
        TParsedSettings p = Parse(c.args, system);
        EXPECT_THAT(p.Error, HasSubstr(c.expected));
        EXPECT_THAT(p.Error, Not(HasSubstr("hunter2")));
    }
}

// The file system's reader: a directory opens and reads as empty, so it must be refused by name.
TEST(Settings, DirectoryGivenAsAFileIsRefused)
{
    char made[] = "/tmp/bindcheck-settings-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"settings file", {"--config", dir}, "cannot read settings file " + dir + ": " + std::strerror(EISDIR)},
        {"service password file", {"--service-password-file", dir},
         "cannot read password file " + dir + ": " + std::strerror(EISDIR)},
        {"user password file", {"--user-password-file=" + dir},
         "cannot read password file " + dir + ": " + std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseSettings(c.args, SystemSources()).Error, c.expected);
    }
    rmdir(made);
}

// A password handed over through a pipe (process substitution) is read like a file.
TEST(Settings, PasswordFileMayBeAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = "piped-secret\n";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    const TParsedSettings result =
        ParseSettings({"--service-password-file", "/proc/self/fd/" + std::to_string(fds[0])}, SystemSources());
    close(fds[0]);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(result.Settings.ServicePassword.Reveal(), "piped-secret");
}

// A bind sends C strings: a NUL would empty a password (an unauthenticated bind) or cut a name short.
TEST(Settings, NulInAnySourceIsRefusedNamingTheSource)
{
    struct Source {
        const char* name;
        std::vector<std::string> args;
        const char* env;      // variable that carries the value, or null
        std::string file;     // text of file "f" around the value
        std::string expected;
    };
    const Source sources[] = {
        {"user password file", {"--user-password-file", "f"}, nullptr, "{}\n", "password file f holds a NUL byte"},
        {"service password file", {"--service-password-file=f"}, nullptr, "{}", "password file f holds a NUL byte"},
        {"user password variable", {}, "BINDCHECK_USER_PASSWORD", "", "BINDCHECK_USER_PASSWORD holds a NUL byte"},
        {"service password variable", {}, "BINDCHECK_SERVICE_PASSWORD", "",
         "BINDCHECK_SERVICE_PASSWORD holds a NUL byte"},
        {"UserSuffix in settings file", {"--config", "f"}, nullptr, "# c\nUserSuffix={}\n",
         "f:2: a NUL byte cannot be part of a setting"},
        {"ServiceUser in settings file", {"--config", "f"}, nullptr, "ServiceUser={}\n",
         "f:1: a NUL byte cannot be part of a setting"},
        {"option", {"--user-suffix"}, nullptr, "", "option --user-suffix holds a NUL byte"},
    };
    const std::pair<const char*, std::string> values[] = {
        {"NUL first", std::string("\0hunter2", 8)},
        {"NUL inside", std::string("hun\0ter2", 8)},
    };
    for (const Source& source : sources) {
        for (const auto& [where, value] : values) {
            SCOPED_TRACE(std::string(source.name) + ", " + where);
            FakeSystem system;
            std::vector<std::string> args = source.args;
            if (source.env != nullptr)
                system.env[source.env] = value;
            else if (source.file.empty())
                args.push_back(value);
            else
                system.files["f"] = std::string(source.file).replace(source.file.find("{}"), 2, value);
            TParsedSettings p = Parse(args, system);
            EXPECT_THAT(p.Error, HasSubstr(source.expected));
            EXPECT_THAT(p.Error, Not(HasSubstr("ter2")));
            EXPECT_TRUE(p.Settings.UserPassword.Empty());
            EXPECT_TRUE(p.Settings.ServicePassword.Empty());
        }
    }
}

// An endless file stops at its bound, named in the message; a file just within it is read whole.
TEST(Settings, FilesAreReadUpToTheirBound)
{
    char made[] = "/tmp/bindcheck-bound-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    const std::string exact = dir + "/exact.pw";
    {
        FILE* f = std::fopen(exact.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string text(kPasswordFileBound, 'p');
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(ParseSettings({"--config", "/dev/zero"}, SystemSources()).Error,
              "cannot read settings file /dev/zero: longer than 1 MiB");
    EXPECT_EQ(ParseSettings({"--user-password-file", "/dev/zero"}, SystemSources()).Error,
              "cannot read password file /dev/zero: longer than 64 KiB");
    const TParsedSettings within = ParseSettings({"--user-password-file", exact}, SystemSources());
    EXPECT_EQ(within.Error, "");
    EXPECT_EQ(within.Settings.UserPassword.Reveal().size(), kPasswordFileBound);
    std::remove(exact.c_str());
    rmdir(made);
}

TEST(Settings, BindNameAndFormatAreCheckedWhereverGiven)
{
    EXPECT_EQ(Parse({"--bind-name", "dn"}).Settings.UserBindName, TBindNameSource::Dn);
    EXPECT_EQ(Parse({"--bind-name=upn"}).Settings.UserBindName, TBindNameSource::Upn);
    EXPECT_EQ(Parse({}).Settings.UserBindName, TBindNameSource::Cn);
    EXPECT_TRUE(Parse({"--format", "json"}).Json);
    EXPECT_FALSE(Parse({"--format", "text"}).Json);
    EXPECT_EQ(Parse({"--bind-name", "DN"}).Error, "--bind-name must be cn, dn or upn");
    EXPECT_EQ(Parse({"--format", "xml"}).Error, "--format must be text or json");

    TCheckSettings settings;
    bool portGiven = false;
    EXPECT_EQ(ReadSettingsFile("f.conf", "UserBindName=upn\n", settings, portGiven), "");
    EXPECT_EQ(settings.UserBindName, TBindNameSource::Upn);
    EXPECT_EQ(ReadSettingsFile("f.conf", "UserBindName=mail\n", settings, portGiven),
              "f.conf:1: UserBindName must be cn, dn or upn");
}

TEST(Settings, AuthMethodIsCheckedWhereverGivenAndTheOptionWins)
{
    EXPECT_EQ(Parse({}).Settings.AuthMethod, TAuthMethod::Simple);
    EXPECT_EQ(Parse({"--auth", "kerberos"}).Settings.AuthMethod, TAuthMethod::Kerberos);
    EXPECT_EQ(Parse({"--auth=simple"}).Settings.AuthMethod, TAuthMethod::Simple);
    EXPECT_EQ(Parse({"--auth", "Kerberos"}).Error, "--auth must be simple or kerberos");
    EXPECT_EQ(Parse({"--auth", "gssapi"}).Error, "--auth must be simple or kerberos");

    FakeSystem system;
    system.files["f.conf"] = "AuthMethod=kerberos\n";
    EXPECT_EQ(Parse({"--config", "f.conf"}, system).Settings.AuthMethod, TAuthMethod::Kerberos);
    EXPECT_EQ(Parse({"--config", "f.conf", "--auth", "simple"}, system).Settings.AuthMethod, TAuthMethod::Simple);
    system.files["f.conf"] = "\nAuthMethod=ntlm\n";
    EXPECT_EQ(Parse({"--config", "f.conf"}, system).Error, "f.conf:2: AuthMethod must be simple or kerberos");
}

TEST(Settings, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(Parse({"--server", "x", "--help"}).Action, TSettingsAction::Help);
    EXPECT_EQ(Parse({"--bogus", "-h"}).Action, TSettingsAction::Help);
    EXPECT_EQ(Parse({"--version"}).Action, TSettingsAction::Version);
    // The window program asks this alone, before it opens a display.
    EXPECT_EQ(RequestedAction({"--port", "x", "--version", "--help"}), TSettingsAction::Version);
    EXPECT_EQ(RequestedAction({"--server", "x"}), TSettingsAction::Run);

    std::string usage = UsageText("bindcheck-cli");
    for (const char* status : {"0  the user's credentials were accepted", "1  the directory refused",
                               "2  usage or settings error", "3  no entry matched", "4  the server could not be reached",
                               "5  another directory error", "6  cancelled or declined"})
        EXPECT_THAT(usage, HasSubstr(status));
}

// Files from other editors: a byte-order mark, UTF-16, names in another case, quoted values.
TEST(Settings, FilesFromOtherEditorsAreRead)
{
    const auto utf16 = [](std::string_view text, bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (unsigned char c : text)
            out += little ? std::string{static_cast<char>(c), '\0'} : std::string{'\0', static_cast<char>(c)};
        return out;
    };
    struct Case {
        const char* name;
        std::string file;
        std::string server;  // expected value of the setting below; empty: the error below
        std::string error = "";
        std::string TCheckSettings::*setting = &TCheckSettings::ServerAddress;
    };
    const Case cases[] = {
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFServerAddress=dc1\n", "dc1"},
        {"UTF-16 little endian", utf16("ServerAddress=dc2\r\nPort=1389\r\n", true), "dc2"},
        {"UTF-16 big endian", utf16("ServerAddress=dc3\n", false), "dc3"},
        {"UTF-16 without its mark", utf16("ServerAddress=dc4\n", true).substr(2), "",
         "f:1: a NUL byte cannot be part of a setting (a file in UTF-16 needs its byte-order mark; or save it as UTF-8)"},
        {"names in any letter case", "serveraddress=dc5\nSERVERADDRESS=dc6\n", "dc6"},
        {"quoted value", "ServerAddress = \"dc7\"\n", "dc7"},
        // A server name holds no blank nor quote: these two go to a setting that takes any text.
        {"quoted value keeps its blanks", "UserSuffix=\" @dc8 \"\n", " @dc8 ", "", &TCheckSettings::UserSuffix},
        {"one quote is kept", "UserSuffix=\"@dc9\n", "\"@dc9", "", &TCheckSettings::UserSuffix},
        {"password in another case", "servicepassword=hunter2\n", "", "f:1: passwords are not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.files["f"] = c.file;
        TParsedSettings p = Parse({"--config", "f"}, system);
        if (!c.error.empty()) {
            EXPECT_THAT(p.Error, HasSubstr(c.error));
            EXPECT_THAT(p.Error, Not(HasSubstr("hunter2")));
            continue;
        }
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(p.Settings.*c.setting, c.server);
    }
    FakeSystem system;
    system.files["f"] = utf16("Port=1389\n", true);
    EXPECT_EQ(Parse({"--config", "f"}, system).Settings.Port, 1389);
}

// Without --config the administrator's file comes first, then the person's own; options win over both.
TEST(Settings, SystemFileThenUserFileThenOptions)
{
    FakeSystem system;
    system.env["XDG_CONFIG_HOME"] = "/home/h/.cfg";
    system.files[kSystemSettingsFile] = "ServerAddress=dc.example.com\nSearchBase=dc=example,dc=com\nTimeout=9\n";
    system.files["/home/h/.cfg/bindcheck/bindcheck.conf"] = "SearchBase=ou=staff,dc=example,dc=com\nTimeout=4\n";
    TParsedSettings p = Parse({"--timeout", "2"}, system);
    ASSERT_EQ(p.Error, "");
    EXPECT_EQ(p.Settings.ServerAddress, "dc.example.com");
    EXPECT_EQ(p.Settings.SearchBase, "ou=staff,dc=example,dc=com");
    EXPECT_EQ(p.Settings.Timeout, 2);

    // HOME stands in for an unset XDG_CONFIG_HOME; a named file replaces both.
    FakeSystem home;
    home.env["HOME"] = "/home/h";
    home.files[kSystemSettingsFile] = "ServerAddress=dc.example.com\n";
    home.files["/home/h/.config/bindcheck/bindcheck.conf"] = "ServerAddress=mine.example.com\n";
    home.files["named"] = "SearchBase=dc=x\n";
    EXPECT_EQ(Parse({}, home).Settings.ServerAddress, "mine.example.com");
    TParsedSettings named = Parse({"--config", "named"}, home);
    EXPECT_EQ(named.Settings.ServerAddress, "");
    EXPECT_EQ(named.Settings.SearchBase, "dc=x");

    // A bad line in either file is named with its file; a relative XDG_CONFIG_HOME is not used.
    home.files["/home/h/.config/bindcheck/bindcheck.conf"] = "Port=0\n";
    EXPECT_EQ(Parse({}, home).Error, "/home/h/.config/bindcheck/bindcheck.conf:1: Port must be a number from 1 to 65535");
    home.env["XDG_CONFIG_HOME"] = "relative";
    EXPECT_EQ(Parse({}, home).Error, "/home/h/.config/bindcheck/bindcheck.conf:1: Port must be a number from 1 to 65535");
}

// What the settings dialog saves reads back the same, and holds no password.
TEST(Settings, SavedTextReadsBackTheSame)
{
    FakeSystem system;
    system.env["BINDCHECK_SERVICE_PASSWORD"] = "hunter2";
    TParsedSettings given = Parse({"--server", "dc1", "--port", "3269", "--ssl", "--ca-file", "ca.pem", "--base",
                                   "dc=example,dc=com", "--service-user", "svc@example.com", "--user-filter",
                                   "sAMAccountName=%s", "--user-suffix", "@example.com", "--bind-name", "upn",
                                   "--timeout", "5"},
                                  [] {
                                      FakeSystem s;
                                      s.env["BINDCHECK_SERVICE_PASSWORD"] = "hunter2";
                                      s.files["ca.pem"] = "x";
                                      return s;
                                  }());
    ASSERT_EQ(given.Error, "");
    const std::string text = SettingsFileText(given.Settings);
    EXPECT_THAT(text, Not(HasSubstr("hunter2")));
    EXPECT_THAT(text, Not(HasSubstr("Password")));
    system.files["saved"] = text;
    system.files["ca.pem"] = "x";
    TParsedSettings back = Parse({"--config", "saved"}, system);
    ASSERT_EQ(back.Error, "");
    EXPECT_EQ(SettingsFileText(back.Settings), text);
    EXPECT_EQ(back.Settings.Port, 3269);
    EXPECT_TRUE(back.Settings.UseSSL);
    EXPECT_EQ(back.Settings.UserBindName, TBindNameSource::Upn);
    EXPECT_EQ(back.Settings.UserFilter, "sAMAccountName=%s");
}

// The person to check: %s in UserFilter takes --user, escaped; a bare word is no filter.
TEST(Settings, UserFilterAndTheUsersName)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string error;   // part of it; empty: none
        std::string filter;  // the filter sent
    };
    const Case cases[] = {
        {"filter as written", {"--user-filter", "cn=alice"}, "", "cn=alice"},
        {"parenthesised filter", {"--user-filter", "(&(objectClass=person)(uid=bob))"}, "",
         "(&(objectClass=person)(uid=bob))"},
        {"name in place of %s", {"--user-filter", "uid=%s", "--user", "bob"}, "", "uid=bob"},
        {"every %s", {"--user-filter", "(|(uid=%s)(mail=%s))", "--user", "b"}, "", "(|(uid=b)(mail=b))"},
        {"name escaped", {"--user-filter", "uid=%s", "--user", "*)(uid=\\"}, "", "uid=\\2a\\29\\28uid=\\5c"},
        {"bare word", {"--user-filter", "alice"}, "a bare word with no \"=\": write an equality test such as cn=alice, "
                                                  "or one with %s such as uid=%s or sAMAccountName=%s", ""},
        {"user without %s", {"--user-filter", "cn=alice", "--user", "bob"}, "--user needs a UserFilter", ""},
        {"NUL in the name", {"--user-filter", "uid=%s", "--user", std::string("a\0b", 3)},
         "option --user holds a NUL byte", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TParsedSettings p = Parse(c.args);
        if (!c.error.empty()) {
            EXPECT_THAT(p.Error, HasSubstr(c.error));
            continue;
        }
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(UserSearchFilter(p.Settings), c.filter);
    }
    // The console needs the name; the window asks for it.
    TCheckSettings s = Parse({"--server", "h", "--base", "dc=x", "--user-filter", "uid=%s"}).Settings;
    EXPECT_EQ(MissingSettings(s), "missing setting: the user's name (--user), for the %s of UserFilter");
    EXPECT_EQ(MissingSettings(s, true), "");
}

TEST(Settings, SecretIsWipedWhenMovedFrom)
{
    std::string typed = "short";  // short enough to live in the string's inline buffer
    const char* bytes = typed.data();
    vcl::Secret secret(std::move(typed));
    EXPECT_EQ(secret.Reveal(), "short");
    EXPECT_EQ(std::string(bytes, 5), std::string(5, '\0'));

    vcl::Secret moved(std::move(secret));
    EXPECT_TRUE(secret.Empty());  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_EQ(moved.Reveal(), "short");
}

// ServerAddress in each of its forms: the scheme and port go to UseSSL and Port; what disagrees
// with an explicit Port or UseSSL, and what is no address, is a usage error that names the setting.
TEST(Settings, ServerAddressForms)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string config;  // a settings file's text, read before the options
        std::string error;   // empty: none, and the three below hold
        std::string server;
        int port;
        bool ssl;
    };
    const Case cases[] = {
        {"host", {"--server", "dc1"}, "", "", "dc1", 389, false},
        {"host with --ssl", {"--server", "dc1", "--ssl"}, "", "", "dc1", 636, true},
        {"host:port", {"--server", "dc1.example.com:3389"}, "", "", "dc1.example.com", 3389, false},
        {"host:port and the same --port", {"--server", "dc1:3389", "--port", "3389"}, "", "", "dc1", 3389, false},
        {"host:port with --ssl", {"--server", "dc1:3636", "--ssl"}, "", "", "dc1", 3636, true},
        {"ldap URL", {"--server", "ldap://dc1"}, "", "", "dc1", 389, false},
        {"ldap URL with port and slash", {"--server", "LDAP://dc1:3389/"}, "", "", "dc1", 3389, false},
        {"ldap URL with --port", {"--server", "ldap://dc1", "--port", "3389"}, "", "", "dc1", 3389, false},
        {"ldaps URL", {"--server", "ldaps://dc1"}, "", "", "dc1", 636, true},
        {"ldaps URL with port", {"--server", "ldaps://dc1:3636"}, "", "", "dc1", 3636, true},
        {"ldaps URL and --ssl", {"--server", "ldaps://dc1", "--ssl"}, "", "", "dc1", 636, true},
        {"ldaps URL in the settings file", {}, "ServerAddress=ldaps://dc1:3636\n", "", "dc1", 3636, true},
        {"IPv6 with port", {"--server", "[::1]:3389"}, "", "", "::1", 3389, false},
        {"IPv6 in an ldaps URL", {"--server", "ldaps://[fe80::1]:3636"}, "", "", "fe80::1", 3636, true},
        {"bare IPv6", {"--server", "::1"}, "", "", "::1", 389, false},
        {"host list", {"--server", "dc1 dc2.example.com"}, "", "", "dc1 dc2.example.com", 389, false},
        {"port disagrees", {"--server", "dc1:3389", "--port", "389"}, "", "gives port 3389, but Port (--port) gives 389", "", 0, false},
        {"URL port disagrees with the file's", {"--server", "ldaps://dc1:3636"}, "Port=636\n",
         "gives port 3636, but Port (--port) gives 636", "", 0, false},
        {"ldap URL with --ssl", {"--server", "ldap://dc1", "--ssl"}, "",
         "\"ldap://dc1\" asks for plain LDAP, but UseSSL (--ssl) is set", "", 0, false},
        {"ldaps URL with UseSSL=false", {"--server", "ldaps://dc1"}, "UseSSL=false\n",
         "\"ldaps://dc1\" asks for LDAPS, but UseSSL is false", "", 0, false},
        {"ldaps URL with --starttls", {"--server", "ldaps://dc1", "--starttls"}, "",
         "cannot be used together with UseStartTLS (--starttls)", "", 0, false},
        {"other scheme", {"--server", "https://dc1"}, "", "ServerAddress (--server) \"https://dc1\" is not a host name", "", 0, false},
        {"DN in the URL", {"--server", "ldap://dc1/dc=example,dc=com"}, "", "is not a host name", "", 0, false},
        {"URL without a host", {"--server", "ldap://"}, "", "is not a host name", "", 0, false},
        {"port 0", {"--server", "dc1:0"}, "", "is not a host name", "", 0, false},
        {"port not a number", {"--server", "dc1:ldap"}, "", "is not a host name", "", 0, false},
        {"user in the address", {"--server", "admin@dc1"}, "", "is not a host name", "", 0, false},
        {"bad name in a list", {"--server", "dc1 dc2/x"}, "", "is not a host name", "", 0, false},
        // The connection opens no handle for such a name, so the setting says so at once.
        {"name with a trailing dot", {"--server", "dc1.example.com."}, "", "is not a host name", "", 0, false},
        {"control character shown escaped", {"--server", "dc1\x1b[2J"}, "", "is not a host name", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        std::vector<std::string> args = c.args;
        if (!c.config.empty()) {
            system.files["f.conf"] = c.config;
            args.insert(args.begin(), {"--config", "f.conf"});
        }
        const TParsedSettings p = Parse(args, system);
        if (!c.error.empty()) {
            EXPECT_THAT(p.Error, HasSubstr(c.error));
            EXPECT_EQ(p.Error.find('\x1b'), std::string::npos);
            continue;
        }
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(p.Settings.ServerAddress, c.server);
        EXPECT_EQ(p.Settings.Port, c.port);
        EXPECT_EQ(p.Settings.UseSSL, c.ssl);
    }
}

// A client certificate from LDAPTLS_CERT/LDAPTLS_KEY, the settings file or the options (in that
// order of precedence), checked before anything is sent.
TEST(Settings, ClientCertificate)
{
    const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const std::string key = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string config;
        unsigned keyMode;
        std::string error;  // empty: none, and the two below hold
        std::string wantCert;
        std::string wantKey;
    };
    const Case cases[] = {
        {"options", {"--ssl", "--client-cert", "c.pem", "--client-key", "k.pem"}, {}, "", 0600, "", "c.pem", "k.pem"},
        {"with StartTLS", {"--starttls", "--client-cert", "c.pem", "--client-key", "k.pem"}, {}, "", 0600, "", "c.pem",
         "k.pem"},
        {"libldap's variables", {"--ssl"}, {{"LDAPTLS_CERT", "c.pem"}, {"LDAPTLS_KEY", "k.pem"}}, "", 0600, "", "c.pem",
         "k.pem"},
        {"settings file over the variables", {"--ssl"}, {{"LDAPTLS_CERT", "other.pem"}, {"LDAPTLS_KEY", "other.key"}},
         "ClientCertificate=c.pem\nClientKey=k.pem\n", 0600, "", "c.pem", "k.pem"},
        {"options over the file", {"--ssl", "--client-cert", "c.pem", "--client-key", "k.pem"}, {},
         "ClientCertificate=other.pem\nClientKey=other.key\n", 0600, "", "c.pem", "k.pem"},
        {"key inside the certificate file", {"--ssl", "--client-cert", "both.pem"}, {}, "", 0600, "", "both.pem", ""},
        {"variables unused on a plain connection", {}, {{"LDAPTLS_CERT", "c.pem"}, {"LDAPTLS_KEY", "k.pem"}}, "", 0600,
         "", "", ""},
        {"option on a plain connection", {"--client-cert", "c.pem", "--client-key", "k.pem"}, {}, "", 0600,
         "ClientCertificate (--client-cert) is offered only in TLS: add --ssl or --starttls", "", ""},
        {"key without certificate", {"--ssl", "--client-key", "k.pem"}, {}, "", 0600,
         "ClientKey (--client-key) needs ClientCertificate (--client-cert)", "", ""},
        {"key readable by others", {"--ssl", "--client-cert", "c.pem", "--client-key", "k.pem"}, {}, "", 0644,
         "client key k.pem can be read or changed by other users (mode 0644): chmod 600 it", "", ""},
        {"key writable by the group", {"--ssl", "--client-cert", "c.pem", "--client-key", "k.pem"}, {}, "", 0620,
         "(mode 0620)", "", ""},
        {"certificate file missing", {"--ssl", "--client-cert", "none.pem", "--client-key", "k.pem"}, {}, "", 0600,
         "cannot read client certificate none.pem: No such file or directory", "", ""},
        {"certificate not PEM", {"--ssl", "--client-cert", "k.pem", "--client-key", "k.pem"}, {}, "", 0600,
         "client certificate k.pem holds no PEM certificate", "", ""},
        {"key not PEM", {"--ssl", "--client-cert", "c.pem", "--client-key", "c.pem"}, {}, "", 0600,
         "client key c.pem holds no PEM private key", "", ""},
        {"no key anywhere", {"--ssl", "--client-cert", "c.pem"}, {}, "", 0600,
         "client certificate c.pem holds no PEM private key: give it with ClientKey (--client-key)", "", ""},
        {"key with a passphrase", {"--ssl", "--client-cert", "c.pem", "--client-key", "locked.pem"}, {}, "", 0600,
         "client key locked.pem is protected by a passphrase", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.env = c.env;
        system.files = {{"c.pem", cert},
                        {"k.pem", key},
                        {"both.pem", cert + key},
                        {"locked.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n"}};
        for (const char* f : {"c.pem", "both.pem", "other.pem"})
            system.modes[f] = 0644;  // a certificate is no secret; only the key's file is checked
        system.modes["k.pem"] = c.keyMode;
        system.modes["locked.pem"] = 0600;
        system.modes["both.pem"] = c.keyMode;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--server", "dc1"});
        if (!c.config.empty()) {
            system.files["f.conf"] = c.config;
            args.insert(args.begin(), {"--config", "f.conf"});
        }
        const TParsedSettings p = Parse(args, system);
        if (!c.error.empty()) {
            EXPECT_THAT(p.Error, HasSubstr(c.error));
            continue;
        }
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(p.Settings.ClientCertificate, c.wantCert);
        EXPECT_EQ(p.Settings.ClientKey, c.wantKey);
    }
}

// Settings made in code may name the server by URL: an ldaps:// one is encrypted, an ldap:// one is not.
TEST(Settings, ClearTextNoteFollowsAnLdapsUrl)
{
    TCheckSettings s;
    s.ServerAddress = "ldaps://dc1:3636";
    EXPECT_EQ(ClearTextNote(s), "");
    s.ServerAddress = "ldap://dc1";
    EXPECT_THAT(ClearTextNote(s), HasSubstr("the passwords cross the network in clear text"));
}

}  // namespace
