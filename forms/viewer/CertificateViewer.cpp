// The viewer module's entry point: a modal dialog with the certificate's details.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <cstddef>
#include <string>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/crypt/CertDetails.h"
#include "forms/QtText.h"
#include "platform/crypt/CryptUI.h"
#include "platform/text/VisibleText.h"

namespace {

QString Utf8(const std::string& text)
{
    // The length is passed along, so a zero byte does not cut the text short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The certificate's texts are the server's: plain text, one escaped line per value.
QLabel* Field(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(Utf8(text), parent);
    // By default a label guesses the format, and text that looks like markup would be rendered
    // instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// The dialog lives on the stack and exec blocks until it is closed, so the save handler can refer
// to locals of this function. The widgets are children of the dialog and are destroyed with it.
void ShowDetails(const crypt32::CertDetails& details, const std::string& chainPem, const QString& title)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Subject:"), Field(kernel::VisibleUtf8(details.Subject), &dialog));
    form->addRow(QStringLiteral("Issuer:"), Field(kernel::VisibleUtf8(details.Issuer), &dialog));
    form->addRow(QStringLiteral("Valid from:"), Field(details.NotBefore, &dialog));
    form->addRow(QStringLiteral("Valid to:"), Field(details.NotAfter, &dialog));
    form->addRow(QStringLiteral("Serial number:"), Field(details.Serial, &dialog));
    std::string names;
    // Names are escaped before they are joined, so the line breaks between them remain real ones:
    // two names fill two lines, and an empty list shows "(none)".
    for (const std::string& name : details.Names)
        names += (names.empty() ? "" : "\n") + kernel::VisibleUtf8(name);
    form->addRow(QStringLiteral("Names:"), Field(names.empty() ? "(none)" : names, &dialog));
    form->addRow(QStringLiteral("SHA-256 fingerprint:"), Field(details.Sha256, &dialog));
    layout->addLayout(form);

    auto* pem = new QPlainTextEdit(Utf8(details.Pem), &dialog);
    pem->setObjectName(QStringLiteral("pem"));
    pem->setReadOnly(true);
    pem->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(pem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so it arrives as rejected. Save has the action role
    // and leaves the dialog open.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Saved, it can be handed to whoever runs the directory, or put in the ROOT store once checked.
    QPushButton* save = buttons->addButton(QStringLiteral("&Save…"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    // The server's certificate first, then the chain it sent, as TLS sends them.
    const std::string saved = details.Pem + chainPem;
    QObject::connect(save, &QPushButton::clicked, &dialog, [&dialog, &saved, chained = !chainPem.empty()] {
        const QString path = QFileDialog::getSaveFileName(
            &dialog, chained ? QStringLiteral("Save the certificate and its chain") : QStringLiteral("Save the certificate"),
            QStringLiteral("server-certificate.pem"), QStringLiteral("PEM files (*.pem *.crt)"));
        // An empty path means the file dialog was cancelled, which is no error.
        if (path.isEmpty())
            return;
        // QSaveFile writes to a temporary file and replaces the target in commit, so a failed or
        // short write leaves an existing file as it was. The checks stop at the first failure, and
        // errorString then supplies the reason.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(saved.data(), static_cast<qint64>(saved.size())) != static_cast<qint64>(saved.size()) ||
            !file.commit())
            QMessageBox::warning(&dialog, QStringLiteral("Save the certificate"),
                                 QStringLiteral("The certificate could not be saved: %1").arg(file.errorString()));
    });
    layout->addWidget(buttons);
    dialog.resize(640, 560);
    dialog.exec();
}

}  // namespace

// C linkage and default visibility keep the name findable through GetProcAddress. The result is 1
// once the dialog has been shown and closed, and 0 when the arguments are refused or something
// throws.
extern "C" __attribute__((visibility("default"))) cryptui::BOOL CryptUIDlgViewCertificateA(
    const cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA* pCertViewInfo, cryptui::BOOL* pfPropertiesChanged)
{
    // Written before the checks, so the caller finds a defined value even when the call returns 0;
    // the viewer changes no properties.
    if (pfPropertiesChanged != nullptr)
        *pfPropertiesChanged = 0;
    // NOTE: only a program that runs Qt Widgets may show the dialog; C callers get no exception.
    constexpr std::size_t kWithoutChain = offsetof(cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA, szChainPem);
    // dwSize tells which form of the structure the caller has, and one ending before szChainPem is
    // accepted. If that field were at offset 80 of 88 bytes, 79 would be refused, 80 shown without
    // a chain and 88 with one.
    if (pCertViewInfo == nullptr || pCertViewInfo->dwSize < kWithoutChain ||
        pCertViewInfo->pCertContext == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    try {
        // szChainPem is read only after the size shows that the caller's structure contains it;
        // otherwise the read would run past its end. A null pointer counts as no chain.
        const bool hasChain = pCertViewInfo->dwSize >= sizeof *pCertViewInfo && pCertViewInfo->szChainPem != nullptr;
        ShowDetails(crypt32::DescribeCertificate(pCertViewInfo->pCertContext),
                    hasChain ? std::string(pCertViewInfo->szChainPem) : std::string(),
                    forms::ToQString(pCertViewInfo->szTitle != nullptr ? pCertViewInfo->szTitle : ""));
        return 1;
    } catch (...) {
        return 0;
    }
}
