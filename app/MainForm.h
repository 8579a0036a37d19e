#pragma once
// The main window: Button1 runs the credential check, Memo1 shows its lines.
#include <QWidget>

#include "app/CredentialCheck.h"

class QPlainTextEdit;
class QPushButton;

class TForm1 : public QWidget {
public:
    explicit TForm1(TCheckSettings settings, QWidget* parent = nullptr);
    TForm1(TCheckSettings settings, wldap::Api& library, QWidget* parent = nullptr);

    QPushButton* Button1;
    QPlainTextEdit* Memo1;

    // The click handler. Anything raised inside goes to the default exception display.
    void Button1Click();

    // The session and entry list of the most recent click.
    [[nodiscard]] const TCredentialCheck& Check() const { return fCheck; }

private:
    TCheckSettings fSettings;
    TCredentialCheck fCheck;
};
