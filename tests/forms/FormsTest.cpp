// The input dialog and the message dialog on screen, reached the way the
// program reaches them: AskInput and MessageDlg through the Qt interaction.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "forms/InputDlg.h"
#include "forms/MessageFormDlg.h"
#include "forms/QtInteraction.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Exceptions.h"
#include "platform/text/Text.h"
#include "tests/forms/ModalDriver.h"
#include "tests/support/ScopedCodePage.h"
#include "ui/Input.h"
#include "ui/Misc.h"

using bctest::WhenModal;

namespace {

// The cast gives null when the modal window is of another class, so a handler that can't be sure
// which dialog came up tests the pointer before it reads a field.
TInputDlg* AsInputDlg(QWidget* w)
{
    return dynamic_cast<TInputDlg*>(w);
}

QList<QPushButton*> ButtonsOf(QWidget* dialog)
{
    // The search goes down through nested widgets, so a button need not be a direct child of the
    // dialog. The list follows the widget tree, not the positions on screen.
    return dialog->findChildren<QPushButton*>();
}

QStringList CaptionsOf(QWidget* dialog)
{
    QStringList captions;
    for (QPushButton* button : ButtonsOf(dialog))
        captions << button->text();
    return captions;
}

// The caption must match exactly, mnemonic mark included: "&Yes" finds the button and "Yes" does
// not. Null means that no button carries the caption.
QPushButton* ButtonCaptioned(QWidget* dialog, const QString& caption)
{
    for (QPushButton* button : ButtonsOf(dialog)) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

}  // namespace

// Each test arms its handler with WhenModal before it calls AskInput, because that call returns
// only after the dialog has ended. The handler plays the user while the dialog is up, and what it
// saw is kept in locals that are compared after the call.
class InputDlgTest : public QObject {
    Q_OBJECT

    QtInteraction interaction;

private slots:
    void initTestCase() { vcl::SetApp(&interaction); }
    // The application pointer is global and `interaction` is a member of this object, so it is
    // taken back before the member goes.
    void cleanupTestCase() { vcl::SetApp(nullptr); }

    void layoutFollowsTheForm()
    {
        // A failing QVERIFY or QCOMPARE inside the lambda returns from the lambda only. This flag
        // is set after the last comparison, so it shows that the handler ran through all of them.
        bool checked = false;
        WhenModal([&](QWidget* w) {
            TInputDlg* dlg = AsInputDlg(w);
            QVERIFY(dlg != nullptr);
            QCOMPARE(dlg->size(), QSize(313, 108));
            QCOMPARE(dlg->minimumSize(), dlg->maximumSize());  // fixed border
            QCOMPARE(dlg->windowTitle(), QString("Enter password"));
            QCOMPARE(dlg->Prompt->text(), QString("Password for : alice"));
            QCOMPARE(dlg->Prompt->textFormat(), Qt::PlainText);  // the name comes from the directory
            QCOMPARE(dlg->Prompt->pos(), QPoint(16, 16));
            // The field leaves equal margins: 16 + 281 = 297, and 313 - 297 = 16 on the right. The
            // two buttons are centred as a pair: 79 on the left, and 313 - (159 + 75) = 79 on the
            // right.
            QCOMPARE(dlg->Edit->geometry(), QRect(16, 32, 281, 21));
            QCOMPARE(dlg->OKBtn->geometry(), QRect(79, 68, 75, 25));
            QCOMPARE(dlg->CancelBtn->geometry(), QRect(159, 68, 75, 25));
            QCOMPARE(dlg->OKBtn->text(), QString("OK"));
            QCOMPARE(dlg->CancelBtn->text(), QString("Cancel"));
            QVERIFY(dlg->OKBtn->isDefault());
            QVERIFY(!dlg->CancelBtn->isDefault());
            // QCOMPARE wants both sides of one type, hence the cast of the field to QWidget*.
            QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(dlg->Edit));
            checked = true;
            dlg->CancelBtn->click();
        });
        std::string value;
        QVERIFY(!AskInput("Enter password", "Password for : alice", value, '\0', false));
        QVERIFY(checked);
    }

