// Reading an attribute from the server's bytes: well-formed encodings of every length
// form, and malformed ones (a server's bytes are outside input) refused, never overread.
#include "platform/wldap/BerAttribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Case {
    const char* name;
    Bytes contents;  // of the attribute's SEQUENCE
    // When false, type and values are not looked at: the loop goes on to the next case after the
    // refusal.
    bool ok;
    std::string type;
    std::vector<std::string> values;
};

Bytes Repeat(std::size_t n, unsigned char b)
{
    // The parentheses matter: in braces, n and b would be taken as a list of two elements.
    return Bytes(n, b);
}

// Joins the pieces as they are and computes no lengths. Whoever changes the size of a value in
// Cases() has to correct the length bytes around it by hand, or a well-formed case turns into a
// malformed one.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Case> Cases()
{
    // Shared by the cases that differ only in the set after the type; those about the type itself
    // spell out their own bytes.
    const Bytes cn = {0x04, 0x02, 'c', 'n'};
    return {
        {"one value", Concat({cn, {0x31, 0x05, 0x04, 0x03, 'b', 'o', 'b'}}), true, "cn", {"bob"}},
        {"two values", Concat({cn, {0x31, 0x07, 0x04, 0x01, 'a', 0x04, 0x02, 'b', 'c'}}), true, "cn", {"a", "bc"}},
        {"no values (types only)", Concat({cn, {0x31, 0x00}}), true, "cn", {}},
        {"empty value", Concat({cn, {0x31, 0x02, 0x04, 0x00}}), true, "cn", {""}},
        {"value with a zero byte", Concat({cn, {0x31, 0x04, 0x04, 0x02, 'a', 0x00}}), true, "cn",
         {std::string("a\0", 2)}},
        {"long form, one length byte",
         Concat({cn, {0x31, 0x81, 0x83, 0x04, 0x81, 0x80}, Repeat(0x80, 'x')}), true, "cn",
         {std::string(0x80, 'x')}},
        {"long form, two length bytes",
         Concat({cn, {0x31, 0x82, 0x01, 0x04, 0x04, 0x82, 0x01, 0x00}, Repeat(0x100, 'y')}), true, "cn",
         {std::string(0x100, 'y')}},
        {"high tag form", Concat({{0x1F, 0x81, 0x01, 0x02, 'c', 'n'}, {0x31, 0x03, 0x04, 0x01, 'z'}}), true, "cn",
         {"z"}},
        {"nothing", {}, false, "", {}},
        {"type only, no set", cn, false, "", {}},
        {"type longer than the bytes", {0x04, 0x09, 'c', 'n'}, false, "", {}},
        {"set longer than the bytes", Concat({cn, {0x31, 0x09, 0x04, 0x01, 'a'}}), false, "", {}},
        {"value longer than its set", Concat({cn, {0x31, 0x03, 0x04, 0x05, 'a', 'b', 'c'}}), false, "", {}},
        {"length cut off", Concat({cn, {0x31, 0x82, 0x01}}), false, "", {}},
        {"indefinite length", Concat({cn, {0x31, 0x80, 0x04, 0x01, 'a', 0x00, 0x00}}), false, "", {}},
        {"five length bytes", Concat({cn, {0x31, 0x85, 0, 0, 0, 0, 3, 0x04, 0x01, 'a'}}), false, "", {}},
        {"huge length", Concat({cn, {0x31, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x01, 'a'}}), false, "", {}},
        {"tag without length", Concat({cn, {0x31, 0x01, 0x04}}), false, "", {}},
        {"high tag cut off", {0x1F, 0x81}, false, "", {}},
    };
}

TEST(BerAttribute, ReadsWellFormedAttributesAndRefusesMalformedOnes)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the bytes, so the sanitizer build sees any read past them.
        const std::vector<char> bytes(c.contents.begin(), c.contents.end());
        // Views own no bytes, so the copy above has to outlive every use of type and set in this
        // round.
        std::string_view type;
        std::string_view set;
        std::size_t count = 0;
        const bool ok = wldap::ReadAttribute(std::string_view(bytes.data(), bytes.size()), type, set, count);
        // Fatal on purpose: after a wrong answer the outputs below mean nothing. It ends the whole
        // test, so the cases after this one do not run.
        ASSERT_EQ(ok, c.ok);
        if (!ok)
            continue;
        EXPECT_EQ(type, c.type);
        // Has to be fatal and come before the loop, which indexes c.values up to count; a count
        // too high would read past its end.
        ASSERT_EQ(count, c.values.size());
        // NextValue takes one value off the front of set at each call, so the order counts. For
        // "two values" the count is 2, the calls give "a" and then "bc", and set is left empty.
        // The count ends the loop and not an empty result, because "" can be a value of its own,
        // as in "empty value".
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(wldap::NextValue(set), c.values[i]);
        EXPECT_TRUE(set.empty()) << "the count must take in every value";
    }
}

}  // namespace
