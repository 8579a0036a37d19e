// The text conversions of values: UTF-8 bytes to wide text, and ANSI text to UTF-8.
#include <climits>
#include <cstring>

#include "platform/text/Text.h"
#include "ui/Misc.h"

std::u16string Utf8ToWide(const void* bytes, int length)
{
    if (length <= 0)
        return {};
    return kernel::Utf8ToWide(std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length)));
}

std::string AnsiToUtf8Text(const char* text, int length)
{
    if (length <= 0 || length > (INT_MAX - 1) / 3)
        return {};
    // Up to the first zero character, at most one UTF-16 unit per byte, then a zero unit.
    const std::size_t cut = strnlen(text, static_cast<std::size_t>(length));
    std::u16string wide(static_cast<std::size_t>(length) + 1, u'\0');
    if (cut > 0) {
        const int count = kernel::MultiByteToWideChar(kernel::CP_ACP, 0, text, static_cast<int>(cut), wide.data(),
                                                      length);
        if (count == 0)
            return {};
        wide[static_cast<std::size_t>(count)] = u'\0';
    }
    // Three bytes per input character at most, plus the terminating zero.
    const int capacity = 3 * length + 1;
    std::string utf8(static_cast<std::size_t>(capacity), '\0');
    const int count =
        kernel::WideCharToMultiByte(kernel::CP_UTF8, 0, wide.data(), -1, utf8.data(), capacity, nullptr, nullptr);
    if (count == 0)
        return {};
    utf8.resize(static_cast<std::size_t>(count) - 1);
    return utf8;
}
