// IndexOfData on attributes large enough to be indexed must answer exactly as
// a scan from the last value to the first: newest duplicate, deleted and
// withdrawn values included, through every change of bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>

#include "ldap/EntryReader.h"
#include "ldap/storage/LdapArena.h"
#include "platform/text/Text.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/ScopedCodePage.h"

namespace bctest {
namespace {

int Scan(const TLdapAttribute& attribute, const std::string& bytes)
{
    for (int i = attribute.ValueCount() - 1; i >= 0; --i)
        if (attribute.Values(i)->SameData(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
            return i;
    return -1;
}

TEST(IndexOfData, AgreesWithAScanThroughRandomChanges)
{
    std::mt19937 random(20261215);
    std::vector<std::string> pool = {"", std::string(1, '\0'), std::string(300, 'x')};
    for (int i = 0; i < 120; ++i)
        pool.push_back("uid=user" + std::to_string(i) + ",ou=people,dc=example,dc=com");
    const auto pick = [&] { return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)]; };
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    OneAttribute a;
    a.entry.SetState(esReading);
    for (int i = 0; i < 60; ++i) {
        const std::string b = pick();
        a.attribute.AddValue(b.data(), static_cast<std::uint32_t>(b.size()));
    }
    a.entry.SetState(esRead);

    for (int step = 0; step < 4000; ++step) {
        const std::string b = pick();
        const int i = below(a.attribute.ValueCount());
        switch (below(5)) {
        case 0:
            a.attribute.AddValue(b.data(), static_cast<std::uint32_t>(b.size()));
            break;
        case 1:
            // May make two values hold the same bytes: the newer must win.
            a.Set(i, b);
            break;
        case 2:
            a.attribute.Values(i)->Delete();
            break;
        case 3:
            a.attribute.AddValue(b);
            break;
        default:
            a.entry.SetState(a.entry.State() ^ esReading);
            break;
        }
        ASSERT_EQ(a.attribute.IndexOfData(b.data(), static_cast<std::uint32_t>(b.size())), Scan(a.attribute, b))
            << "step " << step;
        if (step % 50 == 0) {
            for (const std::string& probe : pool)
                ASSERT_EQ(a.attribute.IndexOfData(probe.data(), static_cast<std::uint32_t>(probe.size())),
                          Scan(a.attribute, probe))
                    << "step " << step;
        }
    }
    EXPECT_GT(a.attribute.ValueCount(), 100);
}

TEST(IndexOfData, ManyEmptyAndDuplicateValues)
{
    OneAttribute a;
    // Values appended by text never merge by bytes, so duplicates pile up.
    for (int i = 0; i < 40; ++i) {
        a.attribute.AddValue("dup");
        a.attribute.DeleteValue("dup");
        a.attribute.AddValue("", 0);
    }
    for (const std::string probe : {"dup", "", "other"})
        EXPECT_EQ(a.attribute.IndexOfData(probe.data(), static_cast<std::uint32_t>(probe.size())),
                  Scan(a.attribute, probe))
            << probe;
    EXPECT_EQ(a.attribute.ValueCount(), 41);
    EXPECT_EQ(a.attribute.IndexOfData("dup", 3), 40);
}

// Values read in batches (the lookup sized for a batch once there is one) end as they do
// added one by one: the same values and codes, the same notifications, the same answers.
TEST(IndexOfData, BatchesOfReadValuesEndAsValuesAddedOneByOne)
{
    std::vector<std::string> read;
    for (int i = 0; i < 300; ++i)
        read.push_back(i % 7 == 3 ? "" : "member" + std::to_string(i % 120));
    for (const std::size_t batch : {std::size_t{1}, std::size_t{10}, std::size_t{17}, std::size_t{300}}) {
        SCOPED_TRACE(batch);
        OneAttribute one;
        OneAttribute batched;
        TLdapArena arena;
        one.entry.SetState(esReading);
        batched.entry.SetState(esReading);
        for (const std::string& value : read)
            one.attribute.AddValue(value.data(), static_cast<std::uint32_t>(value.size()));
        for (std::size_t at = 0; at < read.size(); at += batch) {
            const std::vector<std::string_view> views(read.begin() + static_cast<std::ptrdiff_t>(at),
                                                      read.begin() + static_cast<std::ptrdiff_t>(
                                                                         std::min(read.size(), at + batch)));
            TEntryReader(batched.entry.Attributes(), &arena).Values(batched.attribute, views, 0);
        }
        EXPECT_EQ(batched.changes, one.changes);
        EXPECT_EQ(batched.Ops(), one.Ops());
        ASSERT_EQ(batched.attribute.ValueCount(), one.attribute.ValueCount());
        for (int i = 0; i < one.attribute.ValueCount(); ++i)
            EXPECT_EQ(batched.attribute.Values(i)->AsString(), one.attribute.Values(i)->AsString()) << i;
        for (const std::string& probe : {std::string("member5"), std::string("member119"), std::string(), std::string("x")})
            EXPECT_EQ(batched.attribute.IndexOfData(probe.data(), static_cast<std::uint32_t>(probe.size())),
                      Scan(one.attribute, probe))
                << probe;
    }
}

// A read of a large group with no arena (an entry's own Read): the bytes go side by side into
// the attribute's own arena, told how much is coming, and the records and lookup tables into
// blocks whose pages come at once. Every value keeps its bytes and its place, and a value the
// server repeats is still one value.
TEST(IndexOfData, ALargeReadWithoutAnArenaKeepsEveryValue)
{
    constexpr int kValues = 120000;
    std::vector<std::string> read;
    for (int i = 0; i < kValues; ++i)
        read.push_back(i % 1000 == 999 ? "uid=member" + std::to_string(i - 500) + ",ou=people,dc=example,dc=com"
                                       : "uid=member" + std::to_string(i) + ",ou=people,dc=example,dc=com");
    OneAttribute one;
    one.entry.SetState(esReading);
    // As the reader hands them over: batches of 512, with the count still to come.
    for (std::size_t at = 0; at < read.size(); at += 512) {
        const std::size_t end = std::min(read.size(), at + 512);
        const std::vector<std::string_view> views(read.begin() + static_cast<std::ptrdiff_t>(at),
                                                  read.begin() + static_cast<std::ptrdiff_t>(end));
        TEntryReader(one.entry.Attributes(), nullptr).Values(one.attribute, views, read.size() - end);
    }
    ASSERT_EQ(one.attribute.ValueCount(), kValues - kValues / 1000);
    int position = 0;
    for (int i = 0; i < kValues; ++i) {
        if (i % 1000 == 999)
            continue;
        ASSERT_EQ(one.attribute.Values(position)->AsString(), read[static_cast<std::size_t>(i)]) << i;
        ++position;
    }
    for (const int i : {0, 1, 4999, 65536, kValues - 2}) {
        const std::string& probe = read[static_cast<std::size_t>(i)];
        EXPECT_EQ(one.attribute.IndexOfData(probe.data(), static_cast<std::uint32_t>(probe.size())),
                  Scan(one.attribute, probe))
            << probe;
    }
    const std::string absent = "uid=nobody,ou=people,dc=example,dc=com";
    EXPECT_EQ(one.attribute.IndexOfData(absent.data(), static_cast<std::uint32_t>(absent.size())), -1);
}

int ScanText(const TLdapAttribute& attribute, const std::string& text)
{
    for (int i = attribute.ValueCount() - 1; i >= 0; --i)
        if (kernel::SameTextIgnoringCase(attribute.Values(i)->AsString(), text))
            return i;
    return -1;
}

// IndexOfValue, DeleteValue and AddValue(text) on an indexed attribute answer as a scan
// would: letter case folded ("STRASSE" finds "straße"), newest first, deleted values out
// of reach, through new bytes, deletes, withdrawals and a change of code page.
TEST(IndexOfValue, AgreesWithAScanThroughRandomChanges)
{
    ScopedCodePage codePage("UTF-8");
    std::mt19937 random(20261216);
    std::vector<std::string> pool = {"", "straße", "STRASSE", "Strasse", "ǅemal", "ǆEMAL", "\xff\xfe", "x"};
    for (int i = 0; i < 60; ++i) {
        pool.push_back("uid=User" + std::to_string(i) + ",dc=example");
        pool.push_back("UID=user" + std::to_string(i) + ",DC=EXAMPLE");
    }
    const auto pick = [&] { return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)]; };
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    OneAttribute a;
    std::vector<std::string> read;
    for (int i = 0; i < 40; ++i)
        read.push_back(pick());
    a.Read(read);

