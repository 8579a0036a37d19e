#pragma once
// The check that Button1 runs, written once for both programs: connect as the
// service account, find and read the user's entry, bind as the user. Lines go
// to a memo sink; boxes go through the installed interaction.
#include <functional>
#include <memory>
#include <string>

#include "app/Settings.h"
#include "ldap/LDAPClasses.h"

using TMemoSink = std::function<void(const std::string& line)>;

enum class TCheckOutcome {
    Accepted,      // "Yes"
    Refused,       // "Sorry Bad something"
    NoEntry,       // no entry matched the filter
    NotConnected,  // the library gave no connection handle
};

class TCredentialCheck {
public:
    TCredentialCheck();
    explicit TCredentialCheck(wldap::Api& library);
    ~TCredentialCheck();
    TCredentialCheck(const TCredentialCheck&) = delete;
    TCredentialCheck& operator=(const TCredentialCheck&) = delete;

    // Button1Click. Exceptions of the service account's part (a rejected bind, a cancelled
    // prompt, a failed search or read) leave it for the caller's exception display.
    // Notes (passwords in clear text) go to `notes`, or to the memo when it is unset.
    TCheckOutcome Run(const TCheckSettings& settings, const TMemoSink& memo, const TMemoSink& notes = {});

    // The session and entry list of the most recent run; null before the first.
    [[nodiscard]] TLDAPSession* Session() const { return fSession.get(); }
    [[nodiscard]] TLdapEntryList* Entries() const { return fEntries.get(); }

private:
    bool ServiceAccountPart(const TCheckSettings& settings, const TMemoSink& memo);
    TCheckOutcome UserPart(const TCheckSettings& settings, const TMemoSink& memo);
    void Release();

    wldap::Api* fLib;
    // NOTE: declared in this order so that the entries, which point at the session, go first.
    std::unique_ptr<TLDAPSession> fSession;
    std::unique_ptr<TLdapEntryList> fEntries;
};

// The console program's exit status for an outcome, and for an exception that left Run.
int ExitStatusOf(TCheckOutcome outcome);
int ExitStatusOf(const std::exception& e);
