// The window program: one window whose button runs the credential check.
#include <QApplication>
#include <QLoggingCategory>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/ExitStatus.h"
#include "app/MainForm.h"
#include "app/Usage.h"
#include "platform/vcl/ProcessSecrets.h"
#include "forms/QtInteraction.h"
#include "forms/WindowVersions.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Dialogs.h"

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A platform chosen by the person (-platform, QT_QPA_PLATFORM: offscreen, vnc, ...) is theirs to judge.
bool PlatformChosen(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "-platform")
            return true;
    return Set("QT_QPA_PLATFORM");
}

// Qt ends the process when it finds no display; say it in words and in the usage status instead.
bool HasDisplay(int argc, char** argv)
{
    return PlatformChosen(argc, argv) || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

// An X display that is set but cannot be reached (a stale DISPLAY over ssh or in tmux) would
// end the process the same way: let Qt fall back to no screen, and find out afterwards.
bool ProbeXDisplay(int argc, char** argv)
{
    if (PlatformChosen(argc, argv) || Set("WAYLAND_DISPLAY") || !Set("DISPLAY"))
        return false;
    setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
    // Our own message says it; the person's QT_LOGGING_RULES still win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb=false\nqt.qpa.plugin=false"));
    return true;
}

void SayNoDisplay(const std::string& program, const std::string& why)
{
    std::cerr << program << ": needs a graphical display, " << why << ".\n"
              << program << ": bindcheck-cli takes the same settings and runs in a terminal.\n";
}

}  // namespace

int main(int argc, char** argv)
{
    vcl::KeepSecretsInProcess();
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
        SayNoDisplay(program, "and none is set (DISPLAY, WAYLAND_DISPLAY)");
        return ExitStatus::Usage;
    }
    const bool probingX = ProbeXDisplay(argc, argv);
    QApplication application(argc, argv);
    // Where a window cannot set its own icon (Wayland), the desktop finds it through the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("bindcheck"));
    if (probingX) {
        unsetenv("QT_QPA_PLATFORM");
        QLoggingCategory::setFilterRules(QString());
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            SayNoDisplay(program, "and the one set cannot be reached (DISPLAY=" + kernel::VisibleUtf8(std::getenv("DISPLAY")) + ")");
            return ExitStatus::Usage;
        }
    }
    QtInteraction interaction;
    vcl::SetApp(&interaction);
    // QApplication has taken its own options out of argv.
    TParsedSettings parsed = ParseSettings(std::vector<std::string>(argv + 1, argv + argc), SystemSources());
    // A missing setting is not an error here: the window opens its settings dialog for it.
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
        Form1.Start();
        status = QApplication::exec();
        // NOTE: a check still in a connect that nothing can cut would hold the process until its
        // timeout; the window is gone, so the process goes too.
        if (Form1.Checking() && !Form1.EndCheck()) {
            std::cout.flush();
            std::_Exit(status);
        }
    }
    vcl::SetApp(nullptr);
    return status;
}
