// Escaping of typed values for filters and DNs, held to the RFCs' own examples.
#include <gtest/gtest.h>

#include "ldap/Escape.h"

namespace {

struct Case {
    const char* name;
    std::string value;
    std::string escaped;
};

// RFC 4515, section 4: each example's assertion value and how it is written in the filter.
TEST(Escape, FilterValuesAsRfc4515Writes)
{
    const Case cases[] = {
        {"parentheses", "Parens R Us (for all your parenthetical needs)",
         "Parens R Us \\28for all your parenthetical needs\\29"},
        {"asterisk", "*", "\\2a"},
        {"backslash", "C:\\MyFile", "C:\\5cMyFile"},
        {"NUL bytes", std::string("\0\0\0\x04", 4), "\\00\\00\\00\x04"},
        {"UTF-8 stays", "Lu\xc4\x8di\xc4\x87", "Lu\xc4\x8di\xc4\x87"},
        {"a term cannot be added", "x)(uid=*", "x\\29\\28uid=\\2a"},
        {"plain", "alice", "alice"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeFilterValue(c.value), c.escaped);
    }
}

// RFC 4514, section 4: the attribute values of its examples and their string form.
TEST(Escape, DNValuesAsRfc4514Writes)
{
    const Case cases[] = {
        {"quotes and comma", "James \"Jim\" Smith, III", "James \\\"Jim\\\" Smith\\, III"},
        {"carriage return", "Before\rAfter", "Before\\0dAfter"},
        {"plus", "Sales+CN=J.  Smith", "Sales\\+CN=J.  Smith"},
        {"UTF-8 stays", "Lu\xc4\x8di\xc4\x87", "Lu\xc4\x8di\xc4\x87"},
        {"leading hash", "#04024869", "\\#04024869"},
        {"leading and trailing space", " x ", "\\ x\\ "},
        {"inner spaces stay", "a b", "a b"},
        {"hash inside stays", "a#b", "a#b"},
        {"each special", "\";<>\\", "\\\"\\;\\<\\>\\\\"},
        {"NUL", std::string("a\0b", 3), "a\\00b"},
        {"one space", " ", "\\ "},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeDNValue(c.value), c.escaped);
    }
}

}  // namespace