    for (int step = 0; step < 3000; ++step) {
        const std::string t = pick();
        const int i = below(a.attribute.ValueCount());
        switch (below(7)) {
        case 0:
            a.attribute.AddValue(t);
            break;
        case 1:
            a.attribute.DeleteValue(t);
            break;
        case 2:
            a.attribute.Values(i)->SetAsString(t);
            break;
        case 3:
            a.Set(i, t);
            break;
        case 4:
            a.attribute.Values(i)->Delete();
            break;
        case 5:
            a.attribute.AddValue(t.data(), static_cast<std::uint32_t>(t.size()));
            break;
        default:
            // Another code page gives the same bytes other texts.
            codePage.Use(step % 2 == 0 ? "ISO-8859-1" : "UTF-8");
            break;
        }
        ASSERT_EQ(a.attribute.IndexOfValue(t), ScanText(a.attribute, t)) << "step " << step << " " << t;
        if (step % 100 == 0) {
            for (const std::string& probe : pool)
                ASSERT_EQ(a.attribute.IndexOfValue(probe), ScanText(a.attribute, probe)) << "step " << step;
        }
    }
    EXPECT_GT(a.attribute.ValueCount(), 100);
}

// New bytes stored under another code page than the text keys' must not leave a key
// that the first code page, once back, cannot find.
TEST(IndexOfValue, FindsBytesStoredUnderAnotherCodePage)
{
    ScopedCodePage codePage("UTF-8");
    OneAttribute a;
    std::vector<std::string> read;
    for (int i = 0; i < 20; ++i)
        read.push_back("v" + std::to_string(i));
    a.Read(read);
    ASSERT_EQ(a.attribute.IndexOfValue("V3"), 3);

    // Latin-1 has no "ǅ": there the value reads "?emal".
    codePage.Use("ISO-8859-1");
    a.Set(5, "ǅemal");
    codePage.Use("UTF-8");
    EXPECT_EQ(a.attribute.IndexOfValue("ǆEMAL"), 5);
    EXPECT_EQ(a.attribute.IndexOfValue("v5"), -1);
}

}  // namespace
}  // namespace bctest
