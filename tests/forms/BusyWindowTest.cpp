// The window while the directory does not answer: a silent server on loopback
// keeps the check waiting, and the window must stay alive, show that it works,
// refuse a second check, and let itself be closed at once. Pictures of the busy
// and the finished window are kept as artifacts.
#include <QDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include "app/MainForm.h"
#include "forms/QtInteraction.h"
#include "tests/forms/ModalDriver.h"
#include "tests/support/Listener.h"

using bctest::WhenModal;

namespace bctest {

// A loopback port whose listen queue is full: a new connection's handshake goes unanswered.
class FullListener {
public:
    FullListener()
    {
        fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fFd < 0 || bind(fFd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fFd, 0) != 0 ||
            getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        fPort = ntohs(address.sin_port);
        // Fill the queue, then see whether one more handshake is answered.
        for (int i = 0; i < 4; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            static_cast<void>(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
            fClients.push_back(fd);
            pollfd wait{fd, POLLOUT, 0};
            fFull = poll(&wait, 1, 200) == 0;
            if (fFull)
                break;
        }
    }
    ~FullListener()
    {
        for (int fd : fClients)
            close(fd);
        if (fFd >= 0)
            close(fFd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    [[nodiscard]] int Port() const { return fPort; }
    [[nodiscard]] bool Full() const { return fFull; }

private:
    int fFd = -1;
    int fPort = 0;
    bool fFull = false;
    std::vector<int> fClients;
};

}  // namespace bctest

namespace {

constexpr int kTimeoutSeconds = 3;

TCheckSettings SilentServer(const bctest::LoopbackListener& listener)
{
    TCheckSettings s;
    s.ServerAddress = "127.0.0.1";
    s.Port = listener.Port();
    s.SearchBase = "dc=example,dc=com";
    s.ServiceUser = "cn=service,dc=example,dc=com";
    s.ServicePassword = vcl::Secret(std::string("service-secret"));
    s.UserFilter = "cn=dora";
    s.UserSuffix = "@example.com";
    s.UserPassword = vcl::Secret(std::string("dora-secret"));
    s.Timeout = kTimeoutSeconds;
    s.Quiet = true;
    return s;
}

void Keep(QWidget& window, const QString& name)
{
    const QString dir = QStringLiteral(BC_ARTIFACTS_DIR);
    QVERIFY(QDir().mkpath(dir));
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(dir + "/" + name));
}

}  // namespace

class BusyWindowTest : public QObject {
    Q_OBJECT

    QtInteraction interaction;

private slots:
    void initTestCase() { vcl::SetApp(&interaction); }
    void cleanupTestCase() { vcl::SetApp(nullptr); }

    void windowStaysAliveWhileTheServerIsSilent()
    {
        bctest::LoopbackListener listener;
        TForm1 form(SilentServer(listener));
        interaction.SetMainWindow(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);

        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY(form.Checking());
        QVERIFY(!form.Button1->isEnabled());
        QCOMPARE(form.cursor().shape(), Qt::BusyCursor);
        // A second click while it runs starts nothing: one connection only.
        form.Button1Click();
        QTest::qWait(1000);
        QCOMPARE(listener.Accepted(), 1);
        QVERIFY2(ticks >= 10, qPrintable(QString("the event loop ran %1 ticks in 1 s").arg(ticks)));

        form.resize(800, 500);
        QTest::qWait(50);
        QCOMPARE(form.size(), QSize(800, 500));
        QCOMPARE(form.Memo1->geometry(), QRect(8, 92, 779, 387));
        QCOMPARE(form.Button1->geometry(), QRect(722, 44, 75, 25));
        Keep(form, "bindcheck-busy.png");

        QString title;
        QStringList labels;
        WhenModal([&](QWidget* w) {
            title = w->windowTitle();
            for (QLabel* label : w->findChildren<QLabel*>())
                labels << label->text();
            w->close();
        });
        QVERIFY(QTest::qWaitFor([&form] { return !form.Checking(); }, (kTimeoutSeconds + 30) * 1000));
        QTRY_COMPARE(title, QString("Error"));
        QVERIFY2(labels.filter("LDAP error").size() == 1, qPrintable(labels.join(" | ")));
        QVERIFY(form.Button1->isEnabled());
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
        // After the box, one line says what happened, so the memo's old lines never pass for this result.
        const QStringList lines = form.Memo1->toPlainText().split('\n');
        QCOMPARE(lines.size(), 3);  // the first line, the check's separator, the reason
        QVERIFY2(lines[2].contains("did not answer"), qPrintable(lines[2]));
        QVERIFY2(lines[2].contains("Timeout in Settings"), qPrintable(lines[2]));  // the window's words
        QTest::qWait(50);
        Keep(form, "bindcheck-after.png");
    }

