#pragma once
// A password held for the check: move-only, wiped when replaced or dropped,
// never printed. Moving copies the bytes and wipes the source, because a
// moved-from short string keeps its characters in its inline buffer.
#include <string>

#include "platform/vcl/Secret.h"

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string&& text) { Take(text); }
    ~Secret() { vcl::Wipe(fText); }
    Secret(Secret&& other) { Take(other.fText); }
    Secret& operator=(Secret&& other)
    {
        if (this != &other) {
            vcl::Wipe(fText);
            Take(other.fText);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    [[nodiscard]] const std::string& Reveal() const { return fText; }
    [[nodiscard]] bool Empty() const { return fText.empty(); }

private:
    void Take(std::string& source)
    {
        fText.assign(source.data(), source.size());
        vcl::Wipe(source);
    }

    std::string fText;
};
