// The main window against a real slapd: Button1 clicked, Memo1 read, the
// dialogs of the Qt interaction answered from a timer.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <unistd.h>

#include "app/MainForm.h"
#include "app/SettingsTable.h"
#include "forms/SettingsDlg.h"
#include "ui/TrustedServers.h"
#include "forms/InputDlg.h"
#include "forms/QtInteraction.h"
#include "forms/QtText.h"
#include "tests/app/CheckDirectory.h"
#include "tests/forms/ModalDriver.h"

using bctest::WhenModal;

namespace {

// Set once in main before the tests run. It points to a local of main that outlives the test
// object, and nobody deletes it through this pointer.
bctest::SlapdFixture* gSlapd = nullptr;

constexpr const char* kSeparator = "----";

// The memo's lines, each separator line (one per click) shown as "----".
QStringList Lines(const TForm1& form)
{
    QStringList lines = form.Memo1->toPlainText().split('\n');
    // The list of kinds runs parallel to the memo's lines, one kind for each. The loop stops at
    // the end of the shorter list, so a line without a kind keeps its text.
    const QList<TResultMemo::TLine> kinds = form.Memo1->Kinds();
    for (int i = 0; i < lines.size() && i < kinds.size(); ++i)
        if (kinds[i] == TResultMemo::TLine::Separator)
            lines[i] = kSeparator;
    return lines;
}

// The kind of the memo's line that reads `text` (the last one of them).
TResultMemo::TLine KindOf(const TForm1& form, const QString& text)
{
    const int at = form.Memo1->toPlainText().split('\n').lastIndexOf(text);
    // A text the memo does not hold gives Plain, so a test that expects Plain has to show by
    // another check that the line is there.
    return at < 0 ? TResultMemo::TLine::Plain : form.Memo1->Kinds().value(at);
}

// The check runs on a worker: click, then run the event loop (which shows its dialogs) until it ends.
void ClickAndWait(TForm1& form)
{
    // The wait below ends as soon as Checking() is false, so it relies on the check being marked
    // as running by the time this click returns. The limit is one minute.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&form] { return !form.Checking(); }, 60000));
}

// Both fields stay empty when no dialog comes, so the same record can prove that a box appeared or
// that none did.
struct Shown {
    QString title;
    QStringList labels;
};

// Records the next dialog and closes it with its close box.
QPointer<QTimer> RecordAndClose(Shown& shown)
{
    // The handler keeps a reference to `shown`. A caller that can't be sure of a dialog must
    // delete the returned watch while its record still exists.
    return WhenModal([&shown](QWidget* w) {
        shown.title = w->windowTitle();
        for (QLabel* label : w->findChildren<QLabel*>())
            shown.labels << label->text();
        w->close();
    });
}

// Answers each input dialog in turn from the keyboard: the answer typed over what the field
// holds (or "<keep>" to keep it), then Return. Records what each dialog asked.
class KeyboardAnswers {
public:
    struct Asked {
        QString title, prompt, shown, fieldName;
    };

    explicit KeyboardAnswers(QStringList answers) : fAnswers(std::move(answers))
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
        // The timer fires inside the dialog's own event loop too, which is how the answers get in
        // while the caller is held up. As a member, it stops when this object goes.
        fTimer.start(5);
    }

    // Grows by one entry for each input dialog, including one that had no answer left, so its size
    // is the number of prompts.
    QList<Asked> asked;

private:
    void Tick()
    {
        auto* dlg = dynamic_cast<TInputDlg*>(QApplication::activeModalWidget());
        // A tick may find no modal window, a dialog of another class, one not yet on screen, or
        // the one already answered. Each is left alone, and the next tick looks again.
        if (dlg == nullptr || !dlg->isVisible() || dlg == fLast.data())
            return;
        // Marked before any key is sent, so later ticks pass over this dialog while it is still
        // up. A QPointer turns null when its dialog is deleted, so a new dialog at the same
        // address still counts as new.
        fLast = dlg;
        // The field's text is taken before anything is typed over it, so `shown` tells what the
        // dialog offered.
        asked << Asked{dlg->windowTitle(), dlg->Prompt->text(), dlg->Edit->text(), dlg->Edit->accessibleName()};
        // With the answers used up, the prompt is declined rather than left open to hold up the
        // test. It has already been recorded, so an unexpected prompt still shows in the count.
        if (fAnswers.isEmpty()) {
            QTest::keyClick(dlg->Edit, Qt::Key_Escape);
            return;
        }
        const QString answer = fAnswers.takeFirst();
        if (answer != "<keep>") {
            // With everything selected, the first typed character replaces the old text instead of
            // joining it.
            dlg->Edit->selectAll();
            QTest::keyClicks(dlg->Edit, answer);
        }
        QTest::keyClick(dlg->Edit, Qt::Key_Return);
    }

