// The check of the window's button against a real slapd, in process: the
// memo lines, the boxes, the outcome, and what was sent (recording library).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CredentialCheck.h"
#include "ldap/LDAPClasses.h"
#include "tests/app/CheckDirectory.h"
#include "tests/support/ConnectTimeout.h"
#include "tests/support/ForwardingApi.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/SlapdMain.h"

namespace {

using bctest::CheckSettings;
using bctest::SlapdEnvironment;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class CheckTest : public ::testing::Test {
protected:
    CheckTest() : app(interaction) {}

    TCheckOutcome Run(const TCheckSettings& settings)
    {
        return check.Run(
            settings, [this](const std::string& line) { memo.push_back(line); },
            [this](const std::string& line) { notes.push_back(line); });
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const bctest::ShownForm& form : interaction.Forms())
            texts.push_back(form.Message);
        return texts;
    }
    // Simple binds sent, by whether their password was empty.
    int Binds() const { return library.Count("ldap_simple_bind_sA"); }

    bctest::RecordingApi library;
    bctest::ScriptedInteraction interaction;
    bctest::ScopedApp app;
    TCredentialCheck check{library};
    std::vector<std::string> memo;
    std::vector<std::string> notes;  // reasons and warnings
    int Status() const { return ExitStatusOf(check.Report().Result); }
    const bctest::SlapdFixture& slapd = SlapdEnvironment::Get();
};

TEST_F(CheckTest, AcceptedUserGivesTheFourLinesAndStaysBound)
{
    EXPECT_EQ(Run(CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword)), TCheckOutcome::Accepted);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kDoraDN, "cn=dora", "Yes"));
    EXPECT_THAT(Boxes(), IsEmpty());
    ASSERT_NE(check.Session(), nullptr);
    EXPECT_TRUE(check.Session()->Connected());
    EXPECT_EQ(check.Session()->User(), bctest::kDoraDN);

    // The search asked for cn only, without values, below the search base.
    auto searches = library.CallsNamed("ldap_search_init_pageA");
    ASSERT_EQ(searches.size(), 1U);
    EXPECT_EQ(searches[0].Text, bctest::kBaseDN);
    EXPECT_EQ(searches[0].Filter, bctest::kDoraFilter);
    EXPECT_EQ(searches[0].Number, wldap::LDAP_SCOPE_SUBTREE);
}

// A plain connection is noted once, before the first password is sent; quiet or encrypted, nothing.
TEST_F(CheckTest, PlainConnectionIsNotedBeforeAnyBind)
{
    const std::string note = "Note: the connection is not encrypted (neither UseSSL nor UseStartTLS, --ssl or "
                             "--starttls): the passwords cross the network in clear text.";
    TCheckSettings settings = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
    settings.Quiet = false;
    int bindsBeforeTheNote = -1;
    EXPECT_EQ(check.Run(settings, [this](const std::string& line) { memo.push_back(line); },
                        [&](const std::string& line) {
                            bindsBeforeTheNote = Binds();
                            memo.push_back("notes: " + line);
                        }),
              TCheckOutcome::Accepted);
    EXPECT_THAT(memo, ElementsAre("notes: " + note, "Connected", bctest::kDoraDN, "cn=dora", "Yes"));
    EXPECT_EQ(bindsBeforeTheNote, 0);

    // The window gives the memo as the note sink: the note is its first line.
    memo.clear();
    const TMemoSink toMemo = [this](const std::string& line) { memo.push_back(line); };
    EXPECT_EQ(check.Run(settings, toMemo, toMemo), TCheckOutcome::Accepted);
    EXPECT_THAT(memo, ElementsAre(note, "Connected", bctest::kDoraDN, "cn=dora", "Yes"));

    for (auto quiet : {&TCheckSettings::Quiet, &TCheckSettings::UseSSL, &TCheckSettings::UseStartTLS}) {
        TCheckSettings s = CheckSettings(slapd, "cn=nobody", "");
        s.Quiet = false;
        s.*quiet = true;
        s.ServerAddress = "ldap://127.0.0.1/dc=x";  // no handle: nothing is sent, only the note matters
        memo.clear();
        Run(s);
        EXPECT_THAT(memo, Not(Contains(note)));
    }
}

