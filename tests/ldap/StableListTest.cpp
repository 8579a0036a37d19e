// The list behind an attribute's values: items stay where they were made while the list grows.
#include "ldap/StableList.h"

#include <gtest/gtest.h>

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

TEST(StableListTest, ItemsKeepTheirAddressAndOrderAcrossBlockEdges)
{
    // Sizes on both sides of the block edges (1, 3, 7, 15 items fill the first blocks), and
    // lists whose last blocks are big enough to get their pages at once (from 256 KiB) and
    // huge pages (from 2 MiB).
    for (int count : {1, 2, 3, 4, 7, 8, 15, 16, 1000, 20000, 140000}) {
        SCOPED_TRACE(count);
        int live = 0;
        {
            StableList<Counted> list;
            std::vector<const Counted*> made;
            for (int i = 0; i < count; ++i)
                made.push_back(&list.emplace_back(i * 10, live));
            ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(live, count);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(&list[static_cast<std::size_t>(i)], made[static_cast<std::size_t>(i)]);
                EXPECT_EQ(list[static_cast<std::size_t>(i)].value, i * 10);
            }
            int expected = 0;
            for (const Counted& item : static_cast<const StableList<Counted>&>(list))
                EXPECT_EQ(item.value, 10 * expected++);
            EXPECT_EQ(expected, count);
            // An item's position comes from its address alone; room not yet used, or any
            // other object, is no item.
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(list.IndexOf(made[static_cast<std::size_t>(i)]), i);
            EXPECT_EQ(list.IndexOf(made.back() + 1), -1);
            const Counted outside(-1, live);
            EXPECT_EQ(list.IndexOf(&outside), -1);
        }
        EXPECT_EQ(live, 0) << "every item is destroyed with the list";
    }
}

TEST(StableListTest, EmptyListHasNothingToWalk)
{
    StableList<int> list;
    EXPECT_TRUE(list.empty());
    int seen = 0;
    for (int& item : list)
        seen += item + 1;
    EXPECT_EQ(seen, 0);
}

}  // namespace
