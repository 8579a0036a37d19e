#pragma once
// What the window program adds to --version: the Qt it runs on and the certificate
// viewer module it would load.
#include <string>

// "Qt: <version>" and "Certificate viewer: <path>", the path followed by
// " (does not load)" when no module with the viewer's entry point loads from it.
std::string WindowVersions();
