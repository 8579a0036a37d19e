// Searches against a real slapd: paged and plain, limits, fallbacks, referrals,
// and the conversion of results into entries.
#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "ldap/LDAPClasses.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/ForwardingApi.h"
#include "tests/support/Listener.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

using bctest::Connect;
using bctest::ErrorOf;
using bctest::kReferralDN;
using bctest::RecordingApi;
using bctest::ScopedApp;
using bctest::ScriptedInteraction;
using bctest::SlapdEnvironment;

namespace {

// The server's limit is tied to the bind DN, so a test meets it just by connecting under this DN.
// It must match the text put into the limits line below.
constexpr const char* kLimitedDN = "cn=alice,ou=people,dc=example,dc=com";

// The referral points here: it must never see a connection.
bctest::LoopbackListener& Referred()
{
    // Created on first use, which happens in Options: the port has to be known before the referral
    // entry can be written. One listener serves the whole run, so its count covers all tests up to
    // that point.
    static bctest::LoopbackListener listener;
    return listener;
}

// The 1000 bulk entries give the paging tests their page counts, the size limit of 5 holds for one
// DN alone, and the extra entry is the referral to the listener.
bctest::SlapdOptions Options()
{
    bctest::SlapdOptions o;
    o.BulkEntries = 1000;
    o.DatabaseConfig = std::string("limits dn.exact=\"") + kLimitedDN + "\" size=5\n";
    o.ExtraLdif = bctest::ReferralLdif(Referred().Port());
    return o;
}

// Under the bulk branch this filter matches all 1000 entries; the one below matches five entries
// under people, with alice first. The expected counts in the tests rest on that.
const char* kPersons = "(objectClass=person)";
const char* kPosix = "(objectClass=posixAccount)";

}  // namespace

// At 100 entries a page, 1000 entries fill ten pages, and an eleventh call learns that there are
// no more. The test checks the calls to the library, the requests in the server's log and the
// converted entries.
TEST(Search, PagedSearchFetchesEveryPageInOrder)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    s.SetPageSize(100);
    // Taken before the search, so that log lines from earlier tests are not counted.
    std::size_t mark = SlapdEnvironment::Get().Mark();
    TLdapEntryList entries;
    // The callback runs after a page has been converted, so the list's count already includes that
    // page.
    std::vector<int> countsAtCallback;
    s.Search(kPersons, bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries,
             [&](TLdapEntryList& list, bool&) { countsAtCallback.push_back(list.Count()); });

    ASSERT_EQ(entries.Count(), 1000);
    // Steps of 111 sample ten entries from 0 to 999, so the first and the last are among them.
    for (int i = 0; i < 1000; i += 111)
        EXPECT_EQ(entries.Items(i)->DN(), bctest::BulkDN(i));
    EXPECT_EQ(countsAtCallback, (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    auto pages = lib.CallsNamed("ldap_get_next_page_s");
    ASSERT_EQ(pages.size(), 11U);
    EXPECT_EQ(pages.back().Result, wldap::LDAP_NO_RESULTS_RETURNED);
    // The paged search handle must be released after a normal end too, not just after an abort.
    EXPECT_EQ(lib.Count("ldap_search_abandon_page"), 1);
    // Ten requests on the wire: the eleventh call answered without one.
    bctest::SlapdFixture& server = SlapdEnvironment::Get();
    auto bulkSearches = [&] { return server.CountLogLines(mark, {"SRCH base=\"ou=bulk,dc=example,dc=com\""}); };
    // The log is written by another process and may lag behind the search, so the test waits for
    // the tenth line before it goes on.
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return bulkSearches() >= 10; }));
    EXPECT_TRUE(s.PagedSearch());
    // A later request would have been logged by now: a search of our own is the marker.
    TLdapEntryList marker;
    // Its base differs from the bulk branch, so it does not add to the count. Once it is in the
    // log, an eleventh bulk request sent earlier would be there as well, and the exact count of 10
    // can be trusted.
    s.Search("(objectClass=*)", bctest::kBaseDN, wldap::LDAP_SCOPE_BASE, {"dc"}, 0, marker);
    ASSERT_TRUE(server.WaitForLog(mark, [](const std::string& log) {
        return log.find("SRCH base=\"dc=example,dc=com\"") != std::string::npos;
    }));
    EXPECT_EQ(bulkSearches(), 10);

    TLdapEntry* e = entries.Items(7);
    // What a search reads counts as the server's state: entry and attribute are marked read and
    // the value has no pending operation, so there is nothing to write back.
    EXPECT_EQ(e->State(), esRead);
    ASSERT_EQ(e->Attributes().Count(), 1);
    TLdapAttribute* cn = e->Attributes().Items(0);
    EXPECT_EQ(cn->Name(), "cn");
    EXPECT_EQ(cn->State(), asRead);
    ASSERT_EQ(cn->ValueCount(), 1);
    EXPECT_EQ(cn->Values(0)->AsString(), "bulk00007");
    EXPECT_EQ(cn->Values(0)->ModOp(), MOD_NONE);
}

