// The console program: the check of the window's button, with memo lines on
// standard output, boxes, reasons and warnings on standard error and prompts on
// the terminal. With --format json, standard output gets one JSON object only.
#include <clocale>
#include <iostream>

#include "app/CertFolderNote.h"
#include "app/CredentialCheck.h"
#include "app/ExitStatus.h"
#include "app/JsonReport.h"
#include "app/RequiredSettings.h"
#include "app/Usage.h"
#include "platform/vcl/ProcessSecrets.h"
#include "terminal/TerminalInteraction.h"
#include "terminal/TerminalViewer.h"
#include "terminal/Tty.h"

namespace {

constexpr const char* kTty = "/dev/tty";

int Finish(const TCheckReport& report, bool json)
{
    if (json)
        std::cout << JsonReport(report) << std::endl;
    return ExitStatusOf(report.Result);
}

// Read from the raw line, since a usage error may come before --format is understood: a script
// that asked for JSON gets its object all the same. The last --format wins, as in the options.
bool AsksForJson(const std::vector<std::string>& args)
{
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i].rfind("--format=", 0) == 0)
            value = args[i].substr(9);
        else if (args[i] == "--format" && i + 1 < args.size())
            value = args[++i];
        else
            continue;
        json = value == "json";
    }
    return json;
}

int UsageError(const std::string& program, const char* code, const std::string& error, bool json)
{
    PrintUsageError(program, error, std::cerr);
    TCheckReport report;
    report.Result = TCheckResult::Usage;
    report.Reason = {TCheckResult::Usage, code, error};
    return Finish(report, json);
}

}  // namespace

int main(int argc, char** argv)
{
    vcl::KeepSecretsInProcess();
    std::setlocale(LC_ALL, "");
    const std::string program = "bindcheck-cli";

    const std::vector<std::string> args(argv + 1, argv + argc);
    TParsedSettings parsed = ParseSettings(args, SystemSources());
    if (PrintRequestedText(parsed.Action, program, std::cout))
        return ExitStatus::Accepted;
    if (!parsed.Error.empty())
        return UsageError(program, "usage", parsed.Error, AsksForJson(args));
    parsed.Settings.CanPrompt = TTty(kTty).IsOpen();
    if (std::string missing = MissingSettings(parsed.Settings); !missing.empty())
        return UsageError(program, "missing-setting", missing, parsed.Json);

    TerminalInteraction interaction(kTty, std::cerr, &terminal::TerminalViewerModule);
    const bool json = parsed.Json;
    TCheckInteraction io;
    io.Memo = [json](const std::string& line) {
        if (!json)
            std::cout << line << std::endl;
    };
    io.Note = [](const std::string& line) { std::cerr << line << std::endl; };
    io.Ask = &interaction;
    if (parsed.Settings.UseSSL || parsed.Settings.UseStartTLS)
        for (const std::string& line : StrayCertificateNotes(CertStoresFolder(SystemSources())))
            io.Note(line);
    const TCheckReport report = RunCredentialCheck(parsed.Settings, io);
    return Finish(report, json);
}
