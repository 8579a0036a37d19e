// The attribute reader gets a search entry's bytes straight from the server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/wldap/BerAttribute.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    std::string_view type;
    std::string_view set;
    std::size_t count = 0;
    if (wldap::ReadAttribute(contents, type, set, count)) {
        // Every piece handed back must lie inside the input.
        const auto inside = [&](std::string_view piece) {
            return piece.empty() || (piece.data() >= contents.data() &&
                                     piece.data() + piece.size() <= contents.data() + contents.size());
        };
        if (!inside(type))
            __builtin_trap();
        for (std::size_t i = 0; i < count; ++i) {
            if (!inside(wldap::NextValue(set)))
                __builtin_trap();
        }
        // The count takes in every value of the set.
        if (!set.empty())
            __builtin_trap();
    }
    return 0;
}
