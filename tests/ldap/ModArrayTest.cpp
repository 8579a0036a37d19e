// The modification array built from an entry's pending changes: no server needed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "ldap/ModArray.h"

namespace {

// Values as the server sent them: no pending change.
void Read(TLdapEntry& e, const char* attribute, std::initializer_list<const char*> values)
{
    // While the state is esReading, AddValue leaves no pending add behind. The earlier state then
    // comes back, so later edits count as changes and the entry is not turned into a read one.
    TLdapEntryState saved = e.State();
    e.SetState(esReading);
    for (const char* v : values)
        e.AttributeByName(attribute)->AddValue(v);
    e.SetState(saved);
}

// A copy of one LDAPMod that can be compared after the array is gone. hasValueList keeps a null
// value list apart from an empty one, which values alone could not show.
struct Record {
    wldap::ULONG op;
    std::string type;
    std::vector<std::string> values;
    bool hasValueList;
};

// Copies the first ModCount records out of the array. Each value list ends at a null pointer, and
// bv_len gives the length, so a value holding a NUL byte is copied whole.
std::vector<Record> Records(TModArray& mods)
{
    std::vector<Record> out;
    for (int i = 0; i < mods.ModCount(); ++i) {
        wldap::LDAPMod* m = mods.Mods()[i];
        Record r{m->mod_op, m->mod_type, {}, m->mod_vals.modv_bvals != nullptr};
        if (m->mod_vals.modv_bvals != nullptr)
            for (wldap::berval** v = m->mod_vals.modv_bvals; *v != nullptr; ++v)
                r.values.emplace_back((*v)->bv_val, (*v)->bv_len);
        out.push_back(r);
    }
    // The LDAP library finds the end of the array by its null pointer, so the slot just after the
    // last record must hold one.
    EXPECT_EQ(mods.Mods()[mods.ModCount()], nullptr);
    return out;
}

// mod_op carries LDAP_MOD_BVALUES beside the operation, which tells the library to read the values
// as bervals with a length. A value's own ModOp() has no such flag, so the tests compare that with
// the bare constants.
constexpr wldap::ULONG kAdd = wldap::LDAP_MOD_ADD | wldap::LDAP_MOD_BVALUES;
constexpr wldap::ULONG kDelete = wldap::LDAP_MOD_DELETE | wldap::LDAP_MOD_BVALUES;
constexpr wldap::ULONG kReplace = wldap::LDAP_MOD_REPLACE | wldap::LDAP_MOD_BVALUES;

}  // namespace

TEST(ModArray, NothingPendingGivesNoRecord)
{
    TLdapEntry e(nullptr, "cn=x");
    Read(e, "cn", {"x"});
    Read(e, "description", {"a", "b"});
    // asModified with only untouched and withdrawn values: still nothing to send.
    TLdapAttribute* d = e.AttributeByName("description");
    d->AddValue("c");
    d->DeleteValue("c");
    TModArray mods(e.Attributes());
    EXPECT_EQ(mods.ModCount(), 0);
    // Even with no records there is an array to index, and its first slot is the terminator.
    EXPECT_EQ(mods.Mods()[0], nullptr);
}

TEST(ModArray, RecordsByKindInOrderOfFirstOccurrence)
{
    TLdapEntry e(nullptr, "cn=x");
    Read(e, "description", {"one"});
    TLdapAttribute* d = e.AttributeByName("description");
    d->AddValue("two");
    // This value lands at index 2, behind the pending add, so the two replaced values sit on
    // either side of it and must still be gathered into one record.
    Read(e, "description", {"three"});
    d->Values(1)->Delete();                 // the add is withdrawn
    d->Values(0)->SetAsString("one'");      // the others join the replacement set
    d->Values(1)->SetAsString("two");       // the withdrawn add revives, still an add
    ASSERT_EQ(d->Values(0)->ModOp(), LDAP_MOD_REPLACE);
    ASSERT_EQ(d->Values(1)->ModOp(), LDAP_MOD_ADD);
    ASSERT_EQ(d->Values(2)->ModOp(), LDAP_MOD_REPLACE);

    // The records point at the bervals inside the entry's values, so the entry must outlive the
    // array and its values must stay unedited while the array is in use.
    TModArray mods(e.Attributes());
    auto records = Records(mods);
    ASSERT_EQ(records.size(), 2U);
    // Value 0 is a replace, so that record comes first and takes in value 2; the add of value 1
    // follows. In the other order the server would add "two" and then wipe it with the
    // replacement.
    EXPECT_EQ(records[0].op, kReplace);
    EXPECT_EQ(records[0].type, "description");
    EXPECT_EQ(records[0].values, (std::vector<std::string>{"one'", "three"}));
    EXPECT_EQ(records[1].op, kAdd);
    EXPECT_EQ(records[1].values, (std::vector<std::string>{"two"}));
    // The values go out in place, without a copy.
    EXPECT_EQ(mods.Mods()[0]->mod_vals.modv_bvals[0], d->Values(0)->BerVal());
}

