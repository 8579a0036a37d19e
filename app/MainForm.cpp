#include "app/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/CertFolderNote.h"
#include "app/RequiredSettings.h"
#include "app/SettingsFields.h"
#include "app/UserFilter.h"
#include "app/WindowWords.h"
#include "forms/GuiThreadInteraction.h"
#include "forms/QtText.h"
#include "forms/SettingsDlg.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Exceptions.h"
#include "platform/wldap/Interrupter.h"
#include "ui/Input.h"
#include "ui/TrustedServers.h"

namespace {

// The form's layout at its designed size; the memo takes what the window gains.
constexpr QSize kDesignedSize(562, 294);
constexpr QRect kButton1(484, 44, 75, 25);
constexpr QRect kMemo1(8, 92, 541, 181);

constexpr const char* kGeometry = "WindowGeometry";

// The icon as a desktop shows it: the theme's (the installed package's own, or a theme's that
// replaces it), else the package's SVG built into the program. Either needs Qt's SVG plugin to
// render; without it the icon is drawn here, so the window never has the generic one.
QIcon WindowIcon()
{
    for (QIcon icon : {QIcon::fromTheme(QStringLiteral("bindcheck")), QIcon(QStringLiteral(":/bindcheck/bindcheck.svg"))})
        if (!icon.isNull() && !icon.pixmap(QSize(64, 64)).isNull())
            return icon;
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2b, 0x5d, 0x8c));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(4, 4, 56, 56, 10, 10);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygon({QPoint(18, 33), QPoint(28, 44), QPoint(47, 21)}));
    painter.end();
    return QIcon(picture);
}

}  // namespace

// One check: what the worker owns. The window may let go of it (closing during a connect that
// no socket can cut yet); the worker then finishes alone and tells no one.
struct TForm1::TRun {
    explicit TRun(wldap::Api& library) : check(library) {}

    TCheckSettings settings;
    TCredentialCheck check;
    std::unique_ptr<GuiThreadInteraction> ask;
    std::shared_ptr<wldap::Interrupter> interrupter = std::make_shared<wldap::Interrupter>();
    std::thread worker;
    bool usedKeptPassword = false;
    vcl::Secret servicePassword;  // the one the service account's bind took, when it was asked for
    bool connected = false;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    TForm1* form = nullptr;  // null once the window let go

    void Post(const QString& text, TResultMemo::TLine kind)
    {
        std::lock_guard lock(mutex);
        if (form != nullptr)
            QMetaObject::invokeMethod(form->Memo1, [memo = form->Memo1, text, kind] { memo->AppendLine(text, kind); },
                                      Qt::QueuedConnection);
    }
};

// On the worker.
void TForm1::RunCheck(const std::shared_ptr<TRun>& run)
{
    {
        const wldap::ScopedInterrupter cut(run->interrupter);
        const bool asksServicePassword = run->settings.ServicePassword.Empty();
        TRun& r = *run;
        // Lines go to the window's thread in order, between the questions; reasons and warnings are
        // memo lines of their own, after the box that they explain, in the window's words.
        const TMemoSink memo = [&r, asksServicePassword](const std::string& line) {
            if (line == "Connected") {
                r.connected = true;
                // The service account's bind has just taken the password that was asked for.
                if (asksServicePassword && r.check.Session() != nullptr)
                    r.servicePassword = vcl::Secret::CopyOf(r.check.Session()->Password());
            }
            r.Post(forms::ToQString(line), line == "Yes" ? TResultMemo::TLine::Success : TResultMemo::TLine::Plain);
        };
        const TMemoSink note = [&r](const std::string& line) {
            const std::string& reason = r.check.Report().Reason.Text;
            const bool isReason = !reason.empty() && line == reason;
            r.Post(forms::ToQString(WindowWords(line)),
                   isReason ? TResultMemo::TLine::Failure : TResultMemo::TLine::Plain);
        };
        // The check as both programs run it: a failure of the service account's part still comes
        // as the error box, with its reason as a memo line after it.
        try {
            static_cast<void>(r.check.RunReport(r.settings, TCheckInteraction{memo, note, r.ask.get()}));
        } catch (...) {  // nothing may end the program from a worker
        }
    }
    std::lock_guard lock(run->mutex);
    run->done = true;
    run->ended.notify_all();
    if (TForm1* form = run->form)
        QMetaObject::invokeMethod(form, [form, run] { form->Finished(run); }, Qt::QueuedConnection);
}

TForm1::TForm1(TCheckSettings settings, QWidget* parent) : TForm1(std::move(settings), wldap::SystemApi(), parent) {}

