#pragma once
// The standard message dialog on screen: the form's caption, the icon of its
// type, its message and its buttons in their order. A button with a modal
// result ends the dialog with it; one without (Help) runs its click handler
// and keeps the dialog open. Escape presses the cancel button; the close box gives mrCancel.
#include <QDialog>
#include <vector>

#include "platform/vcl/MessageForm.h"

class QCheckBox;
class QPushButton;

class TMessageFormDlg : public QDialog {
public:
    TMessageFormDlg(vcl::TMessageForm& form, QWidget* owner);

    // The form's buttons, in its order, and the push buttons that show them.
    [[nodiscard]] const std::vector<QPushButton*>& Buttons() const { return fButtons; }

    // Shows the dialog modally; the form's ModalResult is set to the result.
    int Execute();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Click(vcl::TButton& button);

    vcl::TMessageForm& fForm;
    std::vector<QPushButton*> fButtons;
    QPushButton* fCancel = nullptr;
    QCheckBox* fRemember = nullptr;  // the form's offer to remember a Yes, when it makes one
};
