#include "app/CredentialCheck.h"

#include "app/ClearTextNote.h"
#include "app/ExitStatus.h"
#include "platform/crypt/TrustSources.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Format.h"
#include "platform/wldap/Wldap.h"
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

TCheckOutcome TCredentialCheck::Run(const TCheckSettings& settings, const TMemoSink& memo, const TMemoSink& notes)
{
    if (settings.Timeout > 0)
        wldap::SetConnectTimeout(settings.Timeout);
    crypt32::SetRootCaFile(settings.CAFile);
    CertDecisions.Clear();
    if (const std::string note = ClearTextNote(settings); !note.empty())
        (notes ? notes : memo)(note);
    if (!ServiceAccountPart(settings, memo))
        return TCheckOutcome::NotConnected;
    return UserPart(settings, memo);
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

    session.Connect();
    if (!session.Connected()) {
        memo("Failed to Connect");
        return false;
    }
    memo("Connected");
    return true;
}

TCheckOutcome TCredentialCheck::UserPart(const TCheckSettings& settings, const TMemoSink& memo)
{
    TLDAPSession& session = *fSession;
    session.Search(settings.UserFilter, settings.SearchBase, wldap::LDAP_SCOPE_SUBTREE, std::vector<std::string>{"cn"},
                   0xFFFFFFFFU, *fEntries);
    if (fEntries->Count() == 0)
        return TCheckOutcome::NoEntry;

    TLdapEntry* entry = fEntries->Items(0);
    // NOTE: the DN and the cn are the directory's text: escaped, so each stays one line of its own.
    memo(kernel::VisibleAnsi(entry->DN()));
    entry->Read();
    session.Disconnect();

    try {
        TLdapAttribute* cn = entry->AttributeByName("cn");
        std::string cnText = TLdapAttributeData::AsString(cn->Values(0));
        memo(kernel::VisibleAnsi(cnText));
        std::string bindName = cnText + settings.UserSuffix;

        if (!SentWhole(bindName))
            vcl::Abort();
        vcl::Secret password = vcl::Secret::CopyOf(settings.UserPassword.Reveal());
        if (password.Empty()) {
            // The session's own prompt, asked here so that its answer can be checked before the bind.
            std::string typed;
            const bool given = AskInput("Enter password", PasswordPrompt(bindName), typed, '*', false);
            password = vcl::Secret(std::move(typed));
            if (!given)
                vcl::Abort();
        }
        if (!SentWhole(password.Reveal()))
            vcl::Abort();

        session.SetUser(bindName);
        session.SetPassword(password.Reveal());
        session.Connect();
        if (!session.Connected())
            return TCheckOutcome::NotConnected;
        memo("Yes");
        return TCheckOutcome::Accepted;
    } catch (const vcl::Exception&) {
        vcl::ShowMessage(kRefused);
        return TCheckOutcome::Refused;
    }
}

int ExitStatusOf(TCheckOutcome outcome)
{
    switch (outcome) {
    case TCheckOutcome::Accepted: return ExitStatus::Accepted;
    case TCheckOutcome::Refused: return ExitStatus::Refused;
    case TCheckOutcome::NoEntry: return ExitStatus::NoEntry;
    case TCheckOutcome::NotConnected: return ExitStatus::NotConnected;
    }
    return ExitStatus::DirectoryError;
}

int ExitStatusOf(const std::exception& e)
{
    if (dynamic_cast<const vcl::EAbort*>(&e) != nullptr)
        return ExitStatus::Cancelled;
    return ExitStatus::DirectoryError;
}
