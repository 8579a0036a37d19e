// The memory behind what a search reads: every request aligned, none overlapping,
// across block edges and with requests larger than a block.
#include "ldap/storage/LdapArena.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ldap/ModelAccess.h"

namespace {

// The bytes of this process in memory now.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ArenaTest, RequestsAreAlignedDisjointAndKeepTheirBytes)
{
    TLdapArena arena;
    struct Made {
        unsigned char* at;
        std::size_t size;
    };
    std::vector<Made> made;
    // Small and odd sizes fill several blocks; the large ones exceed a block on their own.
    const std::pair<std::size_t, std::size_t> requests[] = {{1, 1}, {7, 1}, {24, 8}, {112, 8}, {3, 16},
                                                            {5000, 8}, {1, 1}, {3 << 20, 8}, {40, 8}};
    // Enough rounds to reach the largest blocks; now and then a request larger than any block.
    for (int round = 0; round < 3000; ++round)
        for (const auto& [size, align] : requests) {
            if (size > (1U << 20) && round % 1000 != 0)
                continue;
            auto* at = static_cast<unsigned char*>(arena.Allocate(size, align));
            ASSERT_NE(at, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0U) << size;
            std::memset(at, static_cast<int>(made.size() & 0xFF), size);
            made.push_back({at, size});
        }
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto fill = static_cast<unsigned char>(i & 0xFF);
        ASSERT_TRUE(std::all_of(made[i].at, made[i].at + made[i].size, [&](unsigned char b) { return b == fill; }))
            << "request " << i << " was overwritten";
    }
    std::sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < made.size(); ++i)
        ASSERT_LE(made[i - 1].at + made[i - 1].size, made[i].at);
}

TEST(ArenaTest, NamesAreSharedAndNeverConfusedByPosition)
{
    TLdapArena arena;
    const std::string* cn = arena.Intern("cn", 0);
    EXPECT_EQ(*cn, "cn");
    EXPECT_EQ(arena.Intern("cn", 0), cn);
    EXPECT_EQ(arena.Intern("cn", 5), cn);  // same name elsewhere in an entry: same copy
    const std::string* mail = arena.Intern("mail", 0);
    EXPECT_EQ(*mail, "mail");
    EXPECT_EQ(arena.Intern("CN", 0)->compare("CN"), 0);  // names are kept as sent
    EXPECT_EQ(arena.Intern("cn", 0), cn);
    EXPECT_EQ(arena.Intern(std::string_view("cnx", 2), 1), cn);
}

// One entry of very many attributes must not make every later entry of the search
// reserve room for as many: a server could turn a few bytes per entry into megabytes.
TEST(ArenaTest, OneWideEntryDoesNotWidenTheEntriesAfterIt)
{
    TLdapArena arena;
    TLdapAttributeList wide(nullptr);
    for (int i = 0; i < 20000; ++i)
        TLdapModelAccess::Add(wide, "a" + std::to_string(i), &arena);

    const std::size_t before = ResidentBytes();
    std::vector<std::unique_ptr<TLdapAttributeList>> narrow;
    for (int i = 0; i < 500; ++i) {
        narrow.push_back(std::make_unique<TLdapAttributeList>(nullptr));
        TLdapModelAccess::Add(*narrow.back(), "a0", &arena);
    }
    // Room for all 20 000 would be 80 MB here.
    EXPECT_LT(ResidentBytes() - before, std::size_t{16} << 20);
}

}  // namespace
