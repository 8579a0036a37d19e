// Character classes that decide whether a name may be compared at all.
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "platform/text/Text.h"

namespace kernel {

bool HoldsControlOrFormat(std::u16string_view text)
{
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U16_NEXT(text.data(), i, length, c);
        // A lone surrogate is no character at all: it counts as one that hides something.
        const int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE)
            return true;
    }
    return false;
}

}  // namespace kernel