TEST(Search, AttributesOnlyGivesDnsWithNewStateAndEmptyLists)
{
    TLDAPSession s;
    Connect(s);
    TLdapEntryList entries;
    // With 0xFFFFFFFF in place of the 0 used elsewhere, the entries come with their DNs alone.
    // Although "cn" is asked for, both lists stay empty and the state is esNew instead of esRead.
    s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0xFFFFFFFF, entries);
    ASSERT_EQ(entries.Count(), 5);
    for (int i = 0; i < entries.Count(); ++i) {
        EXPECT_EQ(entries.Items(i)->State(), esNew);
        EXPECT_EQ(entries.Items(i)->Attributes().Count(), 0);
        EXPECT_EQ(entries.Items(i)->ExtraAttributes().Count(), 0);
    }
    EXPECT_EQ(entries.Items(0)->DN(), bctest::UserDN("alice"));
}

// What a search reads is kept apart from what is changed afterwards; both must
// stay usable and be released once (the sanitizer build checks the releases).
TEST(Search, EntriesOfASearchStayEditableAndReadable)
{
    TLDAPSession s;
    Connect(s);
    TLdapEntryList entries;
    s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{}, 0, entries);
    ASSERT_EQ(entries.Count(), 5);
    TLdapEntry& alice = *entries.Items(0);
    ASSERT_EQ(alice.DN(), bctest::UserDN("alice"));
    const auto names = [&alice] {
        std::vector<std::string> seen;
        for (int i = 0; i < alice.Attributes().Count(); ++i)
            seen.push_back(alice.Attributes().Items(i)->Name());
        return seen;
    };
    // Taken before any lookup of an absent attribute, because AttributeByName hands out an
    // attribute even for a name the entry lacks and may add it to the list.
    const std::vector<std::string> read = names();
    TLdapAttribute* mail = alice.AttributeByName("mail");
    ASSERT_EQ(mail->ValueCount(), 1);
    const std::string before = mail->AsString();

    // Covers the kinds of change: a replaced value, a second value in an existing attribute, an
    // attribute that was not read, and a deleted value. The first two must carry different
    // operations, replace and add.
    mail->Values(0)->SetAsString("changed@example.com");
    mail->AddValue("second@example.com");
    alice.AttributeByName("description")->AddValue("new");
    alice.AttributeByName("objectClass")->Values(0)->Delete();
    EXPECT_EQ(mail->Values(0)->AsString(), "changed@example.com");
    EXPECT_EQ(mail->Values(0)->ModOp(), LDAP_MOD_REPLACE);
    EXPECT_EQ(mail->Values(1)->ModOp(), LDAP_MOD_ADD);
    // The state is a set of flags, so the modified bit is tested on its own.
    EXPECT_NE(alice.State() & esModified, 0);
    // An attribute added to what a search read comes after it, and the read ones stay in place.
    std::vector<std::string> expected = read;
    expected.push_back("description");
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(alice.Attributes().IndexOf("description"), static_cast<int>(read.size()));
    // Compares addresses: a pointer a caller took before another attribute was added still refers
    // to the attribute in the list.
    EXPECT_EQ(alice.Attributes().Items(alice.Attributes().IndexOf("mail")), mail);

    // Reading again drops every change and what the search read.
    alice.Read();
    // Attributes are looked up by name again, as the pointer in mail belongs to what the Read has
    // just dropped.
    EXPECT_EQ(alice.AttributeByName("mail")->AsString(), before);
    EXPECT_EQ(alice.AttributeByName("mail")->ValueCount(), 1);
    EXPECT_EQ(alice.AttributeByName("description")->ValueCount(), 0);

    // A second search appends; the first entries keep their values.
    s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{"cn"}, 0, entries);
    ASSERT_EQ(entries.Count(), 10);
    // The second search adds its five entries behind the first five, so indexes 1 and 6 are the
    // same person, read once with all attributes and once with cn alone.
    EXPECT_EQ(entries.Items(1)->AttributeByName("cn")->AsString(), entries.Items(6)->AttributeByName("cn")->AsString());
    EXPECT_EQ(entries.Items(0)->AttributeByName("mail")->AsString(), before);
}

