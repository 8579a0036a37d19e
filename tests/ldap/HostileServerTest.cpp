// A session against servers that answer in ways slapd never does: broken
// paged-results controls, cookies that come back, a reference before the entry
// of a base read, pages and value ranges without end, silence mid-read. The
// server is a scripted one (tests/support/FakeLdapServer): slapd cannot be made
// to show any of it. Each ends in an ErrLDAP or in the right entries, never a
// crash, a hang or a memory without bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/FakeLdapServer.h"
#include "tests/support/ScopedCodePage.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using bctest::FakeLdapServer;
using bctest::LdapMessage;
using bctest::LdapResult;

constexpr const char* kBase = "dc=example,dc=com";

std::string FromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// An anonymous session to the fake server, connected (its bind is answered with success).
void ConnectTo(TLDAPSession& s, const FakeLdapServer& server)
{
    s.SetServer("127.0.0.1");
    s.SetPort(server.Port());
    s.Connect();
    ASSERT_TRUE(s.Connected());
}

// The ErrLDAP text of a paged subtree search through a new session to the server.
std::string SearchError(const FakeLdapServer& server, TLdapEntryList& entries)
{
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    TLDAPSession s;
    ConnectTo(s, server);
    return bctest::ErrorOf([&] { s.Search("(cn=*)", kBase, wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries); });
}

std::string BindOk(int id)
{
    return LdapMessage(id, LdapResult(0x61, 0));
}

// A server that takes every bind and answers each search with reply(id), anything else with nothing.
FakeLdapServer::Answer Searching(std::function<std::string(int id)> reply)
{
    return [reply = std::move(reply)](int id, unsigned char operation) {
        if (operation == bctest::kBindRequest)
            return BindOk(id);
        return operation == bctest::kSearchRequest ? reply(id) : std::string();
    };
}

TEST(HostileServer, BrokenPagedControlIsADecodingErrorNotACrash)
{
    // The replies that crashed the check: bind success, then a search done whose
    // paged-results control has no value; and the same control with an empty value.
    const std::string bindReply = FromHex("300c02010161070a010004000400");
    const std::string noValue =
        FromHex("302802010265070a010004000400a01a30180416312e322e3834302e3131333535362e312e342e333139");
    const std::string emptyValue =
        FromHex("302a02010265070a010004000400a01c301a0416312e322e3834302e3131333535362e312e342e3331390400");
    for (const std::string& searchReply : {noValue, emptyValue}) {
        FakeLdapServer server([&](int id, unsigned char operation) {
            if (operation == bctest::kBindRequest && id == 1)
                return bindReply;
            return operation == bctest::kSearchRequest && id == 2 ? searchReply : std::string();
        });
        TLdapEntryList entries;
        EXPECT_EQ(SearchError(server, entries), "LDAP error: Decoding error!");
        EXPECT_EQ(entries.Count(), 0);
    }
}

struct PagingCase {
    const char* name;
    // The page the server sends for the n-th page request (from 0): its cookie and how many entries.
    std::function<std::pair<std::string, int>(int n)> page;
    int sizeLimit;
    std::string error;  // the ErrLDAP's text, or "(no ErrLDAP)"
    int entries;
    bool sizeLimitWarned;
};

