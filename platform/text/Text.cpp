/*
 * Converts whole texts between bytes and UTF-16 through ICU, behind Windows-style calls that fill
 * a caller's buffer and convenience forms that return strings. The code page picks the route:
 * UTF-8, asked for by number or found to be the ANSI code page, goes to ICU's UTF-8 functions,
 * while another ANSI page goes through a converter cached per thread. Both routes measure first,
 * size the string exactly and then convert. The Windows-style calls check their arguments, convert
 * into a temporary string and copy it out only if it fits whole.
 */
#include "platform/text/Text.h"

#include <unicode/localpointer.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>

namespace kernel {

namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;

// NOTE: the converter is cached per thread because AsString converts on every
// call; ICU converters must not be shared between threads.
struct ConverterCache {
    std::string name;
    icu::LocalUConverterPointer converter;
};

// The cache keeps ownership: callers must not close the result, and a later call on the same
// thread with another name closes it.
UConverter* AnsiConverter(const std::string& name)
{
    thread_local ConverterCache cache;
    if (!cache.converter.isValid() || cache.name != name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::LocalUConverterPointer converter(ucnv_open(name.c_str(), &status));
        if (U_FAILURE(status))
            return nullptr;
        // ICU's own substitute is 0x1A; the system's default character is '?'.
        ucnv_setSubstChars(converter.getAlias(), "?", 1, &status);
        // Adopting closes the converter held before. The name is stored only after a successful
        // open, so name and converter stay a pair and a failed open leaves the earlier pair
        // usable.
        cache.converter.adoptInstead(converter.orphan());
        cache.name = name;
    }
    ucnv_reset(cache.converter.getAlias());
    return cache.converter.getAlias();
}

bool IsUtf8(const std::string& name)
{
    // ICU ignores case, hyphens and underscores here, so "utf8" matches as well.
    return ucnv_compareNames(name.c_str(), "UTF-8") == 0;
}

// Whole-text conversions; false on failure. Malformed input never fails: it is replaced.
bool Utf8ToUtf16(std::string_view in, std::u16string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8WithSub(nullptr, 0, &needed, in.data(), static_cast<int32_t>(in.size()), kReplacementCharacter,
                         nullptr, &status);
    // Without a buffer ICU reports an overflow for a non-empty result; in this measuring pass that
    // is the expected answer, not a failure.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    // Counted in UTF-16 units: the two bytes C3 A9 need 1, a four-byte sequence needs 2.
    out.assign(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), needed, nullptr, in.data(), static_cast<int32_t>(in.size()),
                         kReplacementCharacter, nullptr, &status);
    // The exact size leaves ICU no room for a terminator. That is only a warning, which U_SUCCESS
    // accepts.
    return U_SUCCESS(status);
}

// The substitute stands in for unpaired surrogates; U+FFFD, which both callers pass, takes three
// bytes.
bool Utf16ToUtf8(std::u16string_view in, UChar32 substitute, std::string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, in.data(), static_cast<int32_t>(in.size()), substitute, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    out.assign(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, nullptr, in.data(), static_cast<int32_t>(in.size()), substitute, nullptr,
                       &status);
    return U_SUCCESS(status);
}

