// Values: their change codes and flags in the cases that matter, their text
// encodings, and their bytes in place for the library.
#include <gtest/gtest.h>

#include <functional>

#include "platform/text/Text.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/ScopedCodePage.h"

namespace bctest {
namespace {

// A scenario reads some values, runs `act` on them, and lists the state that must result. `ops`
// has one change code for each value, in order of position, withdrawn values included.
struct Scenario {
    const char* name;
    std::vector<std::string> read;  // values as read from the server
    std::function<void(OneAttribute&)> act;
    std::vector<int> ops;
    TLdapAttributeState attributeState;
    bool entryModified;
    int changes;  // OnChange calls during act
    friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
};

// Each scenario gets its own attribute and entry, so codes and flags left by one cannot reach
// another.
class Transitions : public ::testing::TestWithParam<Scenario> {};

// The test does not reset the notification count between the read and the step, so the expected
// numbers count only what `act` causes, provided that the read ends with the count at zero.
TEST_P(Transitions, CodesFlagsAndNotifications)
{
    const Scenario& s = GetParam();
    OneAttribute a;
    a.Read(s.read);
    s.act(a);
    EXPECT_EQ(a.Ops(), s.ops);
    EXPECT_EQ(a.attribute.State(), s.attributeState);
    EXPECT_EQ((a.entry.State() & esModified) != 0, s.entryModified);
    // Apart from the modified flag, the entry must be back to exactly esRead. A scenario that
    // switches reading on therefore has to switch it off again before it ends.
    EXPECT_EQ(a.entry.State() & ~esModified, esRead);
    EXPECT_EQ(a.changes, s.changes);
}

// An LDAP replace sets the whole list of values, so new bytes on one read value mark its unchanged
// siblings REP too. That marking is not a notification of its own: in the first row three codes
// change and OnChange runs once.
INSTANTIATE_TEST_SUITE_P(
    Cases, Transitions,
    ::testing::Values(
        Scenario{"NewBytesOnOneOfThreeReadValuesReplacesAll", {"x", "y", "z"},
                 [](OneAttribute& a) { a.Set(1, "Y"); }, {REP, REP, REP}, asModified, true, 1},
        // Deleted and withdrawn values must not rejoin the replacement set:
        // delete X, then change Y, must not put X back on the server.
        Scenario{"ChangeAfterDeleteLeavesTheDeletedValueOut", {"x", "y", "z"},
                 [](OneAttribute& a) {
                     a.attribute.Values(0)->Delete();
                     a.Set(1, "Y");
                 },
                 {DEL, REP, REP}, asModified, true, 2},
        Scenario{"ChangeAfterWithdrawnAddLeavesItCancelled", {"x", "y"},
                 [](OneAttribute& a) {
                     // The add and its withdrawal each notify, and the change makes the third
                     // call. The withdrawn value keeps position 2, so the codes still have three
                     // entries.
                     a.attribute.AddValue("new");
                     a.attribute.DeleteValue("new");
                     a.Set(0, "X");
                 },
                 {REP, REP, CANC}, asModified, true, 3},
        Scenario{"ChangeOfAPendingAddKeepsSiblingsAlone", {"x", "y"},
                 [](OneAttribute& a) {
                     // Position 2 is the pending add. The server does not hold it yet, so new
                     // bytes leave it an ADD and give no reason to replace the two read values.
                     a.attribute.AddValue("new");
                     a.Set(2, "newer");
                 },
                 {NONE, NONE, ADD}, asModified, true, 2},
        Scenario{"EmptyTextOnReadValueDeletesIt", {"x", "y"},
                 [](OneAttribute& a) { a.attribute.Values(0)->SetAsString(""); }, {DEL, NONE}, asModified, true, 2},
        Scenario{"DeleteOfOnlyValueDeletesTheAttribute", {"x"},
                 [](OneAttribute& a) { a.attribute.Values(0)->Delete(); }, {DEL}, asModified | asDeleted, true, 1},
        Scenario{"SameBytesRestoreADeletedValueAndClearAsDeleted", {"x"},
                 [](OneAttribute& a) {
                     // The delete marks the whole attribute as deleted because this was its only
                     // value. Restoring the bytes takes that mark and the value's code back, but
                     // asModified stays although nothing differs any more.
                     a.attribute.Values(0)->Delete();
                     a.Set(0, "x");
                 },
                 {NONE}, asModified, true, 2},
        Scenario{"NewBytesAfterDeleteOfOnlyValueReplace", {"x"},
                 [](OneAttribute& a) {
                     a.attribute.Values(0)->Delete();
                     a.Set(0, "w");
                 },
                 {REP}, asModified, true, 2},
        Scenario{"DeleteOfAddIsWithdrawnWithoutFlags", {"x"},
                 [](OneAttribute& a) {
                     // The add sets the modified flags, so both states are cleared by hand before
                     // the delete. The flags expected at the end then show that withdrawing an add
                     // sets none itself.
                     a.attribute.AddValue("new");
                     a.entry.SetState(esRead);
                     a.attribute.SetState(0);
                     a.attribute.Values(1)->Delete();
                 },
                 {NONE, CANC}, 0, false, 2},
        Scenario{"SecondDeleteOfWithdrawnValueDoesNothing", {"x"},
                 [](OneAttribute& a) {
                     // The add and the first delete notify, and the second delete must not: the
                     // count is 2, not 3.
                     a.attribute.AddValue("new");
                     a.attribute.Values(1)->Delete();
                     a.attribute.Values(1)->Delete();
                 },
                 {NONE, CANC}, asModified, true, 2},
        Scenario{"SameBytesReviveAWithdrawnAdd", {"x"},
                 [](OneAttribute& a) {
                     // The revived value returns to ADD and not to NONE, because the server has
                     // never held it.
                     a.attribute.AddValue("new");
                     a.attribute.Values(1)->Delete();
                     a.Set(1, "new");
                 },
                 {NONE, ADD}, asModified, true, 3},
        // A deleted member of a replacement reads as deleted, and the replacement leaves it out.
        Scenario{"DeleteOneOfTwoReplacedDeletesIt", {"x", "y"},
                 [](OneAttribute& a) {
                     // The first change puts both values into the replacement as REP. The delete
                     // that follows takes only position 1 out of it, so REP and DEL stand side by
                     // side.
                     a.Set(0, "X");
                     a.attribute.Values(1)->Delete();
                 },
                 {REP, DEL}, asModified, true, 2},
        // Its text reads as empty, so adding the text back makes a new value beside it.
        Scenario{"ValueDeletedFromTheSetComesBackAsAnAdd", {"x", "y"},
                 [](OneAttribute& a) {
                     a.Set(0, "X");
                     a.attribute.Values(1)->Delete();
                     a.attribute.AddValue("y");
                 },
                 {REP, DEL, ADD}, asModified, true, 3},
        Scenario{"DeletingEveryReplacedValueDeletesTheAttribute", {"x", "y"},
                 [](OneAttribute& a) {
                     // The attribute counts as deleted only with the last value gone: after the
                     // first delete position 0 is still REP, and the second delete adds asDeleted.
                     a.Set(0, "X");
                     a.attribute.Values(1)->Delete();
                     a.attribute.Values(0)->Delete();
                 },
                 {DEL, DEL}, asModified | asDeleted, true, 3},
        Scenario{"EveryValueDeletedOrWithdrawnDeletesTheAttribute", {"x"},
                 [](OneAttribute& a) {
                     // A withdrawn add counts as gone, just like a deleted value, so deleting the
                     // one read value is enough for asDeleted. The withdrawal alone is not, since
                     // the read value is then still there.
                     a.attribute.AddValue("new");
                     a.attribute.Values(1)->Delete();
                     a.attribute.Values(0)->Delete();
                 },
                 {DEL, CANC}, asModified | asDeleted, true, 3},
        Scenario{"ZeroLengthOnReadValueNotifiesTwice", {"x"},
                 [](OneAttribute& a) { a.Set(0, ""); }, {DEL}, asModified | asDeleted, true, 2},
        Scenario{"ZeroLengthOnWithdrawnValueNotifiesOnce", {"x"},
                 [](OneAttribute& a) {
                     a.attribute.AddValue("new");
                     a.attribute.Values(1)->Delete();
                     // Setting the count back leaves only the notification of the zero-length
                     // step. On a read value the same step notifies twice, as the scenario before
                     // shows.
                     a.changes = 0;
                     a.Set(1, "");
                 },
                 {NONE, CANC}, asModified, true, 1},
        Scenario{"NewBytesDuringAReadSetNoFlagButNotify", {"x", "y"},
                 [](OneAttribute& a) {
                     // While the entry is reading, new bytes and added values are taken as the
                     // server's own, so their codes stay NONE. OnChange still runs for both of
                     // them.
                     a.entry.SetState(esRead | esReading);
                     a.Set(0, "X");
                     a.attribute.AddValue("z", 1);
                     a.entry.SetState(esRead);
                 },
                 {NONE, NONE, NONE}, 0, false, 2},
        Scenario{"DeleteDuringAReadStillFlags", {"x"},
                 [](OneAttribute& a) {
                     a.entry.SetState(esRead | esReading);
                     a.attribute.Values(0)->Delete();
                     // Only the reading bit is taken out. Writing plain esRead, as the scenario
                     // before does, would also wipe the modified flag that the delete has just set
                     // and that is checked here.
                     a.entry.SetState(a.entry.State() & ~esReading);
                 },
                 {DEL}, asModified | asDeleted, true, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Value, NewAndAbsentValuesReadEmpty)
{
    OneAttribute a;
    // This value is built directly and never added to the attribute, so it has no bytes: its data
    // pointer is null with size 0. It must still compare equal to an empty buffer, and its code is
    // already that of an add.
    TLdapAttributeData fresh(&a.attribute);
    EXPECT_EQ(fresh.ModOp(), LDAP_MOD_ADD);
    EXPECT_EQ(fresh.DataSize(), 0u);
    EXPECT_EQ(fresh.Data(), nullptr);
    EXPECT_EQ(fresh.AsString(), "");
    EXPECT_EQ(TLdapAttributeData::AsString(nullptr), "");
    EXPECT_TRUE(fresh.SameData("", 0));
}

TEST(Value, BerValIsTheValuesOwnRecordAndStaysPut)
{
    OneAttribute a;
    a.attribute.AddValue("first");
    TLdapAttributeData* first = a.attribute.Values(0);
    // The pointer is taken before the attribute grows and used again afterwards. Storage that
    // moved its elements while growing would leave both this record and the value pointer
    // dangling.
    wldap::berval* record = first->BerVal();
    EXPECT_EQ(record->bv_len, first->DataSize());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(record->bv_val), first->Data());
    EXPECT_TRUE(first->SameData(first->Data(), first->DataSize()));
    // Adding many more values must not move the first one or its bytes.
    for (int i = 0; i < 5000; ++i)
        a.attribute.AddValue(std::to_string(i).c_str(), static_cast<std::uint32_t>(std::to_string(i).size()));
    EXPECT_EQ(a.attribute.Values(0), first);
    EXPECT_EQ(first->BerVal(), record);
    // Reading through the old record also checks the bytes behind it: equal addresses alone would
    // not show that the text had been moved or overwritten.
    EXPECT_EQ(std::string(record->bv_val, record->bv_len), "first");
}

TEST(Value, WithoutAnEntryNothingCrashesAndOnlyTheAttributeIsFlagged)
{
    // The list has no entry behind it, so no entry state can be read or flagged, and no session
    // can say which encoding applies. Values then count as UTF-8.
    TLdapAttributeList orphans(nullptr);
    TLdapAttribute* attribute = orphans.Add("cn");
    attribute->AddValue("x");
    ASSERT_EQ(attribute->ValueCount(), 1);
    TLdapAttributeData* value = attribute->Values(0);
    EXPECT_EQ(value->Entry(), nullptr);
    EXPECT_TRUE(value->Utf8());
    EXPECT_EQ(value->ModOp(), LDAP_MOD_ADD);
    value->Delete();
    EXPECT_EQ(value->ModOp(), MOD_CANCELLED);
    // The withdrawn value keeps position 0, so this one is found at position 1. New bytes followed
    // by a delete must end as withdrawn, because it too was only a pending add.
    attribute->AddValue(std::string("y"));
    attribute->Values(1)->SetData("z", 1);
    attribute->Values(1)->Delete();
    // Without an entry no value is ever read, so every value is an add or a withdrawn one.
    EXPECT_EQ(attribute->State(), asModified);
    EXPECT_EQ(attribute->Values(1)->ModOp(), MOD_CANCELLED);
}

// Text in and out of values under code page 1252, with and without UTF-8.
// A text add finds an existing value only when the two differ in letter case alone; a
// look-alike is a value of its own, and the attribute is not turned into a replacement.
TEST(ValueLookup, TextAddMatchesLetterCaseOnly)
{
    bctest::ScopedCodePage codePage{"UTF-8"};
    const struct {
        const char* name;
        std::string held;
        std::string added;
        // One code means the added text met the held value and took its place. Two codes mean it
        // was appended and the held value was left alone.
        std::vector<int> ops;
    } cases[] = {
        {"other letter case replaces", "Admin", "ADMIN", {REP}},
        {"superscript stays apart", "x\u00b2", "x2", {NONE, ADD}},
        {"full width stays apart", "\uff41dmin", "admin", {NONE, ADD}},
        {"control character stays apart", "admin\x01", "admin", {NONE, ADD}},
    };
    for (const auto& c : cases) {
        OneAttribute a;
        a.Read({c.held});
        a.attribute.AddValue(c.added);
        EXPECT_EQ(a.Ops(), c.ops) << c.name;
        // The number of codes picks the text expected at position 0: after "ADMIN" on "Admin" it
        // is the added spelling, after "x2" beside the superscript it is still the held one.
        EXPECT_EQ(a.attribute.Values(0)->AsString(), c.ops.size() == 1 ? c.added : c.held) << c.name;
    }
}

class ValueText : public ::testing::Test {
protected:
    bctest::ScopedCodePage fCodePage{"windows-1252"};
};

TEST_F(ValueText, StoredBytesAndTextReadBack)
{
    // Each row follows a text through storage: `text` is in code page 1252, `bytes` is what the
    // value must hold, and `readBack` is what comes out again. Under version 2 no conversion takes
    // place, so zeros inside the text survive.
    const struct {
        const char* name;
        int version;  // 0: no session
        std::string text;
        std::string bytes;
        std::string readBack;
    } cases[] = {
        {"euro sign becomes three bytes", 3, "\x80", "\xE2\x82\xAC", "\x80"},
        {"no session counts as UTF-8", 0, "\x80", "\xE2\x82\xAC", "\x80"},
        {"umlauts", 3, "M\xFCller", "M\xC3\xBCller", "M\xFCller"},
        {"UTF-8 text is cut at its first zero", 3, std::string("ab\0cd", 5), "ab", "ab"},
        {"version 2 keeps the bytes as they are", 2, "\x80", "\x80", "\x80"},
        {"version 2 keeps every byte, zeros too", 2, std::string("ab\0cd", 5), std::string("ab\0cd", 5),
         std::string("ab\0cd", 5)},
    };
    for (const auto& c : cases) {
        TLDAPSession session;
        // The version is set before the value is added, because a value settles its encoding when
        // it is created. For 0 the attribute gets no session at all, rather than one with a
        // default version.
        if (c.version != 0)
            session.SetVersion(c.version);
        OneAttribute a(c.version != 0 ? &session : nullptr);
        a.attribute.AddValue(c.text);
        ASSERT_EQ(a.attribute.ValueCount(), 1) << c.name;
        EXPECT_EQ(a.attribute.Values(0)->Utf8(), c.version != 2) << c.name;
        EXPECT_EQ(a.Bytes(0), c.bytes) << c.name;
        EXPECT_EQ(a.attribute.AsString(), c.readBack) << c.name;
    }
}

// The byte 0xFF fits no UTF-8 sequence. Reading it as text goes through U+FFFD, and the step into
// 1252 then turns that into a question mark, while the valid "ok" before it is kept.
TEST_F(ValueText, MalformedUtf8FromTheServerReadsWithReplacements)
{
    OneAttribute a;
    a.Read({"ok\xFF"});
    // U+FFFD has no place in 1252: it shows as the default character.
    EXPECT_EQ(a.attribute.AsString(), "ok?");
}

TEST_F(ValueText, Utf8IsFixedWhenTheValueIsCreated)
{
    TLDAPSession session;
    OneAttribute a(&session);
    a.attribute.AddValue("\x80");
    // The switch to version 2 comes between the two adds. The first value must keep its three
    // UTF-8 bytes and its flag, and only the second stores 0x80 unchanged, so one attribute can
    // hold values of both encodings.
    session.SetVersion(2);
    a.attribute.AddValue("\x80 v2");
    EXPECT_TRUE(a.attribute.Values(0)->Utf8());
    EXPECT_FALSE(a.attribute.Values(1)->Utf8());
    EXPECT_EQ(a.Bytes(0), "\xE2\x82\xAC");
    EXPECT_EQ(a.Bytes(1), "\x80 v2");
}

}  // namespace
}  // namespace bctest
