// The text layer and the value conversions: code pages, UTF-8 repair, cuts at
// zero, the locale's comparison and the plain CompareText.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "platform/text/VisibleText.h"
#include "tests/support/ScopedCodePage.h"
#include "tests/support/ScopedEnv.h"
#include "ui/Misc.h"

namespace {

// Every case runs under a fixed code page, whatever the machine's locale.
class CodePage : public ::testing::Test {
protected:
    // A test may switch pages half-way by calling this again, as the fallback and threading cases
    // do. Text converted before the switch was read under the earlier name.
    void Use(const std::string& name) { fCodePage.Use(name); }

private:
    // googletest builds a new fixture object for each test, so this object lives exactly as long
    // as one test and a page chosen in one case is not carried in it to the next.
    bctest::ScopedCodePage fCodePage;
};

// One conversion, given from both ends: `ansi` is the text in `codePage`, `utf8` the same text in
// UTF-8. The test goes from each to the other, so a row must survive the round trip without loss.
struct AnsiCase {
    const char* name;
    const char* codePage;
    std::string ansi;
    std::string utf8;
    // googletest finds this by argument-dependent lookup when it prints a parameter. Without it a
    // failure would show the struct as a dump of raw bytes.
    friend void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }
};

class AnsiToUtf8 : public CodePage, public ::testing::WithParamInterface<AnsiCase> {};

// The way back goes through UTF-16, so two separate conversions are checked: in 1252 the byte 0x80
// becomes E2 82 AC, that becomes the one unit U+20AC, and that becomes 0x80 again.
TEST_P(AnsiToUtf8, ConvertsInFullAndBack)
{
    const AnsiCase& c = GetParam();
    Use(c.codePage);
    EXPECT_EQ(AnsiToUtf8Text(c.ansi.data(), static_cast<int>(c.ansi.size())), c.utf8);
    const std::u16string wide = Utf8ToWide(c.utf8.data(), static_cast<int>(c.utf8.size()));
    EXPECT_EQ(kernel::WideToAnsi(wide), c.ansi);
}

