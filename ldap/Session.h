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
    /// An error with the message shown, the result code and the server's text.
    ErrLDAP(std::string message, wldap::ULONG code, std::string serverText)
        : vcl::Exception(std::move(message)), fCode(code), fServerText(std::move(serverText))
    {
    }
    /// The LDAP result code (LDAP_SUCCESS's 0 when the error came with none).
    [[nodiscard]] wldap::ULONG Code() const { return fCode; }
    /// The server's diagnostic text, as sent (raw, untrusted); empty when it sent none.
    [[nodiscard]] const std::string& ServerText() const { return fServerText; }
    // Where a referral (LDAP_REFERRAL) points, as the server sent it (raw, untrusted); empty otherwise.
    [[nodiscard]] const std::vector<std::string>& Referrals() const { return fReferrals; }
    /// Sets what Referrals() returns.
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
    wldap::ConnectFault Fault = wldap::ConnectFault::None;  ///< what went wrong with the connection
    wldap::ConnectPhase Phase = wldap::ConnectPhase::None;  ///< how far the connection had come
    wldap::ULONG Code = 0;  // the library's code for it
    std::string Host;  ///< the host that was tried
    int Port = 0;      ///< the port that was tried
    bool Secure = false;              // LDAPS
    bool StartTls = false;            ///< StartTLS was asked for
    bool ClientCertificate = false;   // one was offered
    std::string ServerText;           // what the server said, when it said anything (raw)
    /// True when there is a problem to tell: no handle, or a fault.
    [[nodiscard]] bool Any() const { return NoHandle || Fault != wldap::ConnectFault::None; }
};

// A Connect that failed for want of a connection (the server's answer never came): an ErrLDAP
// with the same message, and what the layer could tell about the connection.
class ErrConnect : public ErrLDAP {
public:
    /// The error `error`, with what was known of the connection.
    ErrConnect(const ErrLDAP& error, TConnectProblem problem)
        : ErrLDAP(error), fProblem(std::move(problem))
    {
    }
    /// What the layer could tell about the failed connection.
    [[nodiscard]] const TConnectProblem& Problem() const { return fProblem; }

private:
    TConnectProblem fProblem;
};

// A nil-terminated array of zero-terminated texts; an empty (null) array asks for all attributes.
using PCharArray = char**;

// Called after each converted page of a paged search.
using TSearchCallback = std::function<void(TLdapEntryList& Entries, bool& Abort)>;

constexpr int AUTH_SIMPLE = 0;               ///< AuthMethod: a simple bind with User (a DN or a name the server maps) and Password
constexpr int AUTH_NEGOTIATE = 1;            ///< AuthMethod: a negotiated (SASL, Kerberos) bind
constexpr int AUTH_NEGOTIATE_ENCRYPTED = 3;  ///< AuthMethod: a negotiated bind that also seals the traffic

/// One connection to a directory server and its settings: connect and bind, search, read,
/// write and delete entries. Changing a connection setting (server, user, password, version,
/// SSL, StartTLS, bind method) disconnects first; the others apply to the next request.
/// Errors are thrown as ErrLDAP (ErrConnect for a lost connection); a person's refusal
/// (a cancelled password prompt, a declined certificate) as vcl::EAbort. A refused option on a
/// live connection and a failed unbind are shown through the interaction instead. A session is used by
/// one thread at a time; sessions are independent of each other.
class BINDCHECK_EXPORT TLDAPSession {
public:
    /// A session over the real libldap, not connected.
    TLDAPSession();
    // A session over another library (tests record calls and inject codes this way).
    explicit TLDAPSession(wldap::Api& library);
    /// Disconnects (unbinds) if connected.
    ~TLDAPSession();
    TLDAPSession(const TLDAPSession&) = delete;
    TLDAPSession& operator=(const TLDAPSession&) = delete;
    /// Moves the settings and the connection; `other` is left disconnected.
    // The settings and the connection move; `other` is left disconnected. NOTE: entries point
    // at the session object they were made with: move a session before making entries with it.
    TLDAPSession(TLDAPSession&& other) noexcept;
    TLDAPSession& operator=(TLDAPSession&& other);  ///< Disconnects this session first, then moves as above.

    /// The library's handle while connected, else null; the session owns it.
    wldap::LDAP* Handle() const { return fHandle; }

