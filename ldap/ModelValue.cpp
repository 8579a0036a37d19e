// One value of an attribute: its bytes, its text and its pending change.
#include <cstring>

#include "ldap/LDAPClasses.h"
#include "ldap/ModelValueIndex.h"
#include "platform/text/Text.h"
#include "ui/Misc.h"

namespace {

// Values of an entry whose session speaks version 2 or less hold their bytes as they are.
bool Utf8Rule(const TLdapEntry* entry)
{
    return entry == nullptr || entry->Session() == nullptr || entry->Session()->Version() >= 3;
}

bool Pending(int modOp)
{
    return modOp == MOD_NONE || modOp == LDAP_MOD_ADD || modOp == LDAP_MOD_REPLACE;
}

}  // namespace

TLdapAttributeData::TLdapAttributeData(TLdapAttribute* Attribute)
    : fAttribute(Attribute), fUtf8(Utf8Rule(Attribute->Entry()))
{
}

TLdapAttributeData::~TLdapAttributeData()
{
    if (!fArenaBytes)
        delete[] fBerVal.bv_val;
}

TLdapEntry* TLdapAttributeData::Entry() const
{
    return fAttribute->Entry();
}

std::string TLdapAttributeData::AsString() const
{
    if (fModOp == MOD_CANCELLED || fModOp == LDAP_MOD_DELETE)
        return {};
    if (fUtf8)
        return kernel::WideToAnsi(Utf8ToWide(Data(), static_cast<int>(DataSize())));
    return std::string(fBerVal.bv_val, DataSize());
}

std::string TLdapAttributeData::AsString(const TLdapAttributeData* value)
{
    return value == nullptr ? std::string() : value->AsString();
}

void TLdapAttributeData::SetAsString(const std::string& text)
{
    if (fUtf8) {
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
    if (length == 0) {
        Delete();
        Changed();
        return;
    }
    fAttribute->fState &= static_cast<TLdapAttributeState>(~asDeleted);
    if (SameData(bytes, length)) {
        if (fModOp == MOD_CANCELLED)
            fModOp = LDAP_MOD_ADD;
        // NOTE: a value kept out of a pending replacement would be removed from the server by
        // it, so a value taken back (deleted, or withdrawn from the set) beside one joins it.
        else if (fModOp == LDAP_MOD_DELETE || fModOp == MOD_NONE)
            fModOp = fAttribute->HasReplace() ? LDAP_MOD_REPLACE : MOD_NONE;
        Changed();
        return;
    }
    StoreBytes(bytes, length);
    TLdapEntry* entry = Entry();
    if (entry != nullptr && (entry->State() & esReading) != 0) {
        fModOp = MOD_NONE;
    } else {
        if (fModOp == MOD_CANCELLED) {
            fModOp = LDAP_MOD_ADD;
        } else if (fModOp != LDAP_MOD_ADD) {
            // This value joins the replacement set with every sibling that is
            // still to be kept; deleted and withdrawn values stay out of it.
            fModOp = LDAP_MOD_REPLACE;
            for (TLdapAttributeData& value : fAttribute->fValues)
                if (Pending(value.fModOp))
                    value.fModOp = LDAP_MOD_REPLACE;
        }
        if (entry != nullptr)
            entry->SetState(entry->State() | esModified);
        fAttribute->fState |= asModified;
    }
    Changed();
}

void TLdapAttributeData::Delete()
{
    switch (fModOp) {
    case MOD_CANCELLED:
        return;
    case LDAP_MOD_ADD:
        fModOp = MOD_CANCELLED;
        Changed();
        return;
    case LDAP_MOD_REPLACE:
        // Out of the set while others still replace the attribute; the last one is deleted.
        fModOp = MOD_NONE;
        if (fAttribute->HasReplace())
            return;
        break;
    default:
        break;
    }
    fModOp = LDAP_MOD_DELETE;
    fAttribute->fState |= asModified;
    if (TLdapEntry* entry = Entry())
        entry->SetState(entry->State() | esModified);
    bool anyLeft = false;
    for (int i = fAttribute->ValueCount() - 1; i >= 0 && !anyLeft; --i) {
        const int modOp = fAttribute->fValues[static_cast<std::size_t>(i)].fModOp;
        anyLeft = modOp != LDAP_MOD_DELETE && modOp != MOD_CANCELLED;
    }
    if (!anyLeft)
        fAttribute->fState |= asDeleted;
    Changed();
}

void TLdapAttributeData::StoreBytes(const void* bytes, std::uint32_t length)
{
    // Bytes read by a search live in its entry list's arena; any later change goes to the heap.
    TLdapEntry* entry = Entry();
    TLdapArena* arena = entry != nullptr ? entry->fArena : nullptr;
    char* copy = arena != nullptr ? static_cast<char*>(arena->Allocate(length, 1)) : new char[length];
    std::memcpy(copy, bytes, length);
    TLdapValueIndex* index = fAttribute->fIndex.get();
    if (index != nullptr)
        index->Erase(fIndex, TLdapValueIndex::HashOf(fBerVal.bv_val, DataSize()), DataSize() == 0);
    if (!fArenaBytes)
        delete[] fBerVal.bv_val;
    fArenaBytes = arena != nullptr;
    fBerVal.bv_val = copy;
    fBerVal.bv_len = length;
    if (index != nullptr)
        fAttribute->IndexBytes(*this);
}

void TLdapAttributeData::Changed()
{
    TLdapEntry* entry = Entry();
    if (entry != nullptr && entry->OnChange)
        entry->OnChange(this);
}