TEST_F(CheckTest, WrongUserPasswordIsRefusedAfterTheThreeLines)
{
    EXPECT_EQ(Run(CheckSettings(slapd, bctest::kDoraFilter, "not-her-password")), TCheckOutcome::Refused);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kDoraDN, "cn=dora"));
    EXPECT_THAT(Boxes(), ElementsAre("Sorry Bad something"));
    EXPECT_FALSE(check.Session()->Connected());
    EXPECT_EQ(Status(), 1);
}

TEST_F(CheckTest, NoMatchingEntryEndsAfterConnectedAndStaysBoundAsService)
{
    EXPECT_EQ(Run(CheckSettings(slapd, "cn=nobody", "x")), TCheckOutcome::NoEntry);
    EXPECT_THAT(memo, ElementsAre("Connected"));
    EXPECT_THAT(Boxes(), IsEmpty());
    EXPECT_TRUE(check.Session()->Connected());
    EXPECT_EQ(check.Session()->User(), bctest::kServiceDN);
    EXPECT_EQ(Status(), 3);
    // Said where the search looked, and that the service account may be the reason.
    EXPECT_EQ(check.Report().Reason.Code, "no-entry");
    EXPECT_EQ(check.Report().MatchCount, 0);
    EXPECT_THAT(notes, ElementsAre(std::string("no entry under SearchBase \"") + bctest::kBaseDN +
                                   "\" (scope subtree) matches UserFilter \"cn=nobody\"; the service account "
                                   "(ServiceUser) may also not be allowed to see the entry"));
}

// Both programs leave the Timeout setting to the check; unset, the library keeps its bound.
// The setting holds for the run only: afterwards the library's own bound is back.
TEST_F(CheckTest, TimeoutSettingBoundsTheConnection)
{
    bctest::ScopedConnectTimeout saved(4);
    for (auto [timeout, bound] : {std::pair{0, 4}, std::pair{7, 7}}) {
        SCOPED_TRACE(timeout);
        TCheckSettings settings = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
        settings.Timeout = timeout;
        std::vector<int> during;
        const TMemoSink probe = [&](const std::string&) { during.push_back(wldap::ConnectTimeout()); };
        EXPECT_EQ(check.Run(settings, probe, probe), TCheckOutcome::Accepted);
        EXPECT_FALSE(during.empty());
        EXPECT_THAT(during, Each(bound));
        EXPECT_EQ(wldap::ConnectTimeout(), 4);
    }
}

TEST_F(CheckTest, WrongServicePasswordLeavesTheCheckWithTheDirectoryError)
{
    try {
        Run(CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword, "wrong-service"));
        FAIL() << "the rejected bind must leave the check";
    } catch (const ErrLDAP& e) {
        EXPECT_STREQ(e.what(), "LDAP error: Invalid credentials!");
        EXPECT_THAT(e.what(), Not(HasSubstr("wrong-service")));
        EXPECT_EQ(Status(), 5);
    }
    EXPECT_THAT(memo, IsEmpty());
}

TEST_F(CheckTest, CancelledServicePasswordPromptOpensNothing)
{
    interaction.QueueInput(std::nullopt);
    try {
        Run(CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword, ""));
        FAIL() << "a cancelled prompt must end the check";
    } catch (const vcl::EAbort& e) {
        EXPECT_EQ(Status(), 6);
    }
    ASSERT_EQ(interaction.Inputs().size(), 1U);
    EXPECT_EQ(interaction.Inputs()[0].Prompt, std::string("Password for : ") + bctest::kServiceDN);
    EXPECT_EQ(library.Count("ldap_initA"), 0);
    EXPECT_THAT(memo, IsEmpty());
}