// Any number but CP_UTF8 is taken as the ANSI code page here, so a caller's number must pass
// KnownCodePage first.
bool MultiByteToUtf16(unsigned codePage, std::string_view in, std::u16string& out)
{
    if (codePage == CP_UTF8)
        return Utf8ToUtf16(in, out);
    // Read once, so the UTF-8 test and the converter use the same name even if SetAnsiCodePage
    // runs meanwhile.
    const std::string name = AnsiCodePage();
    if (IsUtf8(name))
        return Utf8ToUtf16(in, out);
    UConverter* converter = AnsiConverter(name);
    if (converter == nullptr)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed =
        ucnv_toUChars(converter, nullptr, 0, in.data(), static_cast<int32_t>(in.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    out.assign(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    // Both passes must start from the same converter state, or the second could produce another
    // length than the one measured.
    ucnv_reset(converter);
    ucnv_toUChars(converter, out.data(), needed, in.data(), static_cast<int32_t>(in.size()), &status);
    return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

bool Utf16ToMultiByte(unsigned codePage, std::u16string_view in, std::string& out)
{
    if (codePage == CP_UTF8)
        return Utf16ToUtf8(in, kReplacementCharacter, out);
    const std::string name = AnsiCodePage();
    if (IsUtf8(name))
        return Utf16ToUtf8(in, kReplacementCharacter, out);
    UConverter* converter = AnsiConverter(name);
    if (converter == nullptr)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // A character the page lacks is counted as its substitute: U+20AC in ISO-8859-1 measures 1
    // byte, the '?'.
    const int32_t needed =
        ucnv_fromUChars(converter, nullptr, 0, in.data(), static_cast<int32_t>(in.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    out.assign(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    ucnv_reset(converter);
    ucnv_fromUChars(converter, out.data(), needed, in.data(), static_cast<int32_t>(in.size()), &status);
    return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

bool KnownCodePage(unsigned codePage)
{
    return codePage == CP_ACP || codePage == CP_UTF8;
}

}  // namespace

int MultiByteToWideChar(unsigned CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte,
                        char16_t* lpWideCharStr, int cchWideChar)
{
    if (!KnownCodePage(CodePage) || dwFlags != 0 || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
        cbMultiByte < -1 || cchWideChar < 0)
        return 0;
    // -1: up to the terminating zero, which is converted too.
    const std::size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    std::u16string wide;
    if (!MultiByteToUtf16(CodePage, std::string_view(lpMultiByteStr, length), wide))
        return 0;
    const int needed = static_cast<int>(wide.size());
    // Answered before the destination is looked at, so that may be null. In a single-byte page
    // "ab" with a count of -1 gives 3, terminator included.
    if (cchWideChar == 0)
        return needed;
    if (lpWideCharStr == nullptr || needed > cchWideChar)
        return 0;
    // The size is in units but memcpy counts bytes: 3 units copy 6 bytes. A terminator is written
    // only if the source length covered it.
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(char16_t));
    return needed;
}

int WideCharToMultiByte(unsigned CodePage, DWORD dwFlags, const char16_t* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar, int* lpUsedDefaultChar)
{
    // The default character is always '?'; CP_UTF8 takes neither argument.
    if (!KnownCodePage(CodePage) || dwFlags != 0 || lpWideCharStr == nullptr || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 || lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)
        return 0;
    std::size_t length = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[length] != u'\0')
            ++length;
        // The terminator is part of the text to convert, as in the other direction.
        ++length;
    } else {
        length = static_cast<std::size_t>(cchWideChar);
    }
    std::string bytes;
    if (!Utf16ToMultiByte(CodePage, std::u16string_view(lpWideCharStr, length), bytes))
        return 0;
    // Bytes, not characters: U+00E9 in CP_UTF8 needs 2, so a destination of 1 byte gets nothing
    // and the call returns 0.
    const int needed = static_cast<int>(bytes.size());
    if (cbMultiByte == 0)
        return needed;
    if (lpMultiByteStr == nullptr || needed > cbMultiByte)
        return 0;
    std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
    return needed;
}

// Converts the whole view, embedded zeros included. An empty result means empty input or a
// failure; only a look at the input tells which.
std::u16string AnsiToWide(std::string_view ansi)
{
    std::u16string wide;
    if (!MultiByteToUtf16(CP_ACP, ansi, wide))
        wide.clear();
    return wide;
}

std::u16string Utf8ToWide(std::string_view utf8)
{
    std::u16string wide;
    if (!Utf8ToUtf16(utf8, wide))
        wide.clear();
    return wide;
}

std::string WideToAnsi(std::u16string_view wide)
{
    std::string ansi;
    if (!Utf16ToMultiByte(CP_ACP, wide, ansi))
        ansi.clear();
    return ansi;
}

}  // namespace kernel
