// The window end to end against a throwaway Samba AD directory: Button1 is
// clicked, the memo is read, and a screenshot is kept as a test artifact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>

#include "SambaFixture.h"
#include "app/MainForm.h"
#include "forms/QtInteraction.h"

namespace bce2e {
namespace {

int DistinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

class WindowCheckTest : public SambaTest {
protected:
    TCheckSettings Settings()
    {
        TCheckSettings s;
        s.ServerAddress = Samba().Address();
        s.SearchBase = kUsersDN;
        s.ServiceUser = std::string(kServiceAccount) + kDomainSuffix;
        s.ServicePassword = vcl::Secret(Samba().Password(kServiceAccount));
        s.UserFilter = std::string("cn=") + kUser;
        s.UserSuffix = kDomainSuffix;
        s.UserPassword = vcl::Secret(Samba().Password(kUser));
        return s;
    }
};

TEST_F(WindowCheckTest, ClickShowsTheUsersLinesAndYes)
{
    QtInteraction interaction;
    vcl::SetApp(&interaction);
    TForm1 form(Settings());
    interaction.SetMainWindow(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // A box on the good path is a failure; close it so that the test reports instead of hanging.
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            boxes << modal->windowTitle();
            modal->close();
        }
    });
    closer.start(200);

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The check runs on a worker; the event loop shows its lines (and any box) meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.Checking(); }, 120000));
    closer.stop();
    vcl::SetApp(nullptr);

    EXPECT_TRUE(boxes.isEmpty()) << "a box was shown: " << boxes.join(", ").toStdString();
    // A plain connection: the note on clear text comes first.
    const QStringList expected{"Memo1",
                               "Note: the connection is not encrypted (neither UseSSL nor UseStartTLS, --ssl or "
                               "--starttls): the passwords cross the network in clear text.",
                               "Connected", kUserDN, kUser, "Yes"};
    EXPECT_EQ(form.Memo1->toPlainText().split('\n'), expected)
        << form.Memo1->toPlainText().toStdString();

    QTest::qWait(50);  // let the memo repaint before the picture is taken
    const QImage shot = form.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(562, 294));
    const QString dir = QStringLiteral(BC_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/bindcheck-window.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    // A blank or single-colour picture would mean nothing was drawn.
    EXPECT_GE(DistinctColours(shot), 4) << path.toStdString();
}

}  // namespace
}  // namespace bce2e

int main(int argc, char** argv)
{
    // Without a display (and no platform chosen) draw off screen rather than abort.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new bce2e::SambaFixture);
    return RUN_ALL_TESTS();
}
