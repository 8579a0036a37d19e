// The window program: one window whose button runs the credential check.
#include <QApplication>
#include <clocale>
#include <iostream>

#include "app/ExitStatus.h"
#include "app/MainForm.h"
#include "app/Usage.h"
#include "forms/QtInteraction.h"
#include "forms/WindowVersions.h"
#include "platform/vcl/Dialogs.h"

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

    QApplication application(argc, argv);
    QtInteraction interaction;
    vcl::SetApp(&interaction);
    // QApplication has taken its own options out of argv.
    TParsedSettings parsed = ParseSettings(std::vector<std::string>(argv + 1, argv + argc), SystemSources());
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