TEST(Search, AttributeNameListsReachTheServer)
{
    TLDAPSession s;
    Connect(s);
    TLdapEntryList all, some;
    // An empty list asks for all attributes, which is why uidNumber is found here but must be
    // missing (-1) from the result of the restricted search.
    s.Search("(cn=alice)", bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{}, 0, all);
    // An empty name does not end the list: "mail" after it is still asked for.
    s.Search("(cn=alice)", bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"sn", "", "mail"}, 0, some);
    ASSERT_EQ(all.Count(), 1);
    ASSERT_EQ(some.Count(), 1);
    EXPECT_GE(all.Items(0)->Attributes().IndexOf("uidNumber"), 0);
    EXPECT_GE(some.Items(0)->Attributes().IndexOf("mail"), 0);
    EXPECT_GE(some.Items(0)->Attributes().IndexOf("sn"), 0);
    EXPECT_EQ(some.Items(0)->Attributes().IndexOf("uidNumber"), -1);
}

// A plain search gets its result in one piece, so the warning comes first and the five entries are
// converted once the box is closed. The paged search does it the other way round.
TEST(Search, PlainSearchShowsTheSizeLimitBoxBeforeConverting)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    TLDAPSession s;
    Connect(s, kLimitedDN, bctest::UserPassword("alice"));
    s.SetPagedSearch(false);
    TLdapEntryList entries;
    // Stays -1 if the box never opens, which keeps that case apart from a box shown over an empty
    // list.
    int countAtBox = -1;
    // Must be queued before the search, since the box opens and waits for its answer inside
    // Search.
    ui.QueueModal([&](vcl::TMessageForm&) {
        countAtBox = entries.Count();
        return vcl::mrOk;
    });
    s.Search(kPersons, bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries);
    ASSERT_EQ(ui.Forms().size(), 1U);
    EXPECT_EQ(ui.Forms()[0].Message, "Size limit exceeded");
    EXPECT_EQ(ui.Forms()[0].DlgType, vcl::mtWarning);
    EXPECT_EQ(ui.Forms()[0].ButtonCaptions, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(countAtBox, 0);
    EXPECT_EQ(entries.Count(), 5);
    EXPECT_EQ(entries.LimitReached(), TSearchLimit::SizeLimit);
}

// The callback hears of the cut once, after the warning, with the page's entries and the list's
// limit set: a caller without the warning box can tell a short answer from a whole one.
TEST(Search, PagedSearchConvertsTheLimitedPageWarnsThenTellsTheCallback)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s, kLimitedDN, bctest::UserPassword("alice"));
    TLdapEntryList entries;
    int countAtBox = -1;
    std::vector<std::pair<int, TSearchLimit>> calls;
    ui.QueueModal([&](vcl::TMessageForm&) {
        countAtBox = entries.Count();
        return vcl::mrOk;
    });
    s.Search(kPersons, bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries,
             [&](TLdapEntryList& list, bool&) {
                 // Stores how many boxes had been shown by then. The single pair {1, SizeLimit}
                 // proves three things at once: one call, made after the warning, with the limit
                 // already set.
                 calls.emplace_back(static_cast<int>(ui.Forms().size()), list.LimitReached());
             });
    ASSERT_EQ(ui.Forms().size(), 1U);
    EXPECT_EQ(ui.Forms()[0].Message, "Size limit exceeded");
    // The entries that came with the limit are in the list before the box opens, unlike in the
    // plain search, where the count is 0 at that moment.
    EXPECT_EQ(countAtBox, 5);
    EXPECT_EQ(entries.Count(), 5);
    EXPECT_EQ(entries.LimitReached(), TSearchLimit::SizeLimit);
    EXPECT_EQ(calls, (std::vector<std::pair<int, TSearchLimit>>{{1, TSearchLimit::SizeLimit}}));
    EXPECT_EQ(lib.Count("ldap_search_abandon_page"), 1);
    // The next search into the list starts whole again.
    s.Search("(cn=nobody)", bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries);
    // The limit describes the latest search and not the list as a whole: it is cleared even though
    // the five cut-off entries are still there.
    EXPECT_EQ(entries.LimitReached(), TSearchLimit::None);
}

