#pragma once
// The ANSI code page for one scope: the override set here is cleared at the end,
// so the next test starts from the locale's code page whatever this one used.
#include <string>

#include "platform/text/Text.h"

namespace bctest {

class ScopedCodePage {
public:
    ScopedCodePage() = default;
    explicit ScopedCodePage(const std::string& name) { Use(name); }
    ~ScopedCodePage() { kernel::SetAnsiCodePage(""); }
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;

    // Switches to another code page within the scope ("" for the locale's).
    void Use(const std::string& name) { kernel::SetAnsiCodePage(name); }
};

}  // namespace bctest
