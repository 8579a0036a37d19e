// The locale's linguistic comparison, an ICU collator: in a library of its own, so that
// programs that never collate do not load ICU's collation library (a megabyte of memory
// and thousands of relocations at every start).
#include <unicode/localpointer.h>
#include <unicode/ucol.h>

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

}  // namespace kernel
