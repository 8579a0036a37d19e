// A small reader of definite-length BER, enough for an attribute: libldap's general
// decoder costs more than the whole rest of turning a large result into entries.
#include "platform/wldap/BerAttribute.h"

#include <cstdint>

namespace wldap {

namespace {

// Takes the next element off the front of bytes: its contents, or false when malformed.
bool NextElement(std::string_view& bytes, std::string_view& contents)
{
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    if (at == end)
        return false;
    // Tag: one byte, or the high-tag form followed by continuation bytes.
    if ((*at++ & 0x1F) == 0x1F) {
        while (at != end && (*at & 0x80) != 0)
            ++at;
        if (at == end)
            return false;
        ++at;
    }
    if (at == end)
        return false;
    std::size_t length = *at++;
    if ((length & 0x80) != 0) {
        std::size_t count = length & 0x7F;
        // Indefinite lengths (count 0) are not allowed in LDAP; more than four bytes is nonsense here.
        if (count == 0 || count > 4 || static_cast<std::size_t>(end - at) < count)
            return false;
        length = 0;
        while (count-- > 0)
            length = (length << 8) | *at++;
    }
    if (length > static_cast<std::size_t>(end - at))
        return false;
    contents = std::string_view(reinterpret_cast<const char*>(at), length);
    at += length;
    bytes.remove_prefix(static_cast<std::size_t>(at - reinterpret_cast<const unsigned char*>(bytes.data())));
    return true;
}

}  // namespace

bool ReadAttribute(std::string_view contents, std::string_view& type, std::string_view& set, std::size_t& count)
{
    count = 0;
    if (!NextElement(contents, type) || !NextElement(contents, set))
        return false;
    for (std::string_view rest = set, value; !rest.empty(); ++count)
        if (!NextElement(rest, value))
            return false;
    return true;
}

std::string_view NextValue(std::string_view& set)
{
    std::string_view value;
    NextElement(set, value);
    return value;
}

}  // namespace wldap
