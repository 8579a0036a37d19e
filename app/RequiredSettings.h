#pragma once
// The settings without which a check cannot run, named before anything is sent.
#include <string>

#include "app/Settings.h"

// Empty when nothing is missing; otherwise one line naming each missing setting and its option.
[[nodiscard]] std::string MissingSettings(const TCheckSettings& settings);
// The same, with `canPrompt` in place of the settings' CanPrompt (false: nobody to ask a password of).
[[nodiscard]] std::string MissingSettings(const TCheckSettings& settings, bool canPrompt);
