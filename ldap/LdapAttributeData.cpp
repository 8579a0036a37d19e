// One value of an attribute: its bytes and its text. Its change code is kept and
// decided by its attribute (the change rules).
#include <cstring>
#include <utility>

#include "ldap/Model.h"
#include "ldap/Session.h"
#include "platform/text/Text.h"
#include "ui/Misc.h"

namespace {

// Values of an entry whose session speaks version 2 or less hold their bytes as they are.
bool Utf8Rule(const TLdapEntry* entry)
{
    return entry == nullptr || entry->Session() == nullptr || entry->Session()->Version() >= 3;
}

}  // namespace

TLdapAttributeData::TLdapAttributeData(TLdapAttribute* Attribute)
    : fTagged(reinterpret_cast<std::uintptr_t>(Attribute) | (Utf8Rule(Attribute->Entry()) ? kUtf8 : 0))
{
}

TLdapAttributeData::TLdapAttributeData(TLdapAttributeList* owner, std::nullptr_t)
    : fTagged(reinterpret_cast<std::uintptr_t>(owner) | kFirst)
{
}

void TLdapAttributeData::Begin()
{
    fTagged = (fTagged & ~kUtf8) | (Utf8Rule(Entry()) ? kUtf8 : 0);
}

TLdapAttributeData::~TLdapAttributeData()
{
    if ((fTagged & kArenaBytes) == 0)
        delete[] fBerVal.bv_val;
}

TLdapEntry* TLdapAttributeData::Entry() const
{
    return Attribute()->Entry();
}

std::string TLdapAttributeData::AsString() const
{
    const int modOp = ModOp();
    if (modOp == MOD_CANCELLED || modOp == LDAP_MOD_DELETE)
        return {};
    return TextOf(fBerVal.bv_val, DataSize(), Utf8());
}

std::string TLdapAttributeData::TextOf(const void* bytes, std::uint32_t length, bool utf8)
{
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
    if (bytes == fBerVal.bv_val || length == 0)
        return true;
    return std::memcmp(bytes, fBerVal.bv_val, length) == 0;
}

void TLdapAttributeData::SetData(const void* bytes, std::uint32_t length)
{
    SetData(bytes, length, nullptr);
}

void TLdapAttributeData::SetData(const void* bytes, std::uint32_t length, TLdapArena* arena)
{
    SetData(bytes, length, arena, Index());
}

void TLdapAttributeData::SetData(const void* bytes, std::uint32_t length, TLdapArena* arena, int index)
{
    const bool same = length != 0 && SameData(bytes, length);
    if (length != 0 && !same) {
        Attribute()->BeforeNewBytes(index);
        StoreBytes(bytes, length, arena, index);
    }
    Changed(Attribute()->ApplySetData(index, same, length == 0));
}

void TLdapAttributeData::Delete()
{
    Changed(Attribute()->ApplyDelete(Index()));
}

char* TLdapAttributeData::CopyBytes(const void* bytes, std::uint32_t length, TLdapArena* arena)
{
    char* copy = arena != nullptr ? static_cast<char*>(arena->Allocate(length, 1)) : new char[length];
    std::memcpy(copy, bytes, length);
    return copy;
}

void TLdapAttributeData::StoreBytes(const void* bytes, std::uint32_t length, TLdapArena* arena, int index)
{
    char* copy = CopyBytes(bytes, length, arena);
    const wldap::berval old = std::exchange(fBerVal, wldap::berval{length, copy});
    const bool oldInArena = (fTagged & kArenaBytes) != 0;
    fTagged = (fTagged & ~kArenaBytes) | (arena != nullptr ? kArenaBytes : 0);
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
    Attribute()->BytesReplaced(index, old.bv_val, static_cast<std::uint32_t>(old.bv_len));
}

void TLdapAttributeData::Changed(int times)
{
    TLdapEntry* entry = Entry();
    for (int i = 0; i < times && entry != nullptr && entry->OnChange; ++i)
        entry->OnChange(this);
}
