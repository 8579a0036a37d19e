#pragma once
// Checked conversions of setting values, shared by the options and the settings file.
#include <optional>
#include <string_view>

#include "app/Settings.h"

namespace settings {

[[nodiscard]] std::optional<int> ParsePort(std::string_view text);     // 1..65535
[[nodiscard]] std::optional<int> ParseTimeout(std::string_view text);  // 1..86400 seconds
[[nodiscard]] std::optional<bool> ParseBool(std::string_view text);    // true/false, yes/no, on/off, 1/0
[[nodiscard]] std::optional<TBindNameSource> ParseBindName(std::string_view text);  // cn, dn, upn
[[nodiscard]] std::optional<TAuthMethod> ParseAuthMethod(std::string_view text);    // simple, kerberos
[[nodiscard]] const char* AuthMethodName(TAuthMethod method);

}  // namespace settings