// In the fallback the same limit is an error: it raises without a box and adds no entries. The
// list still records the limit, and paging stays off although the fallback itself failed.
TEST(Search, SizeLimitInTheFallbackRaises)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s, kLimitedDN, bctest::UserPassword("alice"));
    // Fault injection: the library cannot page (92), so the fallback runs and meets the limit.
    lib.Inject(&wldap::Api::ldap_search_init_pageA, wldap::LDAP_NOT_SUPPORTED);
    TLdapEntryList entries;
    const std::string error =
        ErrorOf([&] { s.Search(kPersons, bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries); });
    EXPECT_NE(error.find("Size limit exceeded"), std::string::npos) << error;
    EXPECT_EQ(entries.Count(), 0);
    EXPECT_EQ(entries.LimitReached(), TSearchLimit::SizeLimit);
    EXPECT_TRUE(ui.Forms().empty());
    EXPECT_FALSE(s.PagedSearch());
}

TEST(Search, SessionLimitsReachTheServer)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    TLDAPSession s;
    // Five entries match, so the session's own limit of 2 is what cuts the answer. It is set
    // before connecting.
    s.SetSizeLimit(2);
    s.SetPagedSearch(false);
    Connect(s);
    TLdapEntryList entries;
    ui.QueueModal(vcl::mrOk);
    s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries);
    EXPECT_EQ(entries.Count(), 2);
    ASSERT_EQ(ui.Forms().size(), 1U);
    EXPECT_EQ(ui.Forms()[0].Message, "Size limit exceeded");
}

// The database under this base refuses the paging control. Both entries then come from the plain
// search, and the session remembers the refusal, so later searches do not try paging again.
TEST(Search, ServerRefusingPagingFallsBackForGood)
{
    TLDAPSession s;
    Connect(s);
    TLdapEntryList entries;
    s.Search("(objectClass=person)", bctest::kLdifBaseDN, wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{}, 0,
             entries);
    EXPECT_EQ(entries.Count(), 2);
    EXPECT_FALSE(s.PagedSearch());
}

TEST(Search, RefusalOnALaterPageKeepsEarlierEntriesAndAppendsTheFallback)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    s.SetPageSize(400);
    TLdapEntryList entries;
    // Fault injection: the second page is refused with 12.
    s.Search(kPersons, bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries,
             [&](TLdapEntryList&, bool&) {
                 // Injected from the callback so that the first page is fetched normally and the
                 // failure meets the second call.
                 lib.Inject(&wldap::Api::ldap_get_next_page_s, wldap::LDAP_UNAVAILABLE_CRIT_EXTENSION);
             });
    // 400 entries from the first page plus all 1000 from the fallback. The fallback starts from
    // the beginning, so the first 400 are in the list twice, and index 400 is the first bulk entry
    // again.
    EXPECT_EQ(entries.Count(), 1400);
    EXPECT_EQ(entries.Items(399)->DN(), bctest::BulkDN(399));
    EXPECT_EQ(entries.Items(400)->DN(), bctest::BulkDN(0));
    EXPECT_FALSE(s.PagedSearch());
    EXPECT_EQ(lib.Count("ldap_search_sA"), 1);
}

// Setting abort ends the search without an error: the page already converted stays, no second page
// is asked for, and the handle is released.
TEST(Search, CallbackAbortStopsAfterTheFirstPageAndListsAppend)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    s.SetPageSize(100);
    TLdapEntryList entries;
    s.Search(kPersons, bctest::kBulkDN, wldap::LDAP_SCOPE_ONELEVEL, {"cn"}, 0, entries,
             [](TLdapEntryList&, bool& abort) { abort = true; });
    EXPECT_EQ(entries.Count(), 100);
    EXPECT_EQ(lib.Count("ldap_search_abandon_page"), 1);
    EXPECT_EQ(lib.Count("ldap_get_next_page_s"), 1);

    // The abort does not outlast its search: this one runs to its end and appends behind the 100
    // entries, so alice lands at index 100.
    s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries);
    EXPECT_EQ(entries.Count(), 105);
    EXPECT_EQ(entries.Items(0)->DN(), bctest::BulkDN(0));
    EXPECT_EQ(entries.Items(100)->DN(), bctest::UserDN("alice"));
}

