#include "app/CredentialCheck.h"

#include "app/BindName.h"
#include "app/ClearTextNote.h"
#include "app/PasswordWarnings.h"
#include "app/UserFilter.h"
#include "platform/crypt/TrustSources.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Format.h"
#include "platform/wldap/Wldap.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"
#include "ui/Input.h"

namespace {

constexpr const char* kRefused = "Sorry Bad something";

// A simple bind sends its name and password as C strings: an empty one is an unauthenticated bind
// that some directories answer with success, and a NUL cuts one short. Either proves nothing.
bool SentWhole(const std::string& text)
{
    return !text.empty() && text.find('\0') == std::string::npos;
}

void Note(const TMemoSink& note, const std::string& line)
{
    if (note)
        note(line);
}

// The facts of a failed bind that the exception carries.
void TakeFacts(const std::exception& e, TBindFailure& failure)
{
    if (const auto* ldap = dynamic_cast<const ErrLDAP*>(&e)) {
        failure.Code = ldap->Code();
        failure.ServerText = ldap->ServerText();
    } else if (dynamic_cast<const vcl::EAbort*>(&e) != nullptr && failure.Kind == TBindFailureKind::Directory) {
        failure.Kind = CertRejected ? TBindFailureKind::CertificateDeclined : TBindFailureKind::Cancelled;
    }
}

bool IsDirectoryAnswer(const std::exception& e)
{
    return dynamic_cast<const ErrLDAP*>(&e) != nullptr || dynamic_cast<const vcl::EAbort*>(&e) != nullptr;
}

}  // namespace

TCredentialCheck::TCredentialCheck() : TCredentialCheck(wldap::SystemApi()) {}

TCredentialCheck::TCredentialCheck(wldap::Api& library) : fLib(&library) {}

TCredentialCheck::~TCredentialCheck()
{
    Release();
}

// The objects of an earlier run are never used again: free them, which unbinds a session still bound.
void TCredentialCheck::Release()
{
    fEntries.reset();
    fSession.reset();
}

TCheckOutcome TCredentialCheck::Run(const TCheckSettings& settings, const TMemoSink& memo, const TMemoSink& note)
{
    fReport = TCheckReport();
    fSearching = false;
    if (settings.Timeout > 0)
        wldap::SetConnectTimeout(settings.Timeout);
    crypt32::SetRootCaFile(settings.CAFile);
    CertDecisions.Clear();
    if (const std::string clearText = ClearTextNote(settings); !clearText.empty() && note)
        note(clearText);
    try {
        if (!ServiceAccountPart(settings, memo)) {
            fReport.Result = TCheckResult::Unreachable;
            return TCheckOutcome::NotConnected;
        }
        return UserPart(settings, memo, note);
    } catch (const std::exception& e) {
        Explain(e, settings);
        throw;
    }
}

// The reason for an exception of the service account's part: said as the service account's, never as
// a refusal of the user's credentials, which were not tried.
void TCredentialCheck::Explain(const std::exception& e, const TCheckSettings& settings)
{
    if (!IsDirectoryAnswer(e)) {
        fReport.Result = TCheckResult::Error;
        return;
    }
    TBindFailure failure;
    failure.BindName = settings.ServiceUser;
    TakeFacts(e, failure);
    fReport.ServerText = failure.ServerText;
    TReason reason = RefusalReason(failure);
    if (reason.Result == TCheckResult::Refused)
        reason.Result = TCheckResult::Error;
    if (fSearching && reason.Result == TCheckResult::Error) {
        reason.Code = "search-failed";
        reason.Text = vcl::Format("the search for the user's entry under SearchBase failed (result code %d)",
                                  failure.Code);
        if (!failure.ServerText.empty())
            reason.Text += ": " + ShownServerText(failure.ServerText);
    } else if (reason.Result != TCheckResult::Unreachable) {
        reason.Text = "service account (ServiceUser): " + reason.Text;
    }
    fReport.Result = reason.Result;
    fReport.Reason = std::move(reason);
}

