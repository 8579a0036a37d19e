#pragma once
// The main window: Button1 runs the credential check, Memo1 shows its lines.
// The check runs on a worker thread so that the window stays alive while the
// directory thinks; its questions and lines come back to the window's thread.
// A menu opens the settings dialog; the window asks for the user to check when
// UserFilter takes a name, and keeps the service account's password for the run.
#include <QWidget>
#include <memory>
#include <string>

#include "app/CredentialCheck.h"
#include "forms/ResultMemo.h"

class QAction;
class QMenuBar;
class QPushButton;
class TSettingsDlg;

class TForm1 : public QWidget {
public:
    explicit TForm1(TCheckSettings settings, QWidget* parent = nullptr);
    TForm1(TCheckSettings settings, wldap::Api& library, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    QPushButton* Button1;
    TResultMemo* Memo1;
    QMenuBar* Menu;
    QAction* SettingsAction;
    QAction* QuitAction;

    // Shows the window; with a required setting missing, the settings dialog at once.
    void Start();

    // The click handler: asks for the user when the filter takes a name, then starts the
    // check unless one runs. Anything raised inside the check goes to the default exception display.
    void Button1Click();

    // The settings dialog; OK takes its settings and saves them to the per-user file.
    // problem: what to mend first, shown in the dialog. True when OK took them.
    bool OpenSettings(const std::string& problem = {});

    // A check runs; its lines and questions arrive through the event loop.
    [[nodiscard]] bool Checking() const;
    // Stops a running check and waits a moment for it; false when it still runs (in a connect
    // that no socket can cut yet).
    [[nodiscard]] bool EndCheck();
    [[nodiscard]] const TCheckSettings& Settings() const { return fSettings; }
    // Where OK and closing write: $XDG_CONFIG_HOME/bindcheck/bindcheck.conf.
    [[nodiscard]] const std::string& SettingsPath() const { return fSettingsPath; }
    // The settings dialog while it is open, else null.
    [[nodiscard]] TSettingsDlg* SettingsDialog() const { return fSettingsDlg; }

    struct TRun;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static void RunCheck(const std::shared_ptr<TRun>& run);
    void Finished(const std::shared_ptr<TRun>& run);
    // Cuts the connections of a running check and answers its questions with Cancel.
    void StopCheck();
    void SaveGeometry();
    void RestoreGeometry();

    wldap::Api* fLib;
    TCheckSettings fSettings;
    std::string fSettingsPath;
    std::string fLastUser;
    vcl::Secret fServicePassword;  // typed once, used until a setting changes
    std::shared_ptr<TRun> fRun;
    TSettingsDlg* fSettingsDlg = nullptr;
};
