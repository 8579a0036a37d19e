// One attribute: its name, its values and its change flags.
#include "ldap/LDAPClasses.h"
#include "ldap/ModelValueIndex.h"
#include "ldap/SameText.h"

namespace {

// Below this many values a scan is as quick as the index, and costs no memory.
constexpr int kIndexFrom = 16;

}  // namespace

TLdapAttribute::TLdapAttribute(const std::string& Name, TLdapAttributeList* Owner)
    : fName(new std::string(Name)), fOwner(Owner)
{
}

// Borrows the name instead of copying it, so the string must outlive the attribute.
TLdapAttribute::TLdapAttribute(const std::string* name, TLdapAttributeList* Owner)
    : fInArena(true), fName(name), fOwner(Owner)
{
}

TLdapAttribute::~TLdapAttribute()
{
    // An attribute in the arena only points at its name; deleting it here would free a string it
    // does not own.
    if (!fInArena)
        delete fName;
}

TLdapEntry* TLdapAttribute::Entry() const
{
    return fOwner != nullptr ? fOwner->Entry() : nullptr;
}

void TLdapAttributeRelease::operator()(TLdapAttribute* attribute) const
{
    // Arena memory is not given back piece by piece, so only the destructor runs. It must still
    // run, since values changed after a read may hold heap bytes.
    if (attribute->fInArena)
        attribute->~TLdapAttribute();
    else
        delete attribute;
}

TLdapAttributeData* TLdapAttribute::Values(int i) const
{
    // An attribute without values gives null for whatever index is asked, before the range check;
    // AsString relies on this to return an empty string.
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
    TLdapAttributeData& value = fValues.emplace_back(this);
    value.fIndex = static_cast<std::int32_t>(fValues.size() - 1);
    // The new value has no bytes yet, so it is indexed as empty; StoreBytes later erases that
    // record and files the value under its hash.
    if (fIndex)
        fIndex->Insert(value.fIndex, 0, true);
    return value;
}

void TLdapAttribute::AddValue(const std::string& text)
{
    // The match ignores case, so adding "ABC" beside "abc" overwrites the bytes of the existing
    // value. Deleted and cancelled values read as empty text and are not matched by their old
    // text, so adding that text again makes a new value.
    const int i = IndexOfValue(text);
    TLdapAttributeData& value = i < 0 ? NewValue() : fValues[static_cast<std::size_t>(i)];
    value.SetAsString(text);
}

void TLdapAttribute::AddValue(const void* bytes, std::uint32_t length)
{
    // Unlike the text form, this compares stored bytes whatever the change code, so SetData can
    // take back a deleted value with the same bytes.
    const int i = IndexOfData(bytes, length);
    TLdapAttributeData& value = i < 0 ? NewValue() : fValues[static_cast<std::size_t>(i)];
    value.SetData(bytes, length);
}

void TLdapAttribute::DeleteValue(const std::string& text)
{
    const int i = IndexOfValue(text);
    // The value is only marked and stays in fValues, so the positions held by its siblings and by
    // the index remain valid.
    if (i >= 0)
        fValues[static_cast<std::size_t>(i)].Delete();
}

int TLdapAttribute::IndexOfValue(const std::string& text) const
{
    for (int i = ValueCount() - 1; i >= 0; --i) {
        if (SameTextIgnoringCase(fValues[static_cast<std::size_t>(i)].AsString(), text))
            return i;
    }
    return -1;
}

int TLdapAttribute::IndexOfData(const void* bytes, std::uint32_t length) const
{
    if (!fIndex) {
        if (ValueCount() < kIndexFrom)
            return ScanData(bytes, length);
        // Built on the first search with 16 or more values, then kept up to date by NewValue and
        // StoreBytes. A search may therefore change fIndex although the method is const.
        fIndex = std::make_unique<TLdapValueIndex>();
        IndexAll();
    }
    // Different bytes can share a hash, so each candidate is confirmed with SameData.
    return fIndex->FindLast(TLdapValueIndex::HashOf(bytes, length), length == 0, [&](int position) {
        return fValues[static_cast<std::size_t>(position)].SameData(bytes, length);
    });
}

void TLdapAttribute::IndexAll() const
{
    fIndex->Reset(fValues.size());
    for (const TLdapAttributeData& value : fValues)
        fIndex->Insert(value.fIndex, TLdapValueIndex::HashOf(value.Data(), value.DataSize()), value.DataSize() == 0);
}

// A value's new bytes; the table is rebuilt, larger, when it runs full.
void TLdapAttribute::IndexBytes(const TLdapAttributeData& value) const
{
    // The value must already hold its new bytes, as IndexAll reads them back from fValues.
    if (fIndex->HasRoom())
        fIndex->Insert(value.fIndex, TLdapValueIndex::HashOf(value.Data(), value.DataSize()), false);
    else
        IndexAll();
}

bool TLdapAttribute::HasReplace() const
{
    for (const TLdapAttributeData& value : fValues)
        if (value.fModOp == LDAP_MOD_REPLACE)
            return true;
    return false;
}

int TLdapAttribute::ScanData(const void* bytes, std::uint32_t length) const
{
    // Runs from the end so that among duplicates the last one wins, as with FindLast.
    for (int i = ValueCount() - 1; i >= 0; --i)
        if (fValues[static_cast<std::size_t>(i)].SameData(bytes, length))
            return i;
    return -1;
}
