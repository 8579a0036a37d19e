// A KDC's error data comes from whatever answers on the KDC's port.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/wldap/KerberosData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t status = wldap::NtStatusOfErrorData(std::string_view(reinterpret_cast<const char*>(data), size));
    // A status is read from at least four bytes of a well-formed element, which needs more than that around it.
    if (status != 0 && size < 15)
        __builtin_trap();
    return 0;
}
