// One value of an attribute: its bytes and its text. Its change code is kept and
// decided by its attribute (the change rules).
#include <cstring>
#include <utility>

#include "ldap/ModelAccess.h"
#include "ldap/ModelRules.h"
#include "ldap/Session.h"
#include "ldap/storage/LdapArena.h"
#include "platform/text/Text.h"
#include "ui/Misc.h"

bool Utf8Rule(const TLdapEntry* entry)
{
    // Without an entry or session, values count as UTF-8; a session below version 3 makes their
    // bytes pass as text unconverted.
    return entry == nullptr || entry->Session() == nullptr || entry->Session()->Version() >= 3;
}

bool BeingRead(const TLdapEntry* entry)
{
    return entry != nullptr && (entry->State() & esReading) != 0;
}

TLdapAttributeData::TLdapAttributeData(TLdapAttribute* Attribute)
    : TLdapAttributeData(Attribute, Utf8Rule(Attribute->Entry()))
{
}

TLdapAttributeData::TLdapAttributeData(TLdapAttribute* Attribute, bool utf8)
    : fOwner(TOwnerWord::Of(Attribute, utf8 ? std::uintptr_t{TOwnerWord::kUtf8} : std::uintptr_t{0}))
{
}

// For the value embedded in an attribute: the word holds the list, not the attribute, so kFirst
// must be set for Attribute() to go by address instead of reading the pointer.
TLdapAttributeData::TLdapAttributeData(TLdapAttributeList* owner, std::nullptr_t)
    : fOwner(TOwnerWord::Of(owner, TOwnerWord::kFirst))
{
}

TLdapAttributeData::~TLdapAttributeData()
{
    // Arena bytes are released with their arena; deleting them here would corrupt the heap.
    if (!fOwner.Has(TOwnerWord::kArenaBytes))
        delete[] fBerVal.bv_val;
}

TLdapAttribute* TLdapAttributeData::Attribute() const
{
    // The first value lies at its attribute's own address (TLdapAttribute).
    if (fOwner.Has(TOwnerWord::kFirst))
        return reinterpret_cast<TLdapAttribute*>(const_cast<TLdapAttributeData*>(this));
    return fOwner.Pointer<TLdapAttribute>();
}

int TLdapAttributeData::Index() const
{
    // The first value is handed out only once the attribute has it.
    if (fOwner.Has(TOwnerWord::kFirst))
        return 0;
    return TLdapModelAccess::PositionOf(*Attribute(), this);
}

int TLdapAttributeData::ModOp() const
{
    const int index = Index();
    // A value its attribute doesn't find has no code to read, so it counts as an addition.
    return index < 0 ? LDAP_MOD_ADD : Attribute()->ModOps()[static_cast<std::size_t>(index)];
}

TLdapEntry* TLdapAttributeData::Entry() const
{
    return Attribute()->Entry();
}

std::string TLdapAttributeData::AsString() const
{
    const int modOp = ModOp();
    // The bytes stay stored under a deleted value; only its text reads as empty, which is why a
    // search for the empty text can match it.
    if (modOp == MOD_CANCELLED || modOp == LDAP_MOD_DELETE)
        return {};
    return ValueText(fBerVal.bv_val, DataSize(), Utf8());
}

std::string ValueText(const void* bytes, std::uint32_t length, bool utf8)
{
    // UTF-8 goes through wide characters to the current ANSI code page, so the same bytes can give
    // other text under another code page.
    if (utf8)
        return kernel::WideToAnsi(Utf8ToWide(static_cast<const std::uint8_t*>(bytes), static_cast<int>(length)));
    return std::string(static_cast<const char*>(bytes), length);
}

std::string TLdapAttributeData::AsString(const TLdapAttributeData* value)
{
    return value == nullptr ? std::string() : value->AsString();
}

void TLdapAttributeData::SetAsString(const std::string& text)
{
    if (Utf8()) {
        const std::string bytes = AnsiToUtf8Text(text.data(), static_cast<int>(text.size()));
        SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } else {
        SetData(text.data(), static_cast<std::uint32_t>(text.size()));
    }
}

bool TLdapAttributeData::SameData(const void* bytes, std::uint32_t length) const
{
    if (length != DataSize())
        return false;
    // Lengths are equal by now, so two empty values match without handing memcmp a pointer that
    // may be null.
    if (bytes == fBerVal.bv_val || length == 0)
        return true;
    return std::memcmp(bytes, fBerVal.bv_val, length) == 0;
}

void TLdapAttributeData::SetData(const void* bytes, std::uint32_t length)
{
    TLdapEntry* const entry = Entry();
    SetData(bytes, length, nullptr, Index(), entry, BeingRead(entry));
}

// The caller passes index, entry and reading, so a bulk read need not find them again for each
// value. A null arena puts the bytes on the heap.
void TLdapAttributeData::SetData(const void* bytes, std::uint32_t length, TLdapArena* arena, int index,
                                 TLdapEntry* entry, bool reading)
{
    // Length 0 leaves the stored bytes alone and reaches the change rules as "empty"; equal bytes
    // aren't stored again, but the rules still run, since they may change the code.
    const bool same = length != 0 && SameData(bytes, length);
    if (length != 0 && !same) {
        // Must precede StoreBytes: when this change starts a replace, the attribute copies the
        // values the server holds, this one's old bytes among them.
        Attribute()->BeforeNewBytes(index);
        StoreBytes(bytes, length, arena, index);
    }
    Changed(TLdapModelAccess::ApplySetData(*Attribute(), index, same, length == 0, entry, reading), entry);
}

void TLdapAttributeData::Delete()
{
    Changed(TLdapModelAccess::ApplyDelete(*Attribute(), Index()), Entry());
}

char* CopyValueBytes(const void* bytes, std::uint32_t length, TLdapArena* arena)
{
    char* copy = arena != nullptr ? static_cast<char*>(arena->Allocate(length, 1)) : new char[length];
    std::memcpy(copy, bytes, length);
    return copy;
}

void TLdapAttributeData::StoreBytes(const void* bytes, std::uint32_t length, TLdapArena* arena, int index)
{
    // Copying comes first, so a failed allocation leaves the value as it was, and the source may
    // even lie within the old bytes.
    char* copy = CopyValueBytes(bytes, length, arena);
    const wldap::berval old = std::exchange(fBerVal, wldap::berval{length, copy});
    // Read before the flag is set for the new bytes, or the old ones could be freed wrongly or
    // leak.
    const bool oldInArena = fOwner.Has(TOwnerWord::kArenaBytes);
    fOwner.Set(TOwnerWord::kArenaBytes, arena != nullptr);
    // NOTE: the old bytes go only after the attribute has taken them out of its lookup.
    struct FreeOld {
        char* bytes;
        bool inArena;
        ~FreeOld()
        {
            if (!inArena)
                delete[] bytes;
        }
    } freeOld{old.bv_val, oldInArena};
    // Works out the old key from the old bytes and the new key from the value itself, so the
    // exchange must already be done.
    TLdapModelAccess::BytesReplaced(*Attribute(), index, old.bv_val, static_cast<std::uint32_t>(old.bv_len));
}

void TLdapAttributeData::Changed(int times, TLdapEntry* entry)
{
    // One call for each change the rules counted, none for 0. OnChange is tested each round
    // because a handler may clear it.
    for (int i = 0; i < times && entry != nullptr && entry->OnChange; ++i)
        entry->OnChange(this);
}
