#pragma once
// The one-line input dialog: a prompt, an edit field, OK and Cancel.
#include <QDialog>
#include <string>

#include "platform/vcl/Interaction.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TInputDlg : public QDialog {
public:
    explicit TInputDlg(QWidget* owner);

    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLineEdit* Edit;
    QLabel* Prompt;

    // Enables OK exactly when the field holds text.
    void EditChange();

    // AskInput's steps on this dialog: true when confirmed with OK (Value then holds the text).
    static bool Execute(QWidget* owner, const vcl::InputRequest& request, std::string& Value);

    // Escape and the close box end the dialog with mrCancel.
    void reject() override;
};
