// Random sequences of value operations, checked after every step against a
// small model written from the transition and flag tables alone.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/text/Text.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/ScopedCodePage.h"

namespace bctest {
namespace {

// Applies the same random operations to a real attribute and to a small model of it, and compares
// the two after each one. An episode first fills both sides as a read would, then Model predicts
// codes, bytes, flags and notifications while Agree reports differences. Model's Add methods look
// for a match, append a value if there is none, and leave the rest to SetData, which passes empty
// input on to Delete. Fold lowers ASCII letters only, which is enough for the texts used here.
std::string Fold(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The expected state of one attribute of one entry.
class Model {
public:
    // Deleting changes only the code; the bytes stay, and that is what lets FindBytes find a value
    // again and SetData bring it back.
    struct Value {
        std::string bytes;
        int op;
    };

    std::vector<Value> values;
    // Within an episode the two modified flags are never cleared once set. asDeleted is cleared
    // again when SetData gets bytes that are not empty.
    bool asModified = false;
    bool asDeleted = false;
    bool esModified = false;
    bool reading = false;
    // A value the server holds got new bytes: the write replaces the attribute's values.
    bool replacing = false;
    int changes = 0;

    static std::string Text(const Value& v) { return v.op == DEL || v.op == CANC ? "" : v.bytes; }

    // Searches from the end, so the last match wins. Deleted and cancelled values count as empty
    // text: "" finds the last of them, and their old text finds nothing.
    int FindText(const std::string& text) const
    {
        for (int i = static_cast<int>(values.size()) - 1; i >= 0; --i)
            if (Fold(Text(values[static_cast<std::size_t>(i)])) == Fold(text))
                return i;
        return -1;
    }

    // Compares exact bytes whatever the code, so deleted and cancelled values are found too.
    int FindBytes(const std::string& bytes) const
    {
        for (int i = static_cast<int>(values.size()) - 1; i >= 0; --i)
            if (values[static_cast<std::size_t>(i)].bytes == bytes)
                return i;
        return -1;
    }

    void SetData(int i, const std::string& bytes)
    {
        if (bytes.empty()) {
            // Empty bytes delete the value and notify once more on top of Delete. Adding "" with
            // no match appends a value, cancels it and counts 2 changes; adding "" again finds
            // that value, where Delete returns early, and counts 1.
            Delete(i);
            ++changes;
            return;
        }
        // Cleared before the bytes are compared, so bringing a value back with its old bytes
        // clears the flag as well.
        asDeleted = false;
        Value& v = values[static_cast<std::size_t>(i)];
        if (v.bytes == bytes) {
            if (v.op == CANC) {
                // Brought back: an add to send, whether or not it was ever sent before.
                v.op = ADD;
                asModified = true;
                esModified = true;
            } else if (v.op == DEL || v.op == NONE) {
                v.op = replacing ? REP : NONE;  // taken back into a pending replacement
            }
            // Setting the same bytes still notifies, even where the code stays as it was.
            ++changes;
            return;
        }
        v.bytes = bytes;
        // Bytes set during a read count as the server's own, so no flag is raised and the other
        // values keep their codes.
        if (reading) {
            v.op = NONE;
        } else {
            // An add, cancelled or not, can still be sent as an add. Any other value needs a
            // replacement, which takes in its siblings: with {NONE, DEL, ADD}, new bytes for the
            // first value give {REP, DEL, REP}, and for the second {REP, REP, REP}.
            if (v.op == CANC) {
                v.op = ADD;
            } else if (v.op != ADD) {
                // Deleted and withdrawn siblings stay out of the replacement set.
                for (Value& w : values)
                    if (&w == &v || w.op == NONE || w.op == ADD || w.op == REP)
                        w.op = REP;
                replacing = true;
            }
            asModified = true;
            esModified = true;
        }
        ++changes;
    }

    void Delete(int i)
    {
        Value& v = values[static_cast<std::size_t>(i)];
        if (v.op == CANC)
            return;
        // Returns before the check for remaining values, so cancelling an add never sets
        // asDeleted. With {DEL, ADD}, deleting the second value gives {DEL, CANC} and leaves the
        // flag as it was.
        if (v.op == ADD) {
            v.op = CANC;
            ++changes;
            return;
        }
        v.op = DEL;  // a member of a replacement too: the replacement leaves it out
        asModified = true;
        esModified = true;
        // Cancelled values count as gone too, so {NONE, CANC} becomes {DEL, CANC} and sets
        // asDeleted.
        bool allGone = true;
        for (const Value& w : values)
            allGone = allGone && (w.op == DEL || w.op == CANC);
        if (allGone)
            asDeleted = true;
        ++changes;
    }

    void AddText(const std::string& text)
    {
        int i = FindText(text);
        if (i < 0) {
            // Starts as an add with no bytes, so SetData sees a difference for any input that is
            // not empty: the code stays ADD, or becomes NONE during a read.
            values.push_back({"", ADD});
            i = static_cast<int>(values.size()) - 1;
        }
        SetData(i, text);
    }

    // Unlike AddText, this can revive a deleted value: with "a" deleted, AddBytes("a") takes it
    // back, while AddText("a") appends a second one.
    void AddBytes(const std::string& bytes)
    {
        int i = FindBytes(bytes);
        if (i < 0) {
            values.push_back({"", ADD});
            i = static_cast<int>(values.size()) - 1;
        }
        SetData(i, bytes);
    }

    void DeleteText(const std::string& text)
    {
        const int i = FindText(text);
        if (i >= 0)
            Delete(i);
    }
};

::testing::AssertionResult Agree(const Model& model, const OneAttribute& real)
{
    // Collects all differences instead of stopping at the first, so one failure shows the whole
    // mismatch.
    std::ostringstream why;
    if (real.attribute.ValueCount() != static_cast<int>(model.values.size()))
        why << "value count " << real.attribute.ValueCount() << ", expected " << model.values.size() << "; ";
    // Bounded by both counts, so a wrong count is reported without reading past the shorter side.
    for (int i = 0; i < real.attribute.ValueCount() && i < static_cast<int>(model.values.size()); ++i) {
        const Model::Value& expected = model.values[static_cast<std::size_t>(i)];
        const TLdapAttributeData* value = real.attribute.Values(i);
        if (value->ModOp() != expected.op)
            why << "value " << i << " ModOp " << value->ModOp() << ", expected " << expected.op << "; ";
        if (real.Bytes(i) != expected.bytes)
            why << "value " << i << " bytes '" << real.Bytes(i) << "', expected '" << expected.bytes << "'; ";
        if (value->AsString() != Model::Text(expected))
            why << "value " << i << " text '" << value->AsString() << "'; ";
    }
    // Outside Model the bare names asModified and asDeleted are the real flag constants, not the
    // model's booleans of the same name.
    const TLdapAttributeState attributeState =
        static_cast<TLdapAttributeState>((model.asModified ? asModified : 0) | (model.asDeleted ? asDeleted : 0));
    if (real.attribute.State() != attributeState)
        why << "attribute state " << int{real.attribute.State()} << ", expected " << int{attributeState} << "; ";
    const TLdapEntryState entryState = static_cast<TLdapEntryState>(esRead | (model.esModified ? esModified : 0) |
                                                                    (model.reading ? esReading : 0));
    if (real.entry.State() != entryState)
        why << "entry state " << int{real.entry.State()} << ", expected " << int{entryState} << "; ";
    if (real.changes != model.changes)
        why << "OnChange calls " << real.changes << ", expected " << model.changes << "; ";
    if (why.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str();
}

class ModelBased : public ::testing::TestWithParam<unsigned> {
protected:
    // The model treats text and bytes as one string, which fits text in UTF-8.
    bctest::ScopedCodePage fCodePage{"UTF-8"};
};

TEST_P(ModelBased, EveryStepMatchesTheTables)
{
    // The pools are small so that repeats are frequent. Pairs such as "a" and "A" match as text
    // but differ as bytes, and "" leads to deletes.
    const std::vector<std::string> texts = {"", "a", "A", "b", "B", "ab", "aB", "c"};
    const std::vector<std::string> bytes = {"", "a", "b", "ab", "c", "A", "bc"};
    std::mt19937 random(GetParam());
    const auto pick = [&](const std::vector<std::string>& pool) {
        return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
    };
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    for (int episode = 0; episode < 60; ++episode) {
        OneAttribute real;
        Model model;
        std::vector<std::string> trace;

        // Filled as a read fills it: 1 to 5 values from the server.
        real.entry.SetState(esReading);
        // The fill is done by hand because OneAttribute::Read sets the change count back to zero,
        // while the model counts the notifications of the fill as well.
        model.reading = true;
        const int initial = 1 + below(5);
        for (int i = 0; i < initial; ++i) {
            const std::string b = pick(bytes);
            trace.push_back("read '" + b + "'");
            real.attribute.AddValue(b.data(), static_cast<std::uint32_t>(b.size()));
            model.AddBytes(b);
        }
        real.entry.SetState(esRead);
        model.reading = false;
        ASSERT_TRUE(Agree(model, real)) << "seed " << GetParam() << " episode " << episode;

        for (int step = 0; step < 40; ++step) {
            const int count = real.attribute.ValueCount();
            const std::string text = pick(texts);
            const std::string data = pick(bytes);
            // The fill leaves at least one value and no operation removes one from the list, so
            // the range is never empty.
            const int i = below(count);
            switch (below(8)) {
            case 0:
                trace.push_back("SetAsString(" + std::to_string(i) + ", '" + text + "')");
                real.attribute.Values(i)->SetAsString(text);
                model.SetData(i, text);
                break;
            case 1:
                trace.push_back("SetData(" + std::to_string(i) + ", '" + data + "')");
                real.Set(i, data);
                model.SetData(i, data);
                break;
            case 2:
                trace.push_back("Delete(" + std::to_string(i) + ")");
                real.attribute.Values(i)->Delete();
                model.Delete(i);
                break;
            case 3:
                // Keeps the list to five values: at five, only a text that matches an existing
                // value goes through. A skipped step touches neither side, so it needs no trace or
                // comparison.
                if (count >= 5 && model.FindText(text) < 0)
                    continue;
                trace.push_back("AddValue('" + text + "')");
                real.attribute.AddValue(text);
                model.AddText(text);
                break;
            case 4:
                if (count >= 5 && model.FindBytes(data) < 0)
                    continue;
                trace.push_back("AddValue('" + data + "', " + std::to_string(data.size()) + ")");
                real.attribute.AddValue(data.data(), static_cast<std::uint32_t>(data.size()));
                model.AddBytes(data);
                break;
            case 5:
                trace.push_back("DeleteValue('" + text + "')");
                real.attribute.DeleteValue(text);
                model.DeleteText(text);
                break;
            case 6:
                model.reading = !model.reading;
                trace.push_back(model.reading ? "reading on" : "reading off");
                // Changes only the reading bit, so a modified flag set earlier must survive the
                // switch.
                real.entry.SetState(model.reading ? real.entry.State() | esReading
                                                  : real.entry.State() & ~esReading);
                break;
            default:
                trace.push_back("IndexOfData('" + data + "')");
                // The model is left alone here, so the comparison after the switch also checks
                // that a lookup changes nothing.
                ASSERT_EQ(real.attribute.IndexOfData(data.data(), static_cast<std::uint32_t>(data.size())),
                          model.FindBytes(data));
                break;
            }
            const ::testing::AssertionResult agree = Agree(model, real);
            if (!agree) {
                std::ostringstream steps;
                for (const std::string& t : trace)
                    steps << "\n  " << t;
                // Ends the test for this seed at the first mismatch, since later steps would start
                // from states that already differ.
                FAIL() << agree.message() << "\nseed " << GetParam() << " episode " << episode << ", steps:"
                       << steps.str();
            }
        }
    }
}

// Each seed is a test of its own: 60 episodes of 40 steps, or 24,000 steps over the ten seeds,
// skipped ones included.
INSTANTIATE_TEST_SUITE_P(Seeds, ModelBased, ::testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u));

}  // namespace
}  // namespace bctest
