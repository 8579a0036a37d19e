#pragma once
// The settings dialog's fields, made from the settings table, and the way back:
// values checked with the console's rules (messages naming the fields) and the
// per-user settings file that OK writes.
#include <string>
#include <vector>

#include "app/Settings.h"
#include "forms/SettingsDlg.h"

// The table's settings that the dialog shows, in their groups, with the values of `settings`.
[[nodiscard]] std::vector<TSettingsField> SettingsFields(const TCheckSettings& settings);

// Checks the dialog's values as the console checks its options; on success `out` holds `current`
// with them in place (passwords and what the dialog does not show kept). Otherwise why not.
[[nodiscard]] std::string ApplySettingsFields(const TSettingsDlg::TValues& values, const TCheckSettings& current,
                                              TCheckSettings& out);

// Writes text to path through a temporary file, mode 600, making its folder (mode 700) when
// needed. Empty on success, otherwise why not.
[[nodiscard]] std::string WriteUserSettingsFile(const std::string& path, const std::string& text);
// The file's text; empty when there is none.
[[nodiscard]] std::string ReadUserSettingsFile(const std::string& path);
