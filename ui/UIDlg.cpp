/*
 * Looks up a certificate viewer's entry point in a loaded module at construction, then calls it
 * through the click handler to show the certificate.
 */
#include "platform/crypt/CryptUI.h"
#include "ui/Cert.h"

TUIDlg::TUIDlg(crypt32::PCCERT_CONTEXT Certificate_, const std::string& Title_)
    : Module(vcl::App().LoadViewerModule())
{
    if (Module)
        ViewProc = Module->GetProcAddress(cryptui::kViewCertificateEntry);
    // Without the entry point, no handler is set here and ViewCertificate returns early.
    if (ViewProc != nullptr) {
        ViewHandler = [this](void* Sender) { ViewClick(Sender); };
        Title = Title_;
        Certificate = Certificate_;
    }
}

// NOTE: the module goes with Module; the certificate is borrowed.
TUIDlg::~TUIDlg() = default;

void TUIDlg::ViewClick(void* /*Sender*/)
{
    ViewCertificate();
}

void TUIDlg::ViewCertificate()
{
    if (ViewProc == nullptr)
        return;
    cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA info{};
    info.dwSize = sizeof info;
    info.pCertContext = Certificate;
    info.szTitle = Title.c_str();
    info.nStartPage = 0;
    // Kept in a named local because info holds only a raw pointer into it, which must stay valid
    // until view returns.
    const std::string chain = crypt32::CertSentChainPem(Certificate);
    info.szChainPem = chain.empty() ? nullptr : chain.c_str();
    cryptui::BOOL propertiesChanged = 0;
    auto view = reinterpret_cast<cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA>(ViewProc);
    view(&info, &propertiesChanged);
}