TEST(ModArray, DeletedAttributeGivesOneDeleteRecordWithoutValues)
{
    TLdapEntry e(nullptr, "cn=x");
    Read(e, "telephoneNumber", {"111"});
    e.AttributeByName("telephoneNumber")->DeleteValue("111");
    TLdapAttribute* t = e.AttributeByName("telephoneNumber");
    // Deleting the last remaining value marks the whole attribute as deleted, not just that value.
    ASSERT_EQ(t->State() & (asDeleted | asModified), asDeleted | asModified);
    TModArray mods(e.Attributes());
    auto records = Records(mods);
    ASSERT_EQ(records.size(), 1U);
    // A delete without values removes the attribute whatever it holds on the server. With no value
    // list to describe, the operation goes out without LDAP_MOD_BVALUES.
    EXPECT_EQ(records[0].op, wldap::LDAP_MOD_DELETE);
    EXPECT_FALSE(records[0].hasValueList);
}

TEST(ModArray, ValuesToDeleteGetTheirOwnRecordUnlessTheAttributeIsReplaced)
{
    TLdapEntry deleting(nullptr, "cn=x");
    Read(deleting, "description", {"X", "Y", "Z"});
    deleting.AttributeByName("description")->DeleteValue("X");
    TModArray onlyDelete(deleting.Attributes());
    auto records = Records(onlyDelete);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].op, kDelete);
    EXPECT_EQ(records[0].values, (std::vector<std::string>{"X"}));

    // Delete X, then change Y: the replacement set leaves X out; no delete record follows it.
    deleting.AttributeByName("description")->Values(1)->SetAsString("Y2");
    // The deleted X keeps index 0, so Values(1) was still Y when it was changed. A replace drops
    // whatever its set does not name, so X goes without a delete record.
    TModArray replacing(deleting.Attributes());
    records = Records(replacing);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].op, kReplace);
    EXPECT_EQ(records[0].values, (std::vector<std::string>{"Y2", "Z"}));
}

TEST(ModArray, ArrayGrowsByTenAndAlwaysEndsWithNil)
{
    struct Row {
        int attributes;
        std::size_t length;
    };
    // Each attribute gives one add record, and the terminator needs a slot too. Nine records fill
    // length 10; the tenth moves it to 19, which is full at 18 records; the nineteenth moves it to
    // 28.
    for (Row row : {Row{9, 10}, Row{10, 19}, Row{12, 19}, Row{18, 19}, Row{19, 28}, Row{20, 28}}) {
        TLdapEntry e(nullptr, "cn=x");
        for (int i = 0; i < row.attributes; ++i)
            e.AttributeByName("a" + std::to_string(i))->AddValue("v");
        TModArray mods(e.Attributes());
        EXPECT_EQ(mods.ModCount(), row.attributes);
        EXPECT_EQ(mods.Length(), row.length) << row.attributes;
        for (int i = 0; i < row.attributes; ++i)
            ASSERT_NE(mods.Mods()[i], nullptr);
        EXPECT_EQ(mods.Mods()[row.attributes], nullptr);
    }
}

TEST(ModArray, ValuesTakenBackBesideAReplaceSurviveIt)
{
    // An add taken back before the replace of its attribute goes out after it, not before.
    TLdapEntry withdrawn(nullptr, "cn=x");
    withdrawn.AttributeByName("description")->AddValue("a");
    Read(withdrawn, "description", {"b"});
    TLdapAttribute* d = withdrawn.AttributeByName("description");
    d->Values(0)->Delete();
    d->Values(1)->SetAsString("B");
    // Setting the text again revives the withdrawn value as an add. It has index 0, yet its record
    // must follow the replace, since a replace with {"B"} applied later would remove "a" again.
    d->Values(0)->SetAsString("a");
    ASSERT_EQ(d->Values(0)->ModOp(), LDAP_MOD_ADD);
    TModArray mods(withdrawn.Attributes());
    auto records = Records(mods);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].op, kReplace);
    EXPECT_EQ(records[0].values, (std::vector<std::string>{"B"}));
    EXPECT_EQ(records[1].op, kAdd);
    EXPECT_EQ(records[1].values, (std::vector<std::string>{"a"}));

    // A deleted value taken back joins the pending replacement set instead of being left out of it.
    TLdapEntry deleted(nullptr, "cn=y");
    Read(deleted, "description", {"a", "b"});
    TLdapAttribute* e = deleted.AttributeByName("description");
    e->DeleteValue("a");
    e->Values(1)->SetAsString("B");
    // The server still holds "a", but a replace with {"B"} alone would remove it. Marking it as
    // unchanged would therefore lose it, so it has to become part of the set.
    e->Values(0)->SetAsString("a");
    EXPECT_EQ(e->Values(0)->ModOp(), LDAP_MOD_REPLACE);
    TModArray again(deleted.Attributes());
    records = Records(again);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].values, (std::vector<std::string>{"a", "B"}));
}

