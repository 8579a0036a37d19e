#include "forms/InputDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "forms/QtText.h"
#include "platform/vcl/Secret.h"

TInputDlg::TInputDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      OKBtn(new QPushButton(QStringLiteral("OK"), this)),
      CancelBtn(new QPushButton(QStringLiteral("Cancel"), this)),
      Edit(new QLineEdit(this)),
      Prompt(new QLabel(this))
{
    setObjectName(QStringLiteral("InputDlg"));
    setWindowTitle(QStringLiteral("Dialog"));
    setFixedSize(313, 108);

    Prompt->setObjectName(QStringLiteral("Prompt"));
    // The prompt may carry a name from the directory: never rendered as markup.
    Prompt->setTextFormat(Qt::PlainText);
    Prompt->move(16, 16);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setGeometry(16, 32, 281, 21);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(79, 68, 75, 25);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(159, 68, 75, 25);

    // NOTE: only OK answers Enter; a focused Cancel must not take it over.
    OKBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    OKBtn->setDefault(true);

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, Edit);
    Edit->setFocus();

    connect(OKBtn, &QPushButton::clicked, this, [this] { done(vcl::mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(vcl::mrCancel); });
}

void TInputDlg::EditChange()
{
    OKBtn->setEnabled(!Edit->text().isEmpty());
}

void TInputDlg::reject()
{
    done(vcl::mrCancel);
}

bool TInputDlg::Execute(QWidget* owner, const vcl::InputRequest& request, std::string& Value)
{
    TInputDlg dlg(owner);
    if (!request.AllowEmpty) {
        connect(dlg.Edit, &QLineEdit::textChanged, &dlg, [&dlg] { dlg.EditChange(); });
        dlg.OKBtn->setEnabled(false);
    }
    dlg.setWindowTitle(forms::ToQString(request.Caption));
    dlg.Prompt->setText(forms::ToQString(request.Prompt));
    dlg.Prompt->adjustSize();
    // What a screen reader says for the field: its prompt (the bind name the password is for).
    dlg.Edit->setAccessibleName(request.PasswordChar != '\0' ? QStringLiteral("Password") : dlg.Prompt->text());
    dlg.Edit->setAccessibleDescription(dlg.Prompt->text());
    dlg.Edit->setText(forms::ToQString(Value));
    if (request.PasswordChar != '\0') {
        QString shown = forms::ToQString(std::string(1, request.PasswordChar));
        int mask = shown.isEmpty() ? '*' : shown.at(0).unicode();
        dlg.Edit->setEchoMode(QLineEdit::Password);
        // The style's own mask character would replace the one asked for.
        dlg.Edit->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(mask));
    }
    dlg.Edit->setFocus();

    if (dlg.exec() != vcl::mrOk)
        return false;
    // The answer may be a password: the Secret wipes the converted copy, CopyTo what Value held.
    vcl::Secret(forms::ToAnsi(dlg.Edit->text())).CopyTo(Value);
    dlg.Edit->clear();
    return true;
}
