// The session's settings, connecting and binding, and error reports.
#include "ldap/Session.h"

#include "ldap/LibraryHandle.h"
#include "ldap/ServerAddress.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/CommaText.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Format.h"
#include "ui/Cert.h"
#include "ui/Input.h"

#include <utility>

using namespace wldap;

TLDAPSession::TLDAPSession() : TLDAPSession(SystemApi()) {}

TLDAPSession::TLDAPSession(Api& library)
    : fLib(&library)
{
}

TLDAPSession::TLDAPSession(TLDAPSession&& other) noexcept : fLib(other.fLib)
{
    TakeFrom(other);
}

TLDAPSession& TLDAPSession::operator=(TLDAPSession&& other)
{
    if (this != &other) {
        // This session's own connection has to go first, since TakeFrom overwrites fHandle without
        // closing it.
        Disconnect();
        TakeFrom(other);
    }
    return *this;
}

// NOTE: a new field must be moved below as well.
static_assert(sizeof(void*) != 8 || sizeof(TLDAPSession) == 672, "the session grew: TakeFrom moves every field");

void TLDAPSession::TakeFrom(TLDAPSession& other) noexcept
{
    fLib = other.fLib;
    fHandle = std::exchange(other.fHandle, nullptr);
    fServer = std::move(other.fServer);
    fUser = std::move(other.fUser);
    fPassword = std::move(other.fPassword);
    fPort = other.fPort;
    fVersion = other.fVersion;
    fBaseDN = std::move(other.fBaseDN);
    fUseSSL = other.fUseSSL;
    fUseStartTLS = other.fUseStartTLS;
    fAuthMethod = other.fAuthMethod;
    fTimeLimit = other.fTimeLimit;
    fSizeLimit = other.fSizeLimit;
    fPagedSearch = other.fPagedSearch;
    fPageSize = other.fPageSize;
    fPageTimeout = other.fPageTimeout;
    fAnswerTimeout = other.fAnswerTimeout;
    fPasswordPolicy = other.fPasswordPolicy;
    fPolicyAnswer = std::move(other.fPolicyAnswer);
    fKerberosAnswer = std::move(other.fKerberosAnswer);
    fBindMechanism = std::move(other.fBindMechanism);
    fDerefAliases = other.fDerefAliases;
    fOptionSwitch = other.fOptionSwitch;
    fHopLimit = other.fHopLimit;
    fJoinValueRanges = other.fJoinValueRanges;
    fClientCertificate = std::move(other.fClientCertificate);
    fClientKey = std::move(other.fClientKey);
    fConnectProblem = std::move(other.fConnectProblem);
    fStartTlsDone = other.fStartTlsDone;
    fOnConnect = std::move(other.fOnConnect);
    fOnDisconnect = std::move(other.fOnDisconnect);
    // NOTE: the texts' buffers move with the vector, so the pointers into them stay right.
    fExtraNames = std::move(other.fExtraNames);
    fExtraAttributeNames = std::move(other.fExtraAttributeNames);
    // A moved-from vector is only sure to be valid, not empty; clearing both keeps the source from
    // holding pointers into texts it no longer owns.
    other.fExtraNames.clear();
    other.fExtraAttributeNames.clear();
}

TLDAPSession::~TLDAPSession()
{
    try {
        Disconnect();
    } catch (const std::exception& e) {
        vcl::MessageDlg(e.what(), vcl::mtError, vcl::Buttons({vcl::mbOK}), 0);
    }
}

// Like the other setters that call Disconnect, this closes the connection first, because it was
// opened with the old value; the new one counts from the next Connect.
void TLDAPSession::SetServer(const std::string& value)
{
    Disconnect();
    fServer = value;
}

void TLDAPSession::SetUser(const std::string& value)
{
    Disconnect();
    fUser = value;
}

void TLDAPSession::SetPassword(const std::string& value)
{
    // NOTE: copied before the old one is wiped: the value may be this session's own Password().
    vcl::Secret copy = vcl::Secret::CopyOf(value);
    Disconnect();
    fPassword = std::move(copy);
}

void TLDAPSession::SetVersion(int value)
{
    Disconnect();
    fVersion = value;
}