TForm1::TForm1(TCheckSettings settings, wldap::Api& library, QWidget* parent)
    : QWidget(parent),
      Button1(new QPushButton(QStringLiteral("Button1"), this)),
      Memo1(new TResultMemo(this)),
      Menu(new QMenuBar(this)),
      SettingsAction(new QAction(QStringLiteral("&Settings…"), this)),
      QuitAction(new QAction(QStringLiteral("&Quit"), this)),
      fLib(&library),
      fSettings(std::move(settings)),
      fSettingsPath(UserSettingsPath(SystemSources())),
      fLastUser(fSettings.UserName)  // --user: the name offered first
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(WindowIcon());
    resize(kDesignedSize);
    setMinimumSize(kButton1.width() + 2 * kMemo1.left(), kMemo1.top() + kButton1.height());
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        setFont(QFont(QStringLiteral("Tahoma"), 8));

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(kButton1);
    Button1->setAccessibleName(QStringLiteral("Check credentials"));
    Button1->setAccessibleDescription(
        QStringLiteral("Checks whether the directory accepts the user's password; the outcome goes to Results"));
    Button1->setToolTip(QStringLiteral("Check credentials"));
    // Return on the focused button starts a check, as Space does.
    Button1->setAutoDefault(true);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(kMemo1);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Results"));
    Memo1->setAccessibleDescription(
        QStringLiteral("The lines of each check; a line of dashes starts each one and its outcome is marked"));
    setTabOrder(Button1, Memo1);

    Menu->setObjectName(QStringLiteral("Menu"));
    QMenu* file = Menu->addMenu(QStringLiteral("&File"));
    SettingsAction->setObjectName(QStringLiteral("SettingsAction"));
    SettingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QuitAction->setObjectName(QStringLiteral("QuitAction"));
    QuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    file->addAction(SettingsAction);
    file->addSeparator();
    file->addAction(QuitAction);
    addAction(SettingsAction);
    addAction(QuitAction);
    connect(SettingsAction, &QAction::triggered, this, [this] { OpenSettings(); });
    connect(QuitAction, &QAction::triggered, this, &QWidget::close);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    RestoreGeometry();
    Button1->setFocus();
}

TForm1::~TForm1()
{
    if (!EndCheck()) {
        // NOTE: a connect that no socket can cut yet ends only at its timeout; the window does not
        // wait for it, and the worker finishes alone with what it owns.
        std::lock_guard lock(fRun->mutex);
        fRun->form = nullptr;
        fRun->worker.detach();
    }
}

bool TForm1::EndCheck()
{
    if (!fRun)
        return true;
    StopCheck();
    {
        std::unique_lock lock(fRun->mutex);
        if (!fRun->ended.wait_for(lock, std::chrono::milliseconds(500), [this] { return fRun->done; }))
            return false;
    }
    Finished(std::shared_ptr<TRun>(fRun));
    return true;
}

bool TForm1::Checking() const
{
    return fRun != nullptr;
}

void TForm1::Start()
{
    show();
    if (std::string missing = MissingSettings(fSettings, true); !missing.empty())
        QTimer::singleShot(0, this, [this, missing] { OpenSettings(WindowWords(missing)); });
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Menu->setGeometry(0, 0, width(), Menu->sizeHint().height());
    // Button1 keeps its distance from the right edge; Memo1 keeps its margins.
    const int rightMargin = kDesignedSize.width() - kButton1.right();
    Button1->move(width() - rightMargin - kButton1.width() + 1, kButton1.top());
    Memo1->resize(width() - (kDesignedSize.width() - kMemo1.width()),
                  height() - (kDesignedSize.height() - kMemo1.height()));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    StopCheck();
    SaveGeometry();
    QWidget::closeEvent(event);
}

void TForm1::Button1Click()
{
    if (fRun || fSettingsDlg != nullptr)
        return;
    if (std::string missing = MissingSettings(fSettings, true); !missing.empty()) {
        OpenSettings(WindowWords(missing));
        return;
    }
    auto run = std::make_shared<TRun>(*fLib);
    run->settings = CopySettings(fSettings);
    if (FilterTakesUserName(fSettings.UserFilter)) {
        std::string name = fLastUser;
        if (!AskInput("User to check", "User name:", name, '\0', false)) {
            Button1->setFocus();
            return;
        }
        fLastUser = name;
        run->settings.UserName = name;
    }
    if (run->settings.ServicePassword.Empty() && !fServicePassword.Empty()) {
        run->settings.ServicePassword = vcl::Secret::CopyOf(fServicePassword.Reveal());
        run->usedKeptPassword = true;
    }

    // Each check begins with a line of its own, so its lines never pass for an earlier one's.
    const TCheckSettings& s = run->settings;
    const std::string who = FilterTakesUserName(s.UserFilter) ? s.UserName : s.UserFilter;
    Memo1->AppendLine(QStringLiteral("\u2014\u2014 %1 \u00b7 %2:%3 \u00b7 %4 \u2014\u2014")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                               forms::ToQString(kernel::VisibleAnsi(s.ServerAddress)), QString::number(s.Port),
                               forms::ToQString(kernel::VisibleAnsi(who))),
                      TResultMemo::TLine::Separator);
    if (s.UseSSL || s.UseStartTLS)
        for (const std::string& note : StrayCertificateNotes(CertStoresFolder(SystemSources())))
            Memo1->AppendLine(forms::ToQString(note));

    Button1->setEnabled(false);
    SettingsAction->setEnabled(false);
    setCursor(Qt::BusyCursor);
    run->ask = std::make_unique<GuiThreadInteraction>(vcl::App(), *this);
    run->form = this;
    fRun = run;
    run->worker = std::thread([run] { RunCheck(run); });
}

