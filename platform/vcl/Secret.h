#pragma once
// Passwords: held in a Secret, which is move-only, wiped when replaced or
// dropped, and never printed. Wipe is the one place that clears their bytes.
// A Secret's bytes live on the heap, in pages locked out of swap where the system allows.
#include <algorithm>

#include "bindcheck/Export.h"
#include <string>
#include <string.h>
#include <string_view>

#include "platform/vcl/SecretPages.h"

namespace vcl BINDCHECK_EXPORT {

/// Overwrites the text's bytes with zeros and empties it.
inline void Wipe(std::string& secret) noexcept
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

/// A password or other secret: move-only, wiped when replaced or dropped, never printed.
class Secret {
public:
    Secret() = default;  ///< An empty secret.
    /// Takes the text's bytes into the secret and wipes `text`.
    // NOTE: moving a string copies its bytes and wipes the source, because a moved-from
    // short string keeps its characters in its inline buffer.
    explicit Secret(std::string&& text) { Take(text); }
    ~Secret() { Release(); }
    Secret(Secret&& other) { Take(other.fText); }  ///< Takes the bytes; `other` is wiped and left empty.
    /// Wipes what it held and takes other's bytes; `other` is wiped and left empty.
    Secret& operator=(Secret&& other)
    {
        if (this != &other)
            Take(other.fText);
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // A copy of bytes the caller keeps and wipes (a C record's password field).
    [[nodiscard]] static Secret CopyOf(std::string_view text)
    {
        Secret secret;
        secret.Hold(text);
        return secret;
    }

    /// The secret's text, for the call that needs it; valid until the secret changes. Never log or show it.
    [[nodiscard]] const std::string& Reveal() const { return fText; }
    [[nodiscard]] bool Empty() const { return fText.empty(); }  ///< True when it holds no bytes.
    // Puts a copy into a text the caller must hand on as a string, wiping what it held.
    void CopyTo(std::string& target) const
    {
        Wipe(target);
        target.assign(fText);
    }

private:
    // NOTE: at least this much room, so that even a short password is on the heap, in a page
    // that can be locked, and never in the inline buffer of a string that moves about.
    static constexpr std::size_t kRoom = 64;

    void Take(std::string& source)
    {
        Hold(source);
        Wipe(source);
    }

    void Hold(std::string_view text)
    {
        Release();
        fText.reserve(std::max(text.size(), kRoom));
        LockSecretPages(fText.data(), fText.capacity() + 1);
        fText.assign(text.data(), text.size());
    }

    void Release() noexcept
    {
        if (fText.capacity() < kRoom)
            return;  // never held anything: still the empty inline buffer
        explicit_bzero(fText.data(), fText.capacity() + 1);
        UnlockSecretPages(fText.data(), fText.capacity() + 1);
        std::string().swap(fText);
    }

    std::string fText;
};

}  // namespace vcl
