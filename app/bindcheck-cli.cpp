// The console program: the check of the window's button, with memo lines on
// standard output, boxes on standard error and prompts on the terminal.
#include <clocale>
#include <iostream>

#include "app/CredentialCheck.h"
#include "app/ExitStatus.h"
#include "app/Usage.h"
#include "platform/vcl/Exceptions.h"
#include "terminal/TerminalInteraction.h"
#include "terminal/TerminalViewer.h"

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

    TerminalInteraction interaction("/dev/tty", std::cerr, &terminal::TerminalViewerModule);
    vcl::SetApp(&interaction);
    int status = ExitStatus::DirectoryError;
    {
        TCredentialCheck check;
        try {
            status = ExitStatusOf(check.Run(
                parsed.Settings, [](const std::string& line) { std::cout << line << std::endl; },
                [](const std::string& note) { std::cerr << "bindcheck-cli: " << note << std::endl; }));
        } catch (const std::exception& e) {
            vcl::ShowException(e);
            status = ExitStatusOf(e);
        }
    }
    vcl::SetApp(nullptr);
    return status;
}
