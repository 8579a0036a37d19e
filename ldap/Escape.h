#pragma once
// Escaping of values that a person types before they become part of a search
// filter or a distinguished name, so that the text is taken as one value and
// can never add a filter term, a wildcard or another RDN.
#include <string>
#include <string_view>

// A value for an assertion in a string filter (RFC 4515): '*', '(', ')', '\' and NUL
// become "\2a", "\28", "\29", "\5c" and "\00". Other bytes, UTF-8 included, stay as they are.
[[nodiscard]] std::string EscapeFilterValue(std::string_view value);

// A value of an attribute in a string DN (RFC 4514): '"', '+', ',', ';', '<', '>' and '\'
// get a backslash before them, a leading ' ' or '#' and a trailing ' ' too; NUL and the
// other control characters become "\xx" in hex. UTF-8 stays as it is.
[[nodiscard]] std::string EscapeDNValue(std::string_view value);
