// The change rules on their own: codes and flags in, codes and flags out, one named row per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldap/ChangeRules.h"
#include "tests/model/ModelFixture.h"

namespace bctest {
namespace {

using ChangeRules::TBytes;

// Rows list codes as plain ints for easy writing; the iterator range converts each one to the
// int8_t the rules work on, so before and after lists compare element by element.
std::vector<std::int8_t> Codes(const std::vector<int>& codes)
{
    return std::vector<std::int8_t>(codes.begin(), codes.end());
}

using ChangeRules::TAttributeState;

// An attribute's flags, with or without a pending replacement of all its values.
constexpr TAttributeState Plain(int flags)
{
    // Flags combined with | reach this as int, and a braced initializer takes no implicit
    // narrowing from a parameter, hence the cast.
    return {static_cast<TLdapAttributeState>(flags), false};
}

// The pending replacement is kept apart from the flags, so a row can ask for Replacing(0): a
// replacement whose attribute is not marked as modified.
constexpr TAttributeState Replacing(int flags)
{
    return {static_cast<TLdapAttributeState>(flags), true};
}

// One call on the rules with its full input and its full expected result. The index picks the
// value the call is made on, but after lists the codes of all values, because one change can also
// move its neighbours.
struct Step {
    const char* name;
    std::vector<int> before;
    std::size_t index;
    TAttributeState stateBefore;
    // The four Set kinds differ in the TBytes they pass and in the last argument of SetData, which
    // is true just for SetNewReading.
    enum { SetSame, SetNew, SetNewReading, SetEmpty, Delete } op;
    std::vector<int> after;
    TAttributeState stateAfter;
    // Tells whether the call asks for the entry to be marked, which is not the same as the
    // attribute being modified: taking back a delete keeps asModified on the attribute but expects
    // false here.
    bool entryModified;
    // How many change notices the call is worth: 0 when a cancelled value is deleted, 2 when empty
    // bytes turn NONE into DEL, and 1 in the other rows.
    int changes;
};

class ChangeRulesStep : public ::testing::TestWithParam<Step> {};

TEST_P(ChangeRulesStep, GivesTheseCodesAndFlags)
{
    const Step& row = GetParam();
    std::vector<std::int8_t> codes = Codes(row.before);
    // Starts zeroed, so that an op without a case would be compared against a defined result
    // instead of indeterminate values.
    ChangeRules::TOutcome outcome{};
    switch (row.op) {
    case Step::SetSame:
        outcome = ChangeRules::SetData(codes, row.index, row.stateBefore, TBytes::Same, false);
        break;
    case Step::SetNew:
        outcome = ChangeRules::SetData(codes, row.index, row.stateBefore, TBytes::New, false);
        break;
    case Step::SetNewReading:
        outcome = ChangeRules::SetData(codes, row.index, row.stateBefore, TBytes::New, true);
        break;
    case Step::SetEmpty:
        outcome = ChangeRules::SetData(codes, row.index, row.stateBefore, TBytes::Empty, false);
        break;
    case Step::Delete:
        outcome = ChangeRules::Delete(codes, row.index, row.stateBefore);
        break;
    }
    // The rules edit the codes in place, so this compares the whole list and notices a neighbour
    // changed by mistake as well as the value at index.
    EXPECT_EQ(codes, Codes(row.after));
    EXPECT_EQ(int{outcome.state.flags}, int{row.stateAfter.flags});
    EXPECT_EQ(outcome.state.replacing, row.stateAfter.replacing);
    EXPECT_EQ(outcome.entryModified, row.entryModified);
    EXPECT_EQ(outcome.changes, row.changes);
}

// What counts as kept decides most results: DEL and CANC do not. Deleting value 2 of {CANC, DEL,
// NONE} leaves none kept, so asDeleted joins asModified; deleting value 1 of {NONE, NONE} leaves
// one, so it does not. New bytes on a NONE or DEL turn each kept value and the changed one into
// REP, while on an ADD they change no code. The row names become test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeRulesStep,
    ::testing::Values(
        Step{"SameBytesRevivesCancelledAdd", {CANC}, 0, Plain(0), Step::SetSame, {ADD}, Plain(asModified), true, 1},
        Step{"SameBytesTakesBackDeleteAndClearsAsDeleted", {DEL}, 0, Plain(asModified | asDeleted), Step::SetSame,
             {NONE}, Plain(asModified), false, 1},
        Step{"SameBytesInAReplacementJoinsIt", {DEL, REP}, 0, Replacing(asModified), Step::SetSame, {REP, REP},
             Replacing(asModified), false, 1},
        Step{"SameBytesAfterTheWholeReplacementWasDeletedJoinIt", {DEL, DEL}, 1,
             Replacing(asModified | asDeleted), Step::SetSame, {DEL, REP}, Replacing(asModified), false, 1},
        Step{"SameBytesLeavesAddAlone", {ADD, NONE}, 0, Plain(0), Step::SetSame, {ADD, NONE}, Plain(0), false, 1},
        Step{"NewBytesOnNoneReplacesEveryKeptValue", {NONE, NONE, ADD, DEL, CANC}, 1, Plain(0), Step::SetNew,
             {REP, REP, REP, DEL, CANC}, Replacing(asModified), true, 1},
        Step{"NewBytesOnDeleteReplaces", {DEL, NONE}, 0, Plain(asModified | asDeleted), Step::SetNew, {REP, REP},
             Replacing(asModified), true, 1},
        Step{"NewBytesOnAddStaysAdd", {NONE, ADD}, 1, Plain(0), Step::SetNew, {NONE, ADD}, Plain(asModified), true,
             1},
        Step{"NewBytesOnCancelledIsAnAddAgain", {NONE, CANC}, 1, Plain(0), Step::SetNew, {NONE, ADD},
             Plain(asModified), true, 1},
        Step{"NewBytesWhileReadingAreUntouched", {ADD, NONE}, 0, Plain(asDeleted), Step::SetNewReading, {NONE, NONE},
             Plain(0), false, 1},
        Step{"EmptyBytesDeleteAndNotifyOnceMore", {NONE}, 0, Plain(0), Step::SetEmpty, {DEL},
             Plain(asModified | asDeleted), true, 2},
        Step{"EmptyBytesOnCancelledNotifyOnce", {CANC}, 0, Plain(0), Step::SetEmpty, {CANC}, Plain(0), false, 1},
        Step{"DeleteOfCancelledDoesNothing", {CANC}, 0, Plain(asModified), Step::Delete, {CANC}, Plain(asModified),
             false, 0},
        Step{"DeleteOfAddWithdrawsIt", {ADD, NONE}, 0, Plain(0), Step::Delete, {CANC, NONE}, Plain(0), false, 1},
        Step{"DeleteOfOneOfSeveralReplacesDeletesIt", {REP, REP}, 0, Replacing(asModified), Step::Delete,
             {DEL, REP}, Replacing(asModified), true, 1},
        Step{"DeleteOfTheLastReplaceDeletesTheAttribute", {REP, DEL}, 0, Replacing(asModified), Step::Delete,
             {DEL, DEL}, Replacing(asModified | asDeleted), true, 1},
        Step{"DeleteOfNoneBesideKeptValue", {NONE, NONE}, 1, Plain(0), Step::Delete, {NONE, DEL}, Plain(asModified),
             true, 1},
        Step{"DeleteOfTheLastKeptValueDeletesTheAttribute", {CANC, DEL, NONE}, 2, Plain(0), Step::Delete,
             {CANC, DEL, DEL}, Plain(asModified | asDeleted), true, 1}),
    [](const auto& p) { return std::string(p.param.name); });

struct AfterWriteRow {
    const char* name;
    std::vector<int> before;
    TAttributeState stateBefore;
    std::vector<int> after;
};

class ChangeRulesAfterWrite : public ::testing::TestWithParam<AfterWriteRow> {};

// AfterWrite gets no answer from a server here: it derives the new codes from the old ones and the
// state, assuming the write succeeded.
TEST_P(ChangeRulesAfterWrite, MirrorsTheServer)
{
    const AfterWriteRow& row = GetParam();
    std::vector<std::int8_t> codes = Codes(row.before);
    const TAttributeState state = ChangeRules::AfterWrite(codes, row.stateBefore);
    EXPECT_EQ(codes, Codes(row.after));
    // The expected state is worked out rather than listed: the two change flags go, other flags
    // such as asRead stay, and the replacement is over even in the row where it was never sent.
    EXPECT_EQ(state, Plain(row.stateBefore.flags & ~(asModified | asDeleted)));
}

// A NONE means different things by state. In {REP, NONE, ADD, DEL} with a sent replacement, the
// NONE was not among the values sent, so the server dropped it and it becomes CANC. With
// Replacing(0) nothing went out, so the NONE stays.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeRulesAfterWrite,
    ::testing::Values(
        AfterWriteRow{"SentValuesArePlainDeletedOnesHidden", {ADD, DEL, CANC, NONE}, Plain(asRead | asModified),
                      {NONE, CANC, CANC, NONE}},
        AfterWriteRow{"AReplaceHidesWhatItLeftOut", {REP, NONE, ADD, DEL}, Replacing(asModified),
                      {NONE, CANC, NONE, CANC}},
        AfterWriteRow{"ADeletedAttributeHoldsNothing", {REP, NONE}, Replacing(asModified | asDeleted),
                      {CANC, CANC}},
        AfterWriteRow{"AnUnsentReplaceHidesNothing", {REP, NONE}, Replacing(0), {NONE, NONE}}),
    [](const auto& p) { return std::string(p.param.name); });

