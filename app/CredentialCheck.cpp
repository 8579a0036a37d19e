#include "app/CredentialCheck.h"

#include <variant>

#include "app/BindName.h"
#include "app/ClearTextNote.h"
#include "app/PasswordWarnings.h"
#include "app/RequiredSettings.h"
#include "app/SettingValues.h"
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
        failure.Referrals = ldap->Referrals();
    } else if (dynamic_cast<const vcl::EAbort*>(&e) != nullptr && failure.Kind == TBindFailureKind::Directory) {
        failure.Kind = CertRejected ? TBindFailureKind::CertificateDeclined : TBindFailureKind::Cancelled;
    }
}

// Kerberos is the negotiated bind with the password; its tickets come for that password alone.
// Without TLS it brings its own encryption, which hardened domain controllers demand of it.
int AuthMethodOf(const TCheckSettings& settings)
{
    if (settings.AuthMethod != TAuthMethod::Kerberos)
        return AUTH_SIMPLE;
    return settings.UseSSL || settings.UseStartTLS ? AUTH_NEGOTIATE : AUTH_NEGOTIATE_ENCRYPTED;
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
    fReport.Auth = settings::AuthMethodName(settings.AuthMethod);
    fSearching = false;
    // The run's bound, CA file and certificate answers hold for this thread and this run only.
    const wldap::ScopedConnectTimeout bound(settings.Timeout);
    const crypt32::ScopedRootCaFile caFile(settings.CAFile);
    const TScopedCertDecisions decisions;
    if (const std::string clearText = ClearTextNote(settings); !clearText.empty()) {
        fReport.Warnings.push_back(clearText);
        Note(note, clearText);
    }
    try {
        if (!ServiceAccountPart(settings, memo)) {
            fReport.Result = TCheckResult::Unreachable;
            SayConnectProblem(note);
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
    if (const auto* connect = dynamic_cast<const ErrConnect*>(&e)) {
        fReport.ServerText = connect->Problem().ServerText;
        fReport.Reason = ConnectionReason(connect->Problem());
        fReport.Result = fReport.Reason.Result;
        return;
    }
    if (!IsDirectoryAnswer(e)) {
        fReport.Result = TCheckResult::Error;
        return;
    }
    TBindFailure failure;
    failure.BindName = settings.ServiceUser;
    failure.Port = settings.UseSSL ? 0 : settings.Port;
    TakeFacts(e, failure);
    if (fSession)
        failure.Kerberos = fSession->KerberosAnswer();
    fReport.ServerText = failure.ServerText;
    TReason reason = RefusalReason(failure);
    if (reason.Result == TCheckResult::Refused)
        reason.Result = TCheckResult::Error;
    if (fSearching && failure.Code == wldap::LDAP_REFERRAL) {
        reason.Text = "the search for the user's entry under SearchBase was referred to another server: " +
                      ShownReferrals(failure.Referrals);
    } else if (fSearching && reason.Result == TCheckResult::Error) {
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
    session.SetAuthMethod(AuthMethodOf(settings));
    session.SetUser(settings.ServiceUser);
    session.SetPassword(settings.ServicePassword.Reveal());
    session.SetOptionSwitch(true);
    session.SetHopLimit(32);
    session.SetClientCertificate(settings.ClientCertificate, settings.ClientKey);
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

// At most this many entries are asked for: two already make the filter ambiguous, a third shows
// it is more than a pair. Nothing more is worth holding, since no password goes to any of them.
constexpr int kMatchesAsked = 3;

std::optional<TCheckOutcome> TCredentialCheck::FindUser(const TCheckSettings& settings, const TMemoSink& note)
{
    TLDAPSession& session = *fSession;
    session.SetPageSize(kMatchesAsked);
    bool stopped = false;
    session.Search(UserSearchFilter(settings), settings.SearchBase, wldap::LDAP_SCOPE_SUBTREE,
                   std::vector<std::string>{"cn"}, 0xFFFFFFFFU, *fEntries,
                   [&](TLdapEntryList& entries, bool& abort) {
                       if (entries.Count() >= kMatchesAsked)
                           abort = stopped = true;
                   });
    const int held = fEntries->Count();
    // A search that a size limit cut held more matches than came.
    const bool cutByServer = !stopped && fEntries->LimitReached() == TSearchLimit::SizeLimit;
    fReport.MatchCount = held + (cutByServer ? 1 : 0);
    fReport.MatchCountAtLeast = stopped || cutByServer;
    for (int i = 0; i < held && i < kMatchesAsked; ++i)
        fReport.Matches.push_back(fEntries->Items(i)->DN());
    if (cutByServer) {
        fReport.Warnings.emplace_back("warning: the server's size limit cut the search for the user's entry");
        Note(note, fReport.Warnings.back());
    }

    if (held == 0)
        fReport.Reason = NoEntryReason(UserSearchFilter(settings), settings.SearchBase, "subtree");
    else if (fReport.MatchCount > 1)
        fReport.Reason = AmbiguousReason(fReport.MatchCount, fReport.MatchCountAtLeast, fReport.Matches);
    else
        return std::nullopt;
    fReport.Result = TCheckResult::NoEntry;
    Note(note, fReport.Reason.Text);
    return TCheckOutcome::NoEntry;
}

namespace {

// Why the user's part ends without "Yes": the facts of a failed bind, or an error that no directory gave.
struct TUserStop {
    TBindFailure Failure;
    std::optional<TReason> Other;
};

struct TUserCredentials {
    std::string BindName;
    vcl::Secret Password;
};

TUserStop Stop(TBindFailure failure, TBindFailureKind kind)
{
    failure.Kind = kind;
    return {std::move(failure), std::nullopt};
}

// Steps a to c: the cn line, the bind name and the password, or why there is nothing to send.
std::variant<TUserCredentials, TUserStop> UserCredentials(const TCheckSettings& settings, bool mayAsk,
                                                          TLdapEntry& entry, const TMemoSink& memo,
                                                          TBindFailure failure)
{
    TLdapAttribute* cn = entry.AttributeByName("cn");
    const std::string cnText = TLdapAttributeData::AsString(cn->Values(0));
    memo(kernel::VisibleAnsi(cnText));
    if (const char* attribute = BindNameAttribute(settings.UserBindName);
        attribute != nullptr && entry.AttributeByName(attribute)->ValueCount() == 0) {
        failure.Attribute = attribute;
        return Stop(std::move(failure), TBindFailureKind::NoBindNameAttribute);
    }
    TUserCredentials credentials;
    credentials.BindName = UserBindName(settings.UserBindName, entry, cnText, settings.UserSuffix);
    failure.BindName = credentials.BindName;
    if (!SentWhole(credentials.BindName))
        return Stop(std::move(failure), TBindFailureKind::NoBindName);

    credentials.Password = vcl::Secret::CopyOf(settings.UserPassword.Reveal());
    if (credentials.Password.Empty()) {
        if (!settings.CanPrompt || !mayAsk)
            return Stop(std::move(failure), TBindFailureKind::MissingPassword);
        // The session's own prompt, asked here so that its answer can be checked before the bind.
        std::string typed;
        const bool given = AskPassword(credentials.BindName, typed);
        credentials.Password = vcl::Secret(std::move(typed));
        if (!given)
            return Stop(std::move(failure), TBindFailureKind::Cancelled);
    }
    if (!SentWhole(credentials.Password.Reveal()))
        return Stop(std::move(failure), TBindFailureKind::MissingPassword);
    return credentials;
}

// Steps d and e: the user's bind; none when it succeeded (or gave no handle), else why not.
std::optional<TUserStop> UserBind(TLDAPSession& session, const TUserCredentials& credentials, TBindFailure failure)
{
    failure.BindName = credentials.BindName;
    session.SetUser(credentials.BindName);
    session.SetPassword(credentials.Password.Reveal());
    session.SetPasswordPolicy(true);
    try {
        session.Connect();
    } catch (const vcl::Exception& e) {
        if (const auto* connect = dynamic_cast<const ErrConnect*>(&e))
            return TUserStop{std::move(failure), ConnectionReason(connect->Problem())};
        if (!IsDirectoryAnswer(e))
            return TUserStop{std::move(failure), TReason{TCheckResult::Error, "error", kernel::VisibleAnsi(e.Message())}};
        TakeFacts(e, failure);
        failure.Kerberos = session.KerberosAnswer();
        if (session.PolicyAnswer().Error >= 0)
            failure.PolicyError = session.PolicyAnswer().Error;
        return TUserStop{std::move(failure), std::nullopt};
    }
    // OpenLDAP's and 389-ds's ppolicy accept the bind of a reset password, into a session that may only
    // change it; Active Directory refuses it (773). Both are the same answer: this password cannot sign in yet.
    if (session.Connected() && session.PolicyAnswer().Received &&
        session.PolicyAnswer().Error == static_cast<int>(TPolicyError::ChangeAfterReset)) {
        session.Disconnect();
        failure.PolicyError = session.PolicyAnswer().Error;
        return TUserStop{std::move(failure), std::nullopt};
    }
    return std::nullopt;
}

}  // namespace

TCheckOutcome TCredentialCheck::UserPart(const TCheckSettings& settings, const TMemoSink& memo,
                                         const TMemoSink& note)
{
    fSearching = true;
    if (std::optional<TCheckOutcome> ended = FindUser(settings, note))
        return *ended;

    TLDAPSession& session = *fSession;
    TLdapEntry* entry = fEntries->Items(0);
    fReport.DN = entry->DN();
    // NOTE: the DN and the cn are the directory's text: escaped, so each stays one line of its own.
    memo(kernel::VisibleAnsi(entry->DN()));
    // The password's expiry as the directory computes it is read only when asked for by name.
    session.SetExtraAttributeNames(kExpiryAttribute);
    entry->Read();
    session.Disconnect();
    fSearching = false;

    TBindFailure failure;
    failure.NameFromCn = settings.UserBindName == TBindNameSource::Cn;
    failure.Port = settings.UseSSL ? 0 : settings.Port;
    std::optional<TUserStop> stop;
    std::variant<TUserCredentials, TUserStop> credentials = UserCredentials(settings, fMayAsk, *entry, memo, failure);
    if (auto* found = std::get_if<TUserCredentials>(&credentials)) {
        fReport.BindName = found->BindName;
        stop = UserBind(session, *found, failure);
    } else {
        stop = std::get<TUserStop>(std::move(credentials));
        fReport.BindName = stop->Failure.BindName;
    }

    if (!stop) {
        if (!session.Connected()) {
            fReport.Result = TCheckResult::Unreachable;
            SayConnectProblem(note);
            return TCheckOutcome::NotConnected;
        }
        memo("Yes");
        fReport.Result = TCheckResult::Yes;
        for (std::string& warning : PasswordWarnings(*entry, session)) {
            Note(note, warning);
            fReport.Warnings.push_back(std::move(warning));
        }
        return TCheckOutcome::Accepted;
    }

    vcl::ShowMessage(kRefused);
    fReport.ServerText = stop->Failure.ServerText;
    fReport.Reason = stop->Other ? *stop->Other : RefusalReason(stop->Failure);
    fReport.Result = fReport.Reason.Result;
    Note(note, fReport.Reason.Text);
    return TCheckOutcome::Refused;
}

// A connect that opened nothing: why, when the session knows.
void TCredentialCheck::SayConnectProblem(const TMemoSink& note)
{
    if (!fSession || !fSession->ConnectProblem().Any())
        return;
    fReport.Reason = ConnectionReason(fSession->ConnectProblem());
    fReport.Result = fReport.Reason.Result;
    Note(note, fReport.Reason.Text);
}

void ShowCheckFailure(const std::exception& e, const TCredentialCheck& check, const TMemoSink& note)
{
    vcl::ShowException(e);
    if (!check.Report().Reason.Text.empty())
        Note(note, check.Report().Reason.Text);
}

namespace {

// Every question cancelled, nothing shown: a check that nobody watches.
class TAskNothing final : public vcl::Interaction {
public:
    bool InputQuery(const vcl::InputRequest&, std::string&) override { return false; }
    int ShowModal(vcl::TMessageForm&) override { return vcl::mrCancel; }
    std::unique_ptr<vcl::ViewerModule> LoadViewerModule() override { return nullptr; }
};

}  // namespace

const TCheckReport& TCredentialCheck::RunReport(const TCheckSettings& settings, const TCheckInteraction& interaction)
{
    TAskNothing nothing;
    const vcl::ScopedThreadApp ask(interaction.Ask != nullptr ? *interaction.Ask : nothing);
    const TMemoSink memo = interaction.Memo ? interaction.Memo : [](const std::string&) {};
    // With nobody to ask, a missing password is missing, not a prompt that was cancelled.
    fMayAsk = interaction.Ask != nullptr;
    const std::unique_ptr<bool, void (*)(bool*)> askAgain(&fMayAsk, [](bool* mayAsk) { *mayAsk = true; });
    // Said before anything is sent, as both programs say it.
    if (std::string missing = MissingSettingsFor(settings, settings.CanPrompt && fMayAsk, false); !missing.empty()) {
        Release();
        fReport = TCheckReport();
        fReport.Result = TCheckResult::Usage;
        fReport.Reason = {TCheckResult::Usage, "missing-setting", missing};
        Note(interaction.Note, missing);
        return fReport;
    }
    try {
        Run(settings, memo, interaction.Note);
    } catch (const std::exception& e) {
        if (interaction.Ask != nullptr)
            ShowCheckFailure(e, *this, interaction.Note);
        if (fReport.Reason.Code.empty())
            fReport.Reason = {TCheckResult::Error, "error", kernel::VisibleAnsi(e.what())};
    }
    return fReport;
}

TCheckReport RunCredentialCheck(const TCheckSettings& settings, const TCheckInteraction& interaction,
                                wldap::Api& library)
{
    TCredentialCheck check(library);
    return check.RunReport(settings, interaction);
}