void TLDAPSession::SetUseSSL(bool value)
{
    Disconnect();
    fUseSSL = value;
}

void TLDAPSession::SetUseStartTLS(bool value)
{
    Disconnect();
    fUseStartTLS = value;
}

void TLDAPSession::SetAuthMethod(int value)
{
    Disconnect();
    fAuthMethod = value;
}

// Sends an option to an open connection only; without one just the caller's field changes, and
// Connect passes it on later if it differs from the default tested there. A refusal is shown in a
// message box and not raised, so the field keeps its new value.
void TLDAPSession::SetLiveOption(int option, int value)
{
    if (Connected())
        CheckError(fLib->ldap_set_option(fHandle, option, &value), false);
}

void TLDAPSession::SetDerefAliases(int value)
{
    if (value == fDerefAliases)
        return;
    fDerefAliases = value;
    SetLiveOption(LDAP_OPT_DEREF, value);
}

void TLDAPSession::SetHopLimit(int value)
{
    if (value == fHopLimit)
        return;
    fHopLimit = value;
    SetLiveOption(LDAP_OPT_REFERRAL_HOP_LIMIT, value);
}

// NOTE: the switch drives TCP keep-alive, not the size limit, so a false switch can never cancel SizeLimit.
void TLDAPSession::SetOptionSwitch(bool value)
{
    if (value == fOptionSwitch)
        return;
    fOptionSwitch = value;
    SetLiveOption(LDAP_OPT_TCP_KEEPALIVE, value ? 1 : 0);
}

void TLDAPSession::SetExtraAttributeNames(const std::string& commaText)
{
    // The pointer array goes first because it points into the texts of fExtraNames.
    fExtraAttributeNames.clear();
    fExtraNames.clear();
    if (commaText.empty())
        return;
    // Built aside and swapped in whole: a failure part-way leaves the setting unset, never an unterminated list.
    std::vector<std::string> names = vcl::SplitCommaText(commaText);
    std::vector<char*> array;
    // One more than the names: the library finds the end of the list by a null pointer, so
    // "cn,mail" becomes three entries.
    array.reserve(names.size() + 1);
    for (std::string& name : names)
        array.push_back(name.data());
    array.push_back(nullptr);
    fExtraNames = std::move(names);  // the vector's storage moves whole: the pointers stay valid
    fExtraAttributeNames = std::move(array);
}

namespace {

std::string CodeOnlyMessage(Api& lib, ULONG code)
{
    return vcl::Format("LDAP error: %s!", lib.ldap_err2stringA(code));
}

}  // namespace

namespace {

// The URLs of the referral the last result carried.
std::vector<std::string> ReferralUrls(Api& lib, LDAP* handle)
{
    std::vector<std::string> urls;
    TTextHandle text(lib);
    if (lib.ldap_get_option(handle, LDAP_OPT_REFERRAL_URLS, text.Out()) != LDAP_SUCCESS || text.Get() == nullptr)
        return urls;
    std::string_view rest = text.Get();
    // Each round cuts off one line with its line feed; when none is left, npos makes the step
    // remove all the rest. A line feed at the very end adds no URL, while an empty line in the
    // middle adds an empty one.
    for (std::size_t end; !rest.empty(); rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1)) {
        end = rest.find('\n');
        urls.emplace_back(rest.substr(0, end));
    }
    return urls;
}

}  // namespace

// Turns a library code into a report. LDAP_SUCCESS returns at once; otherwise the text is built
// from the code and, when the library has one, the server's own message. With raise it throws
// ErrLDAP, so the code after the call runs only on success; without it a message box is shown and
// the caller goes on.
void TLDAPSession::CheckError(ULONG code, bool raise)
{
    if (code == LDAP_SUCCESS)
        return;
    std::string message;
    std::string rawText;
    TTextHandle serverText(*fLib);
    if (fLib->ldap_get_option(fHandle, LDAP_OPT_SERVER_ERROR, serverText.Out()) == LDAP_SUCCESS &&
        serverText.Get() != nullptr) {
        rawText = serverText.Get();
        // NOTE: the server's text is the directory's: shown as one line, whatever it holds.
        message = vcl::Format("LDAP error! %s: %s.", fLib->ldap_err2stringA(code), kernel::VisibleAnsi(rawText));
        serverText.Free();
    } else {
        message = CodeOnlyMessage(*fLib, code);
    }
    if (raise) {
        ErrLDAP error(message, code, std::move(rawText));
        if (code == LDAP_REFERRAL)
            error.SetReferrals(ReferralUrls(*fLib, fHandle));
        throw error;
    }
    vcl::MessageDlg(message, vcl::mtError, vcl::Buttons({vcl::mbOK}), 0);
}

