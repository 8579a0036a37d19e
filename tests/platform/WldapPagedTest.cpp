// The paged search: one request per page with the server's cookie, the end
// known without asking again, the size limit and the refusal of paging.
#include <thread>

#include "tests/platform/WldapTesting.h"

namespace bctest {
namespace {

using wldap::ULONG;

// Code and entries are kept together because a page can carry both an error code and entries, as
// at the size limit.
struct Page {
    ULONG code;
    std::vector<std::string> dns;
};

// Each test gets its own bound handle on the shared server. Init prepares a paged search, Next
// fetches one page from it, and the test ends it with ldap_search_abandon_page while the handle is
// still open.
class WldapPaged : public ::testing::Test {
protected:
    void SetUp() override
    {
        ld = OpenPlain(server.LdapPort());
        ASSERT_NE(ld, nullptr);
        ASSERT_EQ(BindService(ld.get()), wldap::LDAP_SUCCESS);
    }

    wldap::LDAPSearch* Init(const char* base, const char* filter = "(objectClass=person)")
    {
        // The control and sort key lists are passed as the address of a null pointer, which is an
        // empty null-terminated list. The 60 and 0 further on are the page time limit and the
        // total size limit, 0 setting none here.
        wldap::LDAPControlA* serverControls = nullptr;
        wldap::LDAPControlA* clientControls = nullptr;
        wldap::LDAPSortKeyA* sortKeys = nullptr;
        return api.ldap_search_init_pageA(ld.get(), base, wldap::LDAP_SCOPE_ONELEVEL, filter, nullptr, 0,
                                          &serverControls, &clientControls, 60, 0, &sortKeys);
    }

    Page Next(wldap::LDAPSearch* search, ULONG pageSize)
    {
        wldap::l_timeval timeout{60, 0};
        ULONG total = 0;
        wldap::LDAPMessage* raw = nullptr;
        Page page;
        page.code = api.ldap_get_next_page_s(ld.get(), search, &timeout, pageSize, &total, &raw);
        // The message is owned from here whatever the code was, so entries that arrive with an
        // error are read and released like the others.
        Message result(raw);
        page.dns = Dns(ld.get(), result.get());
        return page;
    }

    // Counts answered searches on the whole server since the mark, not just those of this handle.
    int SearchesLogged(std::size_t mark) const { return server.CountLogLines(mark, {"SEARCH RESULT"}); }

    SlapdFixture& server = SlapdEnvironment::Get();
    wldap::Api& api = wldap::SystemApi();
    Handle ld;
};

TEST_F(WldapPaged, ThousandEntriesInTenRequestsThenNoResultsWithoutARequest)
{
    const std::size_t mark = server.Mark();
    wldap::LDAPSearch* search = Init(kBulkDN);
    ASSERT_NE(search, nullptr);
    std::vector<std::string> all;
    for (int i = 0; i < 10; ++i) {
        const Page page = Next(search, 100);
        ASSERT_EQ(page.code, wldap::LDAP_SUCCESS) << "page " << i;
        EXPECT_EQ(page.dns.size(), 100U) << "page " << i;
        all.insert(all.end(), page.dns.begin(), page.dns.end());
    }
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return SearchesLogged(mark) >= 10; }));
    // Asked twice to show that the end of the search is remembered: the second call must not start
    // over or send anything either.
    EXPECT_EQ(Next(search, 100).code, wldap::LDAP_NO_RESULTS_RETURNED);
    EXPECT_EQ(Next(search, 100).code, wldap::LDAP_NO_RESULTS_RETURNED);
    EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);

    // Checked first so that the indexing below stays in range; the loop then shows that no entry
    // is missing, repeated or out of order across page borders.
    ASSERT_EQ(all.size(), 1000U);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(all[static_cast<std::size_t>(i)], BulkDN(i));
    // A later request would have been logged by now: the service's own bind's search is the marker.
    Message marker;
    wldap::LDAPMessage* raw = nullptr;
    // This base search is the marker. It goes out on the same handle after the two empty calls, so
    // with 10 pages and no stray request the total is 10 + 1 = 11.
    ASSERT_EQ(api.ldap_search_sA(ld.get(), kBaseDN, wldap::LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &raw),
              wldap::LDAP_SUCCESS);
    marker.reset(raw);
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return SearchesLogged(mark) >= 11; }));
    EXPECT_EQ(SearchesLogged(mark), 11);
}

