#pragma once
// Passwords are wiped from memory when they are replaced or dropped.
#include <string>
#include <string.h>

namespace vcl {

inline void Wipe(std::string& secret) noexcept
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace vcl
