#pragma once
// The directory session: settings, connecting and binding, searches, and the
// round trips of one entry.
#include <functional>
#include <string>
#include <vector>

#include "ldap/Events.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Secret.h"
#include "platform/wldap/Wldap.h"

class TLdapArena;
class TLdapAttribute;
struct TValueRange;
class TLdapEntry;
class TLdapEntryList;
class TLdapAttributeList;

// Directory errors: "LDAP error! %s: %s." or "LDAP error: %s!".
// It keeps the result code and the server's own text (raw, untrusted) for those who explain it.
class ErrLDAP : public vcl::Exception {
public:
    using vcl::Exception::Exception;
    ErrLDAP(std::string message, wldap::ULONG code, std::string serverText)
        : vcl::Exception(std::move(message)), fCode(code), fServerText(std::move(serverText))
    {
    }
    [[nodiscard]] wldap::ULONG Code() const { return fCode; }
    [[nodiscard]] const std::string& ServerText() const { return fServerText; }

private:
    wldap::ULONG fCode = 0;
    std::string fServerText;
};

// A nil-terminated array of zero-terminated texts; an empty (null) array asks for all attributes.
using PCharArray = char**;

// Called after each converted page of a paged search.
using TSearchCallback = std::function<void(TLdapEntryList& Entries, bool& Abort)>;

constexpr int AUTH_SIMPLE = 0;
constexpr int AUTH_NEGOTIATE = 1;
constexpr int AUTH_NEGOTIATE_ENCRYPTED = 3;

class TLDAPSession {
public:
    TLDAPSession();
    // A session over another library (tests record calls and inject codes this way).
    explicit TLDAPSession(wldap::Api& library);
    ~TLDAPSession();
    TLDAPSession(const TLDAPSession&) = delete;
    TLDAPSession& operator=(const TLDAPSession&) = delete;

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
    // Seconds a paged search waits for each page; taken at the next search.
    int PageTimeout() const { return fPageTimeout; }
    void SetPageTimeout(int value) { fPageTimeout = value; }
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

    bool Connected() const { return fHandle != nullptr; }
    void Connect();
    void Disconnect();
    void CheckError(wldap::ULONG code, bool raise);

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
    // What is read goes to the arena when one is given (a search's entry list), else to the heap.
    void ResultToEntries(wldap::LDAPMessage* result, wldap::ULONG AttributesOnly, TLdapEntryList& Entries);
    void ReadAttributes(wldap::LDAPMessage* entry, TLdapAttributeList& list, TLdapArena* arena = nullptr);

private:
    void PlainSearch(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                     PCharArray AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                     bool warnSizeLimit);
    void PagedSearchRun(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                        PCharArray AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                        const TSearchCallback& Callback);
    void BaseRead(TLdapEntry& Entry, PCharArray names, TLdapAttributeList& list);
    void StartTLS();
    void AddValuesOf(wldap::LDAPMessage* entry, const char* name, TLdapAttribute& attribute, TLdapArena* arena);
    void ReadRemainingRanges(wldap::LDAPMessage* entry, TLdapAttribute& attribute, TValueRange range,
                             TLdapArena* arena);
    void Bind();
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
    bool fPasswordPolicy = false;
    wldap::PasswordPolicyAnswer fPolicyAnswer;
    wldap::KerberosAnswer fKerberosAnswer;
    std::string fBindMechanism;
    int fDerefAliases = 0;
    bool fOptionSwitch = true;
    int fHopLimit = 32;
    bool fJoinValueRanges = true;
    TNotifyEvents fOnConnect;
    TNotifyEvents fOnDisconnect;
    std::vector<std::string> fExtraNames;
    std::vector<char*> fExtraAttributeNames;  // into fExtraNames, then nil; empty when unset
};
