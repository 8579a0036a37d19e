#pragma once
// The directory session and the directory data model.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/Arena.h"
#include "ldap/Events.h"
#include "ldap/StableList.h"
#include "platform/vcl/Exceptions.h"
#include "platform/wldap/Wldap.h"

class TLDAPSession;
class TLdapEntry;
class TLdapEntryList;
class TLdapAttribute;
class TLdapAttributeList;
class TLdapAttributeData;
class TLdapValueIndex;

// Directory errors: "LDAP error! %s: %s." or "LDAP error: %s!".
class ErrLDAP : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// A nil-terminated array of zero-terminated texts; an empty (null) array asks for all attributes.
using PCharArray = char**;

// Called after each converted page of a paged search.
using TSearchCallback = std::function<void(TLdapEntryList& Entries, bool& Abort)>;

constexpr int AUTH_SIMPLE = 0;
constexpr int AUTH_NEGOTIATE = 1;
constexpr int AUTH_NEGOTIATE_ENCRYPTED = 3;

// Change codes of a value.
constexpr int LDAP_MOD_ADD = 0;
constexpr int LDAP_MOD_DELETE = 1;
constexpr int LDAP_MOD_REPLACE = 2;
constexpr int MOD_NONE = -1;
constexpr int MOD_CANCELLED = -2;

// Attribute flags.
using TLdapAttributeState = std::uint8_t;
constexpr TLdapAttributeState asRead = 0x02;
constexpr TLdapAttributeState asModified = 0x04;
constexpr TLdapAttributeState asDeleted = 0x08;

// Entry flags.
using TLdapEntryState = std::uint8_t;
constexpr TLdapEntryState esNew = 0x01;
constexpr TLdapEntryState esRead = 0x02;
constexpr TLdapEntryState esReading = 0x04;
constexpr TLdapEntryState esModified = 0x10;
constexpr TLdapEntryState esDeleted = 0x20;

// ---------------------------------------------------------------------------
// The session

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
    const std::string& Password() const { return fPassword; }
    void SetPassword(const std::string& value);
    int Port() const { return fPort; }
    void SetPort(int value) { fPort = value; }
    int Version() const { return fVersion; }
    void SetVersion(int value);
    const std::string& BaseDN() const { return fBaseDN; }
    void SetBaseDN(const std::string& value) { fBaseDN = value; }
    bool UseSSL() const { return fUseSSL; }
    void SetUseSSL(bool value);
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
    int DerefAliases() const { return fDerefAliases; }
    void SetDerefAliases(int value);
    bool OptionSwitch() const { return fOptionSwitch; }
    void SetOptionSwitch(bool value);
    int HopLimit() const { return fHopLimit; }
    void SetHopLimit(int value);
    TNotifyEvents& OnConnect() { return fOnConnect; }
    TNotifyEvents& OnDisconnect() { return fOnDisconnect; }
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
    void WriteEntry(TLdapEntry& Entry);
    void DeleteEntry(const std::string& DN);

    // Internal: one result message into entries (always freed), one entry message into a list.
    void ResultToEntries(wldap::LDAPMessage* result, wldap::ULONG AttributesOnly, TLdapEntryList& Entries);
    void ReadAttributes(wldap::LDAPMessage* entry, TLdapAttributeList& list);

private:
    void PlainSearch(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                     PCharArray AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                     bool warnSizeLimit);
    void PagedSearchRun(const std::string& Filter, const std::string& Base, wldap::ULONG Scope,
                        PCharArray AttributeNames, wldap::ULONG AttributesOnly, TLdapEntryList& Entries,
                        const TSearchCallback& Callback);
    void BaseRead(TLdapEntry& Entry, PCharArray names, TLdapAttributeList& list);
    void Bind();
    void SetLiveOption(int option, int value);
    void Unbind();

    wldap::Api* fLib;
    wldap::LDAP* fHandle = nullptr;
    std::string fServer;
    std::string fUser;
    std::string fPassword;
    int fPort = 389;
    int fVersion = 3;
    std::string fBaseDN;
    bool fUseSSL = false;
    int fAuthMethod = AUTH_SIMPLE;
    int fTimeLimit = 0;
    int fSizeLimit = 0;
    bool fPagedSearch = true;
    int fPageSize = 100;
    int fDerefAliases = 0;
    bool fOptionSwitch = true;
    int fHopLimit = 32;
    TNotifyEvents fOnConnect;
    TNotifyEvents fOnDisconnect;
    std::vector<std::string> fExtraNames;
    std::vector<char*> fExtraAttributeNames;  // into fExtraNames, then nil; empty when unset
};