// Active Directory and 389-ds keep one cookie for a whole search (389-ds sends "0" on every
// page, Samba "1\0"): a page with entries goes on whatever its cookie; only a page that
// brings nothing back under a cookie already sent is a loop. A server that never ends is
// bounded by the session's own SizeLimit.
TEST(HostileServer, PagedSearchEndsOnEveryServerAndOnlyLoopsAreStopped)
{
    using Page = std::pair<std::string, int>;
    const std::string samba("1\0", 2);
    const std::vector<PagingCase> cases = {
        {"one cookie kept for five pages with entries",
         [&](int n) { return n < 4 ? Page(samba, 1) : Page("", 1); }, 0, "(no ErrLDAP)", 5, false},
        {"389-ds: \"0\" on every page", [](int n) { return n < 4 ? Page("0", 3) : Page("", 2); }, 0,
         "(no ErrLDAP)", 14, false},
        {"the same cookie with no entries", [](int n) { return n == 0 ? Page("abc", 1) : Page("abc", 0); }, 0,
         "LDAP error: Client Loop!", 1, false},
        {"cookies cycling without entries",
         [](int n) { return n < 2 ? Page(n == 0 ? "A" : "B", 1) : Page(n % 2 == 0 ? "A" : "B", 0); }, 0,
         "LDAP error: Client Loop!", 2, false},
        {"an endless server, new cookies, SizeLimit 50",
         [](int n) { return Page("c" + std::to_string(n), 7); }, 50, "(no ErrLDAP)", 50, true},
        {"an endless server, one cookie, SizeLimit 50", [](int) { return Page("0", 10); }, 50, "(no ErrLDAP)",
         50, true},
        {"exactly SizeLimit entries is no cut", [](int n) { return n < 4 ? Page("0", 10) : Page("", 10); }, 50,
         "(no ErrLDAP)", 50, false},
        {"new cookies for ever without entries", [](int n) { return Page("c" + std::to_string(n), 0); }, 0,
         "LDAP error: Client Loop!", 0, false},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        int served = 0;
        int made = 0;
        FakeLdapServer server(Searching([&](int id) {
            const auto [cookie, count] = c.page(served++);
            std::string reply;
            for (int i = 0; i < count; ++i)
                reply += LdapMessage(id, bctest::SearchEntry("cn=e" + std::to_string(made++) + "," + kBase, "cn", "e"));
            return reply + LdapMessage(id, LdapResult(0x65, 0), bctest::PagedResponse(cookie));
        }));
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server);
        s.SetPageSize(10);
        s.SetSizeLimit(c.sizeLimit);
        TLdapEntryList entries;
        EXPECT_EQ(bctest::ErrorOf([&] { s.Search("(cn=*)", kBase, wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries); }),
                  c.error);
        ASSERT_EQ(entries.Count(), c.entries);
        // Every entry kept, in the order the server sent them.
        for (int i = 0; i < entries.Count(); ++i)
            EXPECT_EQ(entries.Items(i)->DN(), "cn=e" + std::to_string(i) + "," + kBase);
        EXPECT_EQ(entries.LimitReached(), c.sizeLimitWarned ? TSearchLimit::SizeLimit : TSearchLimit::None);
        const bool warned = ui.Forms().size() == 1 && ui.Forms()[0].Message == "Size limit exceeded" &&
                            ui.Forms()[0].DlgType == vcl::mtWarning;
        EXPECT_EQ(warned, c.sizeLimitWarned);
        EXPECT_EQ(ui.Forms().size(), c.sizeLimitWarned ? 1U : 0U);
    }
}

struct LimitCase {
    const char* name;
    bool paged;
    // The reply to one request: its entries and its result code (paged requests get no cookie back).
    std::function<std::pair<int, int>(bool pagedRequest)> reply;
    std::string error;
    int entries;
    TSearchLimit limit;
    bool warned;
};

// A search cut by a limit says so on its list, whichever way it was cut: a server's size or
// time limit, or the session's SizeLimit held against a server that sends more than it.
TEST(HostileServer, ACutSearchSaysSoOnItsList)
{
    using Reply = std::pair<int, int>;
    const std::vector<LimitCase> cases = {
        {"plain search, a server that ignores the size limit", false, [](bool) { return Reply(80, 0); },
         "(no ErrLDAP)", 50, TSearchLimit::SizeLimit, true},
        {"plain search under the limit", false, [](bool) { return Reply(30, 0); }, "(no ErrLDAP)", 30,
         TSearchLimit::None, false},
        {"fallback of a refused paged search, too many entries", true,
         [](bool paged) { return paged ? Reply(0, 12) : Reply(80, 0); }, "LDAP error: Size limit exceeded!", 50,
         TSearchLimit::SizeLimit, false},
        {"paged search, the server's time limit", true, [](bool) { return Reply(3, 3); },
         "LDAP error: Time limit exceeded!", 0, TSearchLimit::TimeLimit, false},
        {"plain search, the server's time limit", false, [](bool) { return Reply(3, 3); },
         "LDAP error: Time limit exceeded!", 0, TSearchLimit::TimeLimit, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLdapServer* self = nullptr;
        FakeLdapServer server(Searching([&](int id) {
            const bool paged = self->Request().find("1.2.840.113556.1.4.319") != std::string::npos;
            const auto [count, code] = c.reply(paged);
            std::string reply;
            for (int i = 0; i < count; ++i)
                reply += LdapMessage(id, bctest::SearchEntry("cn=e" + std::to_string(i) + "," + kBase, "cn", "e"));
            return reply + LdapMessage(id, LdapResult(0x65, code));
        }));
        self = &server;
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server);
        s.SetPagedSearch(c.paged);
        s.SetSizeLimit(50);
        TLdapEntryList entries;
        EXPECT_EQ(bctest::ErrorOf([&] { s.Search("(cn=*)", kBase, wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries); }),
                  c.error);
        EXPECT_EQ(entries.Count(), c.entries);
        EXPECT_EQ(entries.LimitReached(), c.limit);
        EXPECT_EQ(ui.Forms().size(), c.warned ? 1U : 0U);
    }
}

