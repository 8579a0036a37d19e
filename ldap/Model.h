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
constexpr int MOD_NONE = -1;       ///< unchanged since it was read or written
constexpr int MOD_CANCELLED = -2;  ///< added and deleted again before any write: nothing to send

// Attribute flags.
using TLdapAttributeState = std::uint8_t;
constexpr TLdapAttributeState asRead = 0x02;      ///< read from the server
constexpr TLdapAttributeState asModified = 0x04;  ///< some value has a change to send
constexpr TLdapAttributeState asDeleted = 0x08;   ///< every value is deleted

// Entry flags.
using TLdapEntryState = std::uint8_t;
constexpr TLdapEntryState esNew = 0x01;       ///< not on the server yet: Write adds it
constexpr TLdapEntryState esRead = 0x02;      ///< read from the server
constexpr TLdapEntryState esReading = 0x04;   ///< being read: changes to its values set no change codes
constexpr TLdapEntryState esModified = 0x10;  ///< has changes for Write to send
constexpr TLdapEntryState esDeleted = 0x20;   ///< deleted on the server

/// One value of an attribute: its bytes and its pending change (ModOp). Owned by its attribute;
/// its address and BerVal stay valid as long as the attribute.
class BINDCHECK_EXPORT TLdapAttributeData {
public:
    /// A value of Attribute that is not in its Values.
    // NOTE: a value made here is not in its attribute's Values (AddValue makes and appends
    // them): it reads as a new value (LDAP_MOD_ADD, no bytes) and its changes set no code.
    explicit TLdapAttributeData(TLdapAttribute* Attribute);
    ~TLdapAttributeData();
    TLdapAttributeData(const TLdapAttributeData&) = delete;
    TLdapAttributeData& operator=(const TLdapAttributeData&) = delete;

    /// The number of bytes of the value.
    std::uint32_t DataSize() const { return static_cast<std::uint32_t>(fBerVal.bv_len); }
    /// The value's bytes (DataSize() of them; not zero-terminated); owned by the value.
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(fBerVal.bv_val); }
    TLdapAttribute* Attribute() const;  ///< The attribute that holds the value.
    TLdapEntry* Entry() const;          ///< The entry of its attribute; null for an attribute of no entry.
    /// The pending change: LDAP_MOD_ADD, LDAP_MOD_DELETE, LDAP_MOD_REPLACE, MOD_NONE or MOD_CANCELLED.
    int ModOp() const;
    /// The value is text held as UTF-8; AsString and SetAsString convert it.
    bool Utf8() const { return fOwner.Has(TOwnerWord::kUtf8); }

    /// The value as text; "" for a deleted or cancelled value.
    std::string AsString() const;
    // The text of a value that may be absent: "" for null.
    static std::string AsString(const TLdapAttributeData* value);
    /// SetData with the text (converted to UTF-8 where Utf8()).
    void SetAsString(const std::string& text);
    /// New bytes (copied) for the value; its change code and its entry's state follow, and the
    /// entry's OnChange is called. No bytes: the value is deleted.
    void SetData(const void* bytes, std::uint32_t length);
    /// Marks the value deleted (a value never sent is cancelled instead).
    void Delete();
    /// True when the value's bytes are exactly these.
    bool SameData(const void* bytes, std::uint32_t length) const;
    /// The value as the library's berval; owned by the value.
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

/// An attribute of an entry: its name and its values, which it owns, each with its pending change.
class BINDCHECK_EXPORT TLdapAttribute {
public:
    /// An attribute with no values; Owner (the list, may be null) does not take it: see TLdapAttributeList::Add.
    TLdapAttribute(const std::string& Name, TLdapAttributeList* Owner);
    ~TLdapAttribute();
    TLdapAttribute(const TLdapAttribute&) = delete;
    TLdapAttribute& operator=(const TLdapAttribute&) = delete;

    /// The attribute's flags (asRead, asModified, asDeleted).
    TLdapAttributeState State() const { return fState; }
    void SetState(TLdapAttributeState value) { fState = value; }  ///< Sets State().
    /// The name, as the server sent it or as it was added.
    const std::string& Name() const { return *fName; }
    TLdapAttributeList* Owner() const;  ///< The list that holds the attribute; may be null.
    TLdapEntry* Entry() const;          ///< The entry of its list; null when none.

    /// The number of values, deleted and cancelled ones included (they stay in Values).
    int ValueCount() const { return static_cast<int>(fSize); }
    // Null when there are no values, whatever the index; otherwise a bad index raises.
    TLdapAttributeData* Values(int i) const;
    /// The first value's text; "" without values.
    std::string AsString() const;

