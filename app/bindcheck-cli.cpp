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
#include "platform/vcl/Exceptions.h"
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

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    const std::string program = "bindcheck-cli";

    TParsedSettings parsed = ParseSettings(std::vector<std::string>(argv + 1, argv + argc), SystemSources());
    if (PrintRequestedText(parsed.Action, program, std::cout))
        return ExitStatus::Accepted;
    if (!parsed.Error.empty()) {
        PrintUsageError(program, parsed.Error, std::cerr);
        return ExitStatus::Usage;
    }
    parsed.Settings.CanPrompt = TTty(kTty).IsOpen();
    if (std::string missing = MissingSettings(parsed.Settings); !missing.empty()) {
        PrintUsageError(program, missing, std::cerr);
        TCheckReport report;
        report.Result = TCheckResult::Usage;
        report.Reason = {TCheckResult::Usage, "missing-setting", missing};
        return Finish(report, parsed.Json);
    }

    TerminalInteraction interaction(kTty, std::cerr, &terminal::TerminalViewerModule);
    vcl::SetApp(&interaction);
    const bool json = parsed.Json;
    const TMemoSink memo = [json](const std::string& line) {
        if (!json)
            std::cout << line << std::endl;
    };
    const TMemoSink note = [](const std::string& line) { std::cerr << line << std::endl; };
    if (parsed.Settings.UseSSL || parsed.Settings.UseStartTLS)
        for (const std::string& line : StrayCertificateNotes(CertStoresFolder(SystemSources())))
            note(line);
    TCheckReport report;
    {
        TCredentialCheck check;
        try {
            check.Run(parsed.Settings, memo, note);
        } catch (const std::exception& e) {
            ShowCheckFailure(e, check, note);
        }
        report = check.Report();
    }
    vcl::SetApp(nullptr);
    return Finish(report, json);
}