// An empty user password is asked for with the bind name; a cancel refuses without a bind.
TEST_F(CheckTest, EmptyUserPasswordIsAskedForWithTheBindName)
{
    interaction.QueueInput(std::nullopt);
    EXPECT_EQ(Run(CheckSettings(slapd, bctest::kDoraFilter, "")), TCheckOutcome::Refused);
    ASSERT_EQ(interaction.Inputs().size(), 1U);
    EXPECT_EQ(interaction.Inputs()[0].Caption, "Enter password");
    EXPECT_EQ(interaction.Inputs()[0].Prompt, std::string("Password for : ") + bctest::kDoraDN);
    EXPECT_EQ(interaction.Inputs()[0].PasswordChar, '*');
    EXPECT_FALSE(interaction.Inputs()[0].AllowEmpty);
    EXPECT_THAT(Boxes(), ElementsAre("Sorry Bad something"));
    EXPECT_EQ(Binds(), 1);  // the service account's only

    interaction.QueueInput(std::string(bctest::kDoraPassword));
    memo.clear();
    EXPECT_EQ(Run(CheckSettings(slapd, bctest::kDoraFilter, "")), TCheckOutcome::Accepted);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kDoraDN, "cn=dora", "Yes"));
}

// An unauthenticated bind (empty name or password) would succeed on some directories without checking anything.
TEST_F(CheckTest, UnauthenticatedBindIsNeverSent)
{
    TCheckSettings noName = CheckSettings(slapd, "uid=nocn", "some-password");
    noName.UserSuffix = "";
    EXPECT_EQ(Run(noName), TCheckOutcome::Refused);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kNoCnDN, ""));
    EXPECT_EQ(Binds(), 1);

    // Prompts answered with an empty text (a misbehaving front end) must not get an empty password through.
    interaction.QueueInput(std::string());
    interaction.QueueInput(std::string());
    EXPECT_EQ(Run(CheckSettings(slapd, bctest::kDoraFilter, "")), TCheckOutcome::Refused);
    EXPECT_EQ(Binds(), 2);
    EXPECT_THAT(Boxes(), ElementsAre("Sorry Bad something", "Sorry Bad something"));
}

// The directory allows binds with an empty password here (allow bind_anon_dn), as AD does: a NUL that
// emptied or cut the password would be answered with success. Neither the settings nor the prompt get one through.
TEST_F(CheckTest, NulInThePasswordOrBindNameNeverReachesABind)
{
    struct Row {
        const char* name;
        std::string settingsPassword;  // empty: asked for at the prompt
        std::string typed;
        std::string suffix = bctest::kPeopleSuffix;
        const char* filter = bctest::kDoraFilter;  // uid=nocn: no cn, the bind name is the suffix alone
    };
    const Row rows[] = {
        {"settings password, NUL first", std::string("\0dora-secret", 12), ""},
        {"settings password, NUL inside", std::string("dora\0-secret", 12), ""},
        {"typed password, NUL first", "", std::string("\0dora-secret", 12)},
        {"typed password, NUL inside", "", std::string("dora\0-secret", 12)},
        {"bind name, NUL first", "nocn-secret", "", std::string("\0,ou=people,dc=example,dc=com", 29), "uid=nocn"},
        {"bind name, NUL inside", bctest::kDoraPassword, "", std::string(",ou=people\0,dc=example,dc=com", 29)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        memo.clear();
        if (!row.typed.empty())
            interaction.QueueInput(row.typed);
        const int before = Binds();
        TCheckSettings settings = CheckSettings(slapd, row.filter, row.settingsPassword);
        settings.UserSuffix = row.suffix;
        EXPECT_EQ(Run(settings), TCheckOutcome::Refused);
        EXPECT_THAT(memo, Not(::testing::Contains("Yes")));
        EXPECT_EQ(Binds(), before + 1);  // the service account's only
        EXPECT_TRUE(interaction.AllAnswersUsed());
    }
}

// Each text of the directory is one escaped line in the memo; the password prompt shows the name escaped.
TEST_F(CheckTest, HostileDirectoryTextGivesOneEscapedLineEach)
{
    for (const bctest::HostileEntry& e : bctest::kHostileEntries) {
        SCOPED_TRACE(e.name);
        memo.clear();
        interaction.QueueInput(std::nullopt);
        EXPECT_EQ(Run(CheckSettings(slapd, e.filter, "")), TCheckOutcome::Refused);
        ASSERT_EQ(memo.size(), 3U);
        EXPECT_TRUE(bctest::ShowsAsOneLine(memo[1])) << memo[1];
        EXPECT_EQ(memo[2], e.cnLine);
        ASSERT_FALSE(interaction.Inputs().empty());
        EXPECT_EQ(interaction.Inputs().back().Prompt,
                  std::string("Password for : ") + e.cnLine + bctest::kPeopleSuffix);
    }
}

TEST_F(CheckTest, EntryWithoutCnBindsWithTheSuffixAloneAndIsRefused)
{
    EXPECT_EQ(Run(CheckSettings(slapd, "uid=nocn", "nocn-secret")), TCheckOutcome::Refused);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kNoCnDN, ""));
    auto binds = library.CallsNamed("ldap_simple_bind_sA");
    ASSERT_EQ(binds.size(), 2U);
    EXPECT_EQ(binds[1].Text, bctest::kPeopleSuffix);
}

