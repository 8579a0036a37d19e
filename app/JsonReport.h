#pragma once
// The machine-readable result of a check: one JSON object on one line.
#include <string>
#include <string_view>

#include "app/CredentialCheck.h"

// Pure. Texts from the directory are given whole; the object is ASCII only (every other
// character \u-escaped, bytes that are not UTF-8 as U+FFFD), so no byte of it can drive a terminal.
[[nodiscard]] std::string JsonReport(const TCheckReport& report);

// A JSON string literal of the text, quotes included, escaped as above.
[[nodiscard]] std::string JsonString(std::string_view utf8);
