// Values handed to a reader at once: where the walk has just named the attribute they are
// read where they lie, and must equal the copies, empty values and odd bytes included; a
// name the walk has left behind is read from the entry, never from the walk's leftovers.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/platform/WldapTesting.h"
#include "tests/support/FakeLdapServer.h"
#include "tests/support/RecordingApi.h"

namespace bctest {
namespace {

using Values = std::vector<std::string>;

// More values than the layer hands over in one part.
Values Many()
{
    Values values;
    for (int i = 0; i < 1500; ++i)
        values.push_back("uid=member" + std::to_string(i) + ",dc=example,dc=com");
    return values;
}

const std::vector<std::pair<std::string, Values>>& Attributes()
{
    static const std::vector<std::pair<std::string, Values>> attributes = {
        {"cn", {"one"}},
        {"member", {"a", "", "b", "a", std::string("nul\0byte", 8)}},
        {"empty", {""}},
        {"none", {}},
        {"uniqueMember", Many()},
        {"description", {std::string(300, 'x'), "y"}},
    };
    return attributes;
}

// One entry holding Attributes(), then the end of the search.
std::string Answer(int id, unsigned char operation)
{
    if (operation != kSearchRequest)
        return {};
    std::string list;
    for (const auto& [type, values] : Attributes()) {
        std::string set;
        for (const std::string& value : values)
            set += BerText(value);
        list += Ber(0x30, BerText(type) + Ber(0x31, set));
    }
    return LdapMessage(id, Ber(0x64, BerText("cn=x,dc=example,dc=com") + Ber(0x30, list))) +
           LdapMessage(id, LdapResult(0x65, 0));
}

class WldapValuesRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ld = OpenPlain(server.Port());
        ASSERT_NE(ld, nullptr);
        wldap::LDAPMessage* raw = nullptr;
        ASSERT_EQ(api.ldap_search_sA(ld.get(), "dc=example,dc=com", wldap::LDAP_SCOPE_SUBTREE, "(objectClass=*)",
                                     nullptr, 0, &raw),
                  wldap::LDAP_SUCCESS);
        result.reset(raw);
        entry = api.ldap_first_entry(ld.get(), raw);
        ASSERT_NE(entry, nullptr);
    }

    // The values the reader was handed, part after part, each call saying how many there are
    // in all; it is not called when there are none.
    // copied: read as a library that cannot read in place does, through lib's own calls.
    Values Read(wldap::Api& lib, const char* name, bool copied = false)
    {
        Values out;
        std::size_t total = 0;
        const wldap::Api::ValuesReader reader = [&](std::span<const std::string_view> values, std::size_t all) {
            EXPECT_FALSE(values.empty()) << name;
            if (out.empty())
                total = all;
            EXPECT_EQ(all, total) << name;
            out.insert(out.end(), values.begin(), values.end());
        };
        EXPECT_EQ(copied ? wldap::ReadValuesCopied(lib, ld.get(), entry, name, reader)
                         : lib.ldap_read_values_lenA(ld.get(), entry, name, reader),
                  wldap::LDAP_SUCCESS);
        EXPECT_EQ(out.size(), total) << name;
        return out;
    }

    Values Copied(const char* name)
    {
        Values out;
        wldap::berval** values = api.ldap_get_values_lenA(ld.get(), entry, name);
        for (wldap::berval** v = values; v != nullptr && *v != nullptr; ++v)
            out.emplace_back((*v)->bv_val, (*v)->bv_len);
        api.ldap_value_free_len(values);
        return out;
    }

    FakeLdapServer server{Answer};
    wldap::Api& api = wldap::SystemApi();
    Handle ld;
    Message result;
    wldap::LDAPMessage* entry = nullptr;
};

TEST_F(WldapValuesRead, InPlaceValuesEqualTheCopiesAndTheWalkMovingOnLeavesNoneBehind)
{
    const auto& expected = Attributes();
    std::size_t i = 0;
    wldap::BerElement* position = nullptr;
    for (char* name = api.ldap_first_attributeA(ld.get(), entry, &position); name != nullptr;
         name = api.ldap_next_attributeA(ld.get(), entry, position), ++i) {
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(name, expected[i].first);
        EXPECT_EQ(Read(api, name), expected[i].second) << name;
        EXPECT_EQ(Read(api, name), Copied(name)) << name;
        // The walk has moved on from the one before: its values come from the entry.
        if (i > 0) {
            EXPECT_EQ(Read(api, expected[i - 1].first.c_str()), expected[i - 1].second) << name;
        }
        api.ldap_memfreeA(name);
    }
    api.ber_free(position, 0);
    EXPECT_EQ(i, expected.size());

    // No walk at all: every name is read from the entry, a missing one gives nothing.
    for (const auto& [type, values] : expected)
        EXPECT_EQ(Read(api, type.c_str()), values) << type;
    EXPECT_TRUE(Read(api, "absent").empty());
}

// A library that does not read in place hands over its copies and frees them, also
// when the reader throws.
TEST_F(WldapValuesRead, CopiesHandedOverAreFreedWhateverTheReaderDoes)
{
    RecordingApi recording;
    for (const auto& [type, values] : Attributes())
        EXPECT_EQ(Read(recording, type.c_str(), true), values) << type;
    const int freed = recording.Count("ldap_value_free_len");
    EXPECT_EQ(freed, recording.Count("ldap_get_values_lenA") - 1);  // "none" gives no array to free

    EXPECT_THROW(wldap::ReadValuesCopied(recording, ld.get(), entry, "member",
                                         [](std::span<const std::string_view>, std::size_t) {
                                             throw std::runtime_error("reader failed");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(recording.Count("ldap_value_free_len"), freed + 1);
}

}  // namespace
}  // namespace bctest
