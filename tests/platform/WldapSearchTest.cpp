// The plain search and the walk over its result, limits that reach the
// server through options, referrals that are reported and never followed,
// and add, modify and delete.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tests/platform/WldapTesting.h"

namespace bctest {
namespace {

using wldap::ULONG;

// Each test gets a fresh handle bound as the service, so options set on one do not reach the next.
// Search and the two value readers wrap the raw calls and copy what they find into standard
// containers, which stay valid after the message is released.
class WldapSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ld = OpenPlain(server.LdapPort());
        ASSERT_NE(ld, nullptr);
        ASSERT_EQ(BindService(ld.get()), wldap::LDAP_SUCCESS);
    }

    ULONG Search(const char* base, ULONG scope, const char* filter, Message& result, char** attrs = nullptr)
    {
        wldap::LDAPMessage* raw = nullptr;
        const ULONG code = api.ldap_search_sA(ld.get(), base, scope, filter, attrs, 0, &raw);
        // The message is taken over whatever the code was, since a search stopped by the size
        // limit still brings entries. Reset also releases the result of an earlier search held in
        // the same object.
        result.reset(raw);
        return code;
    }

    // Attribute name -> values of one entry, read with the walk calls and released with their pairs.
    std::map<std::string, std::vector<std::string>> Attributes(wldap::LDAPMessage* entry)
    {
        std::map<std::string, std::vector<std::string>> out;
        // Holds the walk's place between calls. The first call fills it, the next calls advance
        // it, and the caller releases it separately from the names.
        wldap::BerElement* position = nullptr;
        for (char* name = api.ldap_first_attributeA(ld.get(), entry, &position); name != nullptr;
             name = api.ldap_next_attributeA(ld.get(), entry, position)) {
            wldap::berval** values = api.ldap_get_values_lenA(ld.get(), entry, name);
            // Indexing creates the key even when no values follow, so an attribute without values
            // still shows up in the map.
            auto& list = out[name];
            // The array ends with a null pointer and may itself be null. Values are built from
            // their length, so bytes after an embedded zero are kept.
            for (wldap::berval** v = values; v != nullptr && *v != nullptr; ++v)
                list.emplace_back((*v)->bv_val, (*v)->bv_len);
            EXPECT_EQ(api.ldap_value_free_len(values), wldap::LDAP_SUCCESS);
            api.ldap_memfreeA(name);
        }
        // The 0 releases the walk but not the buffer it reads from, which belongs to the message.
        if (position != nullptr)
            api.ber_free(position, 0);
        return out;
    }

    // The values of one attribute of an entry, asked on handle h.
    std::vector<std::string> ValuesOf(wldap::LDAP* h, wldap::LDAPMessage* entry, const char* name)
    {
        std::vector<std::string> out;
        // The handle is a parameter because the release tests read an entry through handles other
        // than the one that fetched it.
        wldap::berval** values = api.ldap_get_values_lenA(h, entry, name);
        for (wldap::berval** v = values; v != nullptr && *v != nullptr; ++v)
            out.emplace_back((*v)->bv_val, (*v)->bv_len);
        EXPECT_EQ(api.ldap_value_free_len(values), wldap::LDAP_SUCCESS);
        return out;
    }

    SlapdFixture& server = SlapdEnvironment::Get();
    wldap::Api& api = wldap::SystemApi();
    Handle ld;
};

TEST_F(WldapSearch, WalkGivesDnsAttributesAndValues)
{
    Message result;
    ASSERT_EQ(Search(UserDN("carol").c_str(), wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result), wldap::LDAP_SUCCESS);
    ASSERT_EQ(Dns(ld.get(), result.get()), std::vector<std::string>{UserDN("carol")});
    auto attrs = Attributes(api.ldap_first_entry(ld.get(), result.get()));
    // Indexing a missing attribute yields an empty list, so the comparison fails with a readable
    // difference instead of throwing.
    EXPECT_EQ(attrs["mail"], std::vector<std::string>{"carol@example.com"});
    EXPECT_EQ(attrs["cn"], std::vector<std::string>{"carol"});
    EXPECT_EQ(attrs.count("userPassword"), 0U);  // the server's access rules hide it
    // release() gives up ownership before the explicit free; with get() the message would be freed
    // a second time by its owner.
    EXPECT_EQ(api.ldap_msgfree(result.release()), wldap::LDAP_SUCCESS);

    // The attribute list takes non-const char pointers and ends with null, hence a writable array
    // instead of a literal.
    char cn[] = "cn";
    char* only[] = {cn, nullptr};
    ASSERT_EQ(Search(UserDN("carol").c_str(), wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result, only),
              wldap::LDAP_SUCCESS);
    attrs = Attributes(api.ldap_first_entry(ld.get(), result.get()));
    EXPECT_EQ(attrs.size(), 1U);
    EXPECT_EQ(attrs.count("cn"), 1U);
}

