#pragma once
// The window's own words for the reasons and rules that the console writes:
// where the console names an option or a setting, the window names the field of
// its settings dialog, as the settings table gives it.
#include <string>

[[nodiscard]] std::string WindowWords(std::string text);
