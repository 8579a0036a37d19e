// Equality ignoring letter case only (Unicode case folding), and the run-time library's
// plain ASCII CompareText. The locale's linguistic comparison is in TextCollation.cpp.
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include "platform/text/Text.h"

namespace kernel {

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