// The walk decodes each attribute's values itself; they must be exactly what the
// entry holds when asked by any other name (another attribute, the same text at
// another address, a name the entry lacks), multi-valued attributes included.
TEST_F(WldapSearch, ValuesFromTheWalkMatchTheEntrysOwn)
{
    // The first pass asks for names and values, the second for names alone.
    for (ULONG attrsOnly : {0U, 1U}) {
        SCOPED_TRACE(attrsOnly);
        wldap::LDAPMessage* raw = nullptr;
        ASSERT_EQ(api.ldap_search_sA(ld.get(), kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, "(objectClass=posixAccount)",
                                     nullptr, attrsOnly, &raw),
                  wldap::LDAP_SUCCESS);
        Message result(raw);
        int entries = 0;
        for (wldap::LDAPMessage* entry = api.ldap_first_entry(ld.get(), raw); entry != nullptr;
             entry = api.ldap_next_entry(ld.get(), entry), ++entries) {
            auto valuesOf = [&](const char* name) {
                std::vector<std::string> out;
                wldap::berval** values = api.ldap_get_values_lenA(ld.get(), entry, name);
                for (wldap::berval** v = values; v != nullptr && *v != nullptr; ++v) {
                    out.emplace_back((*v)->bv_val, (*v)->bv_len);
                    // Reads the byte just past the value: a terminating zero is expected there,
                    // outside bv_len, so text values can also be used as C strings.
                    EXPECT_EQ((*v)->bv_val[(*v)->bv_len], '\0');
                }
                EXPECT_EQ(api.ldap_value_free_len(values), wldap::LDAP_SUCCESS);
                return out;
            };
            std::map<std::string, std::vector<std::string>> walked;
            std::size_t multiValued = 0;
            wldap::BerElement* position = nullptr;
            for (char* name = api.ldap_first_attributeA(ld.get(), entry, &position); name != nullptr;
                 name = api.ldap_next_attributeA(ld.get(), entry, position)) {
                const std::vector<std::string> values = valuesOf(name);
                // The copy has the same text at a different address, so equal answers show that
                // the lookup does not depend on the pointer the walk returned. It also remains
                // usable once the name is freed.
                const std::string copy = name;
                EXPECT_EQ(valuesOf(copy.c_str()), values) << copy;
                // Holds in both passes: with values requested no list may be empty, and with names
                // alone each one must be.
                EXPECT_EQ(values.empty(), attrsOnly != 0) << copy;
                multiValued += values.size() > 1 ? 1 : 0;
                walked[copy] = values;
                api.ldap_memfreeA(name);
            }
            api.ber_free(position, 0);
            EXPECT_GE(walked.size(), 4U);
            if (attrsOnly == 0) {
                EXPECT_GE(multiValued, 1U);  // objectClass
                // Attribute names compare without regard to case.
                EXPECT_EQ(valuesOf("OBJECTCLASS"), walked["objectClass"]);
            }
            EXPECT_EQ(api.ldap_get_values_lenA(ld.get(), entry, "nonexistent"), nullptr);
        }
        // Without this count the checks inside the loop would pass unnoticed on an empty result.
        EXPECT_EQ(entries, 5);
    }

    // A walk that outlives its handle is still released cleanly.
    Message result;
    ASSERT_EQ(Search(UserDN("carol").c_str(), wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result), wldap::LDAP_SUCCESS);
    Handle other = OpenPlain(server.LdapPort());
    ASSERT_EQ(BindService(other.get()), wldap::LDAP_SUCCESS);
    wldap::BerElement* orphan = nullptr;
    // The entry came from ld, but the walk is started on the other handle. That handle is then
    // unbound while the walk is still open, and the walk is freed last.
    char* name = api.ldap_first_attributeA(other.get(), api.ldap_first_entry(ld.get(), result.get()), &orphan);
    ASSERT_NE(name, nullptr);
    api.ldap_memfreeA(name);
    other.reset();
    api.ber_free(orphan, 0);
}

