#pragma once
// The main window: Button1 runs the credential check, Memo1 shows its lines.
// The check runs on a worker thread so that the window stays alive while the
// directory thinks; its questions and lines come back to the window's thread.
#include <QWidget>
#include <memory>
#include <thread>

#include "app/CredentialCheck.h"

class GuiThreadInteraction;
class QPlainTextEdit;
class QPushButton;
namespace wldap {
class Interrupter;
}

class TForm1 : public QWidget {
public:
    explicit TForm1(TCheckSettings settings, QWidget* parent = nullptr);
    TForm1(TCheckSettings settings, wldap::Api& library, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    QPushButton* Button1;
    QPlainTextEdit* Memo1;

    // The click handler: starts the check unless one runs. Anything raised inside the
    // check goes to the default exception display.
    void Button1Click();

    // A check runs; its lines and questions arrive through the event loop.
    [[nodiscard]] bool Checking() const { return fWorker.joinable(); }

    // The session and entry list of the most recent click; only while no check runs.
    [[nodiscard]] const TCredentialCheck& Check() const { return fCheck; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RunCheck();
    void Finished(unsigned run);
    // Cuts the connections of a running check, answers its questions with Cancel, and waits for it.
    void StopCheck();

    TCheckSettings fSettings;
    TCredentialCheck fCheck;
    std::unique_ptr<GuiThreadInteraction> fAsk;
    std::shared_ptr<wldap::Interrupter> fInterrupter;
    std::thread fWorker;
    unsigned fRun = 0;  // counts the checks, so a late report of a stopped one is ignored
};
