/*
 * Picks the path of a viewer module and opens it with the dynamic loader. ViewerModulePath gathers
 * the environment variable and the running program's path, ViewerModulePathFor decides from
 * strings alone without touching the disk, and LoadModule turns a path into an object that owns
 * the handle. An empty path, the answer when nothing fits, makes LoadModule return null.
 */
#include "platform/vcl/ModuleLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vcl {
namespace {

struct ModuleClose {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleClose>;

class DlModule final : public ViewerModule {
public:
    explicit DlModule(ModuleHandle handle) : fHandle(std::move(handle)) {}
    // Pointers from here must not be used once this object is gone, since its handle may be the
    // last one on the module.
    void* GetProcAddress(const char* name) override { return dlsym(fHandle.get(), name); }

private:
    ModuleHandle fHandle;
};

// Compares whole path elements, so /src/build2/app is not under /src/build although the text
// begins alike.
bool IsUnder(const std::filesystem::path& file, const std::filesystem::path& dir)
{
    auto [dirEnd, fileAt] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
    return dirEnd == dir.end();
}

}  // namespace

std::unique_ptr<ViewerModule> LoadModule(const std::string& absolutePath)
{
    // NOTE: never searched for: a relative name would let the working directory or the library path choose the code.
    if (absolutePath.empty() || absolutePath.front() != '/')
        return nullptr;
    // RTLD_NOW makes an unresolved function fail here, as null, rather than at its first call.
    ModuleHandle handle(dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle)
        return nullptr;
    return std::make_unique<DlModule>(std::move(handle));
}

std::string ViewerModulePathFor(std::string_view override, std::string_view self, std::string_view buildDir,
                                std::string_view buildPath, std::string_view installPath)
{
    namespace fs = std::filesystem;
    if (!override.empty())
        return std::string(override);
    const fs::path program = fs::path(self).lexically_normal();
    fs::path build = fs::path(buildDir).lexically_normal();
    if (!build.has_filename())  // "/src/build/": the last, empty element would match nothing
        build = build.parent_path();
    if (!self.empty() && !buildDir.empty() && IsUnder(program, build))
        return std::string(buildPath);
    const fs::path install(installPath);
    if (install.is_absolute())
        return install.string();
    if (!program.is_absolute() || install.empty())
        return {};
    // With the program /opt/app/bin/tool and the install path ../lib/v.so this gives
    // /opt/app/lib/v.so.
    return (program.parent_path() / install).lexically_normal().string();
}

std::string ViewerModulePath(std::string_view buildDir, std::string_view buildPath, std::string_view installPath)
{
    const char* over = std::getenv("BINDCHECK_VIEWER_MODULE");
    std::error_code ec;
    // The kernel's link names the real file, symbolic links resolved.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    return ViewerModulePathFor(over != nullptr ? over : "", ec ? std::string() : self, buildDir, buildPath,
                               installPath);
}

}  // namespace vcl
