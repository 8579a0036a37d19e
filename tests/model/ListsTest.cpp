// Lookups by name, text and bytes; list indexes; ownership of what lists hold.
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/ScopedCodePage.h"

namespace bctest {
namespace {

// Checks how the lists of values, attributes and entries find, index and own what they hold, on
// small entries built without a session. The Lookups tests read values as UTF-8 bytes but pass
// text in the code page set here, so a match on an accented letter also exercises the conversion
// between the two. OneAttribute supplies the change codes through Ops, and its Read resets the
// change count, so the counts cover only what a test does after reading.
class Lookups : public ::testing::Test {
protected:
    // In windows-1252 the bytes 0xFC and 0xDC are the lower and upper case of one letter, which
    // the case tests below rely on. Alone, neither is valid UTF-8.
    bctest::ScopedCodePage fCodePage{"windows-1252"};
};

TEST_F(Lookups, AttributeNamesIgnoreLetterCaseAndTheNewestWins)
{
    TLdapEntry entry(nullptr, "cn=x");
    // The entry starts with no attributes, so this lookup appends "cn" itself. The count of 1
    // below shows that the second lookup found it and appended nothing.
    TLdapAttribute* cn = entry.AttributeByName("cn");
    EXPECT_EQ(entry.AttributeByName("CN"), cn);
    EXPECT_EQ(entry.Attributes().Count(), 1);

    // Add never looks: two attributes of one name, and lookups find the second.
    TLdapAttribute* second = entry.Attributes().Add("Cn");
    EXPECT_EQ(entry.Attributes().Count(), 2);
    EXPECT_EQ(entry.Attributes().IndexOf("cn"), 1);
    EXPECT_EQ(entry.AttributeByName("cN"), second);
    EXPECT_EQ(entry.Attributes().IndexOf("sn"), -1);

    // Names only the extra list holds are not seen: a new, empty attribute is appended.
    entry.ExtraAttributes().Add("createTimestamp")->AddValue("20260101000000Z");
    TLdapAttribute* created = entry.AttributeByName("createTimestamp");
    EXPECT_EQ(entry.Attributes().Count(), 3);
    EXPECT_EQ(created->ValueCount(), 0);
    EXPECT_EQ(created->State(), 0);
    EXPECT_EQ(created->Entry(), &entry);
    EXPECT_EQ(created->Owner(), &entry.Attributes());
    EXPECT_EQ(entry.AttributeByName("CREATETIMESTAMP"), created);
    EXPECT_EQ(entry.Attributes().Count(), 3);

    TLdapAttributeList empty(&entry);
    EXPECT_EQ(empty.IndexOf("cn"), -1);
    entry.Attributes().Add("M\xFC" "ller");
    // Index 3, because cn, Cn and createTimestamp already fill 0 to 2.
    EXPECT_EQ(entry.Attributes().IndexOf("M\xDCLLER"), 3);
}

TEST_F(Lookups, ValuesByTextIgnoreCaseAndSkipDeletedOnes)
{
    OneAttribute a;
    a.Read({"Alpha", "beta", "ALPHA", "M\xC3\xBCller"});
    const struct {
        const char* text;
        // The last match wins: "alpha" fits values 0 and 2 and gives 2. The whole text must match,
        // so "alph" finds nothing, and "" finds nothing while no value has empty text.
        int index;
    } cases[] = {{"alpha", 2}, {"BETA", 1}, {"m\xFCLLER", 3}, {"gamma", -1}, {"", -1}, {"alph", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(a.attribute.IndexOfValue(c.text), c.index) << c.text;

    // A deleted value reads as empty text. "alpha" therefore falls back to value 0, and "" now
    // finds value 2.
    a.attribute.Values(2)->Delete();
    EXPECT_EQ(a.attribute.IndexOfValue("alpha"), 0);
    EXPECT_EQ(a.attribute.IndexOfValue(""), 2);
}

TEST_F(Lookups, AddValueByTextTakesADifferentCaseAndReplacesAll)
{
    OneAttribute a;
    a.Read({"Alpha", "beta"});
    // The text matches "Alpha" apart from case, so no third value is appended. The bytes differ,
    // though, so value 0 takes the new spelling, and changing a value that was read turns the
    // whole set into a replacement.
    a.attribute.AddValue("ALPHA");
    ASSERT_EQ(a.attribute.ValueCount(), 2);
    EXPECT_EQ(a.attribute.Values(0)->AsString(), "ALPHA");
    EXPECT_EQ(a.Ops(), (std::vector<int>{LDAP_MOD_REPLACE, LDAP_MOD_REPLACE}));
}

TEST_F(Lookups, RevivalWorksByBytesButNeverByText)
{
    const struct {
        const char* name;
        bool byBytes;
        std::vector<int> ops;
    } cases[] = {
        {"by text new adds are appended", false, {LDAP_MOD_DELETE, MOD_CANCELLED, LDAP_MOD_ADD, LDAP_MOD_ADD}},
        {"by bytes both come back", true, {MOD_NONE, LDAP_MOD_ADD}},
    };
    for (const auto& c : cases) {
        OneAttribute a;
        a.Read({"old"});
        // Deleting "new", an add not yet sent, only cancels it, while "old" came from the read and
        // needs a real delete. Both then read as empty text but keep their bytes, so a text lookup
        // misses them and a byte lookup still finds them.
        a.attribute.AddValue("new");
        a.attribute.DeleteValue("new");
        a.attribute.DeleteValue("old");
        ASSERT_EQ(a.Ops(), (std::vector<int>{LDAP_MOD_DELETE, MOD_CANCELLED})) << c.name;
        if (c.byBytes) {
            a.attribute.AddValue("old", 3);
            a.attribute.AddValue("new", 3);
        } else {
            a.attribute.AddValue("old");
            a.attribute.AddValue("new");
        }
        EXPECT_EQ(a.Ops(), c.ops) << c.name;
        EXPECT_EQ(a.attribute.State() & asDeleted, 0) << c.name;
    }
}

TEST_F(Lookups, DeleteValueOfAMissingTextChangesNothing)
{
    OneAttribute a;
    a.Read({"x", "y"});
    a.attribute.DeleteValue("z");
    EXPECT_EQ(a.Ops(), (std::vector<int>{MOD_NONE, MOD_NONE}));
    EXPECT_EQ(a.attribute.State(), 0);
    EXPECT_EQ(a.entry.State(), esRead);
    EXPECT_EQ(a.changes, 0);
    // "" finds the last value whose text is empty, and deletes it again.
    a.attribute.DeleteValue("x");
    a.attribute.DeleteValue("");
    EXPECT_EQ(a.Ops(), (std::vector<int>{LDAP_MOD_DELETE, MOD_NONE}));
    // The second delete leaves the codes as they were but still notifies, hence two changes.
    EXPECT_EQ(a.changes, 2);
}

TEST(Indexes, BadIndexesRaiseTheListError)
{
    OneAttribute a;
    // With no values at all, the indexes 0, 7 and -1 give a null pointer. Once values exist, a bad
    // index raises the error instead, as the table below shows.
    EXPECT_EQ(a.attribute.Values(0), nullptr);
    EXPECT_EQ(a.attribute.Values(7), nullptr);
    EXPECT_EQ(a.attribute.Values(-1), nullptr);
    EXPECT_EQ(a.attribute.AsString(), "");

    a.Read({"x", "y"});
    TLdapEntryList entries;
    entries.Add(std::make_unique<TLdapEntry>(nullptr, "cn=one"));
    const struct {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"Values[5] of two values", [&] { a.attribute.Values(5); }, "List index out of bounds (5)"},
        {"Values[2] of two values", [&] { a.attribute.Values(2); }, "List index out of bounds (2)"},
        {"Values[-1] of two values", [&] { a.attribute.Values(-1); }, "List index out of bounds (-1)"},
        {"attribute Items[1] of one", [&] { a.entry.Attributes().Items(1); }, "List index out of bounds (1)"},
        {"attribute Items[0] of none", [&] { a.entry.ExtraAttributes().Items(0); }, "List index out of bounds (0)"},
        {"entry Items[1] of one", [&] { entries.Items(1); }, "List index out of bounds (1)"},
        {"entry Items[-3] of one", [&] { entries.Items(-3); }, "List index out of bounds (-3)"},
    };
    // The message must carry the index exactly as passed, negative ones included. A call that
    // returns normally is reported as a failure too.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const vcl::EListError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    EXPECT_EQ(a.attribute.ValueCount(), 2);
}

TEST(Entries, CreationAndListOrder)
{
    TLdapEntryList entries;
    EXPECT_EQ(entries.Count(), 0);
    EXPECT_EQ(entries.Add(std::make_unique<TLdapEntry>(nullptr, "cn=a")), 0);
    // Add returns the index of the new entry and accepts a DN that is already in the list.
    EXPECT_EQ(entries.Add(std::make_unique<TLdapEntry>(nullptr, "cn=a")), 1);
    EXPECT_EQ(entries.Count(), 2);
    TLdapEntry* entry = entries.Items(1);
    EXPECT_EQ(entry->DN(), "cn=a");
    EXPECT_EQ(entry->State(), esNew);
    EXPECT_EQ(entry->Session(), nullptr);
    EXPECT_FALSE(entry->OnChange);
    EXPECT_EQ(entry->Attributes().Entry(), entry);
    EXPECT_EQ(entry->ExtraAttributes().Entry(), entry);
    EXPECT_NE(&entry->Attributes(), &entry->ExtraAttributes());
}

// Under the sanitizer build a leak anywhere in the tree fails this test.
TEST(Ownership, FreeingAnEntryListFreesEverything)
{
    auto entries = std::make_unique<TLdapEntryList>();
    for (int e = 0; e < 3; ++e) {
        auto entry = std::make_unique<TLdapEntry>(nullptr, "cn=e" + std::to_string(e));
        // The repeated "cn" gives two separate attributes of one name, each with its own values to
        // free.
        for (const char* name : {"cn", "member", "cn"}) {
            TLdapAttribute* attribute = entry->Attributes().Add(name);
            for (int v = 0; v < 40; ++v)
                attribute->AddValue("value " + std::to_string(v));
            attribute->Values(3)->Delete();
            attribute->Values(5)->SetAsString("");
            attribute->IndexOfData("value 7", 7);
        }
        entry->ExtraAttributes().Add("entryUUID")->AddValue("f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
        entries->Add(std::move(entry));
    }
    // One entry loses its attributes early and the others keep theirs until the list goes, so both
    // ways of freeing are run.
    entries->Items(0)->Attributes().Clear();
    EXPECT_EQ(entries->Items(0)->Attributes().Count(), 0);
    entries.reset();
}

}  // namespace
}  // namespace bctest
