#pragma once
// The directory session: settings, connecting and binding, searches, and the
// round trips of one entry.
#include "bindcheck/Export.h"
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ldap/Events.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Secret.h"
#include "platform/wldap/Wldap.h"

#include "platform/wldap/LdapNamesBegin.h"

class TEntryReader;
class TLdapAttribute;
struct TValueRange;
class TLdapEntry;
class TLdapEntryList;
class TLdapAttributeList;

// Directory errors: "LDAP error! %s: %s." or "LDAP error: %s!".
// It keeps the result code and the server's own text (raw, untrusted) for those who explain it.
class BINDCHECK_EXPORT ErrLDAP : public vcl::Exception {
public:
    using vcl::Exception::Exception;
    ErrLDAP(std::string message, wldap::ULONG code, std::string serverText)
        : vcl::Exception(std::move(message)), fCode(code), fServerText(std::move(serverText))
    {
    }
    [[nodiscard]] wldap::ULONG Code() const { return fCode; }
    [[nodiscard]] const std::string& ServerText() const { return fServerText; }
    // Where a referral (LDAP_REFERRAL) points, as the server sent it (raw, untrusted); empty otherwise.
    [[nodiscard]] const std::vector<std::string>& Referrals() const { return fReferrals; }
    void SetReferrals(std::vector<std::string> urls) { fReferrals = std::move(urls); }

private:
    wldap::ULONG fCode = 0;
    std::string fServerText;
    std::vector<std::string> fReferrals;
};

// Why a Connect made no connection, or lost it before the bind was answered. Where: the
// host and port that were tried (the server text's own when it names them).
struct TConnectProblem {
    bool NoHandle = false;  // the library opened no connection: the server text is not an address
    wldap::ConnectFault Fault = wldap::ConnectFault::None;
    wldap::ConnectPhase Phase = wldap::ConnectPhase::None;
    wldap::ULONG Code = 0;  // the library's code for it
    std::string Host;
    int Port = 0;
    bool Secure = false;              // LDAPS
    bool StartTls = false;
    bool ClientCertificate = false;   // one was offered
    std::string ServerText;           // what the server said, when it said anything (raw)
    [[nodiscard]] bool Any() const { return NoHandle || Fault != wldap::ConnectFault::None; }
};

// A Connect that failed for want of a connection (the server's answer never came): an ErrLDAP
// with the same message, and what the layer could tell about the connection.
class ErrConnect : public ErrLDAP {
public:
    ErrConnect(const ErrLDAP& error, TConnectProblem problem)
        : ErrLDAP(error), fProblem(std::move(problem))
    {
    }
    [[nodiscard]] const TConnectProblem& Problem() const { return fProblem; }

private:
    TConnectProblem fProblem;
};

// A nil-terminated array of zero-terminated texts; an empty (null) array asks for all attributes.
using PCharArray = char**;

// Called after each converted page of a paged search.
using TSearchCallback = std::function<void(TLdapEntryList& Entries, bool& Abort)>;

constexpr int AUTH_SIMPLE = 0;
constexpr int AUTH_NEGOTIATE = 1;
constexpr int AUTH_NEGOTIATE_ENCRYPTED = 3;

class BINDCHECK_EXPORT TLDAPSession {
public:
    TLDAPSession();
    // A session over another library (tests record calls and inject codes this way).
    explicit TLDAPSession(wldap::Api& library);
    ~TLDAPSession();
    TLDAPSession(const TLDAPSession&) = delete;
    TLDAPSession& operator=(const TLDAPSession&) = delete;
    // The settings and the connection move; `other` is left disconnected. NOTE: entries point
    // at the session object they were made with: move a session before making entries with it.
    TLDAPSession(TLDAPSession&& other) noexcept;
    TLDAPSession& operator=(TLDAPSession&& other);

    wldap::LDAP* Handle() const { return fHandle; }

