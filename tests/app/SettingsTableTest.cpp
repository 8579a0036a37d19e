// Every list of the settings follows the one table: --help, the manual pages and the bash
// completion of both programs. (The settings dialog is held to it by the window's tests.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/CertFolderNote.h"
#include "app/Settings.h"
#include "app/SettingsTable.h"
#include "app/Usage.h"
#include "app/WindowWords.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string SourceFile(const std::string& relative)
{
    const char* root = std::getenv("BINDCHECK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Program {
    const char* name;
    unsigned bit;
    const char* manPage;
};
constexpr Program kPrograms[] = {
    {"bindcheck-cli", kCliProgram, "dist/man/bindcheck-cli.1"},
    {"bindcheck", kWindowProgram, "dist/man/bindcheck.1"},
};

std::set<std::string> TableOptions(unsigned program)
{
    std::set<std::string> options;
    for (const TSettingRow& row : SettingRows())
        if (row.Option != nullptr && (row.Programs & program) != 0)
            options.insert(row.Option);
    return options;
}

TEST(SettingsTable, HelpListsEachOptionOfItsProgram)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string help = UsageText(p.name);
        for (const TSettingRow& row : SettingRows()) {
            if (row.Option == nullptr)
                continue;
            const std::string entry = "  " + std::string(row.Option) + (row.ValueName ? std::string(" ") + row.ValueName : "");
            if ((row.Programs & p.bit) != 0)
                EXPECT_TRUE(help.find(entry + " ") != std::string::npos || help.find(entry + "\n") != std::string::npos)
                    << entry;
            else
                EXPECT_THAT(help, Not(HasSubstr(entry)));
        }
    }
}

// The options that a manual page's OPTIONS section describes, each in a paragraph of its own.
std::set<std::string> ManPageOptions(const std::string& page)
{
    const std::size_t begin = page.find(".SH OPTIONS");
    const std::size_t end = page.find("\n.SH ", begin + 1);
    const std::string section = page.substr(begin, end - begin);
    std::set<std::string> options;
    const std::regex entry(R"(\n\.TP\n\.B[IR]? (\\-\\-[a-z\\-]+))");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), entry); it != std::sregex_iterator(); ++it) {
        std::string option = (*it)[1];
        option = std::regex_replace(option, std::regex(R"(\\-)"), "-");
        options.insert(option);
    }
    return options;
}

TEST(SettingsTable, ManualPagesDescribeEachOptionOfTheirProgram)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        std::set<std::string> expected = TableOptions(p.bit);
        expected.insert({"--help", "--version"});
        EXPECT_EQ(ManPageOptions(SourceFile(p.manPage)), expected);
    }
}

// "[--option]=kind" lines of the completion script: the options of both programs, then those
// of the console program alone.
TEST(SettingsTable, CompletionKnowsEachOptionAndItsValue)
{
    const std::string script = SourceFile("dist/bash-completion/bindcheck-cli");
    const std::size_t cliOnly = script.find("options+=(");
    ASSERT_NE(cliOnly, std::string::npos);
    const std::regex entry(R"(\[(--[a-z-]+)\]=("[^"]*"|[a-z]*))");
    std::map<std::string, std::string> both, cli;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), entry); it != std::sregex_iterator(); ++it) {
        std::string kind = (*it)[2];
        if (!kind.empty() && kind.front() == '"')
            kind = kind.substr(1, kind.size() - 2);
        (static_cast<std::size_t>(it->position()) < cliOnly ? both : cli)[(*it)[1]] = kind;
    }
    std::map<std::string, std::string> expectedBoth = {{"--help", ""}, {"--version", ""}}, expectedCli;
    for (const TSettingRow& row : SettingRows()) {
        if (row.Option == nullptr)
            continue;
        std::string kind;
        switch (row.Kind) {
        case TValueKind::Host: kind = "host"; break;
        case TValueKind::Number: kind = "number"; break;
        case TValueKind::Text: kind = "text"; break;
        case TValueKind::File: kind = "file"; break;
        case TValueKind::Choice: kind = row.Choices; break;
        case TValueKind::Flag:
        case TValueKind::Password: break;
        }
        (row.Programs == kBothPrograms ? expectedBoth : expectedCli)[row.Option] = kind;
    }
    EXPECT_EQ(both, expectedBoth);
    EXPECT_EQ(cli, expectedCli);
}

