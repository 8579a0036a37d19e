#pragma once
// The directory data model: values with their change codes, attributes, entries
// and the lists that own them.
#include "bindcheck/Export.h"
//
// NOTE: what a search reads is kept small and in its entry list's arena; how is the
// business of the model's own files, of the reader (ldap/EntryReader.h) and of the
// memory engine (ldap/storage/). They reach the members below marked as the
// representation through TLdapModelAccess (ldap/ModelAccess.h), and nothing else does.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ChangeEvent.h"
#include "ldap/OwnerWord.h"
#include "platform/vcl/Exceptions.h"
#include "platform/wldap/Wldap.h"

#include "platform/wldap/LdapNamesBegin.h"

class TLdapArena;
struct TLdapModelAccess;
class TLDAPSession;
class TLdapEntry;
class TLdapEntryList;
class TLdapAttribute;
class TLdapAttributeList;
class TLdapAttributeData;
struct TLdapValueLookup;
struct TLdapEntrySide;
class TLdapValueIndex;

// Change codes of a value: the library's three modification operations, and the model's own two.
using wldap::LDAP_MOD_ADD;
using wldap::LDAP_MOD_DELETE;
using wldap::LDAP_MOD_REPLACE;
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

class BINDCHECK_EXPORT TLdapAttributeData {
public:
    // NOTE: a value made here is not in its attribute's Values (AddValue makes and appends
    // them): it reads as a new value (LDAP_MOD_ADD, no bytes) and its changes set no code.
    explicit TLdapAttributeData(TLdapAttribute* Attribute);
    ~TLdapAttributeData();
    TLdapAttributeData(const TLdapAttributeData&) = delete;
    TLdapAttributeData& operator=(const TLdapAttributeData&) = delete;

    std::uint32_t DataSize() const { return static_cast<std::uint32_t>(fBerVal.bv_len); }
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(fBerVal.bv_val); }
    TLdapAttribute* Attribute() const;
    TLdapEntry* Entry() const;
    int ModOp() const;
    bool Utf8() const { return fOwner.Has(TOwnerWord::kUtf8); }

    std::string AsString() const;
    // The text of a value that may be absent: "" for null.
    static std::string AsString(const TLdapAttributeData* value);
    void SetAsString(const std::string& text);
    void SetData(const void* bytes, std::uint32_t length);
    void Delete();
    bool SameData(const void* bytes, std::uint32_t length) const;
    wldap::berval* BerVal() { return &fBerVal; }

private:
    friend struct TLdapModelAccess;
    // The representation (ldap/ModelAccess.h). An attribute's first value is made with it,
    // its word naming the attribute's owner; any other with the text rule given.
    TLdapAttributeData(TLdapAttributeList* owner, std::nullptr_t);
    TLdapAttributeData(TLdapAttribute* Attribute, bool utf8);
    int Index() const;
    void SetData(const void* bytes, std::uint32_t length, TLdapArena* arena, int index, TLdapEntry* entry,
                 bool reading);
    void StoreBytes(const void* bytes, std::uint32_t length, TLdapArena* arena, int index);
    void Changed(int times, TLdapEntry* entry);

    // NOTE: kept small (24 bytes): a group may hold a million values, and most attributes hold
    // one, inside the attribute.
    wldap::berval fBerVal{0, nullptr};
    TOwnerWord fOwner;
};

class BINDCHECK_EXPORT TLdapAttribute {
public:
    TLdapAttribute(const std::string& Name, TLdapAttributeList* Owner);
    ~TLdapAttribute();
    TLdapAttribute(const TLdapAttribute&) = delete;
    TLdapAttribute& operator=(const TLdapAttribute&) = delete;

    TLdapAttributeState State() const { return fState; }
    void SetState(TLdapAttributeState value) { fState = value; }
    const std::string& Name() const { return *fName; }
    TLdapAttributeList* Owner() const;
    TLdapEntry* Entry() const;

    int ValueCount() const { return static_cast<int>(fSize); }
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
    // True when the next write replaces the attribute's values as a whole (a value that the
    // server holds got new bytes since the last read or write).
    bool Replacing() const { return fReplacing; }

