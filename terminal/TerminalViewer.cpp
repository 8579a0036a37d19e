/*
 * Offers certificate display through the same lookup by name that a loaded viewer library would
 * have: the caller gets PrintCertificate as an untyped pointer and calls it with a filled-in
 * record. The module keeps no state of its own.
 */
#include "terminal/TerminalViewer.h"

#include <cstdio>
#include <cstring>

#include "platform/crypt/CertDetails.h"
#include "platform/crypt/CryptUI.h"
#include "platform/text/VisibleText.h"

namespace terminal {
namespace {

cryptui::BOOL PrintCertificate(const cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA* info, cryptui::BOOL* changed)
{
    if (changed != nullptr)
        *changed = 0;
    // The size is tested before pCertContext is read, since a shorter record might not contain
    // that field.
    if (info == nullptr || info->dwSize < sizeof *info || info->pCertContext == nullptr)
        return 0;
    if (info->szTitle != nullptr && *info->szTitle != '\0')
        std::fprintf(stderr, "--- %s ---\n", info->szTitle);
    // NOTE: the certificate's texts are the server's: escaped, so they cannot repaint the terminal.
    for (const std::string& line : crypt32::CertDetailLines(crypt32::DescribeCertificate(info->pCertContext)))
        std::fprintf(stderr, "%s\n", kernel::VisibleUtf8(line).c_str());
    std::fflush(stderr);
    return 1;
}

class TerminalViewer final : public vcl::ViewerModule {
public:
    void* GetProcAddress(const char* name) override
    {
        if (name == nullptr || std::strcmp(name, cryptui::kViewCertificateEntry) != 0)
            return nullptr;
        // The pointer loses its type here, so the caller must cast it back to PrintCertificate's
        // exact signature.
        return reinterpret_cast<void*>(&PrintCertificate);
    }
};

}  // namespace

std::unique_ptr<vcl::ViewerModule> TerminalViewerModule()
{
    return std::make_unique<TerminalViewer>();
}

}  // namespace terminal