// The handle is gone before the report, so there is no server text to ask for.
void TLDAPSession::Unbind()
{
    // fHandle is cleared before the call, so the session holds no closed handle while the message
    // box is up. There must be a handle to close: Disconnect and Connect both check for one first.
    LDAP* handle = fHandle;
    fHandle = nullptr;
    const ULONG code = fLib->ldap_unbind_s(handle);
    if (code != LDAP_SUCCESS)
        vcl::MessageDlg(CodeOnlyMessage(*fLib, code), vcl::mtError, vcl::Buttons({vcl::mbOK}), 0);
}

// Runs the connect in a fixed order: password, Open, the options needed before the first exchange,
// StartTLS if asked for, Bind, then the limits. An exception after Open unbinds the handle and
// goes on to the caller. When Open gets no handle nothing is raised here: fConnectProblem keeps
// the reason and fOnConnect still fires, so a handler must not take the event as proof of a
// connection.
void TLDAPSession::Connect()
{
    // NOTE: a second Connect would otherwise leave the first connection open and unreferenced.
    if (Connected())
        Disconnect();

    if (!fUser.empty() && fPassword.Empty()) {
        std::string typed;
        const bool given = AskPassword(fUser, typed);
        fPassword = vcl::Secret(std::move(typed));
        if (!given)
            vcl::Abort();
    }

    Open();
    if (fHandle != nullptr) {
        try {
            CheckError(fLib->ldap_set_option(fHandle, LDAP_OPT_PROTOCOL_VERSION, &fVersion), true);
            if (fConnectProblem.Secure || fUseStartTLS) {
                ULONG code = fLib->ldap_set_option(fHandle, LDAP_OPT_SERVER_CERTIFICATE,
                                                   reinterpret_cast<const void*>(&VerifyServerCertificate));
                if (code != LDAP_LOCAL_ERROR)
                    CheckError(code, true);
                CertServerName = fConnectProblem.Host;
                CertServerPort = fConnectProblem.Port;
            }
            if (!fClientCertificate.empty()) {
                const ClientCertificateFiles files{fClientCertificate.c_str(),
                                                   fClientKey.empty() ? nullptr : fClientKey.c_str()};
                CheckError(fLib->ldap_set_option(fHandle, LDAP_OPT_CLIENT_CERTIFICATE, &files), true);
            }
            // A true left from an earlier connect would make StartTLS or Bind abort this one.
            CertRejected = false;
            try {
                if (fUseStartTLS)
                    StartTLS();
                Bind();
            } catch (const ErrConnect&) {
                throw;
            } catch (const ErrLDAP& e) {
                // Once StartTLS is through, fStartTlsDone is true and a failure counts as the
                // bind's. The handle is still open here, which RaiseConnectFault needs to ask for
                // the fault.
                RaiseConnectFault(e, fUseStartTLS && !fStartTlsDone ? ConnectPhase::StartTls : ConnectPhase::Bind);
            }
            if (fVersion < 3)
                fPagedSearch = false;
            // From here on only values that differ from the ones tested for are sent, and the
            // library's own defaults stand for the rest. SetLiveOption does not raise: a refused
            // option is shown and the connection stays.
            if (fTimeLimit != 0)
                SetLiveOption(LDAP_OPT_TIMELIMIT, fTimeLimit);
            if (fSizeLimit != 0)
                SetLiveOption(LDAP_OPT_SIZELIMIT, fSizeLimit);
            if (fDerefAliases != 0)
                SetLiveOption(LDAP_OPT_DEREF, fDerefAliases);
            if (!fOptionSwitch)
                SetLiveOption(LDAP_OPT_TCP_KEEPALIVE, 0);
            if (fHopLimit != 32)
                SetLiveOption(LDAP_OPT_REFERRAL_HOP_LIMIT, fHopLimit);
        } catch (...) {
            // Unbind and not Disconnect: fOnConnect has not fired for this connection, so
            // fOnDisconnect does not either. fConnectProblem stays filled for the caller to read.
            Unbind();
            throw;
        }
        fConnectProblem = TConnectProblem();
    }
    fOnConnect.Fire(this);
}

