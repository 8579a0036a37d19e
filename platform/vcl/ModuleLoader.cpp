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
    void* GetProcAddress(const char* name) override { return dlsym(fHandle.get(), name); }

private:
    ModuleHandle fHandle;
};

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
    ModuleHandle handle(dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle)
        return nullptr;
    return std::make_unique<DlModule>(std::move(handle));
}

std::string ViewerModulePath(std::string_view buildDir, std::string_view buildPath, std::string_view installPath)
{
    if (const char* over = std::getenv("BINDCHECK_VIEWER_MODULE"); over != nullptr && *over != '\0')
        return over;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !buildDir.empty() && IsUnder(self.lexically_normal(), std::filesystem::path(buildDir).lexically_normal()))
        return std::string(buildPath);
    return std::string(installPath);
}

}  // namespace vcl
