#pragma once
// The check of a server's certificate during an SSL bind.
#include <memory>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Interaction.h"
#include "platform/wldap/Wldap.h"

// NOTE: the routine's state belongs to the thread that connects: libldap runs the routine
// inside the connect, on that thread, so sessions on other threads never see each other's names.
// The server name that certificate names are compared with; set by each SSL connect.
extern thread_local std::string CertServerName;
// True when the user declined the last certificate shown; cleared by each connect.
extern thread_local bool CertRejected;
// The port that goes with CertServerName, for naming the server in the warning.
extern thread_local int CertServerPort;

// "host:port" as the warning names the server ("[address]:port" for IPv6).
std::string CertServerLabel(const std::string& Name, int Port);

// The library's certificate routine: accepts silently when the certificate passes
// every check, otherwise asks the user. Always releases the context it is given.
bool VerifyServerCertificate(wldap::LDAP* Connection, crypt32::PCCERT_CONTEXT* pServerCert);

// True when the certificate names the server: an address only by an iPAddress entry; a host
// name by a DNS name (2.5.29.17 or 2.5.29.7), or by the common name only when there is no DNS
// name. Letter case is ignored; "*" may stand for a whole leftmost label, never for more.
bool CertificateMatchesHost(crypt32::PCCERT_CONTEXT Cert, const std::string& Name);

// What the checks of one certificate found.
struct TCertFindings {
    std::vector<crypt32::CERT_CHAIN_FINDING> Chain;  // the verifier's findings, in its order
    std::vector<std::string> LeafUsages;            // the server certificate's extended key usages
    bool NameMatches = true;
    crypt32::DWORD LookupError = 0;  // the verifier could not run: the reason's code
};

// The warning's reason lines, each "\t- ...\n\r"; empty when the certificate passes.
// Without an issuer, or for an untrusted self-signed certificate, that one line stands alone.
std::string CertReasons(const TCertFindings& Findings);

// The warning dialog's whole text around the reason lines.
std::string CertWarningMessage(const std::string& Reasons);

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
