#pragma once
// The settings without which a check cannot run, named before anything is sent.
#include <string>

#include "app/Settings.h"

// Empty when nothing is missing; otherwise one line naming each missing setting and its option.
// asksUserName: the program asks for the user's name at each check (the window), so a
// UserFilter with %s needs no --user.
[[nodiscard]] std::string MissingSettings(const TCheckSettings& settings, bool asksUserName = false);
// The same, with `canPrompt` in place of the settings' CanPrompt (false: nobody to ask a password of).
[[nodiscard]] std::string MissingSettingsFor(const TCheckSettings& settings, bool canPrompt, bool asksUserName);
