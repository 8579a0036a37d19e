// The window program's viewer module under Qt (offscreen): a modal dialog with
// the certificate's details, closed by the user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "platform/crypt/CryptUI.h"
#include "platform/vcl/ModuleLoader.h"
#include "tests/cert/TestPki.h"

using namespace certtest;

namespace {

// The view call blocks until the dialog closes, so nothing after it can look at the open dialog.
// The checks are therefore split: a timer callback copies what the dialog shows into locals, then
// closes it, and the expectations run on those copies once the call has returned.
TEST(QtViewerModule, ShowsTheDetailsModallyUntilClosed)
{
    auto module = vcl::LoadModule(BINDCHECK_TEST_VIEWER_MODULE);
    ASSERT_NE(module, nullptr);
    auto view = reinterpret_cast<cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA>(
        module->GetProcAddress(cryptui::kViewCertificateEntry));
    ASSERT_NE(view, nullptr);

    // The second DNS name holds both markup and a line break, so one certificate shows that
    // neither is interpreted.
    Issued cert = MakeCert({.CommonName = "shown.test", .DnsNames = {"shown.test", "<b>bold</b>\nx"}});
    crypt32::CertContextPtr context(cert.Context());
    cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA info{};
    info.dwSize = sizeof info;
    info.pCertContext = context.get();
    info.szTitle = "Certificate";

    QString title;
    QStringList labels;
    QString pem;
    // Starts as a value other than the expected PlainText, so the check below fails if no label
    // contains the name.
    Qt::TextFormat namesFormat = Qt::AutoText;
    // Queued before the call: the timer fires in the dialog's own event loop, the first to run
    // after this point. A failing ASSERT in here leaves just the lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            labels << label->text();
            if (label->text().contains(QStringLiteral("bold")))
                namesFormat = label->textFormat();
        }
        if (auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("pem")))
            pem = edit->toPlainText();
        // Ends the modal loop, which lets the view call below return.
        dialog->reject();
    });
    cryptui::BOOL changed = 1;
    EXPECT_TRUE(view(&info, &changed));

    EXPECT_EQ(title, QStringLiteral("Certificate"));
    // MakeCert puts O into the subject before CN; the dialog shows the reverse, CN first.
    EXPECT_TRUE(labels.contains(QStringLiteral("CN=shown.test,O=bindcheck tests")));
    // A name from the certificate is text, never markup, and stays on its line.
    EXPECT_TRUE(labels.contains(QStringLiteral("DNS:shown.test\nDNS:<b>bold</b>\\nx")));
    EXPECT_EQ(namesFormat, Qt::PlainText);
    EXPECT_TRUE(labels.contains(QString::fromStdString(Sha256Fingerprint(cert))));
    EXPECT_EQ(pem.toStdString(), cert.Pem());
}

// Saved from the viewer: the server's certificate, then the chain the server sent, as PEM.
TEST(QtViewerModule, SavesTheCertificateAndTheChainTheServerSent)
{
    auto module = vcl::LoadModule(BINDCHECK_TEST_VIEWER_MODULE);
    ASSERT_NE(module, nullptr);
    auto view = reinterpret_cast<cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA>(
        module->GetProcAddress(cryptui::kViewCertificateEntry));
    ASSERT_NE(view, nullptr);

    // The root signs the intermediate and the intermediate signs the leaf. Just the intermediate
    // is attached as sent, so the root must not turn up in the saved file.
    Issued root = MakeCert({.CommonName = "Saved Root", .CA = true});
    Issued intermediate = MakeCert({.CommonName = "Saved Intermediate", .Issuer = &root, .CA = true});
    Issued leaf = MakeCert({.CommonName = "saved.test", .Issuer = &intermediate, .DnsNames = {"saved.test"}});
    crypt32::CertContextPtr context(leaf.Context());
    const std::vector<unsigned char> der = intermediate.Der();
    ASSERT_TRUE(crypt32::CertAddSentChainCertificate(context.get(), der.data(), static_cast<crypt32::DWORD>(der.size())));
    const std::string chain = crypt32::CertSentChainPem(context.get());
    ASSERT_EQ(chain, intermediate.Pem());

    TempDir dir;
    const std::string path = dir.Path() + "/saved.pem";
    cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA info{};
    info.dwSize = sizeof info;
    info.pCertContext = context.get();
    info.szTitle = "Certificate";
    // Points into the local string, which has to stay unchanged until the view call returns.
    info.szChainPem = chain.c_str();
    QString saveTitle;
    // Two nested callbacks drive two nested modal dialogs. This one runs in the viewer's loop, and
    // the inner one in the loop of the file dialog that the click opens.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("save"));
        ASSERT_NE(save, nullptr);
        // Has to be queued before the click, because click returns just when the file dialog has
        // closed. Then reject closes the viewer.
        QTimer::singleShot(0, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(files, nullptr);
            saveTitle = files->windowTitle();
            files->selectFile(QString::fromStdString(path));
            // accept is virtual, so the call through QDialog still runs the file dialog's own
            // version.
            static_cast<QDialog*>(files)->accept();  // QFileDialog keeps its own accept protected
        });
        save->click();
        dialog->reject();
    });
    cryptui::BOOL changed = 1;
    EXPECT_TRUE(view(&info, &changed));

    // Read after the viewer has closed. A file that was never written leaves the stream empty and
    // fails the comparison.
    std::ifstream in(path);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saveTitle, QStringLiteral("Save the certificate and its chain"));
    EXPECT_EQ(saved.str(), leaf.Pem() + intermediate.Pem());
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living QApplication, so it is made before the tests run and outlives them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
