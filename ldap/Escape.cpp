/*
 * Both functions walk a value byte by byte and build a new string, putting an escape before or in
 * place of the bytes that have a meaning in a search filter or a distinguished name.
 */
#include "ldap/Escape.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char c)
{
    out += '\\';
    // High half first: 0x1F gives 1 and 15, so "\1f".
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string EscapeFilterValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0')
            AppendHex(out, c);
        else
            out += ch;
    }
    return out;
}

std::string EscapeDNValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // With a signed char, UTF-8 bytes from 0x80 up would be negative, pass the c < 0x20 test
        // below and turn into hex.
        const auto c = static_cast<unsigned char>(value[i]);
        const bool special = c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\';
        // A lone space meets both conditions yet gets one backslash.
        const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
        if (c < 0x20 || c == 0x7F) {
            AppendHex(out, c);
        } else if (special || edge) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