TEST_F(CheckTest, ServerTextThatIsNoHostFailsToConnect)
{
    TCheckSettings s = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
    s.ServerAddress = "ldap://127.0.0.1/dc=x";
    EXPECT_EQ(Run(s), TCheckOutcome::NotConnected);
    EXPECT_THAT(memo, ElementsAre("Failed to Connect"));
    // Said, not silent: the address is a usage error of its own.
    EXPECT_EQ(check.Report().Reason.Code, "bad-address");
    EXPECT_EQ(Status(), 2);
}

// A second run frees the first one's objects: its session is unbound before anything new is opened.
TEST_F(CheckTest, SecondRunReleasesTheFirst)
{
    EXPECT_EQ(Run(CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword)), TCheckOutcome::Accepted);
    library.ClearCalls();
    EXPECT_EQ(Run(CheckSettings(slapd, "cn=nobody", "x")), TCheckOutcome::NoEntry);
    std::vector<std::string> names = library.Names();
    ASSERT_GE(names.size(), 2U);
    EXPECT_EQ(names[0], "ldap_unbind_s");
    EXPECT_EQ(names[1], "ldap_initA");
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kDoraDN, "cn=dora", "Yes", "Connected"));
}

// After "Sorry Bad something", one line says why, and the report gives the status that fits it.
TEST_F(CheckTest, RefusalIsFollowedByItsReason)
{
    struct Case {
        const char* name;
        const char* filter;
        const char* password;  // empty: none, asked for
        const char* suffix;
        bool canPrompt;
        std::optional<std::optional<std::string>> typed;  // set: one answer queued for the prompt
        const char* reasonCode;
        std::string notePart;
        int status;
    };
    const std::string dora = bctest::kDoraDN;
    const Case cases[] = {
        {"wrong password", bctest::kDoraFilter, "not-her-password", bctest::kPeopleSuffix, true, {},
         "wrong-password",
         "wrong password, or no such bind name: " + dora +
             " (the bind name is cn + UserSuffix; try --bind-name dn or --bind-name upn)",
         1},
        {"a name that is no DN", "uid=alice", "alice-secret", "@example.com", true, {}, "bind-name-not-dn",
         "the server wants a DN as the bind name, not: alice@example.com (the bind name is cn + UserSuffix", 1},
        {"cancelled prompt", bctest::kDoraFilter, "", bctest::kPeopleSuffix, true, std::optional<std::string>(),
         "cancelled", "the password prompt was cancelled", 6},
        {"no terminal to ask on", bctest::kDoraFilter, "", bctest::kPeopleSuffix, false, {}, "missing-password",
         "no password for", 2},
        {"no bind name", "uid=nocn", "nocn-secret", "", true, {}, "no-bind-name", "no bind name", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        const std::size_t boxes = Boxes().size(), inputs = interaction.Inputs().size();
        if (c.typed)
            interaction.QueueInput(*c.typed);
        TCheckSettings settings = CheckSettings(slapd, c.filter, c.password);
        settings.UserSuffix = c.suffix;
        settings.CanPrompt = c.canPrompt;
        EXPECT_EQ(Run(settings), TCheckOutcome::Refused);
        ASSERT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(Boxes().back(), "Sorry Bad something");
        ASSERT_EQ(notes.size(), 1U);
        EXPECT_THAT(notes[0], HasSubstr(c.notePart));
        EXPECT_EQ(check.Report().Reason.Code, c.reasonCode);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(interaction.Inputs().size(), inputs + (c.typed ? 1U : 0U));
    }
}

// OpenLDAP binds by DN: the entry's DN as the bind name gets "Yes" where cn + suffix cannot.
TEST_F(CheckTest, BindNameDnGivesYesForAnOpenLdapUser)
{
    TCheckSettings s = CheckSettings(slapd, "uid=alice", "alice-secret");
    s.UserSuffix = "@example.com";
    s.UserBindName = TBindNameSource::Dn;
    EXPECT_EQ(Run(s), TCheckOutcome::Accepted);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::UserDN("alice"), "alice", "Yes"));
    EXPECT_THAT(notes, IsEmpty());
    EXPECT_EQ(check.Report().BindName, bctest::UserDN("alice"));
    EXPECT_EQ(Status(), 0);
}

