#pragma once
// Attribute names and shown values are matched as the user's locale compares text, ignoring case.
#include <string_view>

#include "platform/text/Text.h"

inline bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    return kernel::CompareStringA(kernel::LOCALE_USER_DEFAULT, kernel::NORM_IGNORECASE, a.data(),
                                  static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) == kernel::CSTR_EQUAL;
}
