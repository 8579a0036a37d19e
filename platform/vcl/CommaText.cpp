/*
 * Splits a comma-text string into names with one position that moves forward through the text.
 * Each round reads a quoted or plain name, then skips blanks and at most one comma, so blanks
 * alone also separate names.
 */
#include "platform/vcl/CommaText.h"

namespace vcl {
namespace {

// The cast keeps bytes from 0x80 up from comparing as negative where char is signed, which would
// make them blanks.
bool IsBlank(char c)
{
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

// A quoted name: the quotes go, a doubled quote inside stands for one.
std::string ExtractQuoted(std::string_view text, std::size_t& pos)
{
    std::string result;
    // On entry pos is at the opening quote; on return it is past the closing one, or at the end if
    // none follows.
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                result += '"';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        result += text[pos++];
    }
    return result;
}

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text)
{
    // NOTE: a zero character ends the text, as it does for the zero-terminated original.
    if (auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);

    std::vector<std::string> names;
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        if (text[pos] == '"') {
            names.push_back(ExtractQuoted(text, pos));
        } else {
            std::size_t start = pos;
            while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != ',')
                ++pos;
            names.emplace_back(text.substr(start, pos - start));
        }
        skipBlanks();
        if (pos < text.size() && text[pos] == ',') {
            // A final comma opens one more, empty name: "a," gives "a" and "".
            if (pos + 1 == text.size())
                names.emplace_back();
            do {
                ++pos;
            } while (pos < text.size() && IsBlank(text[pos]));
        }
    }
    return names;
}

}  // namespace vcl
