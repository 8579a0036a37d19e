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

// The viewer module's path: $BINDCHECK_VIEWER_MODULE when set; else buildPath
// when the running program lies under buildDir (a program in the build tree);
// else installPath.
[[nodiscard]] std::string ViewerModulePath(std::string_view buildDir, std::string_view buildPath,
                                           std::string_view installPath);

}  // namespace vcl