// The entry has no userPrincipalName here: the setting does not fit it, which is no refusal; nothing is sent.
TEST_F(CheckTest, BindNameUpnWithoutTheAttributeNamesItAndSendsNothing)
{
    TCheckSettings s = CheckSettings(slapd, "uid=alice", "alice-secret");
    s.UserBindName = TBindNameSource::Upn;
    EXPECT_EQ(Run(s), TCheckOutcome::Refused);
    EXPECT_EQ(Binds(), 1);
    EXPECT_EQ(check.Report().Reason.Code, "no-bind-name-attribute");
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_THAT(notes[0], HasSubstr("the entry has no userPrincipalName"));
    EXPECT_EQ(Status(), 2);
}

// Several entries match: no password goes to any of them, no DN is written, and the reason names the first few.
TEST_F(CheckTest, SeveralMatchesSendNoPassword)
{
    struct Case {
        const char* filter;
        std::string countText;
        int count;
        bool atLeast;
    };
    const Case cases[] = {
        {"(|(uid=alice)(uid=bob))", "2 entries", 2, false},
        {"mail=*", "at least 3 entries", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        memo.clear();
        notes.clear();
        library.ClearCalls();
        TCheckSettings s = CheckSettings(slapd, c.filter, "alice-secret");
        s.UserBindName = TBindNameSource::Dn;
        EXPECT_EQ(Run(s), TCheckOutcome::NoEntry);
        EXPECT_THAT(memo, ElementsAre("Connected"));
        EXPECT_EQ(Binds(), 1);  // the service account's only
        EXPECT_THAT(Boxes(), IsEmpty());
        const TCheckReport& report = check.Report();
        EXPECT_EQ(report.Reason.Code, "ambiguous");
        EXPECT_EQ(report.DN, "");
        EXPECT_EQ(report.MatchCount, c.count);
        EXPECT_EQ(report.MatchCountAtLeast, c.atLeast);
        ASSERT_EQ(report.Matches.size(), static_cast<std::size_t>(c.count));
        std::string first = report.Matches[0];
        for (std::size_t i = 1; i < report.Matches.size(); ++i)
            first += ", " + report.Matches[i];
        EXPECT_THAT(notes, ElementsAre("UserFilter matches " + c.countText + " (the first: " + first +
                                       "): make it match one; no password was sent"));
        EXPECT_EQ(Status(), 3);
        // A few entries are asked for, not every match.
        for (const bctest::ApiCall& call : library.CallsNamed("ldap_get_next_page_s"))
            EXPECT_LE(call.Number, 3U);
    }
}

// The directory's size limit cuts the search after one entry: more matched than came, so none is used.
TEST_F(CheckTest, SearchCutByTheSizeLimitIsAmbiguous)
{
    TCheckSettings s = CheckSettings(slapd, "mail=*", "alice-secret", bctest::kLimitedServicePassword);
    s.ServiceUser = bctest::kLimitedServiceDN;
    EXPECT_EQ(Run(s), TCheckOutcome::NoEntry);
    EXPECT_THAT(memo, ElementsAre("Connected"));
    EXPECT_EQ(Binds(), 1);
    const TCheckReport& report = check.Report();
    EXPECT_EQ(report.Reason.Code, "ambiguous");
    EXPECT_EQ(report.MatchCount, 2);
    EXPECT_TRUE(report.MatchCountAtLeast);
    EXPECT_THAT(report.Reason.Text, HasSubstr("UserFilter matches at least 2 entries"));
    EXPECT_THAT(report.Warnings, ElementsAre("warning: the server's size limit cut the search for the user's entry"));
    EXPECT_THAT(notes, ElementsAre(report.Warnings[0], report.Reason.Text));
    EXPECT_EQ(Status(), 3);

    // One match under the same limit is no cut: the check goes on to "Yes".
    memo.clear();
    s.UserFilter = bctest::kDoraFilter;
    s.UserPassword = vcl::Secret(std::string(bctest::kDoraPassword));
    EXPECT_EQ(Run(s), TCheckOutcome::Accepted);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kDoraDN, "cn=dora", "Yes"));
    EXPECT_EQ(check.Report().MatchCount, 1);
    EXPECT_FALSE(check.Report().MatchCountAtLeast);
}