TEST(Search, ErrorsGiveErrLDAPWithTheLibrarysText)
{
    TLDAPSession s;
    Connect(s);
    // The filter lacks its closing parenthesis. Both ways of searching must report it with the
    // same text.
    for (bool paged : {true, false}) {
        s.SetPagedSearch(paged);
        TLdapEntryList entries;
        const std::string error =
            ErrorOf([&] { s.Search("(cn=alice", bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries); });
        EXPECT_NE(error.find("Bad search filter"), std::string::npos) << error;
    }
    // Never connected, so both ways of searching must raise and not return an empty list.
    TLDAPSession offline;
    for (bool paged : {true, false}) {
        offline.SetPagedSearch(paged);
        TLdapEntryList entries;
        EXPECT_THROW(offline.Search("(cn=*)", bctest::kBaseDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries), ErrLDAP);
    }
}

TEST(Search, FaultInjectedPagingFailures)
{
    // The library call to fail, the code it reports, whether Search must raise, and whether paging
    // is still on afterwards.
    struct Row {
        const char* name;
        bctest::ApiEntry call;
        wldap::ULONG code;
        bool raises;
        bool pagedAfter;
    };
    // Codes that mean paging is not available lead to a plain search and switch paging off. Other
    // failures raise and leave it on, so that a passing fault such as a timeout does not cost the
    // session its paging.
    const Row rows[] = {
        {"init fails with 92: fallback", &wldap::Api::ldap_search_init_pageA, wldap::LDAP_NOT_SUPPORTED, false, false},
        {"init fails with no code: fallback", &wldap::Api::ldap_search_init_pageA, 0, false, false},
        {"init fails otherwise: raises", &wldap::Api::ldap_search_init_pageA, wldap::LDAP_NO_MEMORY, true, true},
        {"page answers 53: fallback", &wldap::Api::ldap_get_next_page_s, wldap::LDAP_UNWILLING_TO_PERFORM, false, false},
        {"page answers an unexpected code", &wldap::Api::ldap_get_next_page_s, wldap::LDAP_TIMEOUT, true, true},
        {"page repeats its cookie", &wldap::Api::ldap_get_next_page_s, wldap::LDAP_CLIENT_LOOP, true, true},
    };
    for (const Row& row : rows) {
        RecordingApi lib;
        TLDAPSession s(lib);
        Connect(s);
        lib.Inject(row.call, row.code);
        TLdapEntryList entries;
        if (row.raises) {
            EXPECT_THROW(s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries), ErrLDAP)
                << row.name;
        } else {
            s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries);
            // Exactly five: the fallback must neither lose entries nor add them twice.
            EXPECT_EQ(entries.Count(), 5) << row.name;
        }
        EXPECT_EQ(s.PagedSearch(), row.pagedAfter) << row.name;
        // Every paged handle that was opened is let go, on the error paths too.
        int opened = 0;
        // An injected failure of the init call opened no handle, so it is not counted. The rows
        // that fail at init expect no release unless a handle was opened, and those that fail at a
        // page expect one.
        for (const auto& c : lib.CallsNamed("ldap_search_init_pageA"))
            opened += c.Injected ? 0 : 1;
        EXPECT_EQ(lib.Count("ldap_search_abandon_page"), opened) << row.name;
    }
}

// A page that succeeds without a message is skipped: it neither ends the search nor reaches the
// callback. The callback therefore runs once, for the page that brings the five entries.
TEST(Search, PageWithoutResultMessageAsksForTheNext)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    // Fault injection: the first page succeeds without a result message.
    lib.Inject(&wldap::Api::ldap_get_next_page_s, wldap::LDAP_SUCCESS);
    TLdapEntryList entries;
    int callbacks = 0;
    s.Search(kPosix, bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn"}, 0, entries,
             [&](TLdapEntryList&, bool&) { ++callbacks; });
    EXPECT_EQ(entries.Count(), 5);
    EXPECT_EQ(callbacks, 1);
}