// The second row is the greatest growth a 1252 text can have: 4 bytes in, 12 out, so an output
// buffer sized to the input, or to twice the input, would cut it. The row names become part of the
// test names, which is why they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiToUtf8,
    ::testing::Values(AnsiCase{"EuroSignIn1252TakesThreeBytes", "windows-1252", "\x80", "\xE2\x82\xAC"},
                      AnsiCase{"EveryCharacterThreeBytes", "windows-1252", "\x80\x80\x80\x99",
                               "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x84\xA2"},
                      AnsiCase{"Latin1LettersIn1252", "windows-1252", "M\xFCller", "M\xC3\xBCller"},
                      AnsiCase{"Utf8CodePagePassesThrough", "UTF-8", "M\xC3\xBCller \xE2\x82\xAC",
                               "M\xC3\xBCller \xE2\x82\xAC"},
                      AnsiCase{"FourByteCharacterUnderUtf8", "UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}),
    [](const auto& p) { return std::string(p.param.name); });

// The length passed in is an upper limit, and a zero byte ends the text before it. In the first
// row four bytes go in, but the euro sign behind the zero must not show up in the result.
TEST_F(CodePage, AnsiToUtf8TextStopsAtTheFirstZero)
{
    Use("windows-1252");
    // Rows with a zero inside give std::string its length, because building it from the bare
    // literal would stop at that zero and the row would test nothing.
    const struct {
        const char* name;
        std::string text;
        std::string utf8;
    } cases[] = {
        {"zero in the middle", std::string("ab\0\x80", 4), "ab"},
        {"zero first", std::string("\0ab", 3), ""},
        {"only a zero", std::string("\0", 1), ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiToUtf8Text(c.text.data(), static_cast<int>(c.text.size())), c.utf8) << c.name;
    EXPECT_EQ(AnsiToUtf8Text("abc", 0), "");
    // A negative length gives an empty text here. It does not mean "up to the terminating zero",
    // as -1 does for the Windows-style functions tested further down.
    EXPECT_EQ(AnsiToUtf8Text("abc", -1), "");
    EXPECT_EQ(AnsiToUtf8Text("abc", 2), "ab");
}

TEST_F(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks)
{
    Use("windows-1252");
    // The last character lacking in 1252 is a surrogate pair, two UTF-16 units, yet it gives a
    // single question mark: six units go in and five bytes come out.
    EXPECT_EQ(kernel::WideToAnsi(u"a\u0416b\U0001F600c"), "a?b?c");
    // The euro sign has a place in 1252 (0x80) but none in ISO-8859-1, so the same character that
    // converts in the cases above is lost here.
    Use("ISO-8859-1");
    EXPECT_EQ(kernel::WideToAnsi(u"\u20AC"), "?");
}

// The number of replacement characters matters as well as their presence. A sequence cut short
// counts once (E2 82 gives one U+FFFD), while bytes that can never begin or continue a valid
// sequence count one by one (C0 AF gives two, ED A0 80 three).
TEST_F(CodePage, MalformedUtf8IsReplacedNeverLost)
{
    const struct {
        const char* name;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence at the end", "ab\xE2\x82", u"ab\uFFFD"},
        {"overlong encoding", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"zero bytes are kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        const std::u16string wide = Utf8ToWide(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(wide, c.wide) << c.name;
        // The wide text may not have more units than the input has bytes, even when every byte is
        // replaced: ED A0 80 gives exactly three units for three bytes.
        EXPECT_LE(wide.size(), c.bytes.size()) << c.name;
    }
    EXPECT_EQ(Utf8ToWide("abc", 0), u"");
}

TEST_F(CodePage, WindowsStyleSizeQueriesAndShortBuffers)
{
    Use("windows-1252");
    // A length of -1 means the source ends at its zero, and that zero is counted in the result: a,
    // b, the euro sign and the terminator make 4. The null buffer with size 0 only asks for the
    // size.
    EXPECT_EQ(kernel::MultiByteToWideChar(kernel::CP_ACP, 0, "ab\x80", -1, nullptr, 0), 4);
    char16_t small[2];
    // Three characters do not fit into two units. The answer is 0, not the count of units that did
    // fit, so a caller can tell failure from a short text.
    EXPECT_EQ(kernel::MultiByteToWideChar(kernel::CP_ACP, 0, "ab\x80", 3, small, 2), 0);
    EXPECT_EQ(kernel::MultiByteToWideChar(kernel::CP_UTF8, 0, "x", 0, small, 2), 0);
    EXPECT_EQ(kernel::WideCharToMultiByte(kernel::CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    char bytes[3];
    // With an explicit source length no terminator is written, so three bytes are just enough. The
    // same character with -1 needs a fourth byte and fails below.
    EXPECT_EQ(kernel::WideCharToMultiByte(kernel::CP_UTF8, 0, u"\u20AC", 1, bytes, 3, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(bytes, 3), "\xE2\x82\xAC");
    EXPECT_EQ(kernel::WideCharToMultiByte(kernel::CP_UTF8, 0, u"\u20AC", -1, bytes, 3, nullptr, nullptr), 0);
}

// Three sources of the code page are tried in turn: a name set by the test, the locale, and the
// environment variable. The locale's own page differs between machines, so it is only compared
// with itself or with the rejected name.
TEST_F(CodePage, OverridesAndTheirFallbacks)
{
    Use("windows-1252");
    EXPECT_EQ(kernel::AnsiCodePage(), "windows-1252");
    // A name ICU does not know, or plain ASCII, leaves the locale's code page in force.
    Use("no-such-code-page");
    EXPECT_NE(kernel::AnsiCodePage(), "no-such-code-page");
    Use("");
    const std::string fromLocale = kernel::AnsiCodePage();
    {
        // The variable is set after the locale's answer has already been asked for once, so an
        // answer remembered from that first call would show here wherever the locale is not 1252.
        // The inner block ends the override before the last comparison.
        bctest::ScopedEnv acp("BINDCHECK_ACP", "windows-1252");
        EXPECT_EQ(kernel::AnsiCodePage(), "windows-1252");
    }
    EXPECT_EQ(kernel::AnsiCodePage(), fromLocale);
    EXPECT_FALSE(fromLocale.empty());
}

// Conversions run on several threads while the code page changes under them. The
// names are long enough to live on the heap, so an unguarded update of the cached
// name shows as a use after free in the sanitizer build.
TEST_F(CodePage, ConversionsOnSeveralThreadsWhileTheCodePageChanges)
{
    // ICU's own names of windows-1252 (0xA4 is the currency sign) and ISO-8859-15 (0xA4 is the euro).
    const std::string names[] = {"ibm-5348_P100-1997", "ibm-923_P100-1998"};
    // Both names must be in force when chosen, before any thread starts. A name that fell back to
    // the locale's page would leave the threads with only one page to switch to, or with answers
    // the check does not expect.
    for (const std::string& name : names) {
        Use(name);
        ASSERT_EQ(kernel::AnsiCodePage(), name);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> converted{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> converters;
    for (int t = 0; t < 3; ++t)
        converters.emplace_back([&] {
            while (!stop.load()) {
                const std::u16string wide = kernel::AnsiToWide("\xA4");
                // The page may change before or after any single conversion, so either reading of
                // 0xA4 is right. Anything else, such as an empty text or a replacement character,
                // means the conversion saw a half-changed page.
                if (wide != u"\u00A4" && wide != u"\u20AC")
                    ++wrong;
                ++converted;
            }
        });
    // The main thread is the only one that switches pages. It goes on until the three converters
    // together have done 20000 conversions, so the overlap does not depend on how fast the machine
    // is.
    for (std::size_t i = 0; converted.load() < 20000; ++i)
        Use(names[i % 2]);
    // The flag must be set before the joins, or the converters would loop for ever. The joins must
    // come before the test returns, because the threads use its local variables by reference.
    stop = true;
    for (std::thread& t : converters)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// With case counting, "CN" sorts after "cn". That is the order of a locale's collation and the
// reverse of the byte order, where C (0x43) comes before c (0x63), so a plain byte comparison
// would fail that row.
TEST_F(CodePage, CompareStringAIgnoresCaseOnlyWhenAsked)
{
    Use("windows-1252");
    const struct {
        const char* name;
        std::string a;
        std::string b;
        kernel::DWORD flags;
        int result;
    } cases[] = {
        {"ascii case ignored", "CN", "cn", kernel::NORM_IGNORECASE, kernel::CSTR_EQUAL},
        {"ascii case counts", "CN", "cn", 0, kernel::CSTR_GREATER_THAN},
        {"same text", "cn", "cn", 0, kernel::CSTR_EQUAL},
        {"1252 umlaut case ignored", "M\xDCLLER", "m\xFCller", kernel::NORM_IGNORECASE, kernel::CSTR_EQUAL},
        {"accents still count", "m\xFCller", "muller", kernel::NORM_IGNORECASE, kernel::CSTR_GREATER_THAN},
        {"prefix is less", "cn", "cnx", kernel::NORM_IGNORECASE, kernel::CSTR_LESS_THAN},
        {"both empty", "", "", kernel::NORM_IGNORECASE, kernel::CSTR_EQUAL},
        {"empty against text", "", "a", kernel::NORM_IGNORECASE, kernel::CSTR_LESS_THAN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kernel::CompareStringA(kernel::LOCALE_USER_DEFAULT, c.flags, c.a.data(), static_cast<int>(c.a.size()),
                                         c.b.data(), static_cast<int>(c.b.size())),
                  c.result)
            << c.name;
    // Lengths are honoured: only "cn" of "cnX" is compared.
    EXPECT_EQ(kernel::CompareStringA(kernel::LOCALE_USER_DEFAULT, kernel::NORM_IGNORECASE, "cnX", 2, "CN", -1),
              kernel::CSTR_EQUAL);
}

// Lookups by name or value ignore letter case and nothing else.
TEST_F(CodePage, SameTextIgnoringCaseIgnoresOnlyCase)
{
    Use("UTF-8");
    // The rows that must differ are pairs other methods would merge: compatibility mappings turn a
    // superscript or full-width character into the plain one, and collation skips soft hyphens and
    // control characters. Folding may still change the length: the ligature row matches five UTF-8
    // bytes with four, so unequal sizes alone prove nothing.
    const struct {
        const char* name;
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"ascii case", "Description", "dESCRIPTION", true},
        {"same text", "cn", "cn", true},
        {"both empty", "", "", true},
        {"umlaut case", "M\u00dcLLER", "m\u00fcller", true},
        {"greek final sigma", "\u039f\u03a3", "\u03bf\u03c2", true},
        {"cyrillic case", "\u0416", "\u0436", true},
        {"sharp s folds to ss", "stra\u00dfe", "STRASSE", true},
        {"ligature fi folds to fi", "\ufb01le", "FILE", true},
        {"superscript two is not two", "x\u00b2", "x2", false},
        {"full width is not ascii", "\uff21", "a", false},
        {"ligature ij is not i j", "\u0133", "ij", false},
        {"circled digit is not a digit", "\u2460", "1", false},
        {"control character counts", "server.test\x01", "server.test", false},
        {"soft hyphen counts", "ser\u00adver", "server", false},
        {"zero width space counts", "server\u200b", "server", false},
        {"accents count", "m\u00fcller", "muller", false},
        {"composed and decomposed differ", "\u00e9", "e\u0301", false},
        {"prefix differs", "cn", "cnx", false},
        {"empty against text", "", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kernel::SameTextIgnoringCase(c.a, c.b), c.same) << c.name;
        // The comparison must be symmetric. Folding one side only would pass some rows in one
        // direction and fail them in the other.
        EXPECT_EQ(kernel::SameTextIgnoringCase(c.b, c.a), c.same) << c.name << " (turned round)";
    }
}

// The same in a narrow code page: its letters fold, bytes it cannot convert match only themselves.
TEST_F(CodePage, SameTextIgnoringCaseInACodePage)
{
    Use("windows-1252");
    EXPECT_TRUE(kernel::SameTextIgnoringCase("M\xDCLLER", "m\xFCller"));
    EXPECT_FALSE(kernel::SameTextIgnoringCase("m\xFCller", "muller"));
    EXPECT_TRUE(kernel::SameTextIgnoringCase("\x81", "\x81"));
}

TEST(CompareText, PlainAsciiWithoutCase)
{
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"ldap.example.com", "LDAP.Example.COM", true},
        {"ldap", "ldaps", false},
        {"ldap", "", false},
        {"", "", true},
        {"M\xFCller", "M\xDCller", false},  // only ASCII letters fold
        {"a-b", "a_b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kernel::CompareText(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
    // This pair shows that order is decided after folding: c comes before d, so the result is
    // negative, while raw bytes would stop at a (0x61) against A (0x41) and give a positive one.
    EXPECT_LT(kernel::CompareText("abc", "ABD"), 0);
    EXPECT_GT(kernel::CompareText("abd", "ABC"), 0);
}

}  // namespace

// Outside text made visible: each control or format character as an escape, everything else as it is.
TEST(VisibleText, EscapesControlAndFormatCharacters)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Controls and bytes that are not valid UTF-8 come out as two lower-case hex digits, format
    // characters as a code point in braces. Doubling the backslash keeps the two readings apart: a
    // real newline gives one backslash and n, a typed one gives two. Literals are split after \x9B
    // because the digits that follow would otherwise join the hex escape.
    const Case cases[] = {
        {"plain text", "cn=alice,ou=people", "cn=alice,ou=people"},
        {"letters beyond ASCII", "J\xC3\xBCrgen \xE6\x9D\xB1\xE4\xBA\xAC", "J\xC3\xBCrgen \xE6\x9D\xB1\xE4\xBA\xAC"},
        {"newline forging a line", "uid=alice\nYes", "uid=alice\\nYes"},
        {"carriage return", "a\rb", "a\\rb"},
        {"tab", "a\tb", "a\\tb"},
        {"escape sequence", "x\x1B[2J\x1B[31mFAKE", "x\\e[2J\\e[31mFAKE"},
        {"NUL and other C0", std::string("a\0b\x01\x1F", 5), "a\\x00b\\x01\\x1f"},
        {"DEL", "a\x7F", "a\\x7f"},
        {"C1 control as UTF-8", "a\xC2\x9B" "31m", "a\\x9b31m"},
        {"C1 byte that is not UTF-8", "a\x9B" "31m", "a\\x9b31m"},
        {"malformed sequence", "a\xE2\x80", "a\\xe2\\x80"},
        {"overlong slash", "a\xC0\xAF", "a\\xc0\\xaf"},
        {"right-to-left override", "abc\xE2\x80\xAEgpj.exe", "abc\\u{202E}gpj.exe"},
        {"isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u{2066}x\\u{2069}"},
        {"zero-width space", "server\xE2\x80\x8B.test", "server\\u{200B}.test"},
        {"soft hyphen", "ser\xC2\xADver", "ser\\u{00AD}ver"},
        {"Arabic letter mark", "\xD8\x9C", "\\u{061C}"},
        {"byte order mark", "\xEF\xBB\xBFx", "\\u{FEFF}x"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u{2028}b"},
        {"backslash cannot forge an escape", "a\\nb", "a\\\\nb"},
        {"HTML stays text", "<b>bold</b>&amp;", "<b>bold</b>&amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kernel::VisibleUtf8(c.in), c.out);
    }
}

TEST_F(CodePage, VisibleAnsiEscapesInTheCodePage)
{
    Use("windows-1252");
    // 0xE9 is a letter here, 0x80 the euro sign: both stay; the newline does not.
    EXPECT_EQ(kernel::VisibleAnsi("caf\xE9\n\x80\\"), "caf\xE9\\n\x80\\\\");
    Use("UTF-8");
    // The byte 0xFF is a letter in 1252 but can never occur in valid UTF-8, so under this page it
    // is escaped. What counts as text depends on the page in force.
    EXPECT_EQ(kernel::VisibleAnsi("a\x1B[1m\xFF"), "a\\e[1m\\xff");
}
