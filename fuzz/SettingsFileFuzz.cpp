// A settings file's text, as anyone who can write the file chose it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TCheckSettings settings;
    bool portGiven = false;
    static_cast<void>(ReadSettingsFile("fuzz.conf", text, settings, portGiven));
    return 0;
}