    // OK follows the field's text exactly when empty answers are refused.
    void okButtonState_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<bool>("enabledAtStart");
        QTest::addColumn<bool>("enabledWhenEmptied");
        // Read a row as a course of events: with "" refused, OK starts disabled, typing "ab"
        // enables it, and erasing the text disables it again.
        QTest::newRow("empty, refused") << "" << false << false << false;
        QTest::newRow("non-empty, refused") << "x" << false << true << false;
        QTest::newRow("empty, allowed") << "" << true << true << true;
        QTest::newRow("non-empty, allowed") << "x" << true << true << true;
    }
    void okButtonState()
    {
        QFETCH(QString, initial);
        QFETCH(bool, allowEmpty);
        QFETCH(bool, enabledAtStart);
        QFETCH(bool, enabledWhenEmptied);
        WhenModal([&](QWidget* w) {
            TInputDlg* dlg = AsInputDlg(w);
            QVERIFY(dlg != nullptr);
            QCOMPARE(dlg->OKBtn->isEnabled(), enabledAtStart);
            QTest::keyClicks(dlg->Edit, "ab");
            QVERIFY(dlg->OKBtn->isEnabled());
            // Selecting everything first makes one Backspace empty the field, whether it held "ab"
            // or the initial "x" as well.
            dlg->Edit->selectAll();
            QTest::keyClick(dlg->Edit, Qt::Key_Backspace);
            QCOMPARE(dlg->Edit->text(), QString());
            QCOMPARE(dlg->OKBtn->isEnabled(), enabledWhenEmptied);
            dlg->CancelBtn->click();
        });
        std::string value = initial.toStdString();
        // The row's text goes in through `value`, which serves as both the initial text and the
        // place for the answer.
        QVERIFY(!AskInput("c", "p", value, '\0', allowEmpty));
        QCOMPARE(QString::fromStdString(value), initial);  // a cancelled dialog leaves the value alone
    }

    void enterDoesNothingWhileOkIsDisabled()
    {
        // Whether the first Return left the dialog open can be seen only while the handler runs,
        // so it is noted here and checked after the call.
        bool stillOpen = false;
        WhenModal([&](QWidget* w) {
            TInputDlg* dlg = AsInputDlg(w);
            QVERIFY(dlg != nullptr);
            // The field is still empty and empty answers are refused, so this Return must change
            // nothing. The second one, after "typed", finds OK enabled and confirms.
            QTest::keyClick(dlg->Edit, Qt::Key_Return);
            stillOpen = dlg->isVisible();
            QTest::keyClicks(dlg->Edit, "typed");
            QTest::keyClick(dlg->Edit, Qt::Key_Return);
        });
        std::string value;
        QVERIFY(AskInput("c", "p", value, '\0', false));
        QVERIFY(stillOpen);
        QCOMPARE(value, std::string("typed"));
    }

    void confirmingUnchangedReturnsTheInitialValue()
    {
        // The key goes to the dialog itself, not to the field, and it is the Enter of the number
        // pad; the other tests send Key_Return. "kept" is not empty, so OK is enabled from the
        // start.
        WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter); });
        std::string value = "kept";
        QVERIFY(AskInput("c", "p", value, '\0', false));
        QCOMPARE(value, std::string("kept"));
    }

    void allowEmptyConfirmsAnEmptyAnswer()
    {
        // Qt ignores click() on a disabled button, so the dialog can end with a true result here
        // only if OK is enabled over an empty field.
        WhenModal([](QWidget* w) { AsInputDlg(w)->OKBtn->click(); });
        std::string value;
        QVERIFY(AskInput("c", "p", value, '\0', true));
        QCOMPARE(value, std::string());
    }

    // Escape, Cancel and the close box all decline and leave the value as it was.
    void declining_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("escape") << 0;
        QTest::newRow("cancel button") << 1;
        QTest::newRow("close box") << 2;
    }
    void declining()
    {
        QFETCH(int, how);
        WhenModal([how](QWidget* w) {
            TInputDlg* dlg = AsInputDlg(w);
            // Something is typed before each way of declining. If the field's text leaked into the
            // result, `value` would read differently from "before".
            QTest::keyClicks(dlg->Edit, "typed");
            if (how == 0)
                QTest::keyClick(dlg->Edit, Qt::Key_Escape);
            else if (how == 1)
                dlg->CancelBtn->click();
            else
                dlg->close();
        });
        std::string value = "before";
        QVERIFY(!AskInput("c", "p", value, '\0', false));
        QCOMPARE(value, std::string("before"));
    }

    void passwordCharacterMasksTheText()
    {
        QString shown;
        WhenModal([&](QWidget* w) {
            TInputDlg* dlg = AsInputDlg(w);
            QCOMPARE(dlg->Edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(dlg->Edit, "s3cr");
            // displayText() is what the field paints, while text() would give the real characters.
            // Four typed characters must therefore show as four of the '*' handed to AskInput, and
            // the answer must still come back as "s3cr".
            shown = dlg->Edit->displayText();
            QTest::keyClick(dlg->Edit, Qt::Key_Return);
        });
        std::string value;
        QVERIFY(AskInput("Enter password", "Password for : bob", value, '*', false));
        QCOMPARE(shown, QString("****"));
        QCOMPARE(value, std::string("s3cr"));
    }

    // Texts cross into Qt through the ANSI code page, both ways.
    void textsPassThroughTheAnsiCodePage()
    {
        // In windows-1252 the letter ö is the single byte F6; in UTF-8 it is the two bytes C3 B6.
        // Text taken across as UTF-8 in either direction would fail one of the comparisons below.
        bctest::ScopedCodePage codePage("windows-1252");
        QString prompt;
        WhenModal([&](QWidget* w) {
            TInputDlg* dlg = AsInputDlg(w);
            prompt = dlg->Prompt->text();
            dlg->Edit->setText(QString::fromUtf8("Jörg"));
            dlg->OKBtn->click();
        });
        std::string value;
        // The hex escape ends by itself before the r, which is no hex digit, so the literal holds
        // the four bytes J, F6, r, g.
        QVERIFY(AskInput("c", "Password for : J\xF6rg", value, '\0', false));
        QCOMPARE(prompt, QString::fromUtf8("Password for : Jörg"));
        QCOMPARE(value, std::string("J\xF6rg"));
    }
};

