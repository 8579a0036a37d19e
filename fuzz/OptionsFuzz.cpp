// The command line, with the files it names. The input is the arguments, each ended
// by a zero byte (as argv holds them); an empty argument ends the list, and what
// follows is the text of every file read (settings and password files alike).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (;;) {
        const std::size_t end = input.find('\0');
        if (end == std::string_view::npos) {
            if (!input.empty())
                args.emplace_back(input);
            input = {};
            break;
        }
        const std::string_view arg = input.substr(0, end);
        input.remove_prefix(end + 1);
        if (arg.empty())
            break;
        args.emplace_back(arg);
    }
    const std::string fileText(input);

    TSettingsSources sources;
    sources.GetEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Like the real reader: more than the bound is refused, not read.
    sources.ReadFile = [&](const std::string&, std::size_t bound) {
        TFileText file;
        file.Ok = fileText.size() <= bound;
        if (file.Ok)
            file.Text = vcl::Secret(std::string(fileText));
        else
            file.Error = "longer than the bound";
        return file;
    };
    static_cast<void>(RequestedAction(args));
    static_cast<void>(ParseSettings(args, sources));
    return 0;
}
