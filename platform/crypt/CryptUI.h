#pragma once
// The certificate viewer's entry point, looked up by name in a viewer module.
// The structure is this program's own; dwSize holds its real size.
#include <cstdint>

#include "platform/crypt/Crypt.h"

namespace cryptui {

using crypt32::BOOL;
using crypt32::DWORD;

struct CRYPTUI_VIEWCERTIFICATE_STRUCTA {
    DWORD dwSize;
    void* hwndParent;
    DWORD dwFlags;
    const char* szTitle;
    crypt32::PCCERT_CONTEXT pCertContext;
    const char** rgszPurposes;
    DWORD cPurposes;
    const void* pCryptProviderData;
    BOOL fpCryptProviderDataTrustedUsage;
    DWORD idxSigner;
    DWORD idxCert;
    BOOL fCounterSigner;
    DWORD idxCounterSigner;
    DWORD cStores;
    crypt32::HCERTSTORE* rghStores;
    DWORD cPropSheetPages;
    void* rgPropSheetPages;
    DWORD nStartPage;
    // This program's own: the PEM text of the certificates the server sent after this one (its
    // chain), for the viewer to save beside it; null when none. Read only when dwSize covers it.
    const char* szChainPem;
};

constexpr const char* kViewCertificateEntry = "CryptUIDlgViewCertificateA";

// Shows the certificate modally and returns when the viewer is closed.
using PFN_CRYPTUIDLGVIEWCERTIFICATEA = BOOL (*)(const CRYPTUI_VIEWCERTIFICATE_STRUCTA* pCertViewInfo,
                                                BOOL* pfPropertiesChanged);

}  // namespace cryptui
