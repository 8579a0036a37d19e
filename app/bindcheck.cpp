// The window program: one window whose button runs the credential check.
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/ExitStatus.h"
#include "app/MainForm.h"
#include "app/RequiredSettings.h"
#include "app/Usage.h"
#include "forms/QtInteraction.h"
#include "forms/WindowVersions.h"
#include "platform/vcl/Dialogs.h"

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt ends the process when it finds no display; say it in words and in the usage status instead.
// A platform chosen by the person (offscreen, vnc, ...) is theirs to judge.
bool HasDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "-platform")
            return true;
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    const std::string program = "bindcheck";
    // Help and version need no display.
    const TSettingsAction action = RequestedAction(std::vector<std::string>(argv + 1, argv + argc));
    if (PrintRequestedText(action, program, std::cout)) {
        if (action == TSettingsAction::Version)
            std::cout << WindowVersions();
        return ExitStatus::Accepted;
    }

    if (!HasDisplay(argc, argv)) {
        std::cerr << program << ": needs a graphical display, and none is set (DISPLAY, WAYLAND_DISPLAY).\n"
                  << program << ": bindcheck-cli takes the same settings and runs in a terminal.\n";
        return ExitStatus::Usage;
    }
    QApplication application(argc, argv);
    QtInteraction interaction;
    vcl::SetApp(&interaction);
    // QApplication has taken its own options out of argv.
    TParsedSettings parsed = ParseSettings(std::vector<std::string>(argv + 1, argv + argc), SystemSources());
    if (parsed.Error.empty())
        parsed.Error = MissingSettings(parsed.Settings);
    if (!parsed.Error.empty()) {
        PrintUsageError(program, parsed.Error, std::cerr);
        // Started from a desktop, standard error is seen by no one.
        vcl::MessageDlg(parsed.Error, vcl::mtError, vcl::Buttons({vcl::mbOK}), 0);
        vcl::SetApp(nullptr);
        return ExitStatus::Usage;
    }

    int status = 0;
    {
        TForm1 Form1(std::move(parsed.Settings));
        interaction.SetMainWindow(&Form1);
        Form1.show();
        status = QApplication::exec();
    }
    vcl::SetApp(nullptr);
    return status;
}
