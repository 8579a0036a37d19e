#pragma once
// What both programs print before any check: the help and version texts and
// the usage error.
#include <iosfwd>
#include <string>

#include "app/Settings.h"

// The --help text of both programs (options, settings file, passwords, exit statuses).
std::string UsageText(const std::string& program);
std::string VersionText(const std::string& program);

// Prints the help or version text to `out` for those actions; false (nothing printed) for Run.
bool PrintRequestedText(TSettingsAction action, const std::string& program, std::ostream& out);
// The usage error as both programs report it on standard error.
void PrintUsageError(const std::string& program, const std::string& error, std::ostream& err);
