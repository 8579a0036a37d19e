/*
 * Checks a host name in one pass, counting the current label's length and looking nothing up.
 */
#include "platform/text/HostName.h"

#include <cstddef>

namespace kernel {
namespace {

bool IsLabelChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool IsHostName(std::string_view s)
{
    if (s.empty() || s.size() > 253 || s.front() == '-')
        return false;
    std::size_t label = 0;
    for (char c : s) {
        if (c == '.') {
            if (label == 0)
                return false;
            // The count restarts at each dot, so "a..b" fails at the second dot and "a." at the
            // final test.
            label = 0;
        } else if (!IsLabelChar(c) || ++label > 63) {
            return false;
        }
    }
    return label > 0;
}

}  // namespace kernel
