#pragma once
// The filter that finds the user's entry: UserFilter as written, or with each %s
// replaced by the user's name escaped as a filter value, so that a typed name
// can never widen the search ("*") or add a term of its own.
#include <string>

#include "app/Settings.h"

// True when UserFilter takes a user's name (holds %s).
[[nodiscard]] bool FilterTakesUserName(const std::string& filter);

// Empty when the filter and the user's name go together; otherwise why not, naming the options.
[[nodiscard]] std::string UserFilterProblem(const TCheckSettings& settings);

// The filter sent: %s replaced by the escaped UserName.
[[nodiscard]] std::string UserSearchFilter(const TCheckSettings& settings);
