#pragma once
// The note that passwords are about to cross the network unencrypted.
#include <string>

#include "app/Settings.h"

// The note for these settings: empty with SSL, with StartTLS, or when asked to be quiet.
[[nodiscard]] std::string ClearTextNote(const TCheckSettings& settings);
