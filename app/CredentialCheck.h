#pragma once
// The check that Button1 runs, written once for both programs: connect as the
// service account, find and read the user's entry, bind as the user. Lines go
// to a memo sink; boxes go through the installed interaction; reasons and
// warnings go to a note sink (standard error, or the memo in the window).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RefusalReason.h"
#include "app/Settings.h"
#include "ldap/LDAPClasses.h"
#include "platform/vcl/Interaction.h"

using TMemoSink = std::function<void(const std::string& line)>;

enum class TCheckOutcome {
    Accepted,      // "Yes"
    Refused,       // "Sorry Bad something"
    NoEntry,       // no entry matched the filter
    NotConnected,  // the library gave no connection handle
};

// What one run found, for the exit status and the machine-readable result. Texts from the
// directory (DN, BindName, ServerText) are kept raw; Reason and Warnings are shown as they are.
struct TCheckReport {
    TCheckResult Result = TCheckResult::Error;
    std::string DN;
    std::string BindName;
    TReason Reason;  // Code empty: nothing to explain
    std::vector<std::string> Warnings;
    std::string ServerText;
    // What the user's search found: MatchCount -1 when it did not run; MatchCountAtLeast when a
    // limit ended it before every match was seen. Matches holds the first few DNs.
    int MatchCount = -1;
    bool MatchCountAtLeast = false;
    std::vector<std::string> Matches;
    const char* Auth = "simple";  // AuthMethod: "simple" or "kerberos"
};

// What a check needs of its caller besides the settings: where its lines go and who answers its
// questions (the password prompt, a certificate warning, the boxes). The default asks nothing and shows
// nothing: a missing password is said as such and a certificate that fails its check is declined.
struct TCheckInteraction {
    TMemoSink Memo;                   // the memo lines; none: dropped
    TMemoSink Note;                   // reasons, warnings and notes; none: dropped
    vcl::Interaction* Ask = nullptr;  // for the calling thread while the check runs; none: nothing is asked
};

class TCredentialCheck {
public:
    TCredentialCheck();
    explicit TCredentialCheck(wldap::Api& library);
    ~TCredentialCheck();
    TCredentialCheck(const TCredentialCheck&) = delete;
    TCredentialCheck& operator=(const TCredentialCheck&) = delete;

    // Button1Click. Exceptions of the service account's part (a rejected bind, a cancelled
    // prompt, a failed search or read) leave it for the caller's exception display; the report
    // holds their reason all the same. Without a note sink, reasons, warnings and the clear-text note are dropped.
    TCheckOutcome Run(const TCheckSettings& settings, const TMemoSink& memo, const TMemoSink& note = {});

    [[nodiscard]] const TCheckReport& Report() const { return fReport; }

    // Run as one call (see RunCredentialCheck), keeping the session and entries of the run here.
    const TCheckReport& RunReport(const TCheckSettings& settings, const TCheckInteraction& interaction);

    // The session and entry list of the most recent run; null before the first.
    [[nodiscard]] TLDAPSession* Session() const { return fSession.get(); }
    [[nodiscard]] TLdapEntryList* Entries() const { return fEntries.get(); }

private:
    bool ServiceAccountPart(const TCheckSettings& settings, const TMemoSink& memo);
    TCheckOutcome UserPart(const TCheckSettings& settings, const TMemoSink& memo, const TMemoSink& note);
    // Exactly one entry found: none; else the outcome the check ends with.
    std::optional<TCheckOutcome> FindUser(const TCheckSettings& settings, const TMemoSink& note);
    void Explain(const std::exception& e, const TCheckSettings& settings);
    void SayConnectProblem(const TMemoSink& note);
    void Release();

    wldap::Api* fLib;
    // NOTE: declared in this order so that the entries, which point at the session, go first.
    std::unique_ptr<TLDAPSession> fSession;
    std::unique_ptr<TLdapEntryList> fEntries;
    TCheckReport fReport;
    bool fSearching = false;  // the service account's bind is done; what fails now is the search or read
    bool fMayAsk = true;  // off while RunReport runs with nobody to ask: no password is asked for
};

// An exception that left Run: the default exception display, then the reason on the note sink.
void ShowCheckFailure(const std::exception& e, const TCredentialCheck& check, const TMemoSink& note);

// The whole check as one call, for this thread: the report out, and no exception for anything a
// directory answers (a refusal, a failed search, a declined certificate) nor for any other failure,
// which comes as result Error with its message as the reason.
[[nodiscard]] TCheckReport RunCredentialCheck(const TCheckSettings& settings,
                                              const TCheckInteraction& interaction = {},
                                              wldap::Api& library = wldap::SystemApi());