// Does not disconnect, unlike SetServer: an open connection goes on as it is, and the files are
// used by the next Connect.
void TLDAPSession::SetClientCertificate(const std::string& certificateFile, const std::string& keyFile)
{
    fClientCertificate = certificateFile;
    fClientKey = keyFile;
}

// The server text's own scheme and port win over UseSSL and Port; a host list, or a text that is
// no address at all, goes to the library as it is (which opens nothing for the latter).
void TLDAPSession::Open()
{
    fConnectProblem = TConnectProblem();
    fStartTlsDone = false;
    const TServerAddress address = ParseServerAddress(fServer);
    std::string host = fServer;
    int port = fPort;
    bool secure = fUseSSL;
    switch (address.Form) {
    case TAddressForm::Ldap:
    case TAddressForm::Ldaps:
        secure = address.Form == TAddressForm::Ldaps;
        port = address.Port.value_or(secure ? 636 : 389);
        host = address.Host;
        break;
    case TAddressForm::HostPort:
        // Always set here: Authority gives HostPort only after PortOf has accepted a port. fUseSSL
        // still decides about SSL for this form.
        port = *address.Port;
        host = address.Host;
        break;
    case TAddressForm::Ldapi:
        secure = false;
        port = 0;
        break;
    case TAddressForm::Hosts:
    case TAddressForm::Invalid: break;
    }
    TConnectProblem& where = fConnectProblem;
    where.Host = host;
    where.Port = port;
    where.Secure = secure;
    where.StartTls = fUseStartTLS;
    where.ClientCertificate = !fClientCertificate.empty();
    fHandle = secure ? fLib->ldap_sslinitA(host.c_str(), static_cast<ULONG>(port), 1)
                     : fLib->ldap_initA(host.c_str(), static_cast<ULONG>(port));
    if (fHandle == nullptr) {
        where.NoHandle = true;
        where.Code = fLib->LdapGetLastError();
    }
}

// A failure with no answer from the server becomes an ErrConnect that says what the layer saw;
// the server's own answers (a refused bind) stay as they are.
void TLDAPSession::RaiseConnectFault(const ErrLDAP& error, ConnectPhase phase)
{
    const ULONG code = error.Code();
    const bool lost = code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR || code == LDAP_TIMEOUT;
    if (!lost && code != LDAP_LOCAL_ERROR && phase != ConnectPhase::StartTls)
        throw error;
    ConnectionFault fault;
    if (fLib->ldap_get_option(fHandle, LDAP_OPT_CONNECTION_FAULT, &fault) != LDAP_SUCCESS)
        fault = ConnectionFault();
    // The library names no fault. A code that does not mean a lost connection then goes out
    // unchanged; for a lost one the fault is taken from the code: LDAP_TIMEOUT gives TimedOut,
    // LDAP_SERVER_DOWN gives Closed, both with the caller's phase.
    if (fault.Fault == ConnectFault::None) {
        if (!lost)
            throw error;
        fault = {code == LDAP_TIMEOUT ? ConnectFault::TimedOut : ConnectFault::Closed, phase};
    }
    TConnectProblem problem = fConnectProblem;
    problem.Fault = fault.Fault;
    problem.Phase = fault.Phase != ConnectPhase::None ? fault.Phase : phase;
    problem.Code = error.Code();
    problem.ServerText = error.ServerText();
    fConnectProblem = problem;
    throw ErrConnect(error, std::move(problem));
}

