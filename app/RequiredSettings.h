#pragma once
// The settings without which a check cannot run, named before anything is sent.
#include <string>

#include "app/Settings.h"

// Empty when nothing is missing; otherwise one line naming each missing setting and its option.
[[nodiscard]] std::string MissingSettings(const TCheckSettings& settings);
