// The window while the directory does not answer: a silent server on loopback
// keeps the check waiting, and the window must stay alive, show that it works,
// refuse a second check, and let itself be closed at once. Pictures of the busy
// and the finished window are kept as artifacts.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/MainForm.h"
#include "forms/QtInteraction.h"
#include "tests/forms/ModalDriver.h"
#include "tests/support/Listener.h"

using bctest::WhenModal;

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
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].contains("did not answer"), qPrintable(lines[1]));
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
        QElapsedTimer clock;
        clock.start();
        form->close();
        QVERIFY(!form->Checking());
        form.reset();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("closing took %1 ms").arg(clock.elapsed())));
        QTest::qWait(200);  // whatever the stopped check left queued is delivered now
        delete watch.data();
        QCOMPARE(shown, QString());  // no dialog after the window went
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BusyWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BusyWindowTest.moc"
