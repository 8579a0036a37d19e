// The system ANSI code page: the charset of the user's locale, UTF-8 where that
// is plain ASCII, overridden by BINDCHECK_ACP or by SetAnsiCodePage (tests).
#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <mutex>

#include "platform/text/Text.h"

namespace kernel {

namespace {

struct CodePageState {
    std::string forced;  // SetAnsiCodePage
    std::string localeCharset;
    bool localeRead = false;
    std::string lastRequested;  // the last name checked against ICU, and what it resolved to
    std::string lastResolved;
};

CodePageState& State()
{
    static CodePageState state;
    return state;
}

// Conversions on any thread read and update the state above.
std::mutex& StateMutex()
{
    static std::mutex m;
    return m;
}

bool IsPlainAscii(const std::string& name)
{
    return name.empty() || ucnv_compareNames(name.c_str(), "US-ASCII") == 0 ||
           ucnv_compareNames(name.c_str(), "ANSI_X3.4-1968") == 0 || ucnv_compareNames(name.c_str(), "ASCII") == 0;
}

bool KnownToIcu(const std::string& name)
{
    UErrorCode status = U_ZERO_ERROR;
    return ucnv_countAliases(name.c_str(), &status) > 0 && U_SUCCESS(status);
}

// The charset of the locale the environment names, whether or not the program
// has called setlocale yet.
std::string LocaleCharset()
{
    std::string charset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        charset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    } else {
        charset = nl_langinfo(CODESET);
    }
    if (IsPlainAscii(charset) || !KnownToIcu(charset))
        return "UTF-8";
    return charset;
}

}  // namespace

std::string AnsiCodePage()
{
    const std::lock_guard lock(StateMutex());
    CodePageState& state = State();
    std::string requested = state.forced;
    if (requested.empty()) {
        const char* env = std::getenv("BINDCHECK_ACP");
        if (env != nullptr)
            requested = env;
    }
    if (!requested.empty()) {
        if (requested != state.lastRequested) {
            state.lastRequested = requested;
            state.lastResolved = KnownToIcu(requested) && !IsPlainAscii(requested) ? requested : std::string();
        }
        if (!state.lastResolved.empty())
            return state.lastResolved;
    }
    if (!state.localeRead) {
        state.localeCharset = LocaleCharset();
        state.localeRead = true;
    }
    return state.localeCharset;
}

void SetAnsiCodePage(const std::string& name)
{
    const std::lock_guard lock(StateMutex());
    State().forced = name;
}

}  // namespace kernel