TEST_F(WldapPaged, PageCrossingTheSizeLimitReturnsItsEntriesWithCodeFour)
{
    // The limit spans the pages of one search: the first page uses 100 of the 150, which leaves 50
    // entries for the second.
    ASSERT_EQ(SetInt(ld.get(), wldap::LDAP_OPT_SIZELIMIT, 150), wldap::LDAP_SUCCESS);
    wldap::LDAPSearch* search = Init(kBulkDN);
    ASSERT_NE(search, nullptr);
    const Page first = Next(search, 100);
    EXPECT_EQ(first.code, wldap::LDAP_SUCCESS);
    EXPECT_EQ(first.dns.size(), 100U);
    const Page second = Next(search, 100);
    EXPECT_EQ(second.code, wldap::LDAP_SIZELIMIT_EXCEEDED);
    EXPECT_EQ(second.dns.size(), 50U);
    EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);
}

TEST_F(WldapPaged, ServerRefusingTheControlAnswersTwelve)
{
    // Init succeeds even here, because the server first sees the control when a page is asked for.
    // The temporary string lives until the end of this statement, long enough for the call.
    wldap::LDAPSearch* search = Init((std::string("ou=people,") + kLdifBaseDN).c_str());
    ASSERT_NE(search, nullptr);
    const Page page = Next(search, 10);
    EXPECT_EQ(page.code, wldap::LDAP_UNAVAILABLE_CRIT_EXTENSION);
    EXPECT_TRUE(page.dns.empty());
    EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);
}

TEST_F(WldapPaged, AbandonSendsNothingAndTheNextPagedSearchStartsOver)
{
    const std::size_t mark = server.Mark();
    wldap::LDAPSearch* search = Init(kBulkDN);
    ASSERT_NE(search, nullptr);
    // One page of ten is read, so the search is given up while the server still has more to send.
    ASSERT_EQ(Next(search, 100).code, wldap::LDAP_SUCCESS);
    EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);

    search = Init(kBulkDN);
    ASSERT_NE(search, nullptr);
    const Page again = Next(search, 100);
    EXPECT_EQ(again.code, wldap::LDAP_SUCCESS);
    ASSERT_FALSE(again.dns.empty());
    // A cookie left over from the abandoned search would make this page begin at BulkDN(100).
    EXPECT_EQ(again.dns.front(), BulkDN(0));
    EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);
    // Two first pages, nothing between them.
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return SearchesLogged(mark) >= 2; }));
    EXPECT_EQ(SearchesLogged(mark), 2);
    EXPECT_EQ(server.CountLogLines(mark, {"ABANDON"}), 0);
}

TEST_F(WldapPaged, FailedInitialisationLeavesItsCodeForLdapGetLastError)
{
    wldap::LDAPControlA* none = nullptr;
    EXPECT_EQ(api.ldap_search_init_pageA(nullptr, kBulkDN, 1, "(cn=*)", nullptr, 0, &none, &none, 60, 0, nullptr),
              nullptr);
    EXPECT_EQ(api.LdapGetLastError(), wldap::LDAP_PARAM_ERROR);

    // The last error belongs to the thread that failed.
    ULONG seenElsewhere = 1;
    std::thread([&] { seenElsewhere = api.LdapGetLastError(); }).join();
    EXPECT_EQ(seenElsewhere, wldap::LDAP_SUCCESS);
}

TEST_F(WldapPaged, PageWithoutAHandleOrSearchIsAParameterError)
{
    // A non-null pointer that is never dereferenced: finding null afterwards proves that the call
    // cleared the output even though it failed.
    wldap::LDAPMessage* raw = reinterpret_cast<wldap::LDAPMessage*>(this);
    ULONG total = 0;
    EXPECT_EQ(api.ldap_get_next_page_s(ld.get(), nullptr, nullptr, 10, &total, &raw), wldap::LDAP_PARAM_ERROR);
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
}  // namespace bctest