// A search base outside the directory is referred elsewhere: the reason says where, and nothing follows it.
// (slapd answers a bind outside its names with invalidCredentials, so the bind's referral has its test in the reasons' table.)
TEST_F(CheckTest, ReferralNamesWhereItPoints)
{
    TCheckSettings base = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
    base.SearchBase = "dc=elsewhere,dc=org";
    EXPECT_THROW(Run(base), ErrLDAP);
    EXPECT_EQ(check.Report().Reason.Code, "referral");
    EXPECT_THAT(check.Report().Reason.Text,
                HasSubstr("the search for the user's entry under SearchBase was referred to another server: "
                          "ldap://other.example.org/"));
    EXPECT_EQ(Status(), 5);
    EXPECT_EQ(library.Count("ldap_initA"), 1);  // the service account's only: no referral was chased
}

// The service account's refusal is said as the service account's: status 5, never 1.
TEST_F(CheckTest, ServiceAccountRefusalIsSaidAsTheServiceAccounts)
{
    EXPECT_THROW(Run(CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword, "wrong-service")), ErrLDAP);
    EXPECT_EQ(check.Report().Reason.Text,
              std::string("service account (ServiceUser): wrong password, or no such bind name: ") +
                  bctest::kServiceDN);
    EXPECT_EQ(Status(), 5);

    TCheckSettings badBase = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
    badBase.SearchBase = "ou=nowhere,dc=example,dc=com";
    EXPECT_THROW(Run(badBase), ErrLDAP);
    EXPECT_EQ(check.Report().Reason.Code, "search-failed");
    EXPECT_THAT(check.Report().Reason.Text, HasSubstr("SearchBase"));
    EXPECT_EQ(Status(), 5);
}

// The server gone during the user's bind: said so, with the status of an unreachable server.
class UserBindDownApi final : public bctest::ForwardingApi {
public:
    wldap::ULONG ldap_simple_bind_sA(wldap::LDAP* ld, const char* dn, const char* pw) override
    {
        if (++fBinds == 2)
            return wldap::LDAP_SERVER_DOWN;
        return ForwardingApi::ldap_simple_bind_sA(ld, dn, pw);
    }

private:
    int fBinds = 0;
};

TEST_F(CheckTest, ServerGoneInTheUsersBindIsUnreachable)
{
    UserBindDownApi down;
    TCredentialCheck downCheck(down);
    std::vector<std::string> lines;
    const TMemoSink sink = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(downCheck.Run(CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword), sink, sink),
              TCheckOutcome::Refused);
    EXPECT_THAT(Boxes(), ElementsAre("Sorry Bad something"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "127.0.0.1:" + std::to_string(slapd.LdapPort()) +
                                " closed the connection before answering the bind");
    EXPECT_EQ(downCheck.Report().Reason.Code, "connection-closed");
    EXPECT_EQ(ExitStatusOf(downCheck.Report().Result), 4);
}

// The page bound follows the Timeout setting; unset, the default of 60 s stays.
TEST_F(CheckTest, TimeoutSettingBoundsEachSearchPage)
{
    for (auto [timeout, page] : {std::pair{0, 60UL}, std::pair{9, 9UL}}) {
        SCOPED_TRACE(timeout);
        library.ClearCalls();
        TCheckSettings settings = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
        settings.Timeout = timeout;
        EXPECT_EQ(Run(settings), TCheckOutcome::Accepted);
        EXPECT_EQ(check.Session()->PageTimeout(), static_cast<int>(page));
    }
}