// A refusal ends the connect: the layer never falls back to clear text.
void TLDAPSession::StartTLS()
{
    ULONG serverCode = LDAP_SUCCESS;
    LDAPMessage* result = nullptr;
    const ULONG code = fLib->ldap_start_tls_sA(fHandle, &serverCode, &result, nullptr, nullptr);
    // The result is a plain pointer with no guard, so it is freed before the lines below that can
    // throw.
    if (result != nullptr)
        fLib->ldap_msgfree(result);
    if (CertRejected)
        vcl::Abort();
    CheckError(code, true);
    fStartTlsDone = true;
}

void TLDAPSession::Bind()
{
    ULONG code = LDAP_SUCCESS;
    // Answers of an earlier bind must not pass for this one's.
    fPolicyAnswer = PasswordPolicyAnswer();
    fKerberosAnswer = wldap::KerberosAnswer();
    fBindMechanism.clear();
    switch (fAuthMethod) {
    case AUTH_SIMPLE:
        if (fPasswordPolicy) {
            // A library without the request binds as before: the answer then stays empty.
            const std::int32_t on = 1;
            fLib->ldap_set_option(fHandle, LDAP_OPT_PASSWORD_POLICY, &on);
        }
        code = fLib->ldap_simple_bind_sA(fHandle, fUser.c_str(), fPassword.Reveal().c_str());
        // Read whether or not the bind succeeded, and before CheckError can throw, because a
        // refused bind can carry a policy answer too.
        if (fPasswordPolicy && fLib->ldap_get_option(fHandle, LDAP_OPT_PASSWORD_POLICY_ANSWER, &fPolicyAnswer) !=
                                   LDAP_SUCCESS)
            fPolicyAnswer = PasswordPolicyAnswer();
        break;
    case AUTH_NEGOTIATE:
    case AUTH_NEGOTIATE_ENCRYPTED:
        if (!fUser.empty() || !fPassword.Empty()) {
            SEC_WINNT_AUTH_IDENTITY_A identity{};
            // The identity holds pointers, not copies, so the texts must live until ldap_bind_sA
            // returns. Lengths are in characters, without the closing null.
            identity.User = reinterpret_cast<const unsigned char*>(fUser.c_str());
            identity.UserLength = static_cast<ULONG>(fUser.size());
            identity.Domain = reinterpret_cast<const unsigned char*>("");
            identity.DomainLength = 0;
            identity.Password = reinterpret_cast<const unsigned char*>(fPassword.Reveal().c_str());
            identity.PasswordLength = static_cast<ULONG>(fPassword.Reveal().size());
            identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
            if (fAuthMethod == AUTH_NEGOTIATE_ENCRYPTED)
                CheckError(fLib->ldap_set_option(fHandle, LDAP_OPT_ENCRYPT, LDAP_OPT_ON), true);
            code = fLib->ldap_bind_sA(fHandle, nullptr, &identity, LDAP_AUTH_NEGOTIATE);
        } else {
            code = fLib->ldap_bind_sA(fHandle, nullptr, nullptr, LDAP_AUTH_NEGOTIATE);
        }
        ReadNegotiatedAnswers();
        break;
    default:
        throw vcl::Exception("Invalid authentication method!");
    }
    // A declined certificate ends the connect silently; the bind's own error is not reported.
    if (CertRejected)
        vcl::Abort();
    CheckError(code, true);
}

// A library without these answers leaves them empty.
void TLDAPSession::ReadNegotiatedAnswers()
{
    if (fLib->ldap_get_option(fHandle, LDAP_OPT_KERBEROS_ANSWER, &fKerberosAnswer) != LDAP_SUCCESS)
        fKerberosAnswer = wldap::KerberosAnswer();
    const char* mechanism = nullptr;
    // Bind has already cleared fBindMechanism, so it stays empty when the query fails or gives
    // null.
    if (fLib->ldap_get_option(fHandle, LDAP_OPT_BIND_MECHANISM, &mechanism) == LDAP_SUCCESS && mechanism != nullptr)
        fBindMechanism = mechanism;
}

void TLDAPSession::Disconnect()
{
    // With no connection the call has no effect, so the setters and the destructor can make it
    // without asking first.
    if (!Connected())
        return;
    // The event comes before Unbind, while the handle is still open for the handlers to use.
    fOnDisconnect.Fire(this);
    Unbind();
}