// As with the input dialog, the handler is armed first and the blocking call made second. The
// call's return value is the modal result, so what the handler pressed can be checked against it.
class MessageDlgTest : public QObject {
    Q_OBJECT

    QtInteraction interaction;

private slots:
    void initTestCase() { vcl::SetApp(&interaction); }
    void cleanupTestCase() { vcl::SetApp(nullptr); }

    void buttonsStandInTheirOrderWithTheirCaptions()
    {
        QStringList captions;
        QString title;
        QString defaultCaption;
        WhenModal([&](QWidget* w) {
            title = w->windowTitle();
            captions = CaptionsOf(w);
            for (QPushButton* button : ButtonsOf(w)) {
                if (button->isDefault())
                    defaultCaption = button->text();
            }
            w->close();
        });
        // The buttons are named here in a mixed order, Help, No, Cancel, Yes. The captions must
        // still come out as Yes, No, Cancel, Help, so the order on screen does not depend on the
        // order in the call.
        int result = vcl::MessageDlg("Proceed?", vcl::mtWarning,
                                     vcl::Buttons({vcl::mbHelp, vcl::mbNo, vcl::mbCancel, vcl::mbYes}), 0);
        QCOMPARE(title, QString("Warning"));
        QCOMPARE(captions, QStringList({"&Yes", "&No", "Cancel", "&Help"}));
        QCOMPARE(defaultCaption, QString("&Yes"));
        QCOMPARE(result, vcl::mrCancel);  // the close box
    }

