// The change rules on their own: codes and flags in, codes and flags out, one named row per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldap/ChangeRules.h"
#include "tests/model/ModelFixture.h"

namespace bctest {
namespace {

using ChangeRules::TBytes;

std::vector<std::int8_t> Codes(const std::vector<int>& codes)
{
    return std::vector<std::int8_t>(codes.begin(), codes.end());
}

struct Step {
    const char* name;
    std::vector<int> before;
    std::size_t index;
    TLdapAttributeState flagsBefore;
    enum { SetSame, SetNew, SetNewReading, SetEmpty, Delete } op;
    std::vector<int> after;
    TLdapAttributeState flagsAfter;
    bool entryModified;
    int changes;
};

class ChangeRulesStep : public ::testing::TestWithParam<Step> {};

TEST_P(ChangeRulesStep, GivesTheseCodesAndFlags)
{
    const Step& row = GetParam();
    std::vector<std::int8_t> codes = Codes(row.before);
    ChangeRules::TOutcome outcome{};
    switch (row.op) {
    case Step::SetSame:
        outcome = ChangeRules::SetData(codes, row.index, row.flagsBefore, TBytes::Same, false);
        break;
    case Step::SetNew:
        outcome = ChangeRules::SetData(codes, row.index, row.flagsBefore, TBytes::New, false);
        break;
    case Step::SetNewReading:
        outcome = ChangeRules::SetData(codes, row.index, row.flagsBefore, TBytes::New, true);
        break;
    case Step::SetEmpty:
        outcome = ChangeRules::SetData(codes, row.index, row.flagsBefore, TBytes::Empty, false);
        break;
    case Step::Delete:
        outcome = ChangeRules::Delete(codes, row.index, row.flagsBefore);
        break;
    }
    EXPECT_EQ(codes, Codes(row.after));
    EXPECT_EQ(int{outcome.flags}, int{row.flagsAfter});
    EXPECT_EQ(outcome.entryModified, row.entryModified);
    EXPECT_EQ(outcome.changes, row.changes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeRulesStep,
    ::testing::Values(
        Step{"SameBytesRevivesCancelledAdd", {CANC}, 0, 0, Step::SetSame, {ADD}, 0, false, 1},
        Step{"SameBytesTakesBackDeleteAndClearsAsDeleted", {DEL}, 0, asModified | asDeleted, Step::SetSame, {NONE},
             asModified, false, 1},
        Step{"SameBytesBesideReplaceJoinsIt", {DEL, REP}, 0, asModified, Step::SetSame, {REP, REP}, asModified,
             false, 1},
        Step{"SameBytesLeavesAddAlone", {ADD, NONE}, 0, 0, Step::SetSame, {ADD, NONE}, 0, false, 1},
        Step{"NewBytesOnNoneReplacesEveryKeptValue", {NONE, NONE, ADD, DEL, CANC}, 1, 0, Step::SetNew,
             {REP, REP, REP, DEL, CANC}, asModified, true, 1},
        Step{"NewBytesOnDeleteReplaces", {DEL, NONE}, 0, asModified | asDeleted, Step::SetNew, {REP, REP},
             asModified, true, 1},
        Step{"NewBytesOnAddStaysAdd", {NONE, ADD}, 1, 0, Step::SetNew, {NONE, ADD}, asModified, true, 1},
        Step{"NewBytesOnCancelledIsAnAddAgain", {NONE, CANC}, 1, 0, Step::SetNew, {NONE, ADD}, asModified, true, 1},
        Step{"NewBytesWhileReadingAreUntouched", {ADD, NONE}, 0, asDeleted, Step::SetNewReading, {NONE, NONE}, 0,
             false, 1},
        Step{"EmptyBytesDeleteAndNotifyOnceMore", {NONE}, 0, 0, Step::SetEmpty, {DEL}, asModified | asDeleted, true,
             2},
        Step{"EmptyBytesOnCancelledNotifyOnce", {CANC}, 0, 0, Step::SetEmpty, {CANC}, 0, false, 1},
        Step{"DeleteOfCancelledDoesNothing", {CANC}, 0, asModified, Step::Delete, {CANC}, asModified, false, 0},
        Step{"DeleteOfAddWithdrawsIt", {ADD, NONE}, 0, 0, Step::Delete, {CANC, NONE}, 0, false, 1},
        Step{"DeleteOfOneOfSeveralReplacesLeavesTheSet", {REP, REP}, 0, asModified, Step::Delete, {NONE, REP},
             asModified, false, 0},
        Step{"DeleteOfTheLastReplaceDeletesIt", {REP, NONE}, 0, asModified, Step::Delete, {DEL, NONE}, asModified,
             true, 1},
        Step{"DeleteOfNoneBesideKeptValue", {NONE, NONE}, 1, 0, Step::Delete, {NONE, DEL}, asModified, true, 1},
        Step{"DeleteOfTheLastKeptValueDeletesTheAttribute", {CANC, DEL, NONE}, 2, 0, Step::Delete, {CANC, DEL, DEL},
             asModified | asDeleted, true, 1}),
    [](const auto& p) { return std::string(p.param.name); });

struct AfterWriteRow {
    const char* name;
    std::vector<int> before;
    TLdapAttributeState flagsBefore;
    std::vector<int> after;
};

class ChangeRulesAfterWrite : public ::testing::TestWithParam<AfterWriteRow> {};

TEST_P(ChangeRulesAfterWrite, MirrorsTheServer)
{
    const AfterWriteRow& row = GetParam();
    std::vector<std::int8_t> codes = Codes(row.before);
    const TLdapAttributeState flags = ChangeRules::AfterWrite(codes, row.flagsBefore);
    EXPECT_EQ(codes, Codes(row.after));
    EXPECT_EQ(int{flags}, int{static_cast<TLdapAttributeState>(row.flagsBefore & ~(asModified | asDeleted))});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeRulesAfterWrite,
    ::testing::Values(
        AfterWriteRow{"SentValuesArePlainDeletedOnesHidden", {ADD, DEL, CANC, NONE}, asRead | asModified,
                      {NONE, CANC, CANC, NONE}},
        AfterWriteRow{"AReplaceHidesWhatItLeftOut", {REP, NONE, ADD}, asModified, {NONE, CANC, NONE}},
        AfterWriteRow{"ADeletedAttributeSentNoReplace", {REP, NONE}, asModified | asDeleted, {NONE, NONE}},
        AfterWriteRow{"AnUnsentReplaceHidesNothing", {REP, NONE}, 0, {NONE, NONE}}),
    [](const auto& p) { return std::string(p.param.name); });

struct WriteRow {
    const char* name;
    std::vector<int> codes;
    TLdapAttributeState flags;
    bool deleteAttribute;
    bool replaceFirst;
    std::vector<int> sent;  // the codes of the values that go out, in order
};

class ChangeRulesWrite : public ::testing::TestWithParam<WriteRow> {};

TEST_P(ChangeRulesWrite, SendsTheseValues)
{
    const WriteRow& row = GetParam();
    const std::vector<std::int8_t> codes = Codes(row.codes);
    const ChangeRules::TAttributeWrite write = ChangeRules::WriteOf(codes, row.flags);
    EXPECT_EQ(write.deleteAttribute, row.deleteAttribute);
    EXPECT_EQ(write.replaceFirst, row.replaceFirst);
    std::vector<int> sent;
    for (const std::int8_t code : codes)
        if (ChangeRules::Sends(write, code))
            sent.push_back(code);
    EXPECT_EQ(sent, row.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeRulesWrite,
    ::testing::Values(WriteRow{"UnmodifiedSendsNothing", {ADD, DEL, REP}, 0, false, false, {}},
                      WriteRow{"DeletedSendsTheAttributeWithoutValues", {ADD, REP}, asModified | asDeleted, true,
                               false, {}},
                      WriteRow{"ModifiedSendsAddsAndDeletes", {ADD, NONE, DEL, CANC}, asModified, false, false,
                               {ADD, DEL}},
                      WriteRow{"AReplaceLeavesOutTheDeletes", {DEL, REP, ADD}, asModified, false, true, {REP, ADD}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace bctest