    /// The server: a host name or address, a space-separated host list, or a URL (see Connect).
    const std::string& Server() const { return fServer; }
    void SetServer(const std::string& value);  ///< Disconnects first.
    /// The bind name: a DN, or a name the server maps (a user principal name); empty binds anonymously.
    const std::string& User() const { return fUser; }
    void SetUser(const std::string& value);  ///< Disconnects first.
    /// The bind password; kept wiped-on-free, never logged. Empty with a User: Connect asks for it.
    const std::string& Password() const { return fPassword.Reveal(); }
    void SetPassword(const std::string& value);  ///< Copies the value; disconnects first.
    /// The port when Server names none (389 by default).
    int Port() const { return fPort; }
    void SetPort(int value) { fPort = value; }  ///< Taken at the next Connect.
    /// The LDAP protocol version (3 by default).
    int Version() const { return fVersion; }
    void SetVersion(int value);  ///< Disconnects first.
    /// The directory's base DN, kept with the settings for the caller (Search takes its base as an argument).
    const std::string& BaseDN() const { return fBaseDN; }
    void SetBaseDN(const std::string& value) { fBaseDN = value; }  ///< Sets BaseDN().
    /// LDAPS: TLS from the first byte, the certificate checked before any credential goes out.
    bool UseSSL() const { return fUseSSL; }
    void SetUseSSL(bool value);  ///< Disconnects first.
    // StartTLS right after connecting, the certificate checked before any credential goes out.
    bool UseStartTLS() const { return fUseStartTLS; }
    void SetUseStartTLS(bool value);  ///< Disconnects first.
    /// How Connect binds: AUTH_SIMPLE, AUTH_NEGOTIATE or AUTH_NEGOTIATE_ENCRYPTED.
    int AuthMethod() const { return fAuthMethod; }
    void SetAuthMethod(int value);  ///< Disconnects first.
    /// The time limit in seconds the server is asked to keep per search (0: none asked).
    int TimeLimit() const { return fTimeLimit; }
    void SetTimeLimit(int value) { fTimeLimit = value; }  ///< Taken at the next Connect.
    /// The most entries a search returns (0: no limit); see Search.
    int SizeLimit() const { return fSizeLimit; }
    /// Held by the next search; the server is asked to keep it from the next Connect.
    void SetSizeLimit(int value) { fSizeLimit = value; }
    /// Searches ask for pages (the paged results control) where the server allows it; on by default.
    bool PagedSearch() const { return fPagedSearch; }
    void SetPagedSearch(bool value) { fPagedSearch = value; }  ///< Taken at the next search.
    /// Entries asked for per page (100 by default).
    int PageSize() const { return fPageSize; }
    void SetPageSize(int value) { fPageSize = value; }  ///< Taken at the next search.
    // Seconds a search waits for each answer from the server: each page, the plain search, an
    // entry's read and the read of its extra attributes, each value range. Taken at the next
    // request. Until it is set, pages wait 60 s and the others the library's general bound.
    int PageTimeout() const { return fPageTimeout; }
    /// Sets PageTimeout().
    void SetPageTimeout(int value)
    {
        fPageTimeout = value;
        fAnswerTimeout = value;
    }
    /// How searches dereference aliases, by libldap's LDAP_DEREF_ numbers (LDAP_DEREF_NEVER by default).
    int DerefAliases() const { return fDerefAliases; }
    void SetDerefAliases(int value);  ///< Applies to a live connection at once.
    /// TCP keep-alive on the connection; on by default.
    bool OptionSwitch() const { return fOptionSwitch; }
    void SetOptionSwitch(bool value);  ///< Applies to a live connection at once.
    /// The most referral hops the library follows (32 by default).
    int HopLimit() const { return fHopLimit; }
    void SetHopLimit(int value);  ///< Applies to a live connection at once.
    // On: an attribute the server sends in ranges ("member;range=0-1499") is read to its
    // last range and presented under its own name. Off: the ranges stay as they came.
    bool JoinValueRanges() const { return fJoinValueRanges; }
    void SetJoinValueRanges(bool value) { fJoinValueRanges = value; }  ///< Taken at the next read.
    /// Handlers called with this session at the end of each Connect that did not throw
    /// (also one that opened no connection: see Connected()).
    TNotifyEvents& OnConnect() { return fOnConnect; }
    /// Handlers called with this session before a live connection is closed.
    TNotifyEvents& OnDisconnect() { return fOnDisconnect; }
    // Binds ask for the password policy's answer; the answer of the last bind stays readable,
    // whether the bind succeeded or not.
    bool PasswordPolicy() const { return fPasswordPolicy; }
    void SetPasswordPolicy(bool value) { fPasswordPolicy = value; }  ///< Taken at the next bind.
    /// The password policy's answer to the last bind (see PasswordPolicy()).
    const wldap::PasswordPolicyAnswer& PolicyAnswer() const { return fPolicyAnswer; }
    // What the KDC said in the last negotiated bind, whether it succeeded or not, and the
    // SASL mechanism it used ("" when none).
    const wldap::KerberosAnswer& KerberosAnswer() const { return fKerberosAnswer; }
    const std::string& BindMechanism() const { return fBindMechanism; }  ///< The SASL mechanism of the last negotiated bind.
    /// Attributes ReadEntry reads besides the user attributes (into TLdapEntry::ExtraAttributes);
    /// null when none. Owned by the session, valid until the next SetExtraAttributeNames.
    PCharArray ExtraAttributeNames() const { return fExtraAttributeNames.empty() ? nullptr : const_cast<PCharArray>(fExtraAttributeNames.data()); }
    void SetExtraAttributeNames(const std::string& commaText);  ///< Names as comma text ("a,b"); empty: none.