// Deciding what to send takes two steps, and a row covers both: the state alone gives the kind of
// write, then each code is asked whether its value goes along.
struct WriteRow {
    const char* name;
    std::vector<int> codes;
    TAttributeState state;
    bool deleteAttribute;
    bool replaceFirst;
    std::vector<int> sent;  // the codes of the values that go out, in order
};

class ChangeRulesWrite : public ::testing::TestWithParam<WriteRow> {};

TEST_P(ChangeRulesWrite, SendsTheseValues)
{
    const WriteRow& row = GetParam();
    const std::vector<std::int8_t> codes = Codes(row.codes);
    const ChangeRules::TAttributeWrite write = ChangeRules::WriteOf(row.state);
    EXPECT_EQ(write.deleteAttribute, row.deleteAttribute);
    EXPECT_EQ(write.replaceFirst, row.replaceFirst);
    std::vector<int> sent;
    // Walks the codes in list order, so the row also fixes the order in which the values go out.
    for (const std::int8_t code : codes)
        if (ChangeRules::Sends(write, code))
            sent.push_back(code);
    EXPECT_EQ(sent, row.sent);
}

// A replacement states the full new set, so a deleted value is simply left out: {DEL, REP, ADD}
// sends {REP, ADD}. Without a replacement the delete has to be sent, as in {ADD, NONE, DEL, CANC},
// which sends {ADD, DEL}. An attribute deleted as a whole goes out with no values, which in LDAP
// removes it entirely.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeRulesWrite,
    ::testing::Values(WriteRow{"UnmodifiedSendsNothing", {ADD, DEL, REP}, Plain(0), false, false, {}},
                      WriteRow{"DeletedSendsTheAttributeWithoutValues", {ADD, REP}, Replacing(asModified | asDeleted),
                               true, false, {}},
                      WriteRow{"ModifiedSendsAddsAndDeletes", {ADD, NONE, DEL, CANC}, Plain(asModified), false, false,
                               {ADD, DEL}},
                      WriteRow{"AReplaceLeavesOutTheDeletes", {DEL, REP, ADD}, Replacing(asModified), false, true,
                               {REP, ADD}},
                      WriteRow{"AReplacementWithNoMemberLeftStillReplaces", {DEL, ADD}, Replacing(asModified),
                               false, true, {ADD}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace bctest
