#pragma once
// Passwords: held in a Secret, which is move-only, wiped when replaced or
// dropped, and never printed. Wipe is the one place that clears their bytes.
#include "bindcheck/Export.h"
#include <string>
#include <string.h>
#include <string_view>

namespace vcl BINDCHECK_EXPORT {

inline void Wipe(std::string& secret) noexcept
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

class Secret {
public:
    Secret() = default;
    // NOTE: moving a string copies its bytes and wipes the source, because a moved-from
    // short string keeps its characters in its inline buffer.
    explicit Secret(std::string&& text) { Take(text); }
    ~Secret() { Wipe(fText); }
    Secret(Secret&& other) { Take(other.fText); }
    Secret& operator=(Secret&& other)
    {
        if (this != &other) {
            Wipe(fText);
            Take(other.fText);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // A copy of bytes the caller keeps and wipes (a C record's password field).
    [[nodiscard]] static Secret CopyOf(std::string_view text)
    {
        Secret secret;
        secret.fText.assign(text.data(), text.size());
        return secret;
    }

    [[nodiscard]] const std::string& Reveal() const { return fText; }
    [[nodiscard]] bool Empty() const { return fText.empty(); }
    // Puts a copy into a text the caller must hand on as a string, wiping what it held.
    void CopyTo(std::string& target) const
    {
        Wipe(target);
        target.assign(fText);
    }

private:
    void Take(std::string& source)
    {
        fText.assign(source.data(), source.size());
        Wipe(source);
    }

    std::string fText;
};

}  // namespace vcl
