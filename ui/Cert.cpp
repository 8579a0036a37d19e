#include "ui/Cert.h"

#include <exception>
#include <optional>
#include <string>

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Format.h"
#include "platform/text/IpLiteral.h"
#include "platform/text/LastError.h"
#include "platform/text/VisibleText.h"
#include "ui/CertDecisions.h"
#include "ui/Misc.h"
#include "ui/TrustedServers.h"

using namespace crypt32;

thread_local std::string CertServerName;
thread_local bool CertRejected = false;
thread_local int CertServerPort = 0;

namespace {

// The store, also kept by the collection; null when it does not open.
CertStorePtr AddSystemStore(HCERTSTORE collection, const char* name, DWORD priority)
{
    CertStorePtr store(CertOpenSystemStoreA(nullptr, name));
    if (store)
        CertAddStoreToCollection(collection, store.get(), 0, priority);
    return store;
}

TCertFindings Check(PCCERT_CONTEXT cert)
{
    TCertFindings findings;
    // "ROOT" holds the anchors; "CA" and "MY" only help to build the chain, as the server's own chain does.
    CertStorePtr helpers(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, nullptr, 0, nullptr));
    if (!helpers) {
        findings.LookupError = kernel::GetLastError();
        return findings;
    }
    AddSystemStore(helpers.get(), "CA", 2);
    AddSystemStore(helpers.get(), "MY", 0);
    const CertStorePtr root(CertOpenSystemStoreA(nullptr, "ROOT"));
    CERT_SERVER_VERDICT verdict;
    if (!CertVerifyServerChain(root.get(), helpers.get(), cert, &verdict)) {
        findings.LookupError = kernel::GetLastError();
        return findings;
    }
    findings.Chain = std::move(verdict.Findings);
    findings.LeafUsages = std::move(verdict.LeafUsages);
    findings.NameMatches = CertificateMatchesHost(cert, CertServerName);
    return findings;
}

// Tells the library why the certificate is refused without asking anyone, for its error report.
void ReportProblem(wldap::LDAP* connection, const char* problem, const char* detail = nullptr) noexcept
{
    if (connection == nullptr)
        return;
    try {
        std::string text(problem);
        if (detail != nullptr)
            text += std::string(": ") + detail;
        wldap::SystemApi().ldap_set_option(connection, wldap::LDAP_OPT_CERTIFICATE_PROBLEM, text.c_str());
    } catch (...) {
        // Without room for the text the report stays the plain one.
    }
}

bool AskUser(PCCERT_CONTEXT cert, const std::string& reasons)
{
    TUIDlg dlg(cert, "Certificate");
    std::string viewCaption = dlg.ViewHandler ? "&View..." : "";
    // NOTE: No takes Enter, not Yes: a stray Enter must not trust a server that could not be verified.
    // Which server sent it, below the warning's own text: one run may ask for more than one.
    const std::string message = CertWarningMessage(reasons) + "\n\r\n\rServer: " +
                                kernel::VisibleAnsi(CertServerLabel(CertServerName, CertServerPort));
    // A window may offer to remember a yes for this server name, so that the next run does not ask.
    int answer = CustomButtonDialog(message, vcl::mtWarning,
                                    vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp}), {"", "", viewCaption},
                                    {vcl::TNotifyEvent(), vcl::TNotifyEvent(), dlg.ViewHandler}, vcl::mrNo,
                                    "Always trust this certificate for this server");
    if (answer == vcl::mrYesToAll) {
        static_cast<void>(trust::RememberTrustedServer(CertServerName, CertSha256Hex(cert)));
        return true;
    }
    if (answer == vcl::mrYes)
        return true;
    CertRejected = true;
    return false;
}

}  // namespace

std::string CertServerLabel(const std::string& Name, int Port)
{
    const std::optional<std::vector<unsigned char>> address = kernel::IpLiteralBytes(Name);
    const bool bracket = address && address->size() == 16 && Name.front() != '[';
    return (bracket ? "[" + Name + "]" : Name) + ":" + std::to_string(Port);
}

std::string CertWarningMessage(const std::string& Reasons)
{
    return vcl::Format("The server you are trying to connect to is using a certificate which could not be "
                       "verified!\n\r\n\r%s\n\rDo you want to proceed?",
                       Reasons);
}

bool VerifyServerCertificate(wldap::LDAP* Connection, PCCERT_CONTEXT* pServerCert)
{
    CertContextPtr cert(pServerCert != nullptr ? *pServerCert : nullptr);
    if (!cert) {
        ReportProblem(Connection, "the server sent no certificate");
        return false;
    }
    // NOTE: nothing may pass into the library, which calls this inside the bind.
    try {
        // NOTE: a certificate the person chose to always trust for this server is trusted as it is.
        if (trust::IsTrustedServer(CertServerName, CertSha256Hex(cert.get())))
            return true;
        std::string reasons = CertReasons(Check(cert.get()));
        if (reasons.empty())
            return true;
        // Asked once per certificate and server name in a run; a decline is kept as well.
        if (const std::optional<bool> earlier = CertDecisions.Find(cert.get(), CertServerName)) {
            CertRejected = !*earlier;
            return *earlier;
        }
        const bool accepted = AskUser(cert.get(), reasons);
        CertDecisions.Remember(cert.get(), CertServerName, accepted);
        return accepted;
    } catch (const vcl::EAbort&) {
        CertRejected = true;
    } catch (const std::exception& e) {
        // The bind then fails and reports this; the user declined nothing.
        ReportProblem(Connection, "the server's certificate could not be checked", e.what());
    } catch (...) {
        ReportProblem(Connection, "the server's certificate could not be checked");
    }
    return false;
}