bool TCredentialCheck::ServiceAccountPart(const TCheckSettings& settings, const TMemoSink& memo)
{
    Release();
    fSession = std::make_unique<TLDAPSession>(*fLib);
    fEntries = std::make_unique<TLdapEntryList>();

    TLDAPSession& session = *fSession;
    session.SetServer(settings.ServerAddress);
    session.SetBaseDN(settings.SearchBase);
    session.SetPagedSearch(true);
    session.SetPageSize(100);
    session.SetUseSSL(settings.UseSSL);
    session.SetUseStartTLS(settings.UseStartTLS);
    session.SetPort(settings.Port);
    session.SetDerefAliases(0);
    session.SetVersion(3);
    session.SetAuthMethod(AUTH_SIMPLE);
    session.SetUser(settings.ServiceUser);
    session.SetPassword(settings.ServicePassword.Reveal());
    session.SetOptionSwitch(true);
    session.SetHopLimit(32);
    if (settings.Timeout > 0)
        session.SetPageTimeout(settings.Timeout);

    session.Connect();
    if (!session.Connected()) {
        memo("Failed to Connect");
        return false;
    }
    memo("Connected");
    return true;
}

TCheckOutcome TCredentialCheck::UserPart(const TCheckSettings& settings, const TMemoSink& memo,
                                         const TMemoSink& note)
{
    fSearching = true;
    TLDAPSession& session = *fSession;
    session.Search(UserSearchFilter(settings), settings.SearchBase, wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{"cn"},
                   0xFFFFFFFFU, *fEntries);
    if (fEntries->Count() == 0) {
        fReport.Result = TCheckResult::NoEntry;
        return TCheckOutcome::NoEntry;
    }

    TLdapEntry* entry = fEntries->Items(0);
    fReport.DN = entry->DN();
    // NOTE: the DN and the cn are the directory's text: escaped, so each stays one line of its own.
    memo(kernel::VisibleAnsi(entry->DN()));
    if (fEntries->Count() > 1)
        Note(note, vcl::Format("%d entries match UserFilter; the first is used: %s", fEntries->Count(),
                               kernel::VisibleAnsi(entry->DN())));
    // The password's expiry as the directory computes it is read only when asked for by name.
    session.SetExtraAttributeNames(kExpiryAttribute);
    entry->Read();
    session.Disconnect();
    fSearching = false;

    TBindFailure failure;
    failure.NameFromCn = settings.UserBindName == TBindNameSource::Cn;
    try {
        TLdapAttribute* cn = entry->AttributeByName("cn");
        std::string cnText = TLdapAttributeData::AsString(cn->Values(0));
        memo(kernel::VisibleAnsi(cnText));
        std::string bindName = UserBindName(settings.UserBindName, *entry, cnText, settings.UserSuffix);
        failure.BindName = bindName;
        fReport.BindName = bindName;

        if (!SentWhole(bindName)) {
            failure.Kind = TBindFailureKind::NoBindName;
            vcl::Abort();
        }
        vcl::Secret password = vcl::Secret::CopyOf(settings.UserPassword.Reveal());
        if (password.Empty()) {
            if (!settings.CanPrompt) {
                failure.Kind = TBindFailureKind::MissingPassword;
                vcl::Abort();
            }
            // The session's own prompt, asked here so that its answer can be checked before the bind.
            std::string typed;
            const bool given = AskInput("Enter password", PasswordPrompt(bindName), typed, '*', false);
            password = vcl::Secret(std::move(typed));
            if (!given) {
                failure.Kind = TBindFailureKind::Cancelled;
                vcl::Abort();
            }
        }
        if (!SentWhole(password.Reveal())) {
            failure.Kind = TBindFailureKind::MissingPassword;
            vcl::Abort();
        }

        session.SetUser(bindName);
        session.SetPassword(password.Reveal());
        session.SetPasswordPolicy(true);
        session.Connect();
        if (!session.Connected()) {
            fReport.Result = TCheckResult::Unreachable;
            return TCheckOutcome::NotConnected;
        }
        memo("Yes");
        fReport.Result = TCheckResult::Yes;
        fReport.Warnings = PasswordWarnings(*entry, session);
        for (const std::string& warning : fReport.Warnings)
            Note(note, warning);
        return TCheckOutcome::Accepted;
    } catch (const vcl::Exception& e) {
        vcl::ShowMessage(kRefused);
        TakeFacts(e, failure);
        if (session.PolicyAnswer().Error >= 0)
            failure.PolicyError = session.PolicyAnswer().Error;
        fReport.ServerText = failure.ServerText;
        fReport.Reason = IsDirectoryAnswer(e)
                             ? RefusalReason(failure)
                             : TReason{TCheckResult::Error, "error", kernel::VisibleAnsi(e.Message())};
        fReport.Result = fReport.Reason.Result;
        Note(note, fReport.Reason.Text);
        return TCheckOutcome::Refused;
    }
}

void ShowCheckFailure(const std::exception& e, const TCredentialCheck& check, const TMemoSink& note)
{
    vcl::ShowException(e);
    if (!check.Report().Reason.Text.empty())
        Note(note, check.Report().Reason.Text);
}
