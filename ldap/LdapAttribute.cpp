// One attribute: its name, its values and its change flags.
#include "ldap/ChangeRules.h"
#include "ldap/LdapValueIndex.h"
#include "ldap/Model.h"
#include "platform/text/Text.h"

namespace {

// Below this many values a scan is as quick as the index, and costs no memory.
constexpr int kIndexFrom = 16;

}  // namespace

TLdapAttribute::TLdapAttribute(const std::string& Name, TLdapAttributeList* Owner)
    : fName(new std::string(Name)), fOwner(Owner)
{
}

TLdapAttribute::TLdapAttribute(const std::string* name, TLdapAttributeList* Owner)
    : fInArena(true), fName(name), fOwner(Owner)
{
}

TLdapAttribute::~TLdapAttribute()
{
    if (!fInArena)
        delete fName;
}

TLdapEntry* TLdapAttribute::Entry() const
{
    return fOwner != nullptr ? fOwner->Entry() : nullptr;
}

void TLdapAttributeRelease::operator()(TLdapAttribute* attribute) const
{
    if (attribute->fInArena)
        attribute->~TLdapAttribute();
    else
        delete attribute;
}

TLdapAttributeData* TLdapAttribute::Values(int i) const
{
    if (fValues.empty())
        return nullptr;
    vcl::CheckListIndex(i, fValues.size());
    return const_cast<TLdapAttributeData*>(&fValues[static_cast<std::size_t>(i)]);
}

std::string TLdapAttribute::AsString() const
{
    return TLdapAttributeData::AsString(Values(0));
}

TLdapAttributeData& TLdapAttribute::NewValue()
{
    const int index = ValueCount();
    fModOps.push_back(LDAP_MOD_ADD);
    TLdapAttributeData* made = nullptr;
    try {
        made = &fValues.emplace_back(this, index);
    } catch (...) {
        fModOps.pop_back();
        throw;
    }
    TLdapAttributeData& value = *made;
    if (fIndex)
        fIndex->Insert(index, 0, true);
    return value;
}

void TLdapAttribute::AddValue(const std::string& text)
{
    const int i = IndexOfValue(text);
    TLdapAttributeData& value = i < 0 ? NewValue() : fValues[static_cast<std::size_t>(i)];
    value.SetAsString(text);
}

void TLdapAttribute::AddValue(const void* bytes, std::uint32_t length)
{
    const int i = IndexOfData(bytes, length);
    TLdapAttributeData& value = i < 0 ? NewValue() : fValues[static_cast<std::size_t>(i)];
    value.SetData(bytes, length);
}

void TLdapAttribute::AddValue(const void* bytes, std::uint32_t length, TLdapArena* arena)
{
    const int i = IndexOfData(bytes, length);
    TLdapAttributeData& value = i < 0 ? NewValue() : fValues[static_cast<std::size_t>(i)];
    value.SetData(bytes, length, arena);
}

void TLdapAttribute::DeleteValue(const std::string& text)
{
    const int i = IndexOfValue(text);
    if (i >= 0)
        fValues[static_cast<std::size_t>(i)].Delete();
}

int TLdapAttribute::IndexOfValue(const std::string& text) const
{
    for (int i = ValueCount() - 1; i >= 0; --i) {
        if (kernel::SameTextIgnoringCase(fValues[static_cast<std::size_t>(i)].AsString(), text))
            return i;
    }
    return -1;
}

int TLdapAttribute::IndexOfData(const void* bytes, std::uint32_t length) const
{
    if (!fIndex) {
        if (ValueCount() < kIndexFrom)
            return ScanData(bytes, length);
        fIndex = std::make_unique<TLdapValueIndex>();
        IndexAll();
    }
    return fIndex->FindLast(TLdapValueIndex::HashOf(bytes, length), length == 0, [&](int position) {
        return fValues[static_cast<std::size_t>(position)].SameData(bytes, length);
    });
}

void TLdapAttribute::IndexAll() const
{
    fIndex->Reset(fValues.size());
    int position = 0;
    for (const TLdapAttributeData& value : fValues)
        fIndex->Insert(position++, TLdapValueIndex::HashOf(value.Data(), value.DataSize()), value.DataSize() == 0);
}

// A value's new bytes; the table is rebuilt, larger, when it runs full.
void TLdapAttribute::IndexBytes(int index) const
{
    const TLdapAttributeData& value = fValues[static_cast<std::size_t>(index)];
    if (fIndex->HasRoom())
        fIndex->Insert(index, TLdapValueIndex::HashOf(value.Data(), value.DataSize()), false);
    else
        IndexAll();
}

void TLdapAttribute::BytesReplaced(int index, const void* oldBytes, std::uint32_t oldLength)
{
    if (!fIndex || index < 0)
        return;
    fIndex->Erase(index, TLdapValueIndex::HashOf(oldBytes, oldLength), oldLength == 0);
    IndexBytes(index);
}

bool TLdapAttribute::HasReplace() const
{
    return ChangeRules::HasReplace(fModOps);
}

int TLdapAttribute::ApplySetData(int index, bool sameBytes, bool empty)
{
    if (index < 0)
        return 0;
    const TLdapEntry* entry = Entry();
    const bool reading = entry != nullptr && (entry->State() & esReading) != 0;
    const ChangeRules::TBytes bytes =
        empty ? ChangeRules::TBytes::Empty : sameBytes ? ChangeRules::TBytes::Same : ChangeRules::TBytes::New;
    const ChangeRules::TOutcome outcome =
        ChangeRules::SetData(fModOps, static_cast<std::size_t>(index), {fState, fReplacing}, bytes, reading);
    return ApplyOutcome(outcome.changes, outcome.state.flags, outcome.state.replacing, outcome.entryModified);
}

int TLdapAttribute::ApplyDelete(int index)
{
    if (index < 0)
        return 0;
    const ChangeRules::TOutcome outcome =
        ChangeRules::Delete(fModOps, static_cast<std::size_t>(index), {fState, fReplacing});
    return ApplyOutcome(outcome.changes, outcome.state.flags, outcome.state.replacing, outcome.entryModified);
}

int TLdapAttribute::ApplyOutcome(int changes, TLdapAttributeState flags, bool replacing, bool entryModified)
{
    fState = flags;
    fReplacing = replacing;
    TLdapEntry* entry = Entry();
    if (entryModified && entry != nullptr)
        entry->SetState(entry->State() | esModified);
    return changes;
}

void TLdapAttribute::ResetAfterWrite()
{
    const ChangeRules::TAttributeState state = ChangeRules::AfterWrite(fModOps, {fState, fReplacing});
    fState = state.flags;
    fReplacing = state.replacing;
}

int TLdapAttribute::ScanData(const void* bytes, std::uint32_t length) const
{
    for (int i = ValueCount() - 1; i >= 0; --i)
        if (fValues[static_cast<std::size_t>(i)].SameData(bytes, length))
            return i;
    return -1;
}