    QStringList fAnswers;
    QTimer fTimer;
    QPointer<QWidget> fLast;
};

QString SettingsFile()
{
    // Worked out at each call from the environment, which main has pointed at a temporary
    // directory before the first test.
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/bindcheck/bindcheck.conf";
}

QLineEdit* EditOf(TSettingsDlg& dlg, const char* key)
{
    QWidget* field = dlg.Field(key);
    // The widget kept under a key may be the line edit itself or a wrapper with a line edit
    // inside. The result is null for an unknown key and for a field that has no line edit, such as
    // a plain choice list.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit;
    return field != nullptr ? field->findChild<QLineEdit*>() : nullptr;
}

}  // namespace

// Each test makes its own window, but the directory server, the settings file and the list of
// trusted certificates are shared. A test that depends on one of the files being absent removes it
// first, and the tests that add certificates also forget them. Dialog handlers are armed before
// the click, because the dialogs come up while the click is being waited for.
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
        // A new window's memo already holds the line "Memo1". That is why later tests expect it
        // first, or skip it with mid(1).
        QCOMPARE(Lines(form), QStringList({"Memo1"}));
    }

    // Started with nothing set, the window asks for its settings; OK saves them for the person
    // alone, and a check runs from the keyboard: the user's name, the passwords, "Yes".
    void startWithoutSettingsThenCheckFromTheKeyboard()
    {
        QFile::remove(SettingsFile());
        // The braces matter: with parentheses this line would declare a function named `form`, not
        // a window.
        TForm1 form{TCheckSettings()};
        interaction.SetMainWindow(&form);
        QString atStart, badPort;
        bool filled = false;
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<TSettingsDlg*>(w);
            QVERIFY(dlg != nullptr);
            atStart = dlg->Problem->text();
            EditOf(*dlg, "ServerAddress")->setText(bctest::SlapdFixture::Host());
            // 70000 is above the highest port, 65535, and it is the one bad value among the
            // fields. The first Return must therefore be refused with a message about the port
            // alone.
            EditOf(*dlg, "Port")->setText("70000");
            EditOf(*dlg, "SearchBase")->setText(bctest::kBaseDN);
            EditOf(*dlg, "ServiceUser")->setText(bctest::kServiceDN);
            EditOf(*dlg, "UserFilter")->setText("sn=%s");
            EditOf(*dlg, "UserSuffix")->setText(bctest::kPeopleSuffix);
            QTest::keyClick(EditOf(*dlg, "Port"), Qt::Key_Return);
            badPort = dlg->Problem->text();
            QVERIFY(dlg->isVisible());  // refused: the dialog stays
            EditOf(*dlg, "Port")->setText(QString::number(gSlapd->LdapPort()));
            QTest::keyClick(EditOf(*dlg, "Port"), Qt::Key_Return);
            // Set last, after the second Return, so it also shows that the handler reached its
            // end.
            filled = !dlg->isVisible();
        });
        form.Start();
        // The event loop is run until the handler is done, so it does not matter whether Start
        // opens the dialog at once or a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(filled, 10000);
        QCOMPARE(atStart, QString("missing settings: Server, Search base, User filter"));
        QCOMPARE(badPort, QString("Port must be a number from 1 to 65535"));

        // The word struct is needed, because stat is also the name of the function called on the
        // next line.
        struct stat info {};
        QCOMPARE(stat(qPrintable(SettingsFile()), &info), 0);
        // The mask 0777 drops the file type bits and keeps the permissions. 0600 means the owner
        // may read and write, and group and others may do nothing.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QFile saved(SettingsFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY2(text.contains("ServerAddress=" + QString(bctest::SlapdFixture::Host()) + "\n") &&
                     text.contains("UserFilter=sn=%s\n"),
                 qPrintable(text));
        // Neither a setting with Password in its name nor the password's value may reach the file.
        QVERIFY2(!text.contains("Password") && !text.contains(bctest::kServicePassword), qPrintable(text));
        QCOMPARE(form.Settings().Port, gSlapd->LdapPort());

        // The keyboard alone: Tab to the memo and back, Return on the button.
        form.activateWindow();
        // While no window of the program is active, focusWidget() gives null, so the focus checks
        // have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(QApplication::focusWidget(), form.Button1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.Memo1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form.Button1);
        // Five answers serve two checks. The first takes three: the name, the service account's
        // password and the user's password. The second takes two: the name as offered and the
        // user's password.
        KeyboardAnswers answers({"dora", bctest::kServicePassword, bctest::kDoraPassword, "<keep>",
                                 bctest::kDoraPassword});
        QTest::keyClick(form.Button1, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&form] { return !form.Checking(); }, 60000));
        QCOMPARE(Lines(form).last(), QString("Yes"));
        QCOMPARE(answers.asked.size(), 3);
        QCOMPARE(answers.asked[0].title, QString("User to check"));
        QCOMPARE(answers.asked[1].prompt, QString("Password for : ") + bctest::kServiceDN);
        QCOMPARE(answers.asked[1].fieldName, QString("Password"));
        QCOMPARE(answers.asked[2].prompt, QString("Password for : ") + bctest::kDoraDN);

        // A second check: the name offered again, the service account's password not asked again.
        QCOMPARE(form.focusWidget(), form.Button1);
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.Button1, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&form] { return !form.Checking(); }, 60000));
        // 3 prompts from the first check and 2 from the second. A sixth would mean that the
        // service account's password was asked again.
        QCOMPARE(answers.asked.size(), 5);
        QCOMPARE(answers.asked[3].shown, QString("dora"));
        QCOMPARE(answers.asked[4].prompt, QString("Password for : ") + bctest::kDoraDN);
        // The separator names the user typed, not the filter; the note on clear text is in the window's words.
        QCOMPARE(Lines(form).mid(Lines(form).size() - 6),
                 QStringList({kSeparator,
                              "Note: the connection is not encrypted (Encryption is None in Settings): the passwords "
                              "cross the network in clear text.",
                              "Connected", bctest::kDoraDN, "cn=dora", "Yes"}));
        // The last six lines are the separator, the note, "Connected", the DN, the cn line and
        // "Yes", so the separator stands at size - 6. The raw memo text is read here because
        // Lines() puts "----" in its place.
        QVERIFY(form.Memo1->toPlainText().split('\n').value(Lines(form).size() - 6).contains("dora"));
    }

    // The dialog shows exactly the table's settings that have a field, by their field names.
    void settingsDialogFollowsTheTable()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, ""));
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList missing, extra;
        bool shown = false;
        // The key press below may open nothing if the shortcut is broken, so the watch is kept and
        // removed by hand before the locals it refers to go.
        QPointer<QTimer> watch = WhenModal([&](QWidget* w) {
            shown = true;
            QStringList names;
            // Field names are matched through the accessible names of all child widgets, so a
            // field without one counts as missing.
            for (QWidget* child : w->findChildren<QWidget*>())
                names << child->accessibleName();
            for (const TSettingRow& row : SettingRows()) {
                const bool listed = row.Field != nullptr && names.contains(row.Field);
                // A row that belongs to a group must have its field on the dialog. A row outside
                // every group must not carry a field name at all. A row without a name is reported
                // by its option instead.
                if (row.Group != TSettingGroup::None && !listed)
                    missing << (row.Name != nullptr ? row.Name : row.Option);
                if (row.Group == TSettingGroup::None && row.Field != nullptr)
                    extra << row.Field;
            }
            auto* encryption = qobject_cast<QComboBox*>(dynamic_cast<TSettingsDlg*>(w)->Field("Encryption"));
            QVERIFY(encryption != nullptr);
            QCOMPARE(encryption->count(), 3);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        // `shown` is checked straight after this call, so the test relies on the dialog being
        // opened and closed again before keyClick returns.
        QTest::keyClick(&form, Qt::Key_Comma, Qt::ControlModifier);
        delete watch.data();
        QVERIFY(shown);  // Ctrl+, opened it
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        QVERIFY2(extra.isEmpty(), qPrintable(extra.join(", ")));
        QCOMPARE(form.Settings().ServerAddress, std::string(bctest::SlapdFixture::Host()));  // Cancel changed nothing
    }

    // The certificates always trusted are listed in the dialog, and Remove forgets one.
    void settingsDialogListsAndForgetsTrustedCertificates()
    {
        // A SHA-256 digest is 32 bytes, so 64 hex digits; a and b are both hex digits, which gives
        // two well-formed digests that differ.
        const std::string digest(64, 'a'), other(64, 'b');
        QVERIFY(trust::RememberTrustedServer("dc1.example.com", digest));
        QVERIFY(trust::RememberTrustedServer("dc2.example.com", other));
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, ""));
        form.show();
        QStringList listed;
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<TSettingsDlg*>(w);
            QVERIFY(dlg != nullptr);
            for (int i = 0; i < dlg->Trusted->count(); ++i)
                listed << dlg->Trusted->item(i)->text();
            // With no row chosen there is nothing to remove, so the button must start disabled.
            // Choosing row 0, the entry for dc1, enables it.
            QVERIFY(!dlg->RemoveTrusted->isEnabled());
            dlg->Trusted->setCurrentRow(0);
            dlg->RemoveTrusted->click();
            QCOMPARE(dlg->Trusted->count(), 1);
            // The dialog is cancelled after the removal. The checks below then show that Remove
            // takes effect at once and that cancelling does not bring the entry back.
            QTest::keyClick(w, Qt::Key_Escape);
        });
        QVERIFY(!form.OpenSettings());  // cancelled
        QCOMPARE(listed, QStringList({"dc1.example.com  SHA-256 " + QString::fromStdString(digest),
                                      "dc2.example.com  SHA-256 " + QString::fromStdString(other)}));
        QVERIFY(!trust::IsTrustedServer("dc1.example.com", digest));
        QVERIFY(trust::IsTrustedServer("dc2.example.com", other));
        // The second entry is taken out as well, so that no certificate of this test is left for
        // the next one.
        QVERIFY(trust::ForgetTrustedServer("dc2.example.com", other));
    }

    // "Always trust" in a certificate warning lasts beyond the run: a new window (a run with none
    // of the first one's answers) and the console program, which has nobody to answer a warning,
    // both connect to that server without a question.
    void alwaysTrustedCertificateIsNotAskedAgainInALaterRun()
    {
        // The list starts absent, so the single entry found later can only come from the answer
        // given in this test.
        QFile::remove(QString::fromStdString(trust::TrustedServersPath()));
        TCheckSettings s = bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword);
        s.Port = gSlapd->LdapsPort();
        s.UseSSL = true;  // and no CA file: slapd's own CA is trusted by nobody here
        QStringList warning;
        {
            // The window gets a copy, since `s` is needed again for the second window and for the
            // console program's port. The inner block ends this window before the second one is
            // made.
            TForm1 first(CopySettings(s));
            interaction.SetMainWindow(&first);
            first.show();
            WhenModal([&warning](QWidget* w) {
                for (QLabel* label : w->findChildren<QLabel*>())
                    warning << label->text();
                auto* always = w->findChild<QCheckBox*>("RememberOffer");
                QVERIFY(always != nullptr);
                // The box has to be ticked before Yes is pressed, because Yes ends the dialog.
                QTest::keyClick(always, Qt::Key_Space);
                for (QPushButton* button : w->findChildren<QPushButton*>())
                    if (button->text() == "&Yes")
                        button->click();
            });
            ClickAndWait(first);
            QCOMPARE(Lines(first).last(), QString("Yes"));
        }
        // Exactly one label must carry this text. The joined labels are printed if it is
        // otherwise.
        QVERIFY2(warning.filter("could not be verified").size() == 1, qPrintable(warning.join('|')));
        const std::vector<trust::TTrustedServer> trusted = trust::LoadTrustedServers();
        QCOMPARE(trusted.size(), std::size_t{1});
        QCOMPARE(trusted[0].Server, std::string(bctest::SlapdFixture::Host()));

        {
            TForm1 second(CopySettings(s));
            interaction.SetMainWindow(&second);
            second.show();
            Shown shown;
            // This watch is expected to record nothing; if a warning did come up, it would close
            // it, so that the check could still end.
            QPointer<QTimer> watch = RecordAndClose(shown);
            ClickAndWait(second);
            delete watch.data();
            QCOMPARE(shown.labels, QStringList());  // no question at all
            QCOMPARE(Lines(second).mid(1), QStringList({kSeparator, "Connected", bctest::kDoraDN, "cn=dora", "Yes"}));
        }

        QProcess cli;
        // The child gets the whole environment of this process, including the XDG_CONFIG_HOME set
        // in main, so it reads the same list of trusted certificates that the first window wrote.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BINDCHECK_SERVICE_PASSWORD", bctest::kServicePassword);
        env.insert("BINDCHECK_USER_PASSWORD", bctest::kDoraPassword);
        cli.setProcessEnvironment(env);  // the same XDG_CONFIG_HOME
        cli.setStandardInputFile(QProcess::nullDevice());
        // Runs in the child before the program starts. A new session has no controlling terminal,
        // so together with the null standard input there is no way left to put a question to
        // anybody.
        cli.setChildProcessModifier([] { ::setsid(); });  // no terminal to ask on
        cli.start(BINDCHECK_CLI, {"--server", bctest::SlapdFixture::Host(), "--port", QString::number(s.Port), "--ssl",
                                  "--base", bctest::kBaseDN, "--service-user", bctest::kServiceDN, "--user-suffix",
                                  bctest::kPeopleSuffix, "--user-filter", bctest::kDoraFilter, "--quiet"});
        QVERIFY(cli.waitForFinished(60000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()),
                 QString("Connected\n%1\ncn=dora\nYes\n").arg(bctest::kDoraDN));
        QVERIFY2(!err.contains("Do you want to proceed?"), qPrintable(err));
        QVERIFY(trust::ForgetTrustedServer(trusted[0].Server, trusted[0].Sha256));
    }

    // Desktop conventions: names for assistive tools, the icon, a read-only memo, Ctrl+Q, the place kept.
    void windowKeepsToDesktopConventions()
    {
        QFile::remove(SettingsFile());
        // Held by pointer so that the window can be destroyed in the middle of the test, before
        // the settings are read again.
        auto form = std::make_unique<TForm1>(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, ""));
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(form->Button1->accessibleName(), QString("Check credentials"));
        QCOMPARE(form->Memo1->accessibleName(), QString("Results"));
        QVERIFY(!form->Button1->accessibleDescription().isEmpty());
        QVERIFY(!form->windowIcon().isNull());
        QCOMPARE(form->SettingsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QVERIFY(form->Memo1->isReadOnly());
        // Keys sent to a read-only memo must leave its text alone, which the next line confirms.
        QTest::keyClicks(form->Memo1, "Yes");
        QCOMPARE(Lines(*form), QStringList({"Memo1"}));

        // A size unlike the form's own 562 by 294, so that finding it again in the next window
        // can't be the default.
        form->resize(700, 400);
        QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
        form.reset();
        // No options are passed, so the settings come from the system's sources alone, as in a
        // plain later start.
        const TParsedSettings again = ParseSettings({}, SystemSources());
        QCOMPARE(again.Error, std::string());
        TForm1 next(CopySettings(again.Settings));
        QCOMPARE(next.size(), QSize(700, 400));
    }

    // The window shows the package's own icon, not Qt's generic one nor the drawn stand-in.
    void windowShowsThePackagesIcon()
    {
        if (!QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("Qt's SVG image plugin is not installed here: the window draws its icon instead");
        QImageReader reader(BINDCHECK_ICON);
        // The SVG is drawn at the size asked of the window icon, so both images have 64 by 64
        // pixels and nothing is scaled afterwards.
        reader.setScaledSize(QSize(64, 64));
        // Images in different pixel formats do not compare as equal, so both sides are brought to
        // ARGB32.
        const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!expected.isNull(), qPrintable(reader.errorString()));
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, ""));
        QCOMPARE(form.windowIcon().pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32), expected);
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
        QStringList once = {kSeparator, "Connected", bctest::kDoraDN, "cn=dora", "Yes"};
        // The second check adds to the first instead of replacing it: 1 line at the start and 5
        // for each click, 11 in all.
        QCOMPARE(Lines(form), QStringList({"Memo1"}) + once + once);
        QCOMPARE(KindOf(form, "Yes"), TResultMemo::TLine::Success);
        // Each check's first line names its time, server and user.
        const QString separator = form.Memo1->toPlainText().split('\n').value(1);
        QVERIFY2(separator.contains(QString("%1:%2").arg(bctest::SlapdFixture::Host()).arg(gSlapd->LdapPort())) &&
                     separator.contains(bctest::kDoraFilter) && separator.contains(QRegularExpression("\\d\\d:\\d\\d:\\d\\d")),
                 qPrintable(separator));
        QCOMPARE(form.focusWidget(), form.Button1);
    }

    // A failure of the service account's part (its bind, the search) shows the library's error box,
    // then one line in the window's words says whose part it was; nothing of the user's follows.
    void serviceAccountsFailureShowsTheErrorBox_data()
    {
        QTest::addColumn<QString>("servicePassword");
        QTest::addColumn<QString>("searchBase");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("line");
        // The two rows fail at different stages. A rejected bind ends the check before "Connected"
        // is written; a failed search comes after it. Result code 32 is LDAP's noSuchObject, which
        // fits a search base that does not exist.
        QTest::newRow("rejected bind") << "wrong-service" << bctest::kBaseDN << "Invalid credentials"
                                       << QString("service account: wrong password, or no such bind name: ") +
                                              bctest::kServiceDN;
        QTest::newRow("failed search") << bctest::kServicePassword << "ou=nowhere,dc=example,dc=com"
                                       << "No such object"
                                       << "the search for the user's entry under Search base failed (result code 32)";
    }
    void serviceAccountsFailureShowsTheErrorBox()
    {
        QFETCH(QString, servicePassword);
        QFETCH(QString, searchBase);
        QFETCH(QString, boxText);
        QFETCH(QString, line);
        TCheckSettings s = bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword,
                                                 servicePassword.toStdString());
        s.SearchBase = searchBase.toStdString();
        // The settings are handed over for good; nothing below reads `s` again.
        TForm1 form(std::move(s));
        interaction.SetMainWindow(&form);
        form.show();
        Shown shown;
        QPointer<QTimer> watch = RecordAndClose(shown);
        ClickAndWait(form);
        delete watch.data();  // a dialog that never came leaves no watch on `shown`
        QCOMPARE(shown.title, QString("Error"));
        QVERIFY2(shown.labels.filter("LDAP error").size() == 1, qPrintable(shown.labels.join('|')));
        QVERIFY2(shown.labels.filter(boxText).size() == 1, qPrintable(shown.labels.join('|')));
        // With the right service password the bind succeeds, so "Connected" comes before the
        // failure line and the memo has 4 lines. With the wrong one it has 3.
        const QStringList connected = servicePassword == bctest::kServicePassword ? QStringList{"Connected"} : QStringList{};
        QCOMPARE(Lines(form), QStringList({"Memo1", kSeparator}) + connected + QStringList{line});
        QCOMPARE(form.Memo1->Kinds().last(), TResultMemo::TLine::Failure);
    }

    void cancelledServicePromptEndsTheClickSilently()
    {
        // The last argument is the service account's password. Left empty, it makes the window ask
        // for it.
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
        // The check has already ended here. Another 50 ms of the event loop gives a late error box
        // the chance to appear and be recorded.
        QTest::qWait(50);
        delete watch.data();
        QCOMPARE(after.title, QString());  // the silent abort shows no box
        QCOMPARE(Lines(form), QStringList({"Memo1", kSeparator,
                                           QString("service account: the password prompt was cancelled for ") +
                                               bctest::kServiceDN}));
    }

    void promptIsCentredOverTheMainWindow()
    {
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, bctest::kDoraPassword, ""));
        interaction.SetMainWindow(&form);
        // Moved away from the corner, so that a dialog placed at the origin fails. Without a
        // window frame the window's centre lies at about (580, 346).
        form.move(300, 200);
        form.show();
        QPoint dialogCentre;
        WhenModal([&dialogCentre](QWidget* w) {
            // The position must be taken while the dialog is still up, so before close().
            dialogCentre = w->geometry().center();
            w->close();
        });
        ClickAndWait(form);
        QPoint formCentre = form.geometry().center();
        // manhattanLength adds the distances across and down: an offset of 2 and 2 gives 4 and
        // passes, 3 and 2 gives 5 and fails.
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
        QCOMPARE(Lines(form).value(2), QString("Connected"));
        QCOMPARE(Lines(form).last(), QString("Yes"));
    }

    void refusedUserShowsSorry()
    {
        // Only the user's password is wrong. The service account's bind and the search succeed, so
        // the DN and the cn line appear before the refusal.
        TForm1 form(bctest::CheckSettings(*gSlapd, bctest::kDoraFilter, "not-her-password"));
        interaction.SetMainWindow(&form);
        form.show();
        Shown shown;
        QPointer<QTimer> watch = RecordAndClose(shown);
        ClickAndWait(form);
        delete watch.data();  // a dialog that never came leaves no watch on `shown`
        QVERIFY(shown.labels.contains("Sorry Bad something"));
        // The box keeps its text; why comes as one memo line after it.
        QCOMPARE(Lines(form), QStringList({"Memo1", kSeparator, "Connected", bctest::kDoraDN, "cn=dora",
                                           QString("wrong password, or no such bind name: ") + bctest::kDoraDN +
                                               " (the bind name is cn + User suffix; try DN or userPrincipalName as "
                                               "Bind name in Settings)"}));
        QCOMPARE(form.Memo1->Kinds().last(), TResultMemo::TLine::Failure);
        QCOMPARE(KindOf(form, "cn=dora"), TResultMemo::TLine::Plain);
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
            // "Memo1", the separator, "Connected", the DN, the cn line and the reason make 6. A
            // line break taken over unescaped from the directory would raise the count, and the
            // indexes below would point at other lines.
            QCOMPARE(lines.size(), 6);
            // The line is turned back into ANSI bytes for the helper, and the entry's name is
            // printed on failure to tell which round of the loop it was.
            QVERIFY2(bctest::ShowsAsOneLine(forms::ToAnsi(lines[3])), e.name);
            QCOMPARE(lines[4], forms::ToQString(e.cnLine));
            QVERIFY2(bctest::ShowsAsOneLine(forms::ToAnsi(lines[5])), e.name);  // the reason names the bind name
        }
    }
};

int main(int argc, char** argv)
{
    // NOTE: the window writes the person's settings file: never the tester's own.
    QTemporaryDir config;
    // Set before the application, the windows and the console program exist, so that all of them
    // find the temporary directory.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    // The server is declared before the test object, so it is still there while the tests and
    // their windows are taken down.
    bctest::SlapdFixture slapd(bctest::CheckDirectoryOptions());
    // Without a running server no test is run, and the status 1 reports that as a failure.
    if (!slapd.Start())
        return 1;
    gSlapd = &slapd;
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFormTest.moc"