    const std::string& Server() const { return fServer; }
    void SetServer(const std::string& value);
    const std::string& User() const { return fUser; }
    void SetUser(const std::string& value);
    const std::string& Password() const { return fPassword.Reveal(); }
    void SetPassword(const std::string& value);
    int Port() const { return fPort; }
    void SetPort(int value) { fPort = value; }
    int Version() const { return fVersion; }
    void SetVersion(int value);
    const std::string& BaseDN() const { return fBaseDN; }
    void SetBaseDN(const std::string& value) { fBaseDN = value; }
    bool UseSSL() const { return fUseSSL; }
    void SetUseSSL(bool value);
    // StartTLS right after connecting, the certificate checked before any credential goes out.
    bool UseStartTLS() const { return fUseStartTLS; }
    void SetUseStartTLS(bool value);
    int AuthMethod() const { return fAuthMethod; }
    void SetAuthMethod(int value);
    int TimeLimit() const { return fTimeLimit; }
    void SetTimeLimit(int value) { fTimeLimit = value; }
    int SizeLimit() const { return fSizeLimit; }
    void SetSizeLimit(int value) { fSizeLimit = value; }
    bool PagedSearch() const { return fPagedSearch; }
    void SetPagedSearch(bool value) { fPagedSearch = value; }
    int PageSize() const { return fPageSize; }
    void SetPageSize(int value) { fPageSize = value; }
    // Seconds a search waits for each answer from the server: each page, the plain search, an
    // entry's read and the read of its extra attributes, each value range. Taken at the next
    // request. Until it is set, pages wait 60 s and the others the library's general bound.
    int PageTimeout() const { return fPageTimeout; }
    void SetPageTimeout(int value)
    {
        fPageTimeout = value;
        fAnswerTimeout = value;
    }
    int DerefAliases() const { return fDerefAliases; }
    void SetDerefAliases(int value);
    bool OptionSwitch() const { return fOptionSwitch; }
    void SetOptionSwitch(bool value);
    int HopLimit() const { return fHopLimit; }
    void SetHopLimit(int value);
    // On: an attribute the server sends in ranges ("member;range=0-1499") is read to its
    // last range and presented under its own name. Off: the ranges stay as they came.
    bool JoinValueRanges() const { return fJoinValueRanges; }
    void SetJoinValueRanges(bool value) { fJoinValueRanges = value; }
    TNotifyEvents& OnConnect() { return fOnConnect; }
    TNotifyEvents& OnDisconnect() { return fOnDisconnect; }
    // Binds ask for the password policy's answer; the answer of the last bind stays readable,
    // whether the bind succeeded or not.
    bool PasswordPolicy() const { return fPasswordPolicy; }
    void SetPasswordPolicy(bool value) { fPasswordPolicy = value; }
    const wldap::PasswordPolicyAnswer& PolicyAnswer() const { return fPolicyAnswer; }
    // What the KDC said in the last negotiated bind, whether it succeeded or not, and the
    // SASL mechanism it used ("" when none).
    const wldap::KerberosAnswer& KerberosAnswer() const { return fKerberosAnswer; }
    const std::string& BindMechanism() const { return fBindMechanism; }
    PCharArray ExtraAttributeNames() const { return fExtraAttributeNames.empty() ? nullptr : const_cast<PCharArray>(fExtraAttributeNames.data()); }
    void SetExtraAttributeNames(const std::string& commaText);

    // A client certificate (PEM files) offered in TLS, LDAPS or StartTLS; an empty key file: the
    // certificate file holds the key. Taken at the next Connect.
    const std::string& ClientCertificate() const { return fClientCertificate; }
    const std::string& ClientKey() const { return fClientKey; }
    void SetClientCertificate(const std::string& certificateFile, const std::string& keyFile);

    bool Connected() const { return fHandle != nullptr; }
    // Server may also be ldap://host[:port], ldaps://host[:port] (its scheme and port win over
    // UseSSL and Port for that connection) or ldapi://socket. A Connect that opens no connection
    // returns without one, as before; ConnectProblem() then says why.
    void Connect();
    // Why the last Connect opened no connection or lost it; nothing (Any() false) after a good one.
    const TConnectProblem& ConnectProblem() const { return fConnectProblem; }
    void Disconnect();
    void CheckError(wldap::ULONG code, bool raise);