    // The change codes of the values, in the order of Values.
    std::span<const std::int8_t> ModOps() const { return {CodeData(), fSize}; }
    // After a successful write: what was sent is plain again. valuesSent: the write sent value by
    // value what changed (the values the server held and kept stay there), not a replace.
    void ResetAfterWrite(bool valuesSent = false);
    // A value is about to get new bytes: when that starts a replacement, the entry keeps what
    // the server holds first, so that the write can send only what changed.
    void BeforeNewBytes(int index);

private:
    friend struct TLdapModelAccess;
    friend struct TLdapAttributeRelease;
    // The representation (ldap/ModelAccess.h). Made by a search in an arena, with the arena's
    // copy of the name.
    TLdapAttribute(const std::string* name, TLdapAttributeList* Owner);
    // What a read knows once for all its values: where their bytes go, the text rule, the
    // entry and whether it is being read.
    struct TValueSource {
        TLdapArena* arena;
        bool utf8;
        TLdapEntry* entry;
        bool reading;
    };
    // Values read from the server, in this order, as AddValue would add them one by one;
    // `coming` more are to follow.
    void AddValues(std::span<const std::string_view> values, const TValueSource& source, std::size_t coming);
    void AddValue(const void* bytes, std::uint32_t length, const TValueSource& source);
    // The source of a value added outside a read: the heap, and the rules looked up now.
    TValueSource OwnSource() const;
    // keyEmpty: the lookup by bytes takes the value as one without bytes (else the caller keys it).
    TLdapAttributeData& NewValue(bool utf8, bool keyEmpty = true);
    // Appends a value whose bytes no other value has; slot is where the lookup by bytes (when
    // there is one) found room for hash.
    void AppendNew(const void* bytes, std::uint32_t length, const TValueSource& source, TLdapValueIndex* index,
                   std::uint32_t hash, std::size_t slot);
    // The lookup by bytes, made once there are many values; null before.
    TLdapValueIndex* BytesIndex() const;
    std::span<std::int8_t> Codes() { return {CodeData(), fSize}; }
    std::int8_t* CodeData() const;
    // Value i, 0 <= i < ValueCount().
    TLdapAttributeData& Value(std::size_t i) const;
    // The position of one of this attribute's values from its address, -1 for any other.
    int PositionOf(const TLdapAttributeData* value) const;
    int ScanData(const void* bytes, std::uint32_t length) const;
    int ScanText(const std::string& text) const;
    // The values by their bytes and by their text, made once the attribute holds many values
    // and kept beside the change codes; null before.
    TLdapValueLookup* MadeLookup() const;
    TLdapValueLookup& Lookup() const;
    // The change rules applied to this attribute for its values' SetData and Delete; each
    // gives how many times the entry's OnChange is to be called.
    int ApplySetData(int index, bool sameBytes, bool empty, TLdapEntry* entry, bool reading);
    int ApplyDelete(int index);
    int ApplyOutcome(int changes, TLdapAttributeState flags, bool replacing, bool entryModified, TLdapEntry* entry);
    // A value's bytes were replaced: the lookup by bytes follows.
    void BytesReplaced(int index, const void* oldBytes, std::uint32_t oldLength);

    // NOTE: a search makes an attribute for almost every value it reads, so one value costs
    // no more than the attribute: the first value lives here (first, so that it finds its
    // attribute at its own address) and holds the owner; the rest, and the codes once there
    // are two, are behind one pointer. Values never move: their addresses and BerVal
    // pointers are handed out.
    TLdapAttributeData fFirst;
    const std::string* fName;  // owned unless fInArena
    mutable void* fMore = nullptr;  // the values after the first: TValueBlocks (ldap/storage/ValueBlocks.h)
    std::uint32_t fSize = 0;
    TLdapAttributeState fState = 0;
    bool fReplacing = false;
    bool fInArena = false;  // made in an arena: destroyed there, never deleted; name shared
    std::int8_t fFirstCode = MOD_NONE;  // the first value's change code while it is the only one
};

// Ends an attribute whether it was made on the heap or in an arena.
struct BINDCHECK_EXPORT TLdapAttributeRelease {
    void operator()(TLdapAttribute* attribute) const;
};

class BINDCHECK_EXPORT TLdapAttributeList {
public:
    explicit TLdapAttributeList(TLdapEntry* Entry);
    ~TLdapAttributeList();
    TLdapAttributeList(const TLdapAttributeList&) = delete;
    TLdapAttributeList& operator=(const TLdapAttributeList&) = delete;

    TLdapEntry* Entry() const { return fEntry; }
    int Count() const { return static_cast<int>(fReadCount + fItems.size()); }
    TLdapAttribute* Items(int i) const;
    TLdapAttribute* Add(std::string_view name);
    int IndexOf(const std::string& name) const;
    void Clear();

private:
    friend struct TLdapModelAccess;
    friend class TLdapEntry;  // moves its lists with itself
    // The representation (ldap/ModelAccess.h). An attribute read from the server: made in the
    // arena, or on the heap without one.
    TLdapAttribute* Add(std::string_view name, TLdapArena* arena);
    // The attributes of `other` move here, into `entry`'s list; `other` is left empty.
    TLdapAttributeList(TLdapAttributeList&& other, TLdapEntry* entry) noexcept;
    // An empty list is about to get `count` attributes read into the arena: they are made
    // there side by side.
    void Reserve(std::size_t count, TLdapArena* arena);

