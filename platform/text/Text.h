#pragma once
// The text services of the system: the ANSI code page of the user's locale
// (UTF-8 where the locale is plain ASCII; BINDCHECK_ACP overrides it), UTF-8
// conversions and the locale's comparison. ICU does the work; its headers stay
// in the .cpp files.
#include <cstdint>
#include <string>
#include <string_view>

namespace kernel {

using DWORD = std::uint32_t;
using LCID = std::uint32_t;

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr DWORD NORM_IGNORECASE = 1;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// The ICU name of the system ANSI code page in use.
std::string AnsiCodePage();
// Replaces the code page for the rest of the run (tests); an empty name returns to the locale's.
void SetAnsiCodePage(const std::string& name);

// Windows-style conversions. CP_ACP or CP_UTF8; no flags. A null or too small
// destination with a size of 0 asks for the size needed. Characters the code
// page lacks become '?'. Malformed UTF-8 is replaced, never a crash. 0 on failure.
int MultiByteToWideChar(unsigned CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte,
                        char16_t* lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(unsigned CodePage, DWORD dwFlags, const char16_t* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar, int* lpUsedDefaultChar);

// Convenience forms of the two conversions above.
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);
// UTF-8 as UTF-16, malformed sequences replaced; empty on failure.
std::u16string Utf8ToWide(std::string_view utf8);

// The locale's linguistic comparison (ICU collator for LC_COLLATE/LANG):
// NORM_IGNORECASE compares at secondary strength, no flags at tertiary.
// A length of -1 means up to the terminating zero. In bc_text_collation, which links ICU's
// collation library.
int CompareStringA(LCID Locale, DWORD dwCmpFlags, const char* lpString1, int cchCount1, const char* lpString2,
                   int cchCount2);

// True when two texts of the ANSI code page differ at most in letter case: Unicode full case
// folding (so "ß" matches "SS"), and nothing else ignored — not width, compatibility forms,
// control or format characters. For lookups by name or value, where no order is wanted.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// A key for lookups by SameTextIgnoringCase: texts that match have equal keys (texts with
// equal keys may still differ; compare them). Empty only for the empty text.
std::u16string CaseFoldKey(std::string_view ansi);

// The run-time library's CompareText: 0 when both have the same length and the
// same bytes, ASCII letters compared without case. Not the locale's comparison.
int CompareText(std::string_view a, std::string_view b);

// True when the text holds a control character (C0, DEL, C1), a format character
// (soft hyphen, zero-width and bidi marks...) or a lone surrogate.
bool HoldsControlOrFormat(std::u16string_view text);

}  // namespace kernel
