#pragma once
// The settings without which a check cannot run, named before anything is sent.
#include <string>

#include "app/Settings.h"

// Empty when nothing is missing; otherwise one line naming each missing setting and its option.
// asksUserName: the program asks for the user's name at each check (the window), so a
// UserFilter with %s needs no --user.
[[nodiscard]] std::string MissingSettings(const TCheckSettings& settings, bool asksUserName = false);
