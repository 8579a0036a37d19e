// The window end to end against a throwaway Samba AD directory: Button1 is
// clicked, the memo is read, and a screenshot is kept as a test artifact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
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

// Clicks and waits; a box on the way is recorded and closed, so the test reports instead of hanging.
QStringList ClickAndWait(TForm1& form)
{
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QStringList texts{modal->windowTitle()};
            for (QLabel* label : modal->findChildren<QLabel*>())
                texts << label->text();
            boxes << texts.join(" | ");
            modal->close();
        }
    });
    closer.start(200);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The check runs on a worker; the event loop shows its lines (and any box) meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.Checking(); }, 120000));
    closer.stop();
    return boxes;
}

// The picture of the window as it is now, kept as a test artifact.
void Keep(TForm1& form, const QString& name)
{
    QTest::qWait(50);  // let the memo repaint before the picture is taken
    const QImage shot = form.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(562, 294));
    const QString dir = QStringLiteral(BC_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/" + name;
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    // A blank or single-colour picture would mean nothing was drawn.
    EXPECT_GE(DistinctColours(shot), 4) << path.toStdString();
}

TEST_F(WindowCheckTest, ClickShowsTheUsersLinesAndYesThenARefusal)
{
    QtInteraction interaction;
    vcl::SetApp(&interaction);
    TForm1 form(Settings());
    interaction.SetMainWindow(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const QStringList boxes = ClickAndWait(form);
    EXPECT_TRUE(boxes.isEmpty()) << "a box was shown: " << boxes.join(", ").toStdString();
    // A plain connection: the note on clear text comes first, in the window's words.
    QStringList lines = form.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 7) << form.Memo1->toPlainText().toStdString();
    EXPECT_EQ(form.Memo1->Kinds().value(1), TResultMemo::TLine::Separator);
    EXPECT_EQ(lines.mid(2), QStringList({"Note: the connection is not encrypted (Encryption is None in Settings): the "
                                         "passwords cross the network in clear text.",
                                         "Connected", kUserDN, kUser, "Yes"}));
    EXPECT_EQ(form.Memo1->Kinds().last(), TResultMemo::TLine::Success);
    Keep(form, "bindcheck-window.png");

    // The same user with a wrong password: the box, then the reason marked as the outcome.
    TCheckSettings wrong = Settings();
    wrong.UserPassword = vcl::Secret(std::string("not-the-password-1"));
    TForm1 refused(std::move(wrong));
    interaction.SetMainWindow(&refused);
    refused.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&refused));
    const QStringList refusal = ClickAndWait(refused);
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_TRUE(refusal[0].contains("Sorry Bad something")) << refusal[0].toStdString();
    lines = refused.Memo1->toPlainText().split('\n');
    EXPECT_TRUE(lines.last().startsWith("wrong password")) << lines.last().toStdString();
    EXPECT_EQ(refused.Memo1->Kinds().last(), TResultMemo::TLine::Failure);
    Keep(refused, "bindcheck-window-refused.png");
    vcl::SetApp(nullptr);
}

}  // namespace
}  // namespace bce2e

int main(int argc, char** argv)
{
    // Without a display (and no platform chosen) draw off screen rather than abort.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // the window writes the person's settings file: never the tester's own
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new bce2e::SambaFixture);
    return RUN_ALL_TESTS();
}
