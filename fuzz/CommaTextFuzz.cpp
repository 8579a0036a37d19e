// Comma text comes from settings and from the caller's attribute lists.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vcl/CommaText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& name : vcl::SplitCommaText(text)) {
        // A name is never longer than the text it came from.
        if (name.size() > text.size())
            __builtin_trap();
    }
    return 0;
}