    // A client certificate (PEM files) offered in TLS, LDAPS or StartTLS; an empty key file: the
    // certificate file holds the key. Taken at the next Connect.
    const std::string& ClientCertificate() const { return fClientCertificate; }
    const std::string& ClientKey() const { return fClientKey; }  ///< The client key's PEM file ("" : in the certificate file).
    /// Sets both files of the client certificate; two empty names offer none.
    void SetClientCertificate(const std::string& certificateFile, const std::string& keyFile);

    /// True while the session holds a connection.
    bool Connected() const { return fHandle != nullptr; }
    // Server may also be ldap://host[:port], ldaps://host[:port] (its scheme and port win over
    // UseSSL and Port for that connection) or ldapi://socket. A Connect that opens no connection
    // returns without one, as before; ConnectProblem() then says why.
    void Connect();
    // Why the last Connect opened no connection or lost it; nothing (Any() false) after a good one.
    const TConnectProblem& ConnectProblem() const { return fConnectProblem; }
    /// Unbinds and closes the connection, firing OnDisconnect first; nothing when not connected.
    void Disconnect();
    /// Nothing for LDAP_SUCCESS; otherwise the error's message with the server's text: thrown as
    /// ErrLDAP when `raise`, else shown through vcl::MessageDlg.
    void CheckError(wldap::ULONG code, bool raise);

    // A search cut by a limit sets Entries.LimitReached(); one cut at the size limit also warns,
    // then calls Callback once more for its last page, where LimitReached() tells it so.
    // SizeLimit, when set, is held here too: no more entries than that are made.
    void Search(const std::string& Filter, const std::string& Base, wldap::ULONG Scope, PCharArray AttributeNames,
                wldap::ULONG AttributesOnly, TLdapEntryList& Entries, const TSearchCallback& Callback = {});
    /// The same search, with the attribute names as a list (empty: all attributes).
    void Search(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                std::vector<std::string> AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                const TSearchCallback& Callback = {});

    /// Reads Entry's attributes (and the ExtraAttributeNames into its extra list) from the
    /// server by its DN, replacing what it held. Throws ErrLDAP.
    void ReadEntry(TLdapEntry& Entry);
    /// Sends Entry's pending changes (an add for a new entry, else a modify). Throws ErrLDAP.
    /// True when a request went out (false: nothing was pending).
    bool WriteEntry(TLdapEntry& Entry);
    /// Deletes the entry at DN on the server. Throws ErrLDAP.
    void DeleteEntry(const std::string& DN);

    /// @cond internal
    // Internal: one result message into entries (always freed), one entry message into a list.
    // A search's entries live in their list's arena; an entry's own read goes to the heap.
    // At most `most` entries are made; true when the message held more than that.
    bool ResultToEntries(wldap::LDAPMessage* result, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                         std::size_t most = static_cast<std::size_t>(-1));
    void ReadAttributes(wldap::LDAPMessage* entry, TLdapAttributeList& list);
    /// @endcond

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
