#pragma once
// Attribute names and shown values are matched ignoring letter case, and nothing else.
#include <string_view>

#include "platform/text/Text.h"

inline bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    return kernel::SameTextIgnoringCase(a, b);
}
