#pragma once
// An environment variable for one scope: set to a value (std::nullopt removes it),
// then restored to what it was, so a developer's own setting survives the test.
#include <cstdlib>
#include <optional>
#include <string>

namespace bctest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : fName(name)
    {
        if (const char* old = std::getenv(name))
            fOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (fOld)
            setenv(fName.c_str(), fOld->c_str(), 1);
        else
            unsetenv(fName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string fName;
    std::optional<std::string> fOld;
};

}  // namespace bctest
