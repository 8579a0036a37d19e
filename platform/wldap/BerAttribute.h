#pragma once
// Reading one attribute of a search entry, PartialAttribute ::= SEQUENCE { type,
// vals SET OF value } (RFC 4511), from the contents of its SEQUENCE. The bytes
// come from the server: every length is checked against what is there.
#include <cstddef>
#include <string_view>

namespace wldap {

// The type, the contents of the SET of values and how many values it holds, every one of
// them checked, each pointing into contents; false when the bytes are not a well-formed
// attribute (then nothing is to be trusted).
bool ReadAttribute(std::string_view contents, std::string_view& type, std::string_view& set, std::size_t& count);
// Takes the next value off the front of a SET that ReadAttribute has checked.
std::string_view NextValue(std::string_view& set);

}  // namespace wldap