    /// Adds a value with this text, or sets the value that has this text already (a deleted
    /// value so comes back).
    void AddValue(const std::string& text);
    /// Adds a value with these bytes (copied), or sets the value that has them already.
    void AddValue(const void* bytes, std::uint32_t length);
    /// Deletes the value with this text; nothing when there is none.
    void DeleteValue(const std::string& text);
    /// The index in Values of the value with this text, ignoring case; -1 when none.
    int IndexOfValue(const std::string& text) const;
    /// The index in Values of the value with these bytes; -1 when none.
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
    void operator()(TLdapAttribute* attribute) const;  ///< Ends `attribute`, made on the heap or in an arena.
};

/// The attributes of an entry, in the order they were read or added; the list owns them.
class BINDCHECK_EXPORT TLdapAttributeList {
public:
    /// An empty list of Entry's (may be null).
    explicit TLdapAttributeList(TLdapEntry* Entry);
    ~TLdapAttributeList();
    TLdapAttributeList(const TLdapAttributeList&) = delete;
    TLdapAttributeList& operator=(const TLdapAttributeList&) = delete;

    TLdapEntry* Entry() const { return fEntry; }  ///< The entry the list belongs to; may be null.
    /// The number of attributes.
    int Count() const { return static_cast<int>(fReadCount + fItems.size()); }
    /// Attribute i; raises vcl::EListError unless 0 <= i < Count().
    TLdapAttribute* Items(int i) const;
    /// Appends a new attribute without values, owned by the list (even if one of that name exists).
    TLdapAttribute* Add(std::string_view name);
    /// The index of the attribute of this name, ignoring case; -1 when none.
    int IndexOf(const std::string& name) const;
    /// Ends every attribute of the list.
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

/// An entry: its DN, its attributes (and the extra ones read by name), its state and its
/// change event. Read, Write and Delete go through its session, and throw ErrLDAP.
class BINDCHECK_EXPORT TLdapEntry {
public:
    /// A new entry (esNew) at DN, of Session (not owned; it must outlive the entry).
    TLdapEntry(TLDAPSession* Session, std::string DN);
    virtual ~TLdapEntry();
    TLdapEntry(const TLdapEntry&) = delete;
    TLdapEntry& operator=(const TLdapEntry&) = delete;
    // Takes the attributes, their values and changes, the state and OnChange; `other` is left
    // new and empty. NOTE: what a search read stays in its entry list's memory: an entry
    // moved out of a list must not outlive the list.
    /// Moves as above.
    TLdapEntry(TLdapEntry&& other) noexcept;
    TLdapEntry& operator=(TLdapEntry&&) = delete;

    /// Reads the entry from the server again; what it held (pending changes too) is dropped.
    virtual void Read();
    /// Sends the pending changes, if any; afterwards the values are plain again.
    virtual void Write();
    /// Deletes the entry on the server and marks it esDeleted.
    virtual void Delete();

    TLDAPSession* Session() const { return fSession; }  ///< The session the entry goes through.
    const std::string& DN() const { return fDN; }       ///< The entry's distinguished name.
    /// The entry's attributes.
    TLdapAttributeList& Attributes() const { return fAttributes; }
    /// The attributes read by the session's ExtraAttributeNames (made empty on first use).
    TLdapAttributeList& ExtraAttributes() const;
    /// The entry's flags (esNew, esRead, esReading, esModified, esDeleted).
    TLdapEntryState State() const { return fState; }
    void SetState(TLdapEntryState value) { fState = value; }  ///< Sets State().
    /// Called with the value when a value of the entry changes.
    TLdapChangeEvent OnChange;

    /// The attribute of this name (ignoring case), added without values when there is none.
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

/// The entries of a search, or any others added: the list owns them.
class BINDCHECK_EXPORT TLdapEntryList {
public:
    /// An empty list.
    TLdapEntryList();
    ~TLdapEntryList();
    TLdapEntryList(const TLdapEntryList&) = delete;
    TLdapEntryList& operator=(const TLdapEntryList&) = delete;
    // The entries stay where they are: pointers to them stay valid. `other` is left empty.
    TLdapEntryList(TLdapEntryList&& other) noexcept;
    TLdapEntryList& operator=(TLdapEntryList&& other) noexcept;  ///< Ends this list's entries, then moves as above.

    /// The number of entries.
    int Count() const { return static_cast<int>(fItems.size()); }
    /// Entry i; raises vcl::EListError unless 0 <= i < Count().
    TLdapEntry* Items(int i) const;
    /// Appends an entry, taking it; returns its index.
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