// Walks and handles may be freed in any order, a walk may move on another handle
// than the one it started on, and freeing a walk's buffer never frees the message's.
// The sanitizer build is what turns a slip here into a failure.
TEST_F(WldapSearch, WalksAndHandlesAreReleasedInAnyOrder)
{
    Message result;
    ASSERT_EQ(Search(UserDN("carol").c_str(), wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result), wldap::LDAP_SUCCESS);
    wldap::LDAPMessage* entry = api.ldap_first_entry(ld.get(), result.get());
    ASSERT_NE(entry, nullptr);
    const std::vector<std::string> mail{"carol@example.com"};
    // Opens a walk and frees the first name at once, since these cases are about the walk itself.
    // The walk is passed by reference so that the pointer reaches the caller.
    auto start = [&](wldap::LDAP* h, wldap::BerElement*& walk) {
        char* name = api.ldap_first_attributeA(h, entry, &walk);
        ASSERT_NE(name, nullptr);
        api.ldap_memfreeA(name);
    };

    {
        SCOPED_TRACE("two walks on one handle, the handle unbound first");
        // Not bound: reading attributes of an entry already received needs no request to the
        // server.
        Handle other = OpenPlain(server.LdapPort());
        ASSERT_NE(other, nullptr);
        wldap::BerElement* first = nullptr;
        wldap::BerElement* second = nullptr;
        start(other.get(), first);
        start(other.get(), second);
        // Unbinds the handle with both walks still open; freeing them afterwards must not touch
        // the handle's memory.
        other.reset();
        api.ber_free(first, 0);
        api.ber_free(second, 0);
    }
    {
        SCOPED_TRACE("one walk stepped on two handles, then freed");
        Handle one = OpenPlain(server.LdapPort());
        Handle two = OpenPlain(server.LdapPort());
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        wldap::BerElement* walk = nullptr;
        start(one.get(), walk);
        // The walk began on one handle and moves on here through another, so neither handle can
        // assume that it alone knows the walk.
        char* name = api.ldap_next_attributeA(two.get(), entry, walk);
        ASSERT_NE(name, nullptr);
        api.ldap_memfreeA(name);
        api.ber_free(walk, 0);
        // Both handles have now seen the walk, and both must still give the entry's real values
        // after it was freed.
        EXPECT_EQ(ValuesOf(one.get(), entry, "mail"), mail);
        EXPECT_EQ(ValuesOf(two.get(), entry, "mail"), mail);
    }
    {
        SCOPED_TRACE("a walk freed with its buffer");
        wldap::BerElement* walk = nullptr;
        start(ld.get(), walk);
        // The 1 asks for the buffer to be freed too. That buffer is the message's, so the entry's
        // values and DN are read again below to show that they survived.
        api.ber_free(walk, 1);
        EXPECT_EQ(ValuesOf(ld.get(), entry, "mail"), mail);
        EXPECT_EQ(Dns(ld.get(), result.get()), std::vector<std::string>{UserDN("carol")});
    }
}

// Values are found by the name's text. The caller frees each name the walk hands
// out, and the allocator may give that very block back for another name: right
// after each free, a block holding another attribute's name must get that
// attribute's values. (The plain build reuses the block; the sanitizer build does not.)
TEST_F(WldapSearch, ValuesFollowTheNameTextNotItsAddress)
{
    Message result;
    ASSERT_EQ(Search(UserDN("carol").c_str(), wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result), wldap::LDAP_SUCCESS);
    wldap::LDAPMessage* entry = api.ldap_first_entry(ld.get(), result.get());
    ASSERT_NE(entry, nullptr);
    // Read in a complete walk of its own beforehand, as the reference for the answers given during
    // the walk below.
    const auto expected = Attributes(entry);
    ASSERT_EQ(expected.at("mail"), std::vector<std::string>{"carol@example.com"});
    ASSERT_EQ(expected.at("uidNumber"), std::vector<std::string>{"1002"});

    wldap::BerElement* position = nullptr;
    std::size_t walked = 0;
    for (char* name = api.ldap_first_attributeA(ld.get(), entry, &position); name != nullptr;
         name = api.ldap_next_attributeA(ld.get(), entry, position), ++walked) {
        const std::string copy = name;
        // Picks a name that differs from the one being freed: at "mail" it is "uidNumber", at any
        // other attribute it is "mail".
        const char* otherName = copy == "mail" ? "uidNumber" : "mail";
        api.ldap_memfreeA(name);
        // Follows the free directly, because an allocation in between could take the block first.
        // The size counts the terminating zero, 10 bytes for "uidNumber".
        auto* reused = static_cast<char*>(std::malloc(std::strlen(otherName) + 1));
        ASSERT_NE(reused, nullptr);
        std::strcpy(reused, otherName);
        EXPECT_EQ(ValuesOf(ld.get(), entry, reused), expected.at(otherName)) << copy;
        std::free(reused);
        // The freed name is asked for again by its text, so the lookup of the other name must not
        // have replaced its values.
        EXPECT_EQ(ValuesOf(ld.get(), entry, copy.c_str()), expected.at(copy)) << copy;
    }
    api.ber_free(position, 0);
    // Freeing and reusing the names along the way must not make the walk skip or repeat an
    // attribute.
    EXPECT_EQ(walked, expected.size());
}

