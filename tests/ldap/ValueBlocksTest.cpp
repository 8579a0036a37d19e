// The blocks behind an attribute's values after its first: items stay where they were made,
// and the codes and the owner's pointer come along, while the list grows.
#include "ldap/storage/ValueBlocks.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

struct Counted {
    Counted(int v, int& counter) : value(v), live(counter) { ++live; }
    ~Counted() { --live; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int value;
    int& live;
};

std::int8_t CodeOf(int i)
{
    return static_cast<std::int8_t>(i % 5 - 2);
}

TEST(ValueBlocksTest, ItemsCodesAndSideKeepAcrossBlockAndHeaderEdges)
{
    // Sizes on both sides of the block edges (3, 7, 15 items fill the first blocks) and of the
    // header's growth (4, 8, 16 codes), and lists whose last blocks are big enough to get
    // their pages at once (from 256 KiB) and huge pages (from 2 MiB).
    for (int count : {2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1000, 20000, 140000}) {
        SCOPED_TRACE(count);
        int live = 0;
        int side = 0;
        void* root = nullptr;
        TValueBlocks<Counted> list(root);
        std::vector<const Counted*> made{nullptr};  // item 0 is the owner's
        // The first code is the owner's until the second item comes.
        const std::int8_t firstCode = CodeOf(0);
        for (int i = 1; i < count; ++i) {
            void* room = list.Grow(static_cast<std::size_t>(i), firstCode);
            made.push_back(::new (room) Counted(i * 10, live));
            list.Codes()[i] = CodeOf(i);
            if (i == 1)
                list.Side() = &side;
        }
        EXPECT_EQ(live, count - 1);
        EXPECT_EQ(list.Side(), &side);
        for (int i = 1; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            EXPECT_EQ(&list.Item(at), made[at]);
            EXPECT_EQ(list.Item(at).value, i * 10);
            // An item's position comes from its address alone.
            EXPECT_EQ(list.IndexOf(made[at], static_cast<std::size_t>(count)), i);
        }
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(list.Codes()[i], CodeOf(i)) << i;
        // Room not yet used, or any other object, is no item.
        EXPECT_EQ(list.IndexOf(made.back() + 1, static_cast<std::size_t>(count)), -1);
        const Counted outside(-1, live);
        EXPECT_EQ(list.IndexOf(&outside, static_cast<std::size_t>(count)), -1);
        list.Release(static_cast<std::size_t>(count));
        EXPECT_EQ(live, 1) << "every item is destroyed with the list";
    }
}

TEST(ValueBlocksTest, TheFirstCodeIsTakenWhenTheSecondItemComes)
{
    // The owner's first code may change between a failed and a later growth: the codes
    // take it as it is when the second item is made.
    void* root = nullptr;
    TValueBlocks<int> list(root);
    ::new (list.Grow(1, 1)) int(7);
    list.Codes()[1] = 0;
    EXPECT_EQ(list.Codes()[0], 1);
    ::new (list.Grow(1, 2)) int(7);  // the same item made again, as after a failure
    EXPECT_EQ(list.Codes()[0], 2);
    list.Release(2);
}

TEST(ValueBlocksTest, EmptyListKnowsNoItemAndReleasesNothing)
{
    void* root = nullptr;
    TValueBlocks<int> list(root);
    const int outside = 0;
    EXPECT_EQ(list.IndexOf(&outside, 0), -1);
    list.Release(1);
}

}  // namespace