namespace {

// Fault injection: the library reports no DN for entries, and sends the first attribute twice.
class OddResultsApi final : public bctest::ForwardingApi {
public:
    char* ldap_get_dnA(wldap::LDAP*, wldap::LDAPMessage*) override { return nullptr; }
    char* ldap_next_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* e, wldap::BerElement* p) override
    {
        // Answers one call without asking the library, so the library's own position does not move
        // and the remaining attributes still follow. The flag is per object and not per entry,
        // which is enough for a search that finds one entry.
        if (!fRepeated) {
            fRepeated = true;
            return Own("cn");
        }
        return fInner.ldap_next_attributeA(ld, e, p);
    }
    void ldap_memfreeA(char* block) override
    {
        // Blocks have two origins and must go back where they came from: copies made by Own to
        // std::free, the library's to the library. Erasing first also drops the address, which a
        // later allocation may reuse.
        if (fOwned.erase(block) != 0)
            std::free(block);
        else
            fInner.ldap_memfreeA(block);
    }

private:
    char* Own(const char* text)
    {
        // The caller releases attribute names after use, so a string literal cannot be returned;
        // strdup gives a block that can be freed.
        char* copy = strdup(text);
        fOwned.insert(copy);
        return copy;
    }
    bool fRepeated = false;
    std::set<char*> fOwned;
};

}  // namespace

TEST(Search, EntryWithoutDnAndAttributeSentTwice)
{
    // Declared before the session that uses it, so it is destroyed after it.
    OddResultsApi lib;
    TLDAPSession s(lib);
    Connect(s);
    TLdapEntryList entries;
    s.Search("(cn=alice)", bctest::kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, {"cn", "sn"}, 0, entries);
    ASSERT_EQ(entries.Count(), 1);
    TLdapEntry* e = entries.Items(0);
    // A missing DN becomes an empty string, and the entry is kept.
    EXPECT_EQ(e->DN(), "");
    int cns = 0;
    for (int i = 0; i < e->Attributes().Count(); ++i)
        cns += e->Attributes().Items(i)->Name() == "cn" ? 1 : 0;
    // Attributes are taken over as they are sent, without merging equal names; a lookup by name
    // still settles on a single index.
    EXPECT_EQ(cns, 2);
    EXPECT_EQ(e->Attributes().IndexOf("cn"), 1);
}

// Calls the conversion directly, without a search: a null result is accepted quietly, with neither
// an error nor a warning box.
TEST(Search, NilResultAddsNoEntries)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    TLDAPSession s;
    Connect(s);
    TLdapEntryList entries;
    s.ResultToEntries(nullptr, 0, entries);
    EXPECT_EQ(entries.Count(), 0);
    EXPECT_TRUE(ui.Forms().empty());
}

// Two cases are told apart. A search that starts at the referral itself fails with an error, while
// one that starts above it succeeds and leaves out the referral entry.
TEST(Search, ReferralsAreReportedAndNeverFollowed)
{
    for (bool paged : {true, false}) {
        TLDAPSession s;
        Connect(s);
        s.SetPagedSearch(paged);
        TLdapEntryList entries;
        const std::string error =
            ErrorOf([&] { s.Search("(objectClass=*)", kReferralDN, wldap::LDAP_SCOPE_SUBTREE, {"ou"}, 0, entries); });
        EXPECT_NE(error.find("Referral"), std::string::npos) << error;
        // Above the referral: the other entries come, the continuation reference is dropped.
        TLdapEntryList above;
        s.Search("(objectClass=organizationalUnit)", bctest::kBaseDN, wldap::LDAP_SCOPE_SUBTREE, {"ou"}, 0, above);
        std::set<std::string> dns;
        for (int i = 0; i < above.Count(); ++i)
            dns.insert(above.Items(i)->DN());
        EXPECT_TRUE(dns.count(bctest::kPeopleDN));
        EXPECT_TRUE(dns.count(bctest::kBulkDN));
        EXPECT_FALSE(dns.count(kReferralDN));
    }
    // Checked after both ways of searching: the listener stands at the address the referral names,
    // so following it would have shown up here as a connection.
    EXPECT_EQ(Referred().Accepted(), 0);
}

// Supplies the server settings for this test program; building them also creates the listener the
// referral points to.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return Options();
}
