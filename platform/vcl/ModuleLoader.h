#pragma once
// Viewer modules loaded at run time from an absolute path (the stand-in for
// LoadLibraryA, GetProcAddress and FreeLibrary).
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/Interaction.h"

namespace vcl {

// The module at absolutePath, unloaded when the result goes; null when the path
// is not absolute or the module does not load.
[[nodiscard]] std::unique_ptr<ViewerModule> LoadModule(const std::string& absolutePath);

// The viewer module's path for the program whose real path is `self`: `override`
// when not empty; else buildPath when the program lies under buildDir (a program
// in the build tree); else installPath, taken from the program's folder when it
// is relative, so a moved or unpacked installation finds its own module. Empty
// when nothing fits (a relative place and no known program path).
[[nodiscard]] std::string ViewerModulePathFor(std::string_view override, std::string_view self,
                                              std::string_view buildDir, std::string_view buildPath,
                                              std::string_view installPath);

// ViewerModulePathFor this process: $BINDCHECK_VIEWER_MODULE and /proc/self/exe.
[[nodiscard]] std::string ViewerModulePath(std::string_view buildDir, std::string_view buildPath,
                                           std::string_view installPath);

}  // namespace vcl
