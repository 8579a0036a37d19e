#pragma once
// What a program that holds passwords does about its own process: no core dumps (a dump
// of a crashed check holds every password it read), no password left readable in the
// environment block that /proc/PID/environ shows, and secret buffers kept out of swap.
#include <string>

namespace vcl {

// Set to 1 to keep core dumps and ptrace for debugging.
inline constexpr const char* kAllowCoreDumpsEnv = "BINDCHECK_ALLOW_CORE_DUMPS";

// Makes the process non-dumpable and its core size limit 0, unless kAllowCoreDumpsEnv is 1.
// Called first thing by both programs; false when the system refused (the program goes on).
bool KeepSecretsInProcess();

// Once its value is read: the variable's bytes in the environment block are overwritten and the
// variable removed, so neither getenv nor /proc/PID/environ shows it again.
void WipeEnvironmentValue(const std::string& name) noexcept;

}  // namespace vcl