// A certificate declined in the service account's connect ends the check as cancelled, and says so.
TEST_F(CheckTest, DeclinedCertificateIsSaidAsSuch)
{
    TCheckSettings s = CheckSettings(slapd, bctest::kDoraFilter, bctest::kDoraPassword);
    s.UseSSL = true;
    s.Port = slapd.LdapsPort();
    interaction.QueueModal(vcl::mrNo);
    EXPECT_THROW(Run(s), vcl::EAbort);
    EXPECT_EQ(check.Report().Reason.Code, "certificate-declined");
    EXPECT_EQ(check.Report().Reason.Text, "service account (ServiceUser): the server's certificate was declined");
    EXPECT_EQ(Status(), 6);
}

// The check as one call with nobody to ask: a report for every outcome, no exception, no question, no box.
TEST_F(CheckTest, OneCallWithoutInteractionReportsEveryOutcome)
{
    struct Case {
        const char* name;
        const char* filter;
        const char* userPassword;
        const char* servicePassword;
        TCheckResult result;
        const char* reason;
        bool ssl = false;
        int port = 0;
    };
    const Case cases[] = {
        {"accepted", bctest::kDoraFilter, bctest::kDoraPassword, bctest::kServicePassword, TCheckResult::Yes, ""},
        {"wrong password", bctest::kDoraFilter, "not-her-password", bctest::kServicePassword, TCheckResult::Refused,
         "wrong-password"},
        {"no entry", "cn=nobody", "x", bctest::kServicePassword, TCheckResult::NoEntry, "no-entry"},
        {"several entries", "mail=*", "x", bctest::kServicePassword, TCheckResult::NoEntry, "ambiguous"},
        {"service account refused", bctest::kDoraFilter, "x", "wrong-service", TCheckResult::Error,
         "wrong-password"},
        {"no user password, nobody to ask", bctest::kDoraFilter, "", bctest::kServicePassword, TCheckResult::Usage,
         "missing-password"},
        {"certificate nobody accepts", bctest::kDoraFilter, bctest::kDoraPassword, bctest::kServicePassword,
         TCheckResult::Cancelled, "certificate-declined", true, slapd.LdapsPort()},
        {"closed port", bctest::kDoraFilter, bctest::kDoraPassword, bctest::kServicePassword,
         TCheckResult::Unreachable, "connection-refused", false, 1},
        {"no service password, nobody to ask", bctest::kDoraFilter, bctest::kDoraPassword, "", TCheckResult::Usage,
         "missing-setting"},
        {"no filter", "", bctest::kDoraPassword, bctest::kServicePassword, TCheckResult::Usage, "missing-setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCheckSettings s = CheckSettings(slapd, c.filter, c.userPassword, c.servicePassword);
        s.UseSSL = c.ssl;
        if (c.port != 0)
            s.Port = c.port;
        library.ClearCalls();
        TCheckReport report;
        EXPECT_NO_THROW(report = RunCredentialCheck(s, {}, library));
        if (report.Reason.Code == "missing-setting")
            EXPECT_EQ(library.Count("ldap_initA"), 0);  // named before anything is sent
        EXPECT_EQ(report.Result, c.result);
        EXPECT_EQ(report.Reason.Code, c.reason);
        EXPECT_EQ(report.Reason.Text.empty(), *c.reason == '\0');
    }
    EXPECT_THAT(Boxes(), IsEmpty());
    EXPECT_THAT(interaction.Inputs(), IsEmpty());

    // With an interaction and sinks, the lines and the reason arrive as from Run.
    TCheckInteraction io;
    io.Memo = [this](const std::string& line) { memo.push_back(line); };
    io.Note = [this](const std::string& line) { notes.push_back(line); };
    io.Ask = &interaction;
    const TCheckReport refused = RunCredentialCheck(CheckSettings(slapd, bctest::kDoraFilter, "nope"), io, library);
    EXPECT_EQ(refused.DN, bctest::kDoraDN);
    EXPECT_EQ(refused.BindName, bctest::kDoraDN);
    EXPECT_THAT(memo, ElementsAre("Connected", bctest::kDoraDN, "cn=dora"));
    EXPECT_THAT(Boxes(), ElementsAre("Sorry Bad something"));
    EXPECT_THAT(notes, ElementsAre(refused.Reason.Text));
}

}  // namespace

bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return CheckDirectoryOptions();
}