    void closingDuringTheWaitEndsTheCheckAtOnce()
    {
        bctest::LoopbackListener listener;
        auto form = std::make_unique<TForm1>(SilentServer(listener));
        interaction.SetMainWindow(form.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&listener] { return listener.Accepted() == 1; }, 5000));
        QTest::qWait(200);

        QString shown;
        QPointer<QTimer> watch = WhenModal([&shown](QWidget* w) { shown = w->windowTitle(); });
        // NOTE: also when a check below fails, so that the watch never answers the next test's dialogs.
        const auto stopWatching = qScopeGuard([&watch] { delete watch.data(); });
        QElapsedTimer clock;
        clock.start();
        form->close();
        QVERIFY(!form->isVisible());
        const qint64 gone = clock.elapsed();
        QVERIFY2(gone < 1000, qPrintable(QString("the window took %1 ms to go").arg(gone)));
        // The cut connection ends the check at once.
        QVERIFY(QTest::qWaitFor([&form] { return !form->Checking(); }, 1000));
        form.reset();
        // The window's end as a whole, its worker joined: under a sanitizer this takes its time.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("closing took %1 ms").arg(clock.elapsed())));
        QTest::qWait(200);  // whatever the stopped check left queued is delivered now
        QCOMPARE(shown, QString());  // no dialog after the window went
    }

    // Closing while the check asks for the service account's password: the question goes as
    // cancelled, the window at once, and the check ends.
    void closingWithThePasswordDialogOpen()
    {
        bctest::LoopbackListener listener;
        TCheckSettings settings = SilentServer(listener);
        settings.ServicePassword = vcl::Secret();
        auto form = std::make_unique<TForm1>(std::move(settings));
        interaction.SetMainWindow(form.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QString asked;
        qint64 gone = -1;
        QElapsedTimer clock;
        QPointer<QTimer> watch = WhenModal([&](QWidget* w) {
            asked = w->windowTitle();
            clock.start();
            form->close();
            if (!form->isVisible())
                gone = clock.elapsed();
        });
        const auto stopWatching = qScopeGuard([&watch] { delete watch.data(); });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QTRY_COMPARE(asked, QString("Enter password"));
        QVERIFY2(gone >= 0 && gone < 1000, qPrintable(QString("the window took %1 ms to go").arg(gone)));
        QVERIFY(QTest::qWaitFor([&form] { return !form->Checking(); }, 1000));
        form.reset();
        const qint64 closing = clock.elapsed();
        // The window's end as a whole, its worker joined: under a sanitizer this takes its time.
        QVERIFY2(closing < 2000, qPrintable(QString("closing took %1 ms").arg(closing)));
        QCOMPARE(listener.Accepted(), 0);  // the password was never asked for, so nothing was sent
    }

    // Closing while the TCP connect itself waits (a listener whose queue is full answers no
    // handshake): no socket can be cut yet, and the window still goes at once.
    void closingDuringAConnectThatNeverCompletes()
    {
        bctest::FullListener listener;
        if (!listener.Full())
            QSKIP("this kernel answers handshakes on a full listen queue");
        TCheckSettings settings;
        settings.ServerAddress = "127.0.0.1";
        settings.Port = listener.Port();
        settings.SearchBase = "dc=example,dc=com";
        settings.ServiceUser = "cn=service,dc=example,dc=com";
        settings.ServicePassword = vcl::Secret(std::string("service-secret"));
        settings.UserFilter = "cn=dora";
        settings.Timeout = kTimeoutSeconds;
        settings.Quiet = true;
        auto form = std::make_unique<TForm1>(std::move(settings));
        interaction.SetMainWindow(form.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QTest::qWait(300);
        QVERIFY(form->Checking());
        QElapsedTimer clock;
        clock.start();
        form->close();
        QVERIFY(!form->isVisible());
        form.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString("closing took %1 ms").arg(clock.elapsed())));
        // NOTE: the check that was let go ends at its own timeout; wait for it before the listener goes.
        QTest::qWait((kTimeoutSeconds + 1) * 1000);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir config;  // the window writes the person's settings file: never the tester's own
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    BusyWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BusyWindowTest.moc"