// ---------------------------------------------------------------------------
// The data model

class TLdapAttributeData {
public:
    explicit TLdapAttributeData(TLdapAttribute* Attribute);
    ~TLdapAttributeData();
    TLdapAttributeData(const TLdapAttributeData&) = delete;
    TLdapAttributeData& operator=(const TLdapAttributeData&) = delete;

    std::uint32_t DataSize() const { return static_cast<std::uint32_t>(fBerVal.bv_len); }
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(fBerVal.bv_val); }
    TLdapAttribute* Attribute() const { return fAttribute; }
    TLdapEntry* Entry() const;
    int ModOp() const { return fModOp; }
    bool Utf8() const { return fUtf8; }

    std::string AsString() const;
    // The text of a value that may be absent: "" for null.
    static std::string AsString(const TLdapAttributeData* value);
    void SetAsString(const std::string& text);
    void SetData(const void* bytes, std::uint32_t length);
    void Delete();
    bool SameData(const void* bytes, std::uint32_t length) const;
    wldap::berval* BerVal() { return &fBerVal; }

private:
    friend class TLdapEntry;
    friend class TLdapAttribute;
    void StoreBytes(const void* bytes, std::uint32_t length);
    void Changed();

    // NOTE: kept small (32 bytes): a group may hold a million values.
    wldap::berval fBerVal{0, nullptr};
    TLdapAttribute* fAttribute;
    std::int32_t fIndex = 0;  // position in the attribute's Values
    std::int8_t fModOp = LDAP_MOD_ADD;
    bool fUtf8;
    bool fArenaBytes = false;  // the bytes belong to the entry list's arena, not to this value
};

class TLdapAttribute {
public:
    TLdapAttribute(const std::string& Name, TLdapAttributeList* Owner);
    ~TLdapAttribute();
    TLdapAttribute(const TLdapAttribute&) = delete;
    TLdapAttribute& operator=(const TLdapAttribute&) = delete;

    TLdapAttributeState State() const { return fState; }
    void SetState(TLdapAttributeState value) { fState = value; }
    const std::string& Name() const { return *fName; }
    TLdapAttributeList* Owner() const { return fOwner; }
    TLdapEntry* Entry() const;

    int ValueCount() const { return static_cast<int>(fValues.size()); }
    // Null when there are no values, whatever the index; otherwise a bad index raises.
    TLdapAttributeData* Values(int i) const;
    std::string AsString() const;

    void AddValue(const std::string& text);
    void AddValue(const void* bytes, std::uint32_t length);
    void DeleteValue(const std::string& text);
    int IndexOfValue(const std::string& text) const;
    int IndexOfData(const void* bytes, std::uint32_t length) const;
    // True when some value is to replace the attribute's values on the server.
    bool HasReplace() const;

private:
    friend class TLdapAttributeData;
    friend class TLdapEntry;
    friend class TLdapAttributeList;
    friend struct TLdapAttributeRelease;
    // Made by a search in its entry list's arena, with the list's copy of the name.
    TLdapAttribute(const std::string* name, TLdapAttributeList* Owner);
    TLdapAttributeData& NewValue();
    int ScanData(const void* bytes, std::uint32_t length) const;
    void IndexAll() const;
    void IndexBytes(const TLdapAttributeData& value) const;

    TLdapAttributeState fState = 0;
    bool fInArena = false;  // made in the entry list's arena: destroyed there, never deleted; name shared
    const std::string* fName;  // owned unless fInArena
    // NOTE: values never move (their addresses and BerVal pointers are handed out); one value costs no block.
    StableList<TLdapAttributeData> fValues;
    // The values by their bytes, built once the attribute holds many values.
    mutable std::unique_ptr<TLdapValueIndex> fIndex;
    TLdapAttributeList* fOwner;
};

