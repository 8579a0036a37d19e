#pragma once
// The libraries a program runs on, as --version lists them after its own version.
#include <string>

// One "Name: version" line each for libldap, OpenSSL and ICU, as loaded at run time.
std::string LibraryVersions();
