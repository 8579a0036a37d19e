#include "platform/vcl/ProcessSecrets.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

namespace vcl {

bool KeepSecretsInProcess()
{
    if (const char* allow = std::getenv(kAllowCoreDumpsEnv); allow != nullptr && std::strcmp(allow, "1") == 0)
        return true;
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

void WipeEnvironmentValue(const std::string& name) noexcept
{
    char* text = std::getenv(name.c_str());
    if (text == nullptr)
        return;
    // NOTE: the value's bytes may lie in the block the kernel shows as /proc/PID/environ;
    // unsetenv only drops the pointer to them.
    explicit_bzero(text, std::strlen(text));
    ::unsetenv(name.c_str());
}

}  // namespace vcl