struct SilenceCase {
    const char* name;
    int answered;  // search requests answered before the server goes silent
    const char* type;  // the attribute those answers carry
    std::function<void(TLDAPSession&, TLdapEntry&)> run;
};

// Every wait for the server is bounded by the session's timeout: a server that stops
// answering at the entry's read, at its extra attributes, at a value range or at a page
// ends the request within the timeout and a little more, never the library's 5 minutes.
TEST(HostileServer, ASilentServerEndsEachRequestWithinTheTimeout)
{
    const std::string dn = std::string("cn=quiet,") + kBase;
    const auto read = [](TLDAPSession&, TLdapEntry& entry) { entry.Read(); };
    const std::vector<SilenceCase> cases = {
        {"at the entry's read", 0, "cn", read},
        {"at the extra attributes", 1, "cn",
         [](TLDAPSession& s, TLdapEntry& entry) {
             s.SetExtraAttributeNames("memberOf");
             entry.Read();
         }},
        {"at a value range", 1, "member;range=0-0", read},
        {"at the second page", 1, "cn",
         [](TLDAPSession& s, TLdapEntry&) {
             TLdapEntryList entries;
             s.Search("(cn=*)", kBase, wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries);
         }},
        {"at a plain search", 0, "cn",
         [](TLDAPSession& s, TLdapEntry&) {
             s.SetPagedSearch(false);
             TLdapEntryList entries;
             s.Search("(cn=*)", kBase, wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries);
         }},
    };
    constexpr int kTimeout = 1;
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        int served = 0;
        FakeLdapServer server(Searching([&](int id) {
            if (served++ >= c.answered)
                return std::string();
            // The entry (with the first range of its values, in the range case); for a paged search its first page.
            return LdapMessage(id, bctest::SearchEntry(dn, c.type, "cn=m0")) +
                   LdapMessage(id, LdapResult(0x65, 0), bctest::PagedResponse("next"));
        }));
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server);
        s.SetPageTimeout(kTimeout);
        TLdapEntry entry(&s, dn);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bctest::ErrorOf([&] { c.run(s, entry); }), "LDAP error: Timed out!");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeout + 5));
        EXPECT_EQ(server.Searches(), c.answered + 1);
    }
}

// A server that answers every range request with one more range, for ever: the attribute
// ends with an error at the bound on requests, its values never more than that bound.
TEST(HostileServer, ValueRangesWithoutEndStopWithAnError)
{
    const std::string dn = std::string("cn=endless,") + kBase;
    int served = 0;
    FakeLdapServer server(Searching([&](int id) {
        const std::string n = std::to_string(served++);
        return LdapMessage(id, bctest::SearchEntry(dn, "member;range=" + n + "-" + n, "cn=m" + n)) +
               LdapMessage(id, LdapResult(0x65, 0));
    }));
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    TLDAPSession s;
    ConnectTo(s, server);
    TLdapEntry entry(&s, dn);
    EXPECT_EQ(bctest::ErrorOf([&] { entry.Read(); }), "LDAP error: Client Loop!");
    EXPECT_EQ(entry.State() & esRead, 0);
    ASSERT_EQ(entry.Attributes().Count(), 1);
    EXPECT_LE(entry.Attributes().Items(0)->ValueCount(), server.Searches());
    EXPECT_GT(server.Searches(), 1000);
}