    using Item = std::unique_ptr<TLdapAttribute, TLdapAttributeRelease>;
    // NOTE: a search makes millions of attributes. Those of one entry it reads lie side by
    // side in its arena and cost no slot each; attributes added after them are held in fItems.
    TLdapAttribute* fRead = nullptr;
    std::uint32_t fReadCount = 0;  // made so far
    std::uint32_t fReadRoom = 0;  // room made for
    std::vector<Item> fItems;
    TLdapEntry* fEntry;
};

class BINDCHECK_EXPORT TLdapEntry {
public:
    TLdapEntry(TLDAPSession* Session, std::string DN);
    virtual ~TLdapEntry();
    TLdapEntry(const TLdapEntry&) = delete;
    TLdapEntry& operator=(const TLdapEntry&) = delete;
    // Takes the attributes, their values and changes, the state and OnChange; `other` is left
    // new and empty. NOTE: what a search read stays in its entry list's memory: an entry
    // moved out of a list must not outlive the list.
    TLdapEntry(TLdapEntry&& other) noexcept;
    TLdapEntry& operator=(TLdapEntry&&) = delete;

    virtual void Read();
    virtual void Write();
    virtual void Delete();

    TLDAPSession* Session() const { return fSession; }
    const std::string& DN() const { return fDN; }
    TLdapAttributeList& Attributes() const { return fAttributes; }
    TLdapAttributeList& ExtraAttributes() const;
    TLdapEntryState State() const { return fState; }
    void SetState(TLdapEntryState value) { fState = value; }
    TLdapChangeEvent OnChange;

    TLdapAttribute* AttributeByName(const std::string& name);

private:
    friend struct TLdapModelAccess;
    // The representation (ldap/ModelAccess.h): an entry a search read, made in its list's arena.
    TLdapEntry(TLDAPSession* Session, std::string DN, TLdapArena* arena);

    friend class TLdapAttribute;
    friend class TLdapAttributeList;
    friend class TModArray;
    // The values that the server held of an attribute (by their bytes) when a value it held got
    // new bytes; null when nothing was kept. They go after a write or a read.
    const std::vector<std::string>* ServerValues(const TLdapAttribute& attribute) const;
    void KeepServerValues(const TLdapAttribute& attribute, std::vector<std::string> values);
    void ForgetServerValues();
    TLdapEntrySide& Side() const;

    TLDAPSession* fSession;
    std::string fDN;
    // Made on first use: only a few entries ever have extra attributes or changed values.
    // NOTE: before the attributes, which forget their server values when they go.
    mutable std::unique_ptr<TLdapEntrySide> fSide;
    mutable TLdapAttributeList fAttributes{this};
    TLdapEntryState fState = esNew;
    bool fInArena = false;  // made in its entry list's arena: destroyed there, never deleted
};

// How the last search into a list ended: with every match, or cut short by a limit.
enum class TSearchLimit : std::uint8_t {
    None,       // the search ended with every entry the server had for it
    SizeLimit,  // cut at the size limit (the server's, or the session's SizeLimit held here)
    TimeLimit,  // cut by the server's time limit (the search then raised ErrLDAP)
};

class BINDCHECK_EXPORT TLdapEntryList {
public:
    TLdapEntryList();
    ~TLdapEntryList();
    TLdapEntryList(const TLdapEntryList&) = delete;
    TLdapEntryList& operator=(const TLdapEntryList&) = delete;
    // The entries stay where they are: pointers to them stay valid. `other` is left empty.
    TLdapEntryList(TLdapEntryList&& other) noexcept;
    TLdapEntryList& operator=(TLdapEntryList&& other) noexcept;

    int Count() const { return static_cast<int>(fItems.size()); }
    TLdapEntry* Items(int i) const;
    int Add(std::unique_ptr<TLdapEntry> entry);
    // Set by each search into the list: whether a limit cut it, so a caller can tell a short
    // answer from a whole one (also inside the search callback, and after an ErrLDAP).
    TSearchLimit LimitReached() const { return fLimitReached; }

private:
    friend struct TLdapModelAccess;
    // The representation (ldap/ModelAccess.h). Where a search puts what it reads into this list's entries; it lives as long as the list.
    TLdapArena& Arena();
    // An entry a search read, made in the arena.
    TLdapEntry* AddRead(TLDAPSession* session, const char* dn);

    // Ends an entry whether it was made on the heap or in the arena.
    struct Release {
        void operator()(TLdapEntry* entry) const;
    };
    std::unique_ptr<TLdapArena> fArena;  // declared first: the entries go before it
    std::vector<std::unique_ptr<TLdapEntry, Release>> fItems;
    TSearchLimit fLimitReached = TSearchLimit::None;
};

#include "platform/wldap/LdapNamesEnd.h"
