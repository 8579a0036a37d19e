#pragma once
// The check of a server's certificate during an SSL bind.
#include <memory>
#include <string>

#include "platform/crypt/Crypt.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Interaction.h"
#include "platform/wldap/Wldap.h"

// The server name that certificate names are compared with; set by each SSL connect.
extern std::string CertServerName;
// True when the user declined the last certificate shown; cleared by each connect.
extern bool CertRejected;
// The port that goes with CertServerName, for naming the server in the warning.
extern int CertServerPort;

// "host:port" as the warning names the server ("[address]:port" for IPv6).
std::string CertServerLabel(const std::string& Name, int Port);

// The library's certificate routine: accepts silently when the certificate passes
// every check, otherwise asks the user. Always releases the context it is given.
bool VerifyServerCertificate(wldap::LDAP* Connection, crypt32::PCCERT_CONTEXT* pServerCert);

// True when one of the certificate's DNS names or its common name matches the server name.
bool CertificateMatchesHost(crypt32::PCCERT_CONTEXT Cert, const std::string& Name);

// What the checks of one certificate found.
struct TCertFindings {
    bool IssuerFound = false;
    crypt32::DWORD FailedChecks = 0;  // CERT_STORE_SIGNATURE_FLAG, CERT_STORE_TIME_VALIDITY_FLAG
    crypt32::DWORD LookupError = 0;   // the lookup's error code when no issuer was found
    bool NameMatches = true;
    bool ChainVerified = true;        // only examined when every other check passed
};

// The warning's reason lines, each "\t- ...\n\r"; empty when the certificate passes.
std::string CertReasons(const TCertFindings& Findings);

// The warning dialog's whole text around the reason lines.
std::string CertWarningMessage(const std::string& Reasons);

// True when the chain from Issuer up to a certificate of Root verifies: every
// link's signature and validity period now, and every certificate is a CA.
bool CertChainVerifies(crypt32::HCERTSTORE Collection, crypt32::HCERTSTORE Root, crypt32::PCCERT_CONTEXT Issuer);

// The certificate viewer for the warning dialog, when the viewer module and its
// entry point exist; ViewHandler stays unset otherwise.
class TUIDlg {
public:
    TUIDlg(crypt32::PCCERT_CONTEXT Certificate, const std::string& Title);
    virtual ~TUIDlg();
    TUIDlg(const TUIDlg&) = delete;
    TUIDlg& operator=(const TUIDlg&) = delete;

    void ViewClick(void* Sender);
    void ViewCertificate();

    std::unique_ptr<vcl::ViewerModule> Module;
    void* ViewProc = nullptr;
    crypt32::PCCERT_CONTEXT Certificate = nullptr;  // borrowed
    std::string Title;
    vcl::TNotifyEvent ViewHandler;
};