TEST_F(WldapSearch, NoEntryAndBadFilterAndNoHandle)
{
    Message result;
    // A search that matches nothing is a success with no entries, unlike the missing base below,
    // which is an error.
    EXPECT_EQ(Search(kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, "(cn=nobody)", result), wldap::LDAP_SUCCESS);
    EXPECT_EQ(api.ldap_first_entry(ld.get(), result.get()), nullptr);
    EXPECT_EQ(Search(kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, "(cn=", result), wldap::LDAP_FILTER_ERROR);
    EXPECT_EQ(Search("ou=nowhere,dc=example,dc=com", wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result),
              wldap::LDAP_NO_SUCH_OBJECT);
    wldap::LDAPMessage* raw = nullptr;
    EXPECT_EQ(api.ldap_search_sA(nullptr, kPeopleDN, 2, "(cn=*)", nullptr, 0, &raw), wldap::LDAP_PARAM_ERROR);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(api.ldap_first_entry(ld.get(), nullptr), nullptr);
}

TEST_F(WldapSearch, SizeAndTimeLimitsReachTheServerThroughOptions)
{
    // Search passes no limits of its own, so the values slapd logs can only come from these two
    // options on the handle.
    ASSERT_EQ(SetInt(ld.get(), wldap::LDAP_OPT_SIZELIMIT, 2), wldap::LDAP_SUCCESS);
    ASSERT_EQ(SetInt(ld.get(), wldap::LDAP_OPT_TIMELIMIT, 7), wldap::LDAP_SUCCESS);
    const std::size_t mark = server.Mark();
    Message result;
    EXPECT_EQ(Search(kPeopleDN, wldap::LDAP_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)", result),
              wldap::LDAP_SIZELIMIT_EXCEEDED);
    EXPECT_EQ(Dns(ld.get(), result.get()).size(), 2U);
    // slapd's argument log: base, scope, deref, then the size limit, time limit and attributes-only flag.
    EXPECT_TRUE(server.WaitForLog(mark, [](const std::string& log) {
        // In "2 0    2 7 0" the first 2 is the subtree scope and the second is the size limit; the
        // spacing has to match slapd's line exactly.
        return log.find(std::string("SRCH \"") + kPeopleDN + "\" 2 0    2 7 0") != std::string::npos;
    })) << server.ReadLog(mark);
}

TEST_F(WldapSearch, ReferralIsReportedAndNeverFollowed)
{
    // The count is compared before and after, so connections made by earlier tests do not matter.
    const int before = ReferredConnections();
    Message result;
    EXPECT_EQ(Search(kReferralDN, wldap::LDAP_SCOPE_BASE, "(objectClass=*)", result), wldap::LDAP_REFERRAL);
    // Above the referral: the other entries come back, the continuation reference is dropped.
    ASSERT_EQ(Search(kBaseDN, wldap::LDAP_SCOPE_ONELEVEL, "(objectClass=*)", result), wldap::LDAP_SUCCESS);
    const auto dns = Dns(ld.get(), result.get());
    // Finding an ordinary entry first shows that the search did return something, which gives the
    // missing referral its meaning.
    EXPECT_NE(std::find(dns.begin(), dns.end(), kPeopleDN), dns.end());
    EXPECT_EQ(std::find(dns.begin(), dns.end(), kReferralDN), dns.end());
    EXPECT_EQ(ReferredConnections(), before);
}

