// The texts a check's result is made of, without a directory: the JSON object,
// the warnings after "Yes" and the line that names missing settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/JsonReport.h"
#include "app/PasswordWarnings.h"
#include "app/RequiredSettings.h"

namespace {

using ::testing::HasSubstr;

TEST(JsonReport, StringsAreAsciiWithEverythingElseEscaped)
{
    struct Case {
        const char* name;
        std::string text;
        std::string json;
    };
    // The NUL row passes its length of 3 explicitly, because a std::string built from the bare
    // literal would end at the NUL and test only "a".
    const Case cases[] = {
        {"plain", "cn=alice,dc=example", "\"cn=alice,dc=example\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and escape", "x\nYes\r\x1b[2J", "\"x\\nYes\\r\\u001b[2J\""},
        {"DEL", "a\x7f", "\"a\\u007f\""},
        {"two-byte UTF-8", "J\xC3\xBCrgen", "\"J\\u00fcrgen\""},
        {"bidi override", "abc\xE2\x80\xAEgpj", "\"abc\\u202egpj\""},
        {"beyond the BMP", "\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"not UTF-8", "a\xFF\xC3", "\"a\\ufffd\\ufffd\""},
        {"overlong", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"surrogate encoded", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

// The whole text is compared, so key order and the lack of spaces are fixed along with the values.
// Fields without a value stay in the object: texts and the count become null, the list of matches
// becomes [].
TEST(JsonReport, ObjectHoldsEveryFieldAndNullForNone)
{
    TCheckReport report;
    report.Result = TCheckResult::Refused;
    report.DN = "CN=Jane Doe,CN=Users";
    report.BindName = "jdoe@example.com";
    report.Reason = {TCheckResult::Refused, "locked-out", "the account is locked out"};
    report.Warnings = {"one", "two"};
    report.Auth = "kerberos";
    EXPECT_EQ(JsonReport(report),
              "{\"result\":\"refused\",\"dn\":\"CN=Jane Doe,CN=Users\",\"bindName\":\"jdoe@example.com\","
              "\"reason\":\"locked-out\",\"reasonText\":\"the account is locked out\",\"warnings\":[\"one\",\"two\"],"
              "\"serverText\":null,\"matchCount\":null,\"matchCountIsLowerBound\":false,\"matches\":[],"
              "\"auth\":\"kerberos\"}");

    // An ambiguous filter: the count, whether a limit cut it, and the DNs held, each escaped.
    TCheckReport ambiguous;
    // Auth is left unset here, which pins its default, "simple".
    ambiguous.Result = TCheckResult::NoEntry;
    ambiguous.Reason = {TCheckResult::NoEntry, "ambiguous", "UserFilter matches at least 3 entries"};
    ambiguous.Warnings = {"warning: the server's size limit cut the search for the user's entry"};
    ambiguous.MatchCount = 3;
    ambiguous.MatchCountAtLeast = true;
    ambiguous.Matches = {"cn=a", "cn=b\nYes", "cn=c"};
    EXPECT_EQ(JsonReport(ambiguous),
              "{\"result\":\"no-entry\",\"dn\":null,\"bindName\":null,\"reason\":\"ambiguous\","
              "\"reasonText\":\"UserFilter matches at least 3 entries\","
              "\"warnings\":[\"warning: the server's size limit cut the search for the user's entry\"],"
              "\"serverText\":null,\"matchCount\":3,\"matchCountIsLowerBound\":true,"
              "\"matches\":[\"cn=a\",\"cn=b\\nYes\",\"cn=c\"],\"auth\":\"simple\"}");
}

TEST(PasswordWarnings, ExpiryTimeWarnsWithinFourteenDays)
{
    // 2026-12-16 00:00:00 UTC.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1797379200));
    // Builds the directory's time format: 100-nanosecond ticks since 1601, which lies 11644473600
    // seconds before the Unix epoch.
    const auto fileTime = [](std::int64_t unixSeconds) {
        return std::to_string((unixSeconds + 11644473600LL) * 10000000LL);
    };
    // Days are rounded down: 3 days and 60 seconds reads as "3 days", while the printed time keeps
    // the extra minute.
    EXPECT_EQ(ExpiryWarning(fileTime(1797379200 + 3 * 86400 + 60), now),
              "warning: the password expires in 3 days, on 2026-12-19 00:01 UTC");
    // Less than one full day gets its own wording instead of "0 days".
    EXPECT_EQ(ExpiryWarning(fileTime(1797379200 + 3600), now),
              "warning: the password expires within a day, on 2026-12-16 01:00 UTC");
    EXPECT_EQ(ExpiryWarning(fileTime(1797379200 + 15 * 86400), now), std::nullopt);  // far enough
    EXPECT_EQ(ExpiryWarning(fileTime(1797379200 - 60), now), std::nullopt);          // already past
    EXPECT_EQ(ExpiryWarning("9223372036854775807", now), std::nullopt);              // never
    // Zero, malformed and empty values give no warning and no exception.
    EXPECT_EQ(ExpiryWarning("0", now), std::nullopt);
    EXPECT_EQ(ExpiryWarning("12x", now), std::nullopt);
    EXPECT_EQ(ExpiryWarning("", now), std::nullopt);
}

TEST(PasswordWarnings, PolicyAnswerGivesOneLineForEachThingItSays)
{
    // An answer that was received but carries neither grace logins nor an expiry still gives no
    // line.
    wldap::PasswordPolicyAnswer answer;
    EXPECT_TRUE(PolicyWarnings(answer).empty());
    answer.Received = true;
    EXPECT_TRUE(PolicyWarnings(answer).empty());
    answer.Grace = 1;
    // 432010 seconds round down to 5 days. The grace line comes first, whatever the expiry.
    answer.Expire = 86400 * 5 + 10;
    EXPECT_THAT(PolicyWarnings(answer), ::testing::ElementsAre("warning: the password has expired; 1 grace login left",
                                                               "warning: the password expires in 5 days"));
}

// One settings object is filled step by step, so each expectation depends on the assignments
// before it.
TEST(RequiredSettings, EachMissingSettingIsNamedWithItsOption)
{
    TCheckSettings s;
    EXPECT_EQ(MissingSettings(s),
              "missing settings: ServerAddress (--server), SearchBase (--base), UserFilter (--user-filter)");
    s.ServerAddress = "dc1";
    s.SearchBase = "dc=example";
    s.UserFilter = "cn=alice";
    EXPECT_EQ(MissingSettings(s), "");
    // A service account's password can still be asked for on a terminal.
    s.ServiceUser = "svc";
    EXPECT_EQ(MissingSettings(s), "");
    // With nobody to ask, a ServiceUser without a password becomes a missing setting.
    s.CanPrompt = false;
    EXPECT_THAT(MissingSettings(s), HasSubstr("missing setting: ServicePassword"));
    // UserPassword is still empty here and is not named: the check itself reports that later, as
    // "missing-password".
    s.ServicePassword = vcl::Secret(std::string("pw"));
    EXPECT_EQ(MissingSettings(s), "");
}

}  // namespace