// Ends an attribute whether it was made on the heap or in an arena.
struct TLdapAttributeRelease {
    void operator()(TLdapAttribute* attribute) const;
};

class TLdapAttributeList {
public:
    explicit TLdapAttributeList(TLdapEntry* Entry);
    ~TLdapAttributeList();
    TLdapAttributeList(const TLdapAttributeList&) = delete;
    TLdapAttributeList& operator=(const TLdapAttributeList&) = delete;

    TLdapEntry* Entry() const { return fEntry; }
    int Count() const { return static_cast<int>(fItems.size()); }
    TLdapAttribute* Items(int i) const;
    TLdapAttribute* Add(std::string_view name);
    int IndexOf(const std::string& name) const;
    void Clear();

private:
    friend class TLdapEntry;
    // The list of an entry a search made: its storage comes from the entry list's arena.
    TLdapAttributeList(TLdapEntry* Entry, TLdapArena* arena);

    using Item = std::unique_ptr<TLdapAttribute, TLdapAttributeRelease>;
    std::vector<Item, TLdapArenaAllocator<Item>> fItems;
    TLdapEntry* fEntry;
};

class TLdapEntry {
public:
    TLdapEntry(TLDAPSession* Session, std::string DN);
    virtual ~TLdapEntry();
    TLdapEntry(const TLdapEntry&) = delete;
    TLdapEntry& operator=(const TLdapEntry&) = delete;

    virtual void Read();
    virtual void Write();
    virtual void Delete();

    TLDAPSession* Session() const { return fSession; }
    const std::string& DN() const { return fDN; }
    TLdapAttributeList& Attributes() const { return fAttributes; }
    TLdapAttributeList& ExtraAttributes() const { return fExtraAttributes; }
    TLdapEntryState State() const { return fState; }
    void SetState(TLdapEntryState value) { fState = value; }
    std::function<void(TLdapAttributeData*)> OnChange;

    TLdapAttribute* AttributeByName(const std::string& name);

private:
    friend class TLDAPSession;
    friend class TLdapAttributeList;
    friend class TLdapAttributeData;
    friend class TLdapEntryList;
    TLdapEntry(TLDAPSession* Session, std::string DN, TLdapArena* arena);
    // Runs a read of the attributes with esReading set (and, for a search, what it reads in the
    // list's arena); esRead once it has succeeded, esReading and the arena gone on every way out.
    template <class Read>
    void Reading(TLdapArena* arena, Read&& read)
    {
        struct End {
            TLdapEntry& entry;
            ~End()
            {
                entry.fArena = nullptr;
                entry.fState = static_cast<TLdapEntryState>(entry.fState & ~esReading);
            }
        };
        fState = esReading;
        fArena = arena;
        End end{*this};
        read();
        fState |= esRead;
    }

    TLDAPSession* fSession;
    std::string fDN;
    mutable TLdapAttributeList fAttributes{this};
    mutable TLdapAttributeList fExtraAttributes{this};
    TLdapEntryState fState = esNew;
    bool fInArena = false;  // made in its entry list's arena: destroyed there, never deleted
    // Set only while a search converts this entry: what it reads then comes from the list's arena.
    TLdapArena* fArena = nullptr;
};

class TLdapEntryList {
public:
    TLdapEntryList();
    ~TLdapEntryList();
    TLdapEntryList(const TLdapEntryList&) = delete;
    TLdapEntryList& operator=(const TLdapEntryList&) = delete;

    int Count() const { return static_cast<int>(fItems.size()); }
    TLdapEntry* Items(int i) const;
    int Add(std::unique_ptr<TLdapEntry> entry);

private:
    friend class TLDAPSession;
    // Where a search puts what it reads into this list's entries; it lives as long as the list.
    TLdapArena& Arena();
    // An entry a search read, made in the arena.
    TLdapEntry* AddRead(TLDAPSession* session, const char* dn);

    // Ends an entry whether it was made on the heap or in the arena.
    struct Release {
        void operator()(TLdapEntry* entry) const;
    };
    std::unique_ptr<TLdapArena> fArena;  // declared first: the entries go before it
    std::vector<std::unique_ptr<TLdapEntry, Release>> fItems;
};
