#pragma once
// The check that Button1 runs, written once for both programs: connect as the
// service account, find and read the user's entry, bind as the user. Lines go
// to a memo sink; boxes go through the installed interaction; reasons and
// warnings go to a note sink (standard error, or the memo in the window).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RefusalReason.h"
#include "app/Settings.h"
#include "ldap/LDAPClasses.h"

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
    const char* Auth = "simple";  // AuthMethod: "simple" or "kerberos"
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

    // The session and entry list of the most recent run; null before the first.
    [[nodiscard]] TLDAPSession* Session() const { return fSession.get(); }
    [[nodiscard]] TLdapEntryList* Entries() const { return fEntries.get(); }

private:
    bool ServiceAccountPart(const TCheckSettings& settings, const TMemoSink& memo);
    TCheckOutcome UserPart(const TCheckSettings& settings, const TMemoSink& memo, const TMemoSink& note);
    void Explain(const std::exception& e, const TCheckSettings& settings);
    void Release();

    wldap::Api* fLib;
    // NOTE: declared in this order so that the entries, which point at the session, go first.
    std::unique_ptr<TLDAPSession> fSession;
    std::unique_ptr<TLdapEntryList> fEntries;
    TCheckReport fReport;
    bool fSearching = false;  // the service account's bind is done; what fails now is the search or read
};

// An exception that left Run: the default exception display, then the reason on the note sink.
void ShowCheckFailure(const std::exception& e, const TCredentialCheck& check, const TMemoSink& note);
