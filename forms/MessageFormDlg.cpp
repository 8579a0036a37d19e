/*
 * Builds a Qt dialog from a vcl::TMessageForm and writes the outcome back into it. The constructor
 * walks the form's components in order and makes a widget for an image, label or button. A press
 * goes through Click, which stores the button's result, runs its handler and closes the dialog
 * unless the result is mrNone. Escape becomes a press of the cancel button, while the close box
 * arrives in reject. The form is held by reference and the click lambdas point at its buttons, so
 * it must outlive the dialog.
 */
#include "forms/MessageFormDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "forms/QtText.h"
#include "platform/vcl/Exceptions.h"

namespace {

QIcon IconOf(vcl::TMsgDlgType type, const QStyle& style)
{
    switch (type) {
    case vcl::mtWarning: return style.standardIcon(QStyle::SP_MessageBoxWarning);
    case vcl::mtError: return style.standardIcon(QStyle::SP_MessageBoxCritical);
    case vcl::mtInformation: return style.standardIcon(QStyle::SP_MessageBoxInformation);
    case vcl::mtConfirmation: return style.standardIcon(QStyle::SP_MessageBoxQuestion);
    case vcl::mtCustom: break;
    }
    // mtCustom ends here: an empty icon yields a null pixmap, so the image label stays blank.
    return {};
}

}  // namespace

TMessageFormDlg::TMessageFormDlg(vcl::TMessageForm& form, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      fForm(form)
{
    setWindowTitle(forms::ToQString(form.Caption));

    auto* top = new QHBoxLayout;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* defaultButton = nullptr;
    for (auto& component : form.Components) {
        if (dynamic_cast<vcl::TImage*>(component.get()) != nullptr) {
            auto* image = new QLabel(this);
            image->setObjectName(forms::ToQString(component->Name));
            int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            image->setPixmap(IconOf(form.DlgType, *style()).pixmap(size, size));
            image->setAlignment(Qt::AlignTop);
            top->addWidget(image);
        } else if (auto* label = dynamic_cast<vcl::TLabel*>(component.get())) {
            auto* text = new QLabel(forms::ToQString(label->Caption), this);
            text->setObjectName(forms::ToQString(component->Name));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(false);
            top->addWidget(text, 1);
        } else if (auto* button = dynamic_cast<vcl::TButton*>(component.get())) {
            auto* push = new QPushButton(forms::ToQString(button->Caption), this);
            push->setObjectName(forms::ToQString(component->Name));
            // Qt makes push buttons in a dialog auto-default, so Enter would press whichever has
            // the focus. Switched off, Enter stays with the button the form marks as Default.
            push->setAutoDefault(false);
            if (button->Default) {
                push->setDefault(true);
                defaultButton = push;
            }
            if (button->Cancel)
                fCancel = push;
            connect(push, &QPushButton::clicked, this, [this, button] { Click(*button); });
            buttons->addWidget(push);
            fButtons.push_back(push);
        }
    }
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    if (!form.RememberOffer.empty()) {
        fRemember = new QCheckBox(forms::ToQString(form.RememberOffer), this);
        fRemember->setObjectName(QStringLiteral("RememberOffer"));
        layout->addWidget(fRemember);
    }
    layout->addLayout(buttons);
    // The dialog takes its size from the layout and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (defaultButton != nullptr)
        defaultButton->setFocus();
    // A short message would make a box too narrow for its own title ("bi… ck").
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle());
    // In a vertical layout a strut sets a minimum width: a title of 240 pixels gives 400.
    layout->addStrut(titleWidth + 160);
}

void TMessageFormDlg::Click(vcl::TButton& button)
{
    // Stored before the handler runs, so that a handler may still replace the form's result; done
    // passes on the form's value, while the test for closing reads the button's own.
    fForm.ModalResult = button.ModalResult;
    if (button.OnClick) {
        try {
            button.OnClick(&button);
        } catch (const std::exception& e) {
            // A handler that throws leaves the dialog open after the error has been shown.
            vcl::ShowException(e);
            return;
        }
    }
    // A ticked box changes nothing but a Yes, which becomes mrYesToAll; No with the box ticked
    // stays No.
    if (button.ModalResult == vcl::mrYes && fRemember != nullptr && fRemember->isChecked())
        fForm.ModalResult = vcl::mrYesToAll;
    if (button.ModalResult != vcl::mrNone)
        done(fForm.ModalResult);
}

void TMessageFormDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape is the cancel button's key; a dialog without one ignores it.
        if (fCancel != nullptr && fCancel->isEnabled())
            fCancel->click();
        // Returning here keeps the key from QDialog, which would call reject and close even a
        // dialog without a cancel button.
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMessageFormDlg::reject()
{
    done(vcl::mrCancel);
}

int TMessageFormDlg::Execute()
{
    // reject does not touch the form, so this assignment is what gives it mrCancel after the close
    // box.
    fForm.ModalResult = exec();
    return fForm.ModalResult;
}
