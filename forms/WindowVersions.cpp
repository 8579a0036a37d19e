// The viewer module is loaded here once, without showing anything, so that a
// support request (or a package check) sees whether the installation finds it.
#include "forms/WindowVersions.h"

#include <QtGlobal>

#include "forms/viewer/ViewerModulePath.h"
#include "platform/crypt/CryptUI.h"
#include "platform/text/VisibleText.h"

std::string WindowVersions()
{
    const std::string path = BindcheckViewerModulePath();
    auto module = vcl::LoadModule(path);
    const bool loads = module != nullptr && module->GetProcAddress(cryptui::kViewCertificateEntry) != nullptr;
    // NOTE: the path may come from the environment: shown escaped, like any outside text.
    return std::string("Qt: ") + qVersion() + "\n" + "Certificate viewer: " + kernel::VisibleUtf8(path) +
           (loads ? "" : " (does not load)") + "\n";
}