    // Keys and clicks end the warning with the button's modal result.
    void answers_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("enter is the default Yes") << 0 << vcl::mrYes;
        // This box has Yes, No and Help but no Cancel. Escape then counts as No, while the close
        // box still gives mrCancel, a result that none of its buttons stands for. The two ways out
        // must not be merged.
        QTest::newRow("escape is the cancel No") << 1 << vcl::mrNo;
        QTest::newRow("close box") << 2 << vcl::mrCancel;
        QTest::newRow("click No") << 3 << vcl::mrNo;
    }
    void answers()
    {
        QFETCH(int, how);
        QFETCH(int, expected);
        WhenModal([how](QWidget* w) {
            if (how == 0)
                QTest::keyClick(w, Qt::Key_Return);
            else if (how == 1)
                QTest::keyClick(w, Qt::Key_Escape);
            else if (how == 2)
                w->close();
            else
                ButtonCaptioned(w, "&No")->click();
        });
        QCOMPARE(vcl::MessageDlg("m", vcl::mtWarning, vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp}), 0),
                 expected);
    }

    // An offer to remember a Yes: a box beside the buttons; Yes with it ticked comes back as
    // mrYesToAll, without it as the plain Yes, and No stays No whatever the box says.
    void rememberOfferTurnsATickedYesIntoYesToAll_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("expected");
        // Only the first row has both the tick and the Yes, and only it expects mrYesToAll. The
        // third row ticks the box too, which shows that the tick alone changes nothing.
        QTest::newRow("ticked yes") << true << "&Yes" << vcl::mrYesToAll;
        QTest::newRow("plain yes") << false << "&Yes" << vcl::mrYes;
        QTest::newRow("ticked no") << true << "&No" << vcl::mrNo;
    }
    void rememberOfferTurnsATickedYesIntoYesToAll()
    {
        QFETCH(bool, tick);
        QFETCH(QString, press);
        QFETCH(int, expected);
        QString offer;
        WhenModal([&](QWidget* w) {
            // The box is found by its object name, so that name is part of what the dialog must
            // keep.
            auto* box = w->findChild<QCheckBox*>("RememberOffer");
            QVERIFY(box != nullptr);
            offer = box->text();
            // Space toggles the box through its key handling, as a user at the keyboard would do
            // it, rather than by setting its state.
            if (tick)
                QTest::keyClick(box, Qt::Key_Space);
            ButtonCaptioned(w, press)->click();
        });
        const int result = CustomButtonDialog("The server ...", vcl::mtWarning,
                                              vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp}), {}, {}, vcl::mrNo,
                                              "Always trust this certificate for this server");
        QCOMPARE(offer, QString("Always trust this certificate for this server"));
        QCOMPARE(result, expected);
        // Without an offer there is no box.
        bool boxed = true;
        // `boxed` starts as true, so the check after the call fails both when a box is found and
        // when no dialog came up to be searched.
        WhenModal([&](QWidget* w) {
            boxed = w->findChild<QCheckBox*>() != nullptr;
            w->close();
        });
        static_cast<void>(vcl::MessageDlg("m", vcl::mtWarning, vcl::Buttons({vcl::mbYes, vcl::mbNo}), 0));
        QVERIFY(!boxed);
    }

    // A box with a short message is still wide enough for its whole title.
    void shortMessageLeavesRoomForTheTitle()
    {
        QString title;
        int width = 0;
        WhenModal([&](QWidget* w) {
            title = w->windowTitle();
            width = w->width();
            w->close();
        });
        vcl::ShowMessage("Sorry Bad something");
        // An empty title would measure 0 px and reduce the width check to a bare 100 px, so it is
        // ruled out first.
        QVERIFY(!title.isEmpty());
        // The title is measured in the font Qt keeps for title bars. The box must exceed it by 100
        // px: a title of 60 px needs a box at least 160 px wide.
        const int needed = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title);
        QVERIFY2(width >= needed + 100, qPrintable(QString("box %1 px wide, title %2 px").arg(width).arg(needed)));
    }

    // The certificate warning's shape: only the third button changes; it runs its handler and the dialog stays.
    void buttonWithoutModalResultRunsItsHandlerAndStaysOpen()
    {
        int views = 0;
        bool openAfterView = false;
        QStringList captions;
        WhenModal([&](QWidget* w) {
            captions = CaptionsOf(w);
            QPushButton* view = ButtonCaptioned(w, "&View...");
            QVERIFY(view != nullptr);
            // Two clicks show that the dialog survives the handler more than once. `openAfterView`
            // is read before Yes is pressed, since Yes ends the dialog.
            view->click();
            view->click();
            openAfterView = w->isVisible();
            ButtonCaptioned(w, "&Yes")->click();
        });
        vcl::TNotifyEvent viewer = [&views](void*) { ++views; };
        // Captions and handlers go with the buttons by position. An empty caption keeps the
        // standard text and a null handler keeps the closing behaviour, so only the third button,
        // Help, becomes "&View..." and runs `viewer`.
        int result = CustomButtonDialog("The server ...", vcl::mtWarning,
                                        vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp}), {"", "", "&View..."},
                                        {nullptr, nullptr, viewer});
        QCOMPARE(captions, QStringList({"&Yes", "&No", "&View..."}));
        QCOMPARE(views, 2);
        QVERIFY(openAfterView);
        QCOMPARE(result, vcl::mrYes);
    }

    void errorBoxShowsTheMessageWithOneOkButton()
    {
        QString title;
        QStringList captions;
        QStringList texts;
        WhenModal([&](QWidget* w) {
            title = w->windowTitle();
            captions = CaptionsOf(w);
            // The texts of all labels are collected, and the message needs to be just one of them;
            // other labels in the box do not disturb the check.
            for (QLabel* label : w->findChildren<QLabel*>())
                texts << label->text();
            QTest::keyClick(w, Qt::Key_Escape);  // OK is also the cancel button of a one-button box
        });
        vcl::ShowException(vcl::Exception("LDAP error! Invalid credentials: bad."));
        QCOMPARE(title, QString("Error"));
        QCOMPARE(captions, QStringList({"OK"}));
        QVERIFY(texts.contains("LDAP error! Invalid credentials: bad."));
    }

    void silentAbortShowsNothing()
    {
        QWidget* shown = nullptr;
        // Here the handler is meant never to run. The returned watch is kept so that it can be
        // removed by hand, as no dialog will use it up.
        QPointer<QTimer> watch = WhenModal([&](QWidget* w) {
            shown = w;
            w->close();
        });
        vcl::ShowException(vcl::EAbort());
        // The event loop runs for 50 ms, so that a box opened a little later would still be
        // caught.
        QTest::qWait(50);
        // The handler refers to the local `shown`, so its timer must go before this function
        // returns. Should the timer be gone already, the QPointer gives null and the delete does
        // nothing.
        delete watch.data();
        QCOMPARE(shown, static_cast<QWidget*>(nullptr));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        // The blocks end one test object, with its interaction, before the next is made.
        InputDlgTest input;
        // The results are joined by bits, not added: 1 and 2 give 3. The exit status is zero only
        // when both runs returned zero.
        status |= QTest::qExec(&input, argc, argv);
    }
    {
        MessageDlgTest message;
        status |= QTest::qExec(&message, argc, argv);
    }
    return status;
}

#include "FormsTest.moc"
