// The main window against a real slapd: Button1 clicked, Memo1 read, the
// dialogs of the Qt interaction answered from a timer.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/MainForm.h"
#include "forms/InputDlg.h"
#include "forms/QtInteraction.h"
#include "forms/QtText.h"
#include "tests/app/CheckDirectory.h"
#include "tests/forms/ModalDriver.h"

using bctest::WhenModal;

namespace {

bctest::SlapdFixture* gSlapd = nullptr;

QStringList Lines(const TForm1& form)
{
    return form.Memo1->toPlainText().split('\n');
}

// The check runs on a worker: click, then run the event loop (which shows its dialogs) until it ends.
void ClickAndWait(TForm1& form)
{
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&form] { return !form.Checking(); }, 60000));
}

struct Shown {
    QString title;
    QStringList labels;
};

// Records the next dialog and closes it with its close box.
QPointer<QTimer> RecordAndClose(Shown& shown)
{
    return WhenModal([&shown](QWidget* w) {
        shown.title = w->windowTitle();
        for (QLabel* label : w->findChildren<QLabel*>())
            shown.labels << label->text();
        w->close();
    });
}

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

    QtInteraction interaction;

private slots:
    void initTestCase() { vcl::SetApp(&interaction); }
    void cleanupTestCase() { vcl::SetApp(nullptr); }

    void windowFollowsTheForm()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, "", ""));
        QCOMPARE(form.windowTitle(), QString("Form1"));
        QCOMPARE(form.size(), QSize(562, 294));
        QCOMPARE(form.Button1->geometry(), QRect(484, 44, 75, 25));
        QCOMPARE(form.Button1->text(), QString("Button1"));
        QCOMPARE(form.Memo1->geometry(), QRect(8, 92, 541, 181));
        QCOMPARE(Lines(form), QStringList({"Memo1"}));
    }

    void clickRunsTheCheckAndKeepsEveryLine()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword));
        interaction.SetMainWindow(&form);
        form.show();
        Shown shown;
        QPointer<QTimer> watch = RecordAndClose(shown);
        ClickAndWait(form);
        ClickAndWait(form);
        delete watch.data();
        QCOMPARE(shown.title, QString());  // no dialog
        QStringList once = {"Connected", bctest::kDoraDN, "cn=dora", "Yes"};
        QCOMPARE(Lines(form), QStringList({"Memo1"}) + once + once);
    }

    void rejectedServiceBindShowsTheErrorAndWritesNothing()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword, "wrong-service"));
        interaction.SetMainWindow(&form);
        form.show();
        Shown shown;
        QPointer<QTimer> watch = RecordAndClose(shown);
        ClickAndWait(form);
        delete watch.data();  // a dialog that never came leaves no watch on `shown`
        QCOMPARE(shown.title, QString("Error"));
        QVERIFY(shown.labels.filter("LDAP error").size() == 1);
        QVERIFY(shown.labels.filter("Invalid credentials").size() == 1);
        // The one line after the box says whose bind it was.
        QCOMPARE(Lines(form), QStringList({"Memo1", QString("service account (ServiceUser): wrong password, or no "
                                                            "such bind name: ") +
                                                        bctest::kServiceDN}));
    }

    void cancelledServicePromptEndsTheClickSilently()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword, ""));
        interaction.SetMainWindow(&form);
        form.show();
        QString prompt;
        WhenModal([&prompt](QWidget* w) {
            auto* dlg = dynamic_cast<TInputDlg*>(w);
            QVERIFY(dlg != nullptr);
            prompt = dlg->Prompt->text();
            QTest::keyClick(dlg->Edit, Qt::Key_Escape);
        });
        ClickAndWait(form);
        QCOMPARE(prompt, QString("Password for : ") + bctest::kServiceDN);
        Shown after;
        QPointer<QTimer> watch = RecordAndClose(after);
        QTest::qWait(50);
        delete watch.data();
        QCOMPARE(after.title, QString());  // the silent abort shows no box
        QCOMPARE(Lines(form), QStringList({"Memo1", QString("service account (ServiceUser): the password prompt was "
                                                            "cancelled for ") +
                                                        bctest::kServiceDN}));
    }

    void promptIsCentredOverTheMainWindow()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword, ""));
        interaction.SetMainWindow(&form);
        form.move(300, 200);
        form.show();
        QPoint dialogCentre;
        WhenModal([&dialogCentre](QWidget* w) {
            dialogCentre = w->geometry().center();
            w->close();
        });
        ClickAndWait(form);
        QPoint formCentre = form.geometry().center();
        QVERIFY2((dialogCentre - formCentre).manhattanLength() <= 4,
                 qPrintable(QString("dialog centre %1,%2; window centre %3,%4")
                                .arg(dialogCentre.x()).arg(dialogCentre.y()).arg(formCentre.x()).arg(formCentre.y())));
    }

    void typedServicePasswordIsUsed()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword, ""));
        interaction.SetMainWindow(&form);
        form.show();
        WhenModal([](QWidget* w) {
            auto* dlg = dynamic_cast<TInputDlg*>(w);
            QVERIFY(dlg != nullptr);
            QTest::keyClicks(dlg->Edit, bctest::kServicePassword);
            QTest::keyClick(dlg->Edit, Qt::Key_Return);
        });
        ClickAndWait(form);
        QCOMPARE(Lines(form).value(1), QString("Connected"));
        QCOMPARE(Lines(form).last(), QString("Yes"));
    }

    void refusedUserShowsSorry()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, "not-her-password"));
        interaction.SetMainWindow(&form);
        form.show();
        Shown shown;
        QPointer<QTimer> watch = RecordAndClose(shown);
        ClickAndWait(form);
        delete watch.data();  // a dialog that never came leaves no watch on `shown`
        QVERIFY(shown.labels.contains("Sorry Bad something"));
        // The box keeps its text; why comes as one memo line after it.
        QCOMPARE(Lines(form), QStringList({"Memo1", "Connected", bctest::kDoraDN, "cn=dora",
                                           QString("wrong password, or no such bind name: ") + bctest::kDoraDN +
                                               " (the bind name is cn + UserSuffix; try --bind-name dn or "
                                               "--bind-name upn)"}));
    }

    // Each text of the directory is one escaped line of the memo.
    void hostileDirectoryTextGivesOneEscapedLineEach()
    {
        for (const bctest::HostileEntry& e : bctest::kHostileEntries) {
            TForm1 form(bctest::CheckSettings(*gSlapd, e.filter, "not-the-password"));
            interaction.SetMainWindow(&form);
            form.show();
            Shown shown;
            QPointer<QTimer> watch = RecordAndClose(shown);
            ClickAndWait(form);
            delete watch.data();
            const QStringList lines = Lines(form);
            QCOMPARE(lines.size(), 5);
            QVERIFY2(bctest::ShowsAsOneLine(forms::ToAnsi(lines[2])), e.name);
            QCOMPARE(lines[3], forms::ToQString(e.cnLine));
            QVERIFY2(bctest::ShowsAsOneLine(forms::ToAnsi(lines[4])), e.name);  // the reason names the bind name
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bctest::SlapdFixture slapd(bctest::CheckDirectoryOptions());
    if (!slapd.Start())
        return 1;
    gSlapd = &slapd;
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFormTest.moc"
