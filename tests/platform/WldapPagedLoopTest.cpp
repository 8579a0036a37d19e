// Fault injection: servers that answer a paged search in ways slapd never does (a
// scripted server: slapd always sends a new cookie). A cookie handed back with no
// entries would make the caller's page loop ask for ever; one handed back with
// entries is how Active Directory and 389-ds page, and goes on. A broken
// paged-results control must end the search, not the program.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/WldapTesting.h"
#include "tests/support/FakeLdapServer.h"

namespace bctest {
namespace {

constexpr int kMostPages = 50;

std::string Page(int id, const std::string& cookie, bool withEntry)
{
    std::string reply;
    if (withEntry)
        reply = LdapMessage(id, SearchEntry("cn=p" + std::to_string(id) + ",dc=example,dc=com", "cn", "p"));
    return reply + LdapMessage(id, LdapResult(0x65, 0), PagedResponse(cookie));
}

struct PagedRun {
    std::vector<wldap::ULONG> codes;  // one per call, the last is the first that was not success
    int searches = 0;
};

// Asks for pages until the layer answers anything but success (at most kMostPages).
PagedRun RunPages(const FakeLdapServer::Answer& answer)
{
    PagedRun run;
    FakeLdapServer server(answer);
    wldap::Api& api = wldap::SystemApi();
    {
        Handle ld = OpenPlain(server.Port());
        EXPECT_NE(ld, nullptr);
        if (ld == nullptr)
            return run;
        wldap::LDAPControlA* none = nullptr;
        wldap::LDAPSortKeyA* noKeys = nullptr;
        wldap::LDAPSearch* search = api.ldap_search_init_pageA(ld.get(), "dc=example,dc=com", 2, "(cn=*)", nullptr, 0,
                                                               &none, &none, 60, 0, &noKeys);
        EXPECT_NE(search, nullptr);
        wldap::l_timeval timeout{10, 0};
        for (int i = 0; i < kMostPages; ++i) {
            wldap::ULONG total = 0;
            wldap::LDAPMessage* raw = nullptr;
            const wldap::ULONG code = api.ldap_get_next_page_s(ld.get(), search, &timeout, 10, &total, &raw);
            Message page(raw);
            run.codes.push_back(code);
            if (code != wldap::LDAP_SUCCESS) {
                EXPECT_EQ(raw, nullptr);
                break;
            }
        }
        EXPECT_EQ(api.ldap_search_abandon_page(ld.get(), search), wldap::LDAP_SUCCESS);
    }
    run.searches = server.Searches();
    server.Join();
    return run;
}

struct CookieCase {
    const char* name;
    std::vector<std::string> cookies;  // the server's cookies, page after page, the last one repeated
    bool withEntries;
    wldap::ULONG ending;
    int pages;  // pages answered with success before the ending
};

TEST(FaultInjection, PagedSearchEndsWithAClientLoopOnlyWhenACookieComesBackWithNothing)
{
    const std::vector<CookieCase> cases = {
        {"same cookie, no entries", {"abc"}, false, wldap::LDAP_CLIENT_LOOP, 1},
        {"same cookie with entries, then the end", {"abc", "abc", "abc", ""}, true,
         wldap::LDAP_NO_RESULTS_RETURNED, 4},
        {"two cookies cycling with entries, then the end", {"A", "B", "A", "B", ""}, true,
         wldap::LDAP_NO_RESULTS_RETURNED, 5},
        {"two cookies cycling, no entries", {"A", "B", "A"}, false, wldap::LDAP_CLIENT_LOOP, 2},
        {"three cookies, the first again, no entries", {"A", "B", "C", "A"}, false, wldap::LDAP_CLIENT_LOOP, 3},
        // The cookie of the first request is empty; an empty one back is the end, not a loop.
        {"new cookies, then the end", {"A", "B", "C", ""}, true, wldap::LDAP_NO_RESULTS_RETURNED, 4},
    };
    for (const CookieCase& c : cases) {
        SCOPED_TRACE(c.name);
        int served = 0;
        const PagedRun run = RunPages([&](int id, unsigned char operation) {
            if (operation != kSearchRequest)
                return std::string();
            const std::size_t at = std::min(static_cast<std::size_t>(served++), c.cookies.size() - 1);
            return Page(id, c.cookies[at], c.withEntries);
        });
        ASSERT_FALSE(run.codes.empty());
        EXPECT_EQ(run.codes.back(), c.ending);
        EXPECT_EQ(static_cast<int>(run.codes.size()) - 1, c.pages);
        // No request goes out after the page that ended the search.
        EXPECT_EQ(run.searches, c.ending == wldap::LDAP_CLIENT_LOOP ? c.pages + 1 : c.pages);
    }
}

struct ControlCase {
    const char* name;
    std::string control;
};

TEST(FaultInjection, BrokenPagedResultsControlIsADecodingError)
{
    const std::string oid = "1.2.840.113556.1.4.319";
    const std::string empty;
    const std::string truncated = std::string("\x30\x05\x02\x01\x00\x04", 6);
    const std::string notSequence = std::string("\x04\x03" "abc", 5);
    const std::string sizeMissing = std::string("\x30\x05\x04\x03" "abc", 7);
    const std::string trailing = std::string("\x30\x05\x02\x01\x00\x04\x00\x00\x00", 9);
    const std::string overlong = std::string("\x30\x84\x7f\xff\xff\xff\x02\x01\x00", 9);
    const std::vector<ControlCase> cases = {
        {"no value", Control(oid, nullptr)},
        {"empty value", Control(oid, &empty)},
        {"truncated sequence", Control(oid, &truncated)},
        {"not a sequence", Control(oid, &notSequence)},
        {"no size", Control(oid, &sizeMissing)},
        {"bytes after the sequence", Control(oid, &trailing)},
        {"length past the end", Control(oid, &overlong)},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PagedRun run = RunPages([&](int id, unsigned char operation) {
            if (operation != kSearchRequest)
                return std::string();
            return LdapMessage(id, LdapResult(0x65, 0), c.control);
        });
        EXPECT_EQ(run.codes, std::vector<wldap::ULONG>{wldap::LDAP_DECODING_ERROR});
    }
}

}  // namespace
}  // namespace bctest