    // A search cut by a limit sets Entries.LimitReached(); one cut at the size limit also warns,
    // then calls Callback once more for its last page, where LimitReached() tells it so.
    // SizeLimit, when set, is held here too: no more entries than that are made.
    void Search(const std::string& Filter, const std::string& Base, wldap::ULONG Scope, PCharArray AttributeNames,
                wldap::ULONG AttributesOnly, TLdapEntryList& Entries, const TSearchCallback& Callback = {});
    void Search(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                std::vector<std::string> AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                const TSearchCallback& Callback = {});

    void ReadEntry(TLdapEntry& Entry);
    // True when a request went out (false: nothing was pending).
    bool WriteEntry(TLdapEntry& Entry);
    void DeleteEntry(const std::string& DN);

    // Internal: one result message into entries (always freed), one entry message into a list.
    // A search's entries live in their list's arena; an entry's own read goes to the heap.
    // At most `most` entries are made; true when the message held more than that.
    bool ResultToEntries(wldap::LDAPMessage* result, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                         std::size_t most = static_cast<std::size_t>(-1));
    void ReadAttributes(wldap::LDAPMessage* entry, TLdapAttributeList& list);

private:
    void PlainSearch(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                     PCharArray AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                     bool warnSizeLimit);
    void PagedSearchRun(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                        PCharArray AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                        const TSearchCallback& Callback);
    void BaseRead(TLdapEntry& Entry, PCharArray names, TLdapAttributeList& list);
    // The wait for one answer other than a page (zero: the library's general bound).
    wldap::l_timeval AnswerWait() const { return wldap::l_timeval{fAnswerTimeout, 0}; }
    // The entries a search into Entries may still make under SizeLimit, after `before` were there.
    std::size_t SearchRoom(const TLdapEntryList& Entries, int before) const;
    void SizeLimitReached(TLdapEntryList& Entries);
    void StartTLS();
    void ReadAttributes(wldap::LDAPMessage* entry, TEntryReader& reader);
    void AddValuesOf(wldap::LDAPMessage* entry, const char* name, TLdapAttribute& attribute,
                     const TEntryReader& reader);
    void ReadRemainingRanges(wldap::LDAPMessage* entry, TLdapAttribute& attribute, TValueRange range,
                             const TEntryReader& reader);
    void Bind();
    void Open();
    [[noreturn]] void RaiseConnectFault(const ErrLDAP& error, wldap::ConnectPhase phase);
    void TakeFrom(TLDAPSession& other) noexcept;
    void ReadNegotiatedAnswers();
    void SetLiveOption(int option, int value);
    void Unbind();

    wldap::Api* fLib;
    wldap::LDAP* fHandle = nullptr;
    std::string fServer;
    std::string fUser;
    vcl::Secret fPassword;
    int fPort = 389;
    int fVersion = 3;
    std::string fBaseDN;
    bool fUseSSL = false;
    bool fUseStartTLS = false;
    int fAuthMethod = AUTH_SIMPLE;
    int fTimeLimit = 0;
    int fSizeLimit = 0;
    bool fPagedSearch = true;
    int fPageSize = 100;
    int fPageTimeout = 60;
    int fAnswerTimeout = 0;  // PageTimeout once set
    bool fPasswordPolicy = false;
    wldap::PasswordPolicyAnswer fPolicyAnswer;
    wldap::KerberosAnswer fKerberosAnswer;
    std::string fBindMechanism;
    int fDerefAliases = 0;
    bool fOptionSwitch = true;
    int fHopLimit = 32;
    bool fJoinValueRanges = true;
    std::string fClientCertificate;
    std::string fClientKey;
    TConnectProblem fConnectProblem;
    bool fStartTlsDone = false;
    TNotifyEvents fOnConnect;
    TNotifyEvents fOnDisconnect;
    std::vector<std::string> fExtraNames;
    std::vector<char*> fExtraAttributeNames;  // into fExtraNames, then nil; empty when unset
};

#include "platform/wldap/LdapNamesEnd.h"