// The window names the dialog's fields where the console names its options and settings.
TEST(SettingsTable, WindowWordsNameTheDialogsFields)
{
    struct Case {
        const char* name;
        std::string console;
        std::string window;
    };
    const Case cases[] = {
        {"option", "the server did not answer in time (see --timeout)",
         "the server did not answer in time (see Timeout in Settings)"},
        {"missing settings", "missing settings: ServerAddress (--server), SearchBase (--base)",
         "missing settings: Server, Search base"},
        {"setting name", "3 entries match UserFilter; the first is used: cn=a",
         "3 entries match User filter; the first is used: cn=a"},
        {"encryption advice", "the server requires an encrypted connection: use --starttls (port 389) or --ssl (port 636)",
         "the server requires an encrypted connection: choose StartTLS (port 389) or SSL (port 636) as Encryption in "
         "Settings"},
        {"part of a longer word stays", "--user-filter-x and UserFilters", "--user-filter-x and UserFilters"},
        {"directory text without names", "wrong password, or no such bind name: cn=Port,dc=x",
         "wrong password, or no such bind name: cn=Port,dc=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowWords(c.console), c.window);
    }
}

// What the dialog writes replaces its own settings and keeps the file's other lines.
TEST(SettingsTable, SavedFileKeepsLinesTheDialogDoesNotOwn)
{
    TCheckSettings settings;
    settings.ServerAddress = "dc2";
    settings.Port = 389;
    const std::string merged = MergedSettingsText("# mine\nserveraddress=dc1\nQuiet=true\nWindowGeometry=1,2,600,300\n",
                                                  settings);
    EXPECT_THAT(merged, HasSubstr("ServerAddress=dc2\n"));
    EXPECT_THAT(merged, Not(HasSubstr("dc1")));
    EXPECT_THAT(merged, HasSubstr("# mine\n"));
    EXPECT_THAT(merged, HasSubstr("Quiet=true\n"));
    EXPECT_THAT(merged, HasSubstr("WindowGeometry=1,2,600,300\n"));
    EXPECT_EQ(WithSettingLine("a=1\nwindowgeometry=0,0,1,1\n", "WindowGeometry", "5,5,700,400"),
              "a=1\nWindowGeometry=5,5,700,400\n");
    EXPECT_EQ(WithSettingLine("", "WindowGeometry", "5,5,700,400"), "WindowGeometry=5,5,700,400\n");
}

// A certificate put straight into the stores' folder is named with the folder it belongs in.
TEST(SettingsTable, StrayCertificateFilesAreNamed)
{
    char made[] = "/tmp/bindcheck-certs-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    ASSERT_EQ(mkdir((dir + "/ROOT").c_str(), 0700), 0);
    std::ofstream(dir + "/ROOT/good.pem") << "x";
    EXPECT_TRUE(StrayCertificateNotes(dir).empty());
    std::ofstream(dir + "/corp-ca.pem") << "x";
    const std::vector<std::string> notes = StrayCertificateNotes(dir);
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0], "Note: corp-ca.pem lies directly in " + dir + " and is not read: a CA's certificate belongs in " +
                            dir + "/ROOT/ (an intermediate CA's in " + dir + "/CA/)");
    EXPECT_TRUE(StrayCertificateNotes(dir + "/missing").empty());
    EXPECT_THAT(TrustNextTimeHint(dir), HasSubstr(dir + "/ROOT/"));
    std::filesystem::remove_all(dir);

    TSettingsSources sources;
    std::map<std::string, std::string> env = {{"HOME", "/home/h"}};
    sources.GetEnv = [&env](const std::string& name) -> std::optional<std::string> {
        const auto at = env.find(name);
        return at == env.end() ? std::nullopt : std::optional<std::string>(at->second);
    };
    EXPECT_EQ(CertStoresFolder(sources), "/home/h/.config/bindcheck/certs");
    env["XDG_CONFIG_HOME"] = "/x";
    EXPECT_EQ(CertStoresFolder(sources), "/x/bindcheck/certs");
    env["BINDCHECK_CERT_DIR"] = "/c";
    EXPECT_EQ(CertStoresFolder(sources), "/c");
}

}  // namespace
