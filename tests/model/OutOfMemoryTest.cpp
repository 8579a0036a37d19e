// The value lookups when memory runs out half-way: the call fails, and afterwards every
// value is still found (a lookup left half-built would miss values from then on).
// The allocator is replaced in this program only, so that one chosen allocation fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

// Allocations to let through before one fails; negative: none fails.
long gFailAfter = -1;

void* Allocate(std::size_t size)
{
    if (gFailAfter == 0) {
        gFailAfter = -1;
        throw std::bad_alloc();
    }
    if (gFailAfter > 0)
        --gFailAfter;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

std::string Text(int i)
{
    return "member number " + std::to_string(i) + " of a big group";
}

// Every value, by its text and by its bytes as they are now, lands on its own position (the
// values are all different, so no other position may answer).
void ExpectEveryValueFound(const TLdapAttribute& attribute)
{
    for (int i = 0; i < attribute.ValueCount(); ++i) {
        const TLdapAttributeData& value = *attribute.Values(i);
        EXPECT_EQ(attribute.IndexOfValue(value.AsString()), i) << value.AsString();
        EXPECT_EQ(attribute.IndexOfData(value.Data(), value.DataSize()), i) << value.AsString();
    }
}

struct Case {
    const char* what;
    int values;  // read before the failing step
    std::function<void(bctest::OneAttribute&)> step;
};

}  // namespace

TEST(OutOfMemory, LookupsStillFindEveryValueAfterAFailedStep)
{
    const Case cases[] = {
        {"first text lookup of a big attribute", 40, [](bctest::OneAttribute& a) { a.attribute.IndexOfValue(Text(7)); }},
        {"first byte lookup: the value that makes the attribute big", 15,
         [](bctest::OneAttribute& a) { a.attribute.AddValue(Text(15).data(), static_cast<std::uint32_t>(Text(15).size())); }},
        {"text lookup after a value got new bytes", 40,
         [](bctest::OneAttribute& a) {
             a.attribute.IndexOfValue(Text(0));
             a.Set(3, "renamed");
             a.Set(3, Text(3));
             a.attribute.IndexOfValue(Text(3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fail the first allocation of the step, then the second, ... until the step needs no more.
        for (long k = 0;; ++k) {
            bctest::OneAttribute a;
            std::vector<std::string> values;
            for (int i = 0; i < c.values; ++i)
                values.push_back(Text(i));
            a.Read(values);
            gFailAfter = k;
            bool failed = false;
            try {
                c.step(a);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            const bool reachedTheEnd = !failed && gFailAfter > 0;
            gFailAfter = -1;
            ExpectEveryValueFound(a.attribute);
            if (reachedTheEnd || HasFailure() || k > 10000)
                break;
        }
    }
}
