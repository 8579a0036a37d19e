// The attribute reader gets a search entry's bytes straight from the server.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/wldap/BerAttribute.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    std::string_view type;
    std::vector<std::string_view> values;
    if (wldap::ReadAttribute(contents, type, values)) {
        // Every piece handed back must lie inside the input.
        const auto inside = [&](std::string_view piece) {
            return piece.empty() || (piece.data() >= contents.data() &&
                                     piece.data() + piece.size() <= contents.data() + contents.size());
        };
        if (!inside(type))
            __builtin_trap();
        for (std::string_view value : values) {
            if (!inside(value))
                __builtin_trap();
        }
    }
    return 0;
}