struct BaseReadCase {
    const char* name;
    std::vector<std::string> before;  // sent ahead of the entry
    bool withEntry;
    std::string expected;  // the description read, or the ErrLDAP's text
};

TEST(HostileServer, BaseReadTakesTheEntryNotAReferenceBeforeIt)
{
    const std::string dn = std::string("cn=real,") + kBase;
    const std::vector<BaseReadCase> cases = {
        {"a reference first", {bctest::SearchReference("ldap://127.0.0.1:1/cn=forged,dc=example,dc=com")}, true,
         "the entry"},
        {"two references first",
         {bctest::SearchReference("ldap://127.0.0.1:1/cn=a"), bctest::SearchReference("ldap://127.0.0.1:1/cn=b")},
         true, "the entry"},
        {"only a reference", {bctest::SearchReference("ldap://127.0.0.1:1/cn=forged,dc=example,dc=com")}, false,
         "LDAP error: No such object!"},
        {"nothing at all", {}, false, "LDAP error: No such object!"},
    };
    for (const BaseReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLdapServer server(Searching([&](int id) {
            std::string reply;
            for (const std::string& op : c.before)
                reply += LdapMessage(id, op);
            if (c.withEntry)
                reply += LdapMessage(id, bctest::SearchEntry(dn, "description", "the entry"));
            return reply + LdapMessage(id, LdapResult(0x65, 0));
        }));
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server);
        TLdapEntry entry(&s, dn);
        std::string read = bctest::ErrorOf([&] { entry.Read(); });
        if (const int i = entry.Attributes().IndexOf("description"); i >= 0 && read == "(no ErrLDAP)")
            read = entry.Attributes().Items(i)->AsString();
        EXPECT_EQ(read, c.expected);
        // The reference's target is only a name in its text: nothing is read from it as an attribute.
        EXPECT_EQ(entry.Attributes().Count(), c.withEntry ? 1 : 0);
    }
}

// The server's own text goes into the error as one line: it cannot add a line of its own
// ("Yes") or drive the terminal that shows it.
TEST(HostileServer, ServerTextInAnErrorIsOneVisibleLine)
{
    const std::string refused =
        bctest::Ber(0x61, bctest::Ber(0x0a, std::string(1, '\x31')) + bctest::BerText("") +
                              bctest::BerText("bad\nYes\x1b[2J\xe2\x80\xae"));
    FakeLdapServer server([&](int id, unsigned char operation) {
        return operation == bctest::kBindRequest ? LdapMessage(id, refused) : std::string();
    });
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    bctest::ScopedCodePage codePage{"UTF-8"};
    TLDAPSession s;
    s.SetServer("127.0.0.1");
    s.SetPort(server.Port());
    s.SetUser("cn=someone");
    s.SetPassword("secret");
    EXPECT_EQ(bctest::ErrorOf([&] { s.Connect(); }),
              "LDAP error! Invalid credentials: bad\\nYes\\e[2J\\u{202E}.");
}

// A bind counts only when a BindResponse answers it: another result of the bind's message id
// with code 0 is a protocol error, whether or not the bind asks for the policy's answer.
TEST(HostileServer, OnlyABindResponseCompletesABind)
{
    struct Case {
        const char* name;
        unsigned char tag;
        const char* shown;
    };
    const Case cases[] = {
        {"SearchResultDone", 0x65, "a search result (0x65)"},
        {"ExtendedResponse", 0x78, "an extended response (0x78)"},
        {"ModifyResponse", 0x67, "a modify response (0x67)"},
    };
    for (const Case& c : cases) {
        for (const bool policy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (policy ? " with the policy request" : ""));
            FakeLdapServer server([&](int id, unsigned char operation) {
                return operation == bctest::kBindRequest ? LdapMessage(id, LdapResult(c.tag, 0)) : std::string();
            });
            bctest::ScriptedInteraction ui;
            bctest::ScopedApp app(ui);
            TLDAPSession s;
            s.SetServer("127.0.0.1");
            s.SetPort(server.Port());
            s.SetUser("cn=someone");
            s.SetPassword("secret");
            s.SetPasswordPolicy(policy);
            EXPECT_EQ(bctest::ErrorOf([&] { s.Connect(); }),
                      std::string("LDAP error! Protocol error: the server answered the bind with ") + c.shown + ".");
            EXPECT_FALSE(s.Connected());
        }
    }
}

