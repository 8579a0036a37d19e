// Paged searches against the throwaway Samba domain, which keeps one cookie for a whole
// search: every page of a container larger than two pages is read, through the library
// and through bindcheck-cli.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SambaFixture.h"
#include "ldap/LDAPClasses.h"
#include "tests/support/ScriptedInteraction.h"

namespace bce2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PagedSearchTest : public SambaTest {
protected:
    void ConnectAsService(TLDAPSession& s)
    {
        s.SetServer(Samba().Address());
        s.SetPort(389);
        s.SetUser(std::string(kServiceAccount) + kDomainSuffix);
        s.SetPassword(Samba().Password(kServiceAccount));
        s.Connect();
        ASSERT_TRUE(s.Connected());
    }
};

std::string ContactName(int i)
{
    std::string digits = std::to_string(i);
    return "contact" + std::string(3 - digits.size(), '0') + digits;
}

TEST_F(PagedSearchTest, EveryEntryOfThreePagesIsReadInTheOrderSent)
{
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    TLDAPSession s;
    ConnectAsService(s);
    s.SetPageSize(100);
    TLdapEntryList entries;
    // What the list held after each page: each page appends after the ones before it.
    std::vector<std::vector<std::string>> seen;
    s.Search("(objectClass=contact)", kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, std::vector<std::string>{"cn"}, 0, entries,
             [&](TLdapEntryList& list, bool&) {
                 std::vector<std::string> dns;
                 for (int i = 0; i < list.Count(); ++i)
                     dns.push_back(list.Items(i)->DN());
                 seen.push_back(std::move(dns));
             });
    EXPECT_TRUE(ui.Forms().empty());
    EXPECT_TRUE(s.PagedSearch()) << "the search was not paged";
    EXPECT_EQ(entries.LimitReached(), TSearchLimit::None);
    ASSERT_EQ(entries.Count(), kBulkCount);
    ASSERT_GE(seen.size(), 3U);
    for (std::size_t page = 0; page < seen.size(); ++page) {
        const std::size_t expected = std::min<std::size_t>(100 * (page + 1), kBulkCount);
        ASSERT_EQ(seen[page].size(), expected) << "page " << page;
        if (page > 0) {
            EXPECT_TRUE(std::equal(seen[page - 1].begin(), seen[page - 1].end(), seen[page].begin()));
        }
    }
    std::set<std::string> names;
    for (int i = 0; i < entries.Count(); ++i) {
        const TLdapEntry& entry = *entries.Items(i);
        EXPECT_EQ(entry.DN(), seen.back()[static_cast<std::size_t>(i)]);
        const int cn = entry.Attributes().IndexOf("cn");
        ASSERT_GE(cn, 0) << entry.DN();
        EXPECT_EQ(entry.DN(), "CN=" + entry.Attributes().Items(cn)->AsString() + "," + kBulkDN);
        names.insert(entry.Attributes().Items(cn)->AsString());
    }
    std::set<std::string> expected;
    for (int i = 0; i < kBulkCount; ++i)
        expected.insert(ContactName(i));
    EXPECT_EQ(names, expected);
}

// Samba does not hold size limits as Windows does; the session holds its own.
TEST_F(PagedSearchTest, TheSessionsSizeLimitEndsThePagesWithTheWarning)
{
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    TLDAPSession s;
    ConnectAsService(s);
    s.SetPageSize(100);
    s.SetSizeLimit(150);
    TLdapEntryList entries;
    s.Search("(objectClass=contact)", kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, std::vector<std::string>{"cn"}, 0,
             entries);
    EXPECT_EQ(entries.Count(), 150);
    EXPECT_EQ(entries.LimitReached(), TSearchLimit::SizeLimit);
    ASSERT_EQ(ui.Forms().size(), 1U);
    EXPECT_EQ(ui.Forms()[0].Message, "Size limit exceeded");
}

// The check's own search over the container: it gets past the third page, whatever it then
// makes of so many matches.
TEST_F(PagedSearchTest, TheCheckSearchesAContainerOfManyPages)
{
    const ChildResult r = RunChild(
        {BC_CLI, "--server", Samba().Address(), "--base", kBulkDN, "--service-user",
         std::string(kServiceAccount) + kDomainSuffix, "--user-filter", "(objectClass=contact)", "--user-suffix",
         kDomainSuffix, "--quiet"},
        {{"BINDCHECK_SERVICE_PASSWORD", Samba().Password(kServiceAccount)},
         {"BINDCHECK_USER_PASSWORD", "Not-A-Contacts-Password-1"}});
    ASSERT_FALSE(r.TimedOut);
    EXPECT_THAT(r.Out, ::testing::StartsWith("Connected\n"));
    for (const std::string& text : {r.Out, r.Err}) {
        EXPECT_THAT(text, Not(HasSubstr("Client Loop")));
        EXPECT_THAT(text, Not(HasSubstr("search for the user's entry")));
    }
    // Refused (a contact cannot bind) or no single entry: never a failed search (5).
    EXPECT_THAT(r.Status, ::testing::AnyOf(1, 3)) << "stdout: " << r.Out << "stderr: " << r.Err;
}

}  // namespace
}  // namespace bce2e