namespace {

// An entry as a read leaves it: values without pending changes, and not new.
void ReadExisting(TLdapEntry& e, const char* attribute, std::initializer_list<const char*> values)
{
    e.SetState(esReading);
    for (const char* v : values)
        e.AttributeByName(attribute)->AddValue(v);
    // Ending in esRead is what separates this from Read: changes to such an entry can go out value
    // by value, while those to an entry filled by Read go out as a replace.
    e.SetState(esRead);
}

}  // namespace

// Each edit starts from X, Y, Z at indexes 0 to 2. A changed value must remember the bytes it was
// read with, because the delete record has to name what the server holds.
TEST(ModArray, ChangedValuesOfAReadEntryGoOutValueByValue)
{
    struct Row {
        const char* name;
        std::function<void(TLdapAttribute&)> edit;
        std::vector<Record> records;
    };
    const std::vector<Row> rows = {
        {"one changed value: its old bytes deleted, its new ones added",
         [](TLdapAttribute& d) { d.Values(1)->SetAsString("Y2"); },
         {{kDelete, "description", {"Y"}, true}, {kAdd, "description", {"Y2"}, true}}},
        {"changed, then deleted: the bytes the server holds go",
         [](TLdapAttribute& d) {
             // Y2 never reached the server, so a delete naming it would match nothing there and
             // the modification would be refused.
             d.Values(1)->SetAsString("Y2");
             d.Values(1)->Delete();
         },
         {{kDelete, "description", {"Y"}, true}}},
        {"changed twice: only the server's bytes and the last ones",
         [](TLdapAttribute& d) {
             d.Values(0)->SetAsString("X2");
             d.Values(0)->SetAsString("X3");
         },
         {{kDelete, "description", {"X"}, true}, {kAdd, "description", {"X3"}, true}}},
        {"changed and changed back: nothing to send",
         [](TLdapAttribute& d) {
             // Returning to the bytes that were read cancels the change, so neither a delete nor
             // an add of Z remains.
             d.Values(2)->SetAsString("Z2");
             d.Values(2)->SetAsString("Z");
         },
         {}},
        {"a change in letter case only: the delete goes first",
         [](TLdapAttribute& d) { d.Values(0)->SetAsString("x"); },
         {{kDelete, "description", {"X"}, true}, {kAdd, "description", {"x"}, true}}},
        {"a new value and a deleted one beside a change",
         [](TLdapAttribute& d) {
             // N takes index 3. Records list values by index, not by order of editing, so X2 comes
             // before N in the add although it was set last.
             d.AddValue("N");
             d.DeleteValue("Z");
             d.Values(0)->SetAsString("X2");
         },
         {{kDelete, "description", {"X", "Z"}, true}, {kAdd, "description", {"X2", "N"}, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TLdapEntry e(nullptr, "cn=x");
        ReadExisting(e, "description", {"X", "Y", "Z"});
        TLdapAttribute* d = e.AttributeByName("description");
        row.edit(*d);
        TModArray mods(e.Attributes());
        const std::vector<Record> records = Records(mods);
        // Stops here on a mismatch, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(records.size(), row.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].op, row.records[i].op) << i;
            EXPECT_EQ(records[i].type, row.records[i].type) << i;
            EXPECT_EQ(records[i].values, row.records[i].values) << i;
        }
        // Holds for the row without records too: the mode does not depend on there being something
        // to send.
        EXPECT_EQ(mods.ByValue(), true);
    }
}

TEST(ModArray, ReplaceWhereValuesCannotGoOneByOne)
{
    // Asked for (the server cannot match the attribute's values): the whole set replaces them.
    TLdapEntry e(nullptr, "cn=x");
    ReadExisting(e, "description", {"X", "Y"});
    e.AttributeByName("description")->Values(1)->SetAsString("Y2");
    // Passing false turns off the value-by-value form even though the entry was read. The
    // untouched X must then be in the set, or the replace would remove it.
    TModArray replace(e.Attributes(), false);
    auto records = Records(replace);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].op, kReplace);
    EXPECT_EQ(records[0].values, (std::vector<std::string>{"X", "Y2"}));
    EXPECT_FALSE(replace.ByValue());

    // A new entry goes out as an add of what it holds, never value by value.
    TLdapEntry fresh(nullptr, "cn=y");
    Read(fresh, "description", {"X"});
    fresh.AttributeByName("description")->Values(0)->SetAsString("X2");
    // The second argument is left at its default here, so it is the entry's state, not the caller,
    // that rules out the value-by-value form.
    TModArray add(fresh.Attributes());
    records = Records(add);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].op, kReplace);
    EXPECT_FALSE(add.ByValue());
}

