/*
 * Rewrites text so that control, format and line-breaking characters show as ASCII escapes. The
 * UTF-8 form does the work, decoding one code point at a time and copying ordinary ones through as
 * their original bytes. The ANSI form converts to UTF-8, calls it and converts back.
 */
#include "platform/text/VisibleText.h"

#include <cctype>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text/Text.h"

namespace kernel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Keeps only the low eight bits, so the value must not exceed 0xFF: 0x9B gives \x9b.
void AppendByteEscape(std::string& out, unsigned value)
{
    out += "\\x";
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

void AppendCodePointEscape(std::string& out, UChar32 c)
{
    std::string digits;
    // Digits go in from the lowest up, padded to four: 0xAD inserts D, A, 0, 0 and reads 00AD.
    for (auto v = static_cast<std::uint32_t>(c); v != 0 || digits.size() < 4; v >>= 4)
        digits.insert(digits.begin(), static_cast<char>(std::toupper(kHex[v & 0xF])));
    out += "\\u{" + digits + "}";
}

}  // namespace

std::string VisibleUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // NOTE: a malformed sequence is shown byte by byte, so nothing of it reaches the screen raw.
            for (std::int32_t b = start; b < i; ++b)
                AppendByteEscape(out, bytes[b]);
            continue;
        }
        // These must come before the category test, which would turn a newline into \x0a and let a
        // backslash through single.
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0x1B: out += "\\e"; continue;
        default: break;
        }
        const auto type = static_cast<UCharCategory>(u_charType(c));
        if (type == U_CONTROL_CHAR)
            AppendByteEscape(out, static_cast<unsigned>(c));
        else if (type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
            AppendCodePointEscape(out, c);
        else
            out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::string VisibleAnsi(std::string_view ansi)
{
    if (AnsiCodePage() == "UTF-8")
        return VisibleUtf8(ansi);
    // The escapes are ASCII, which every code page in use holds, so the way back is exact.
    const std::u16string wide = AnsiToWide(ansi);
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units.
    // The extra byte keeps the size above 0, which would only ask for the length.
    std::string utf8(wide.size() * 3 + 1, '\0');
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                                          static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return WideToAnsi(Utf8ToWide(VisibleUtf8(utf8)));
}

}  // namespace kernel