// A searched entry's attributes, as a server sends them: each name with one value, or raw
// elements the walk cannot take.
std::string EntryOf(const std::string& dn, const std::vector<std::string>& names, std::size_t junk = 0)
{
    std::string attributes;
    for (const std::string& name : names)
        attributes += bctest::Ber(0x30, bctest::BerText(name) + bctest::Ber(0x31, bctest::BerText("v-" + name)));
    for (std::size_t i = 0; i < junk; ++i)
        attributes += bctest::Ber(0x30, "");  // claims to be an attribute, holds nothing
    return bctest::Ber(0x64, bctest::BerText(dn) + bctest::Ber(0x30, attributes));
}

std::vector<std::string> Names(const std::string& prefix, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

struct WideEntryCase {
    const char* name;
    std::vector<std::vector<std::string>> entries;  // the attribute names of each entry, in order
    std::size_t junk;  // empty elements after each entry's attributes
};

TEST(HostileServer, EveryAttributeOfASearchedEntryIsKeptInOrderWhateverItsWidth)
{
    // The attributes of a searched entry are counted first and made side by side, up to a
    // limit: wider entries, a narrow one after a wide one, and an entry whose count takes
    // in elements that are no attributes must all come out as the walk reads them.
    const std::vector<WideEntryCase> cases = {
        {"wider than the room made side by side", {Names("a", 300)}, 0},
        {"narrow after wide", {Names("a", 300), Names("b", 2), Names("c", 40)}, 0},
        {"counted elements the walk refuses", {Names("a", 3), Names("b", 5)}, 500},
    };
    for (const WideEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLdapServer server(Searching([&](int id) {
            std::string reply;
            for (std::size_t e = 0; e < c.entries.size(); ++e)
                reply += LdapMessage(id, EntryOf("cn=e" + std::to_string(e) + "," + kBase, c.entries[e], c.junk));
            return reply + LdapMessage(id, LdapResult(0x65, 0));
        }));
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server);
        s.SetPagedSearch(false);
        TLdapEntryList entries;
        s.Search("(cn=*)", kBase, wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries);
        ASSERT_EQ(entries.Count(), static_cast<int>(c.entries.size()));
        for (std::size_t e = 0; e < c.entries.size(); ++e) {
            const TLdapAttributeList& list = entries.Items(static_cast<int>(e))->Attributes();
            std::vector<std::string> read;
            for (int i = 0; i < list.Count(); ++i) {
                read.push_back(list.Items(i)->Name());
                EXPECT_EQ(list.Items(i)->AsString(), "v-" + read.back());
            }
            EXPECT_EQ(read, c.entries[e]) << "entry " << e;
        }
        // One more attribute on the widest entry still comes last.
        TLdapEntry& first = *entries.Items(0);
        first.AttributeByName("added")->AddValue("x");
        EXPECT_EQ(first.Attributes().Items(first.Attributes().Count() - 1)->Name(), "added");
    }
}

TEST(EntryWithoutSession, ReadWriteAndDeleteRaiseAClearError)
{
    TLdapEntry entry(nullptr, std::string("cn=lonely,") + kBase);
    entry.AttributeByName("description")->AddValue("changed");
    ASSERT_NE(entry.State() & esModified, 0);
    const std::string expected = "LDAP error: the entry has no session!";
    EXPECT_EQ(bctest::ErrorOf([&] { entry.Read(); }), expected);
    EXPECT_EQ(bctest::ErrorOf([&] { entry.Write(); }), expected);
    EXPECT_EQ(bctest::ErrorOf([&] { entry.Delete(); }), expected);
    EXPECT_EQ(entry.State() & esDeleted, 0);
}

}  // namespace