// Borrows the text without copying it, so the text must outlive the value; the literals used here
// do. The cast is needed because bv_val is not const, and strlen leaves the terminating zero out
// of the length.
wldap::berval Value(const char* text)
{
    return wldap::berval{std::strlen(text), const_cast<char*>(text)};
}

TEST(WldapWrite, AddModifyDeleteGoThroughUnchanged)
{
    SlapdFixture& server = SlapdEnvironment::Get();
    wldap::Api& api = wldap::SystemApi();
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    // Bound as the administrator instead of the service, since this test writes to the directory.
    ASSERT_EQ(api.ldap_simple_bind_sA(ld.get(), kAdminDN, kAdminPassword), wldap::LDAP_SUCCESS);
    const std::string dn = std::string("cn=written,") + kPeopleDN;

    wldap::berval person = Value("person"), cn = Value("written"), sn = Value("W"), desc = Value("first");
    // Each value list is a null-terminated array of pointers to the locals above, which have to
    // stay alive until the add calls are done.
    wldap::berval* classes[] = {&person, nullptr};
    wldap::berval* cns[] = {&cn, nullptr};
    wldap::berval* sns[] = {&sn, nullptr};
    wldap::berval* descs[] = {&desc, nullptr};
    char objectClass[] = "objectClass", cnName[] = "cn", snName[] = "sn", description[] = "description";
    // LDAP_MOD_BVALUES says which member of the union is set. Without it the pointers would be
    // taken for plain C strings instead of berval structures.
    wldap::LDAPMod mods[] = {
        {wldap::LDAP_MOD_ADD | wldap::LDAP_MOD_BVALUES, objectClass, {.modv_bvals = classes}},
        {wldap::LDAP_MOD_ADD | wldap::LDAP_MOD_BVALUES, cnName, {.modv_bvals = cns}},
        {wldap::LDAP_MOD_ADD | wldap::LDAP_MOD_BVALUES, snName, {.modv_bvals = sns}},
        {wldap::LDAP_MOD_ADD | wldap::LDAP_MOD_BVALUES, description, {.modv_bvals = descs}},
    };
    wldap::LDAPMod* add[] = {&mods[0], &mods[1], &mods[2], &mods[3], nullptr};
    ASSERT_EQ(api.ldap_add_sA(ld.get(), dn.c_str(), add), wldap::LDAP_SUCCESS);
    EXPECT_EQ(api.ldap_add_sA(ld.get(), dn.c_str(), add), 0x44U);  // already exists

    wldap::berval second = Value("second");
    wldap::berval* replaced[] = {&second, nullptr};
    // Replace drops all existing values of the attribute, so "first" must be gone and "second" the
    // only value left.
    wldap::LDAPMod replace{wldap::LDAP_MOD_REPLACE | wldap::LDAP_MOD_BVALUES, description, {.modv_bvals = replaced}};
    wldap::LDAPMod* modify[] = {&replace, nullptr};
    ASSERT_EQ(api.ldap_modify_sA(ld.get(), dn.c_str(), modify), wldap::LDAP_SUCCESS);

    wldap::LDAPMessage* raw = nullptr;
    char* attrs[] = {description, nullptr};
    ASSERT_EQ(api.ldap_search_sA(ld.get(), dn.c_str(), wldap::LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, &raw),
              wldap::LDAP_SUCCESS);
    Message result(raw);
    wldap::berval** values = api.ldap_get_values_lenA(ld.get(), api.ldap_first_entry(ld.get(), raw), description);
    // Stops the test before the null pointer would be dereferenced in the checks that follow.
    ASSERT_NE(values, nullptr);
    ASSERT_NE(values[0], nullptr);
    EXPECT_EQ(std::string(values[0]->bv_val, values[0]->bv_len), "second");
    EXPECT_EQ(values[1], nullptr);
    api.ldap_value_free_len(values);

    // The first delete also leaves the shared server as it was found; the second proves that the
    // entry is really gone.
    EXPECT_EQ(api.ldap_delete_sA(ld.get(), dn.c_str()), wldap::LDAP_SUCCESS);
    EXPECT_EQ(api.ldap_delete_sA(ld.get(), dn.c_str()), wldap::LDAP_NO_SUCH_OBJECT);
}

}  // namespace
}  // namespace bctest