void TForm1::Finished(const std::shared_ptr<TRun>& run)
{
    if (run != fRun)
        return;  // taken in already
    fRun.reset();
    run->worker.join();
    if (!run->servicePassword.Empty())
        fServicePassword = std::move(run->servicePassword);
    else if (run->usedKeptPassword && !run->connected)
        fServicePassword = vcl::Secret();  // it no longer opens the service account: ask again next time
    const TCheckReport& report = run->check.Report();
    if (report.Reason.Code == "certificate-declined")
        Memo1->AppendLine(forms::ToQString(TrustNextTimeHint(CertStoresFolder(SystemSources()))));
    if (report.Result == TCheckResult::NoEntry && report.Reason.Text.empty() && isVisible())
        Memo1->AppendLine(forms::ToQString(WindowWords("no entry matches UserFilter under SearchBase")),
                          TResultMemo::TLine::Failure);
    Button1->setEnabled(true);
    SettingsAction->setEnabled(true);
    unsetCursor();
    Button1->setFocus();
}

void TForm1::StopCheck()
{
    if (!fRun)
        return;
    fRun->ask->Cancel();
    fRun->interrupter->Interrupt();
    // A question of the check on screen goes as if cancelled; its answer reaches the worker once
    // the dialog's loop has ended.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
}

bool TForm1::OpenSettings(const std::string& problem)
{
    if (fRun || fSettingsDlg != nullptr)
        return false;
    TCheckSettings taken;
    const TSettingsDlg::TValidate validate = [this, &taken](const TSettingsDlg::TValues& values) {
        if (std::string why = ApplySettingsFields(values, fSettings, taken); !why.empty())
            return why;
        return WriteUserSettingsFile(fSettingsPath, MergedSettingsText(ReadUserSettingsFile(fSettingsPath), taken));
    };
    TSettingsDlg dlg(SettingsFields(fSettings), validate, this);
    std::vector<trust::TTrustedServer> trusted = trust::LoadTrustedServers();
    std::vector<std::string> lines;
    for (const trust::TTrustedServer& t : trusted)
        lines.push_back(kernel::VisibleAnsi(t.Server) + "  SHA-256 " + t.Sha256);
    dlg.SetTrusted(lines, [trusted](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < trusted.size() &&
               trust::ForgetTrustedServer(trusted[index].Server, trusted[index].Sha256);
    });
    dlg.ShowProblem(problem);
    fSettingsDlg = &dlg;
    const int result = dlg.exec();
    fSettingsDlg = nullptr;
    Button1->setFocus();
    if (result != QDialog::Accepted)
        return false;
    taken.WindowGeometry = fSettings.WindowGeometry;
    fSettings = std::move(taken);
    fServicePassword = vcl::Secret();  // the settings changed: the kept password may not fit them
    return true;
}

void TForm1::SaveGeometry()
{
    if (fSettingsPath.empty())
        return;
    const QRect g = geometry();
    fSettings.WindowGeometry = QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toStdString();
    static_cast<void>(WriteUserSettingsFile(
        fSettingsPath, WithSettingLine(ReadUserSettingsFile(fSettingsPath), kGeometry, fSettings.WindowGeometry)));
}

void TForm1::RestoreGeometry()
{
    const QStringList parts = QString::fromStdString(fSettings.WindowGeometry).split(',');
    if (parts.size() != 4)
        return;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return;
    }
    const QRect wanted(values[0], values[1], values[2], values[3]);
    if (wanted.width() < minimumWidth() || wanted.height() < minimumHeight() || wanted.width() > 10000 ||
        wanted.height() > 10000)
        return;
    resize(wanted.size());
    // A place on a screen that is gone would hide the window.
    if (QGuiApplication::screenAt(wanted.center()) != nullptr)
        move(wanted.topLeft());
}
