#pragma once
// Runs a program as a child with no shell and no controlling terminal, and
// captures what it writes to standard output and standard error.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bce2e {

struct ChildResult {
    std::string Out;
    std::string Err;
    int Status = -1;  // exit status; -1 when it could not run, was killed or timed out
    bool TimedOut = false;
};

// `env` is added to the test's environment, from which every BINDCHECK_*
// variable is removed first, so that a password set outside never leaks in.
// Standard input is /dev/null. The child runs in a new session: it has no
// terminal to prompt on, whatever terminal the tests were started from.
ChildResult RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace bce2e
