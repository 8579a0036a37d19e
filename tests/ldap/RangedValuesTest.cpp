// Attributes a directory sends in ranges ("member;range=0-1499"): the name's range is
// parsed strictly, the rest is asked for until the last range, and a server that does
// not move forward ends in an error, never in a loop or a silently short attribute.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "ldap/ValueRange.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/FakeLdapServer.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using bctest::FakeLdapServer;
using bctest::LdapMessage;
using bctest::LdapResult;

// The fake server puts this DN on the entries it sends, and the tests read the group under the
// same DN.
const std::string kGroup = "cn=big,dc=example,dc=com";

// What the parser should make of one attribute name. Rows of kind NotRanged are checked for the
// kind alone and Malformed ones also for base, so low, high and toEnd carry meaning just in Ranged
// rows.
struct ParseCase {
    const char* name;
    TValueRange::Kind kind;
    const char* base;
    std::uint32_t low;
    std::uint32_t high;
    bool toEnd;
};

// The rows pin these rules: "range" matches in either case but must be the whole option name
// (x-range is not one), it may stand before or after other options, which stay in the base name,
// and a bound may reach 2147483647 but not 2147483648. Equal bounds such as 7-7 are a range of one
// value, while 1500-1499 is malformed.
TEST(ValueRange, ParsesOnlyWellFormedRanges)
{
    const std::vector<ParseCase> cases = {
        {"member", TValueRange::NotRanged, "", 0, 0, false},
        {"member;binary", TValueRange::NotRanged, "", 0, 0, false},
        {"member;x-range=0-5", TValueRange::NotRanged, "", 0, 0, false},
        {"member;range=0-1499", TValueRange::Ranged, "member", 0, 1499, false},
        {"member;Range=1500-*", TValueRange::Ranged, "member", 1500, 0, true},
        {"member;range=7-7", TValueRange::Ranged, "member", 7, 7, false},
        {"userCertificate;binary;range=0-9", TValueRange::Ranged, "userCertificate;binary", 0, 9, false},
        {"member;range=0-9;binary", TValueRange::Ranged, "member;binary", 0, 9, false},
        {"member;range=2147483646-2147483647", TValueRange::Ranged, "member", 2147483646, 2147483647, false},
        {"member;range=1500-1499", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0-2147483648", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0-99999999999999999999", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=-1-5", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=+1-5", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0-", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=-*", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0-1499x", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0 -5", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=a-b", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0-**", TValueRange::Malformed, "member", 0, 0, false},
        {"member;range=0-5;range=6-*", TValueRange::Malformed, "member;range=6-*", 0, 0, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TValueRange range = ParseValueRange(c.name);
        EXPECT_EQ(range.kind, c.kind);
        // A NotRanged result stops here, so this table promises nothing about the name it carries.
        if (c.kind == TValueRange::NotRanged)
            continue;
        EXPECT_EQ(range.name, c.base);
        // A malformed range still reports the name without its first range option:
        // "member;range=0-5;range=6-*" gives "member;range=6-*". Its bounds are left unchecked.
        if (c.kind != TValueRange::Ranged)
            continue;
        EXPECT_EQ(range.low, c.low);
        EXPECT_EQ(range.toEnd, c.toEnd);
        // With "*" there is no upper bound to compare; the 0 in those rows is a filler.
        if (!c.toEnd) {
            EXPECT_EQ(range.high, c.high);
        }
    }
    // The next request starts right after the range, even at the top bound.
    EXPECT_EQ(ParseValueRange("member;binary;range=0-1499").NextRequest(), "member;binary;range=1500-*");
    // 2147483647 + 1 no longer fits a signed 32-bit integer, so the next start has to be computed
    // unsigned. The parser would refuse 2147483648 as a bound, yet the request must still carry it
    // unchanged.
    EXPECT_EQ(ParseValueRange("member;range=0-2147483647").NextRequest(), "member;range=2147483648-*");
}

// A server's name may repeat the option as often as a message allows: each one is
// looked at once, not the rest of the name again for each.
TEST(ValueRange, ANameFullOfRangeOptionsIsMalformed)
{
    // Builds a name of 6 + 200000 * 10 = 2000006 characters. Rescanning the remainder for each
    // option would cost around 10^11 steps and show up as a test that hardly ends.
    std::string name = "member";
    for (int i = 0; i < 200000; ++i)
        name += ";range=0-1";
    const TValueRange range = ParseValueRange(name);
    EXPECT_EQ(range.kind, TValueRange::Malformed);
    // Exactly one option, 10 characters long, is cut out; the other 199999 stay in the name.
    EXPECT_EQ(range.name.size(), name.size() - std::string(";range=0-1").size());
}

// The index is part of the value, so a lost, doubled or misplaced member shows up when values are
// compared by position.
std::string Member(int i)
{
    return "cn=u" + std::to_string(i) + ",dc=example,dc=com";
}

// The entry's "member" values from..to (to excluded), sent under the given name.
std::string MemberEntry(const std::string& type, int from, int to)
{
    // The type is not checked against from and to, which lets a test send a label that contradicts
    // the values under it.
    std::vector<std::string> values;
    for (int i = from; i < to; ++i)
        values.push_back(Member(i));
    return bctest::SearchEntry(kGroup, type, values);
}

// The first value asked for by a request for "member;range=N-*", or -1 when it asks for no range.
int RangeAskedFor(const std::string& request)
{
    // The attribute description stands as plain text inside the encoded request, so a text search
    // finds it. std::stoi stops at the first non-digit: "1500-*" gives 1500.
    const std::string ask = "member;range=";
    const std::size_t at = request.find(ask);
    return at == std::string::npos ? -1 : std::stoi(request.substr(at + ask.size()));
}

// A group of `total` members sent 1 500 at a time; `answer` may replace the entry a
// request gets (given the first value asked for, -1 for the first request).
class RangeServer {
public:
    using Override = std::function<std::string(int asked)>;
    // An Override left empty means regular answers throughout. The handler captures this, so the
    // object has to stay where it was built.
    explicit RangeServer(int total, Override answer = {})
        : fTotal(total), fOverride(std::move(answer)), fServer([this](int id, unsigned char operation) {
              return Answer(id, operation);
          })
    {
    }

    FakeLdapServer& Server() { return fServer; }
    // What each search asked for, in order (the server's thread records it).
    std::vector<int> Asked() const
    {
        // Returns a copy made under the lock, so a test can compare it while the server's thread
        // is still running.
        const std::lock_guard<std::mutex> lock(fMutex);
        return fAsked;
    }

private:
    // Runs on the server's thread and returns the bytes to send for one request. Binds are
    // answered but not recorded, so fAsked holds searches alone; other operations get an empty
    // answer.
    std::string Answer(int id, unsigned char operation)
    {
        if (operation == bctest::kBindRequest)
            return LdapMessage(id, LdapResult(0x61, 0));
        if (operation != bctest::kSearchRequest)
            return {};
        const std::string& request = fServer.Request();
        const int asked = RangeAskedFor(request);
        {
            // Recorded before the answer is built, so once the client has an answer its request is
            // already in the list. The lock covers just the push and is not held while the
            // override runs.
            const std::lock_guard<std::mutex> lock(fMutex);
            fAsked.push_back(asked);
        }
        // An empty string from the override means "answer as usual", so a test case spells out
        // just the one step where its server misbehaves.
        std::string entry = fOverride ? fOverride(asked) : std::string();
        if (entry.empty()) {
            // With 3700 members the first request gets 0-1499, a request from 1500 gets 1500-2999,
            // and one from 3000 gets "3000-*", because min(4500, 3700) reaches the total and the
            // last range is marked by the star.
            const int from = asked < 0 ? 0 : asked;
            const int to = std::min(from + 1500, fTotal);
            const std::string high = to == fTotal ? "*" : std::to_string(to - 1);
            entry = MemberEntry("member;range=" + std::to_string(from) + "-" + high, from, to);
        }
        // A paged search ends on its first page (an empty cookie).
        const bool paged = request.find("1.2.840.113556.1.4.319") != std::string::npos;
        // The entry and the final result go out together; the paging control is attached just when
        // the request carried one.
        return LdapMessage(id, entry) +
               LdapMessage(id, LdapResult(0x65, 0), paged ? bctest::PagedResponse("") : std::string());
    }

    int fTotal;
    Override fOverride;
    // Guards fAsked, which the server's thread writes and the test reads; mutable so that the
    // const Asked can lock it.
    mutable std::mutex fMutex;
    std::vector<int> fAsked;
    FakeLdapServer fServer;  // last: its thread calls Answer
};

// One way of getting the group's attributes from a session. The returned list belongs to the entry
// or the entry list passed in, so both must outlive its use.
struct Reader {
    const char* name;
    std::function<TLdapAttributeList&(TLDAPSession&, TLdapEntryList&, TLdapEntry&)> read;
};

const std::vector<Reader>& Readers()
{
    static const std::vector<Reader> readers = {
        {"read", [](TLDAPSession&, TLdapEntryList&, TLdapEntry& entry) -> TLdapAttributeList& {
             entry.Read();
             return entry.Attributes();
         }},
        {"paged search", [](TLDAPSession& s, TLdapEntryList& entries, TLdapEntry&) -> TLdapAttributeList& {
             s.Search("(cn=big)", "dc=example,dc=com", wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries);
             return entries.Items(0)->Attributes();
         }},
        {"plain search", [](TLDAPSession& s, TLdapEntryList& entries, TLdapEntry&) -> TLdapAttributeList& {
             // Paging is on unless switched off, so this row has to turn it off, while the row
             // above relies on the default.
             s.SetPagedSearch(false);
             s.Search("(cn=big)", "dc=example,dc=com", wldap::LDAP_SCOPE_SUBTREE, nullptr, 0, entries);
             return entries.Items(0)->Attributes();
         }},
    };
    return readers;
}

// A failed ASSERT leaves just this helper, not the test that called it.
void ConnectTo(TLDAPSession& s, const FakeLdapServer& server)
{
    s.SetServer("127.0.0.1");
    s.SetPort(server.Port());
    s.Connect();
    ASSERT_TRUE(s.Connected());
}

// The 3700 members come as 1500 + 1500 + 700. Server and session are new for each reader, so the
// requests recorded belong to that reader alone.
TEST(RangedValues, EveryRangeIsReadIntoOneAttributeInOrder)
{
    constexpr int kTotal = 3700;
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        RangeServer server(kTotal);
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server.Server());
        TLdapEntryList entries;
        TLdapEntry entry(&s, kGroup);
        const TLdapAttributeList& list = reader.read(s, entries, entry);
        ASSERT_EQ(list.Count(), 1);
        const TLdapAttribute* member = list.Items(0);
        // The joined attribute loses its range option, so callers find it under the plain name.
        EXPECT_EQ(member->Name(), "member");
        ASSERT_EQ(member->ValueCount(), kTotal);
        for (int i = 0; i < kTotal; ++i)
            ASSERT_EQ(member->Values(i)->AsString(), Member(i)) << i;
        // Each follow-up starts one past the last upper bound: 1499 gives 1500, 2999 gives 3000.
        // The star on the third answer ends the reading.
        EXPECT_EQ(server.Asked(), (std::vector<int>{-1, 1500, 3000}));
        // Read as the server holds it: nothing pending to write back.
        EXPECT_EQ(member->State(), asRead);
        // Values appended from later ranges must not count as additions, or a Write would send
        // them back to the server.
        for (const std::int8_t op : member->ModOps())
            ASSERT_EQ(op, MOD_NONE);
    }
}

