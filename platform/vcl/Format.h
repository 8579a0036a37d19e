#pragma once
// printf-style formatting, so texts stay exactly as written ("LDAP error! %s: %s.").
#include <fmt/printf.h>
#include <string>
#include <string_view>

namespace vcl {

template <class... Args>
std::string Format(std::string_view format, const Args&... args)
{
    return fmt::sprintf(format, args...);
}

}  // namespace vcl
