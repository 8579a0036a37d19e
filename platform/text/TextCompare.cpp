// The locale's linguistic comparison (an ICU collator), equality ignoring letter
// case only (Unicode case folding), and the run-time library's plain ASCII CompareText.
#include <unicode/localpointer.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>

#include "platform/text/Text.h"

namespace kernel {

namespace {

// The user's collation locale as ICU names it: "de_DE.UTF-8@euro" gives "de_DE";
// C and POSIX give the root locale.
std::string CollationLocale()
{
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX")
            return "";
        return name;
    }
    return "";
}

// NOTE: opening a collator is costly and lookups compare every value; one per
// strength is kept per thread, as ICU collators must not be shared between threads.
UCollator* Collator(bool ignoreCase)
{
    thread_local icu::LocalUCollatorPointer collators[2];
    icu::LocalUCollatorPointer& slot = collators[ignoreCase ? 1 : 0];
    if (!slot.isValid()) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string locale = CollationLocale();
        slot.adoptInstead(ucol_open(locale.c_str(), &status));
        if (U_FAILURE(status)) {
            slot.adoptInstead(nullptr);
            return nullptr;
        }
        ucol_setStrength(slot.getAlias(), ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
    }
    return slot.getAlias();
}

bool ToWide(const char* text, int count, std::u16string& wide)
{
    if (text == nullptr)
        return count == 0;
    if (count < -1)
        return false;
    const std::size_t length = count == -1 ? std::strlen(text) : static_cast<std::size_t>(count);
    if (length == 0) {
        wide.clear();
        return true;
    }
    wide = AnsiToWide(std::string_view(text, length));
    return !wide.empty();
}

}  // namespace

int CompareStringA(LCID Locale, DWORD dwCmpFlags, const char* lpString1, int cchCount1, const char* lpString2,
                   int cchCount2)
{
    if (Locale != LOCALE_USER_DEFAULT || (dwCmpFlags & ~NORM_IGNORECASE) != 0)
        return 0;
    std::u16string a;
    std::u16string b;
    if (!ToWide(lpString1, cchCount1, a) || !ToWide(lpString2, cchCount2, b))
        return 0;
    UCollator* collator = Collator((dwCmpFlags & NORM_IGNORECASE) != 0);
    if (collator == nullptr)
        return 0;
    switch (ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()))) {
    case UCOL_LESS:
        return CSTR_LESS_THAN;
    case UCOL_EQUAL:
        return CSTR_EQUAL;
    case UCOL_GREATER:
        return CSTR_GREATER_THAN;
    }
    return 0;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    const std::u16string wideA = AnsiToWide(a);
    const std::u16string wideB = AnsiToWide(b);
    // NOTE: a text that does not convert matches only itself (checked above).
    if ((wideA.empty() && !a.empty()) || (wideB.empty() && !b.empty()))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = u_strCaseCompare(wideA.data(), static_cast<int32_t>(wideA.size()), wideB.data(),
                                           static_cast<int32_t>(wideB.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

std::u16string CaseFoldKey(std::string_view ansi)
{
    const std::u16string wide = AnsiToWide(ansi);
    // A text that does not convert matches only itself: its bytes are its key.
    if (wide.empty())
        return std::u16string(ansi.begin(), ansi.end());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = static_cast<int32_t>(wide.size());
    std::u16string folded(wide.size() + 8, u'\0');
    int32_t needed = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(), length,
                                   U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        folded.assign(static_cast<std::size_t>(needed), u'\0');
        needed = u_strFoldCase(folded.data(), needed, wide.data(), length, U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status))
        return wide;
    folded.resize(static_cast<std::size_t>(needed));
    return folded;
}

int CompareText(std::string_view a, std::string_view b)
{
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : int{c}; };
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int diff = upper(static_cast<unsigned char>(a[i])) - upper(static_cast<unsigned char>(b[i]));
        if (diff != 0)
            return diff;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

}  // namespace kernel