// With joining off, the first answer is kept under the name the server gave it, its 1500 values
// stay a partial list, and no second request goes out.
TEST(RangedValues, SwitchedOffTheRangeStaysAsItCame)
{
    RangeServer server(3700);
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    TLDAPSession s;
    EXPECT_TRUE(s.JoinValueRanges());
    s.SetJoinValueRanges(false);
    ConnectTo(s, server.Server());
    TLdapEntry entry(&s, kGroup);
    entry.Read();
    ASSERT_EQ(entry.Attributes().Count(), 1);
    EXPECT_EQ(entry.Attributes().Items(0)->Name(), "member;range=0-1499");
    EXPECT_EQ(entry.Attributes().Items(0)->ValueCount(), 1500);
    EXPECT_EQ(server.Asked(), (std::vector<int>{-1}));
}

// A server's misbehaviour, the full error text it must lead to, and the requests made up to then,
// the one with the bad answer included.
struct HostileCase {
    const char* name;
    RangeServer::Override answer;
    std::string expected;
    std::vector<int> asked;
};

// Two kinds of failure are told apart: a range that ends before the value asked for is a loop,
// while one that leaves a gap, is malformed, is missing or belongs to another attribute is a
// decoding error. For instance, 1600-* in answer to 1500 would silently lose 100 members. An
// answer without an entry reports a missing object.
TEST(RangedValues, AServerThatDoesNotMoveForwardEndsInAnError)
{
    const std::vector<HostileCase> cases = {
        {"the same range again",
         [](int asked) { return asked == 1500 ? MemberEntry("member;range=0-1499", 0, 1500) : std::string(); },
         "LDAP error: Client Loop!", {-1, 1500}},
        {"a range ending before the asked one",
         [](int asked) { return asked == 3000 ? MemberEntry("member;range=1000-2999", 1000, 3000) : std::string(); },
         "LDAP error: Client Loop!", {-1, 1500, 3000}},
        {"a gap",
         [](int asked) { return asked == 1500 ? MemberEntry("member;range=1600-*", 1600, 1700) : std::string(); },
         "LDAP error: Decoding error!", {-1, 1500}},
        {"no range in the answer",
         [](int asked) { return asked == 1500 ? MemberEntry("member", 1500, 1700) : std::string(); },
         "LDAP error: Decoding error!", {-1, 1500}},
        {"another attribute's range",
         [](int asked) { return asked == 1500 ? MemberEntry("memberOf;range=1500-*", 1500, 1700) : std::string(); },
         "LDAP error: Decoding error!", {-1, 1500}},
        {"a malformed first range",
         [](int asked) { return asked < 0 ? MemberEntry("member;range=0-1499x", 0, 1500) : std::string(); },
         "LDAP error: Decoding error!", {-1}},
        {"garbage in the next range",
         [](int asked) {
             return asked == 1500 ? MemberEntry("member;range=1500-99999999999", 1500, 1700) : std::string();
         },
         "LDAP error: Decoding error!", {-1, 1500}},
        {"no entry",
         [](int asked) { return asked == 1500 ? bctest::SearchReference("ldap://127.0.0.1:1/") : std::string(); },
         "LDAP error: No such object!", {-1, 1500}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        RangeServer server(3700, c.answer);
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        TLDAPSession s;
        ConnectTo(s, server.Server());
        TLdapEntry entry(&s, kGroup);
        EXPECT_EQ(bctest::ErrorOf([&] { entry.Read(); }), c.expected);
        // The list ends with the badly answered request, which shows that reading stops there with
        // no retry.
        EXPECT_EQ(server.Asked(), c.asked);
    }
}

// A server that always moves forward, one value at a time, is cut off by the request cap.
TEST(RangedValues, RangeRequestsAreCapped)
{
    // The override answers each request itself, so the total never matters. The ranges run 0-0,
    // 1-1, 2-2 and so on: each one moves forward, so the check for a repeated range cannot end
    // this.
    RangeServer server(1 << 30, [](int asked) {
        const int from = asked < 0 ? 0 : asked;
        return MemberEntry("member;range=" + std::to_string(from) + "-" + std::to_string(from), from, from + 1);
    });
    bctest::ScriptedInteraction ui;
    bctest::ScopedApp app(ui);
    TLDAPSession s;
    ConnectTo(s, server.Server());
    TLdapEntry entry(&s, kGroup);
    EXPECT_EQ(bctest::ErrorOf([&] { entry.Read(); }), "LDAP error: Client Loop!");
    // One request without a range, then 20000 follow-ups asking from 1 up to 20000.
    EXPECT_EQ(server.Asked().size(), 20001u);
}

}  // namespace
