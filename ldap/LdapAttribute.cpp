// One attribute: its name, its values and its change flags.
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

#include "ldap/ChangeRules.h"
#include "ldap/LdapValueLookup.h"
#include "ldap/ModelAccess.h"
#include "ldap/ModelRules.h"
#include "platform/text/Text.h"

namespace {

// A search makes one attribute and one value record for almost every value it reads.
static_assert(sizeof(void*) != 8 || sizeof(TLdapAttributeData) == 24, "a value record grew");
static_assert(sizeof(void*) != 8 || sizeof(TLdapAttribute) == 48, "an attribute grew");
// The first value finds its attribute at its own address.
static_assert(std::is_standard_layout_v<TLdapAttribute>);

// Below this many values a scan is as quick as the index, and costs no memory.
constexpr int kIndexFrom = 16;
static_assert(kIndexFrom > 1, "the lookups live beside the codes on the heap");

// Where a value goes in one of the lookups.
struct TKey {
    std::uint32_t hash;
    bool empty;
};
using TKeyOf = TKey (*)(const TLdapAttributeData&);

TKey BytesKey(const void* bytes, std::uint32_t length)
{
    return {TLdapValueIndex::HashOf(bytes, length), length == 0};
}

TKey TextKey(const std::string& text)
{
    const std::u16string key = kernel::CaseFoldKey(text);
    return {TLdapValueIndex::HashOf(key.data(), static_cast<std::uint32_t>(key.size() * sizeof(char16_t))),
            key.empty()};
}

TKey BytesKeyOf(const TLdapAttributeData& value)
{
    return BytesKey(value.Data(), value.DataSize());
}

// By the text of the bytes, not AsString: a value keeps its place while deleted.
TKey TextKeyOf(const TLdapAttributeData& value)
{
    return TextKey(ValueText(value.Data(), value.DataSize(), value.Utf8()));
}

using TLookupIndex = std::optional<TLdapValueIndex>;

// Makes a lookup anew from every value. It is built aside and then put in place; when memory runs
// out half-way the lookup goes (the next use makes it again) rather than stay and miss values.
void IndexAll(TLookupIndex& index, const TLdapAttribute& values, TKeyOf keyOf, std::size_t more = 0)
{
    try {
        TLdapValueIndex made;
        const int count = values.ValueCount();
        made.Reset(static_cast<std::size_t>(count), more);
        for (int position = 0; position < count; ++position) {
            const TKey key = keyOf(*values.Values(position));
            made.Insert(position, key.hash, key.empty);
        }
        index = std::move(made);
    } catch (...) {
        index.reset();
        throw;
    }
}

// A value got new bytes; the table is rebuilt, larger, when it runs full.
void Reindex(TLookupIndex& index, const TLdapAttribute& values, int position, TKey old, TKeyOf keyOf)
{
    index->Erase(position, old.hash, old.empty);
    const TKey key = keyOf(*values.Values(position));
    if (key.empty || index->HasRoom())
        index->Insert(position, key.hash, key.empty);
    else
        IndexAll(index, values, keyOf);
}

// The lookups only ever give a scan's answer faster. One that cannot be kept in step with a change
// (memory ran out) goes, and the next lookup makes it anew: the change itself never stops half-way.
template <class Update>
void KeepInStep(TLdapValueLookup& lookup, Update&& update) noexcept
{
    try {
        update();
    } catch (...) {
        lookup.bytes.reset();
        lookup.text.reset();
    }
}

}  // namespace

TLdapAttribute::TLdapAttribute(const std::string& Name, TLdapAttributeList* Owner)
    : fFirst(TLdapModelAccess::FirstValue(Owner)), fName(new std::string(Name))
{
    // The first value's word names the owner: the value finds its attribute at its own address.
    static_assert(offsetof(TLdapAttribute, fFirst) == 0, "the first value finds its attribute at its own address");
}

TLdapAttribute::TLdapAttribute(const std::string* name, TLdapAttributeList* Owner)
    : fFirst(TLdapModelAccess::FirstValue(Owner)), fName(name), fInArena(true)
{
}

TLdapAttribute::~TLdapAttribute()
{
    delete MadeLookup();
    TLdapModelAccess::More(*this).Release(fSize);
    if (!fInArena)
        delete fName;
}

TLdapAttributeList* TLdapAttribute::Owner() const
{
    return TLdapModelAccess::Owner(fFirst).Pointer<TLdapAttributeList>();
}

std::int8_t* TLdapAttribute::CodeData() const
{
    return fSize <= 1 ? const_cast<std::int8_t*>(&fFirstCode) : TLdapModelAccess::More(*this).Codes();
}

TLdapAttributeData& TLdapAttribute::Value(std::size_t i) const
{
    return i == 0 ? const_cast<TLdapAttributeData&>(fFirst) : TLdapModelAccess::More(*this).Item(i);
}

int TLdapAttribute::PositionOf(const TLdapAttributeData* value) const
{
    return static_cast<int>(TLdapModelAccess::More(*this).IndexOf(value, fSize));
}

TLdapAttribute::TValueSource TLdapAttribute::OwnSource() const
{
    TLdapEntry* const entry = Entry();
    return {nullptr, Utf8Rule(entry), entry, BeingRead(entry)};
}

TLdapEntry* TLdapAttribute::Entry() const
{
    const TLdapAttributeList* owner = Owner();
    return owner != nullptr ? owner->Entry() : nullptr;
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
    if (fSize == 0)
        return nullptr;
    vcl::CheckListIndex(i, fSize);
    return &Value(static_cast<std::size_t>(i));
}

std::string TLdapAttribute::AsString() const
{
    return TLdapAttributeData::AsString(Values(0));
}

TLdapAttributeData& TLdapAttribute::NewValue(bool utf8, bool keyEmpty)
{
    const std::size_t index = fSize;
    TLdapAttributeData* made = &fFirst;
    if (index == 0) {
        TLdapModelAccess::Owner(fFirst).Set(TOwnerWord::kUtf8, utf8);
        fFirstCode = LDAP_MOD_ADD;
    } else {
        TValueBlocks<TLdapAttributeData> more = TLdapModelAccess::More(*this);
        void* room = more.Grow(index, fFirstCode);  // the only step that can fail
        made = TLdapModelAccess::MakeValue(room, this, utf8);
        more.Codes()[index] = LDAP_MOD_ADD;
    }
    ++fSize;
    TLdapAttributeData& value = *made;
    // No bytes yet: an empty key in both lookups.
    if (TLdapValueLookup* const lookup = MadeLookup()) {
        KeepInStep(*lookup, [&] {
            if (lookup->bytes && keyEmpty)
                lookup->bytes->Insert(index, 0, true);
            if (lookup->text)
                lookup->text->Insert(index, 0, true);
        });
    }
    return value;
}

void TLdapAttribute::AddValue(const std::string& text)
{
    const int i = IndexOfValue(text);
    TLdapAttributeData& value = i < 0 ? NewValue(Utf8Rule(Entry())) : Value(static_cast<std::size_t>(i));
    value.SetAsString(text);
}

void TLdapAttribute::AddValue(const void* bytes, std::uint32_t length)
{
    AddValue(bytes, length, OwnSource());
}

void TLdapAttribute::AddValue(const void* bytes, std::uint32_t length, const TValueSource& source)
{
    int i = -1;
    const TLdapValueLookup* const made = MadeLookup();
    // With text keys (rare for a read) the value takes the way of any new bytes, which keeps them in step.
    if (length != 0 && (made == nullptr || !made->text)) {
        // One key and one probe for a read value: the probe that finds no match also finds its slot.
        TLdapValueIndex* const index = BytesIndex();
        if (index == nullptr) {
            i = ScanData(bytes, length);
            if (i < 0)
                return AppendNew(bytes, length, source, nullptr, 0, 0);
        } else {
            const std::uint32_t hash = TLdapValueIndex::HashOf(bytes, length);
            std::size_t slot = 0;
            i = index->FindLastAndSlot(hash, [&](int position) {
                return Value(static_cast<std::size_t>(position)).SameData(bytes, length);
            }, slot);
            if (i < 0)
                return AppendNew(bytes, length, source, index, hash, slot);
        }
    } else {
        i = IndexOfData(bytes, length);
        if (i < 0) {
            i = ValueCount();
            NewValue(source.utf8);
        }
    }
    TLdapModelAccess::SetData(Value(static_cast<std::size_t>(i)), bytes, length, i, source);
}

void TLdapAttribute::AddValues(std::span<const std::string_view> values, const TValueSource& source,
                               std::size_t coming)
{
    bool sized = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Once there is a lookup by bytes, it makes room for the rest at once rather than
        // being rebuilt each time it runs full.
        if (!sized && ValueCount() >= kIndexFrom) {
            sized = true;
            TLdapValueIndex* const index = BytesIndex();
            const std::size_t rest = values.size() - i + coming;
            if (!index->HasRoom(rest))
                IndexAll(MadeLookup()->bytes, *this, BytesKeyOf, rest);
            // The values' own bytes, when no arena is given, go to the lookup's: it hears how
            // much is coming, guessed from the values at hand.
            if (source.arena == nullptr) {
                std::size_t seen = 0;
                for (const std::string_view value : values)
                    seen += value.size();
                MadeLookup()->valueBytes.Expect(seen / values.size() * rest);
            }
        }
        AddValue(values[i].data(), static_cast<std::uint32_t>(values[i].size()), source);
    }
}

// Never with text keys, which the value would have to join.
void TLdapAttribute::AppendNew(const void* bytes, std::uint32_t length, const TValueSource& source,
                               TLdapValueIndex* index, std::uint32_t hash, std::size_t slot)
{
    TLdapValueLookup* const lookup = MadeLookup();
    TLdapArena* arena = source.arena;
    if (arena == nullptr && lookup != nullptr)
        arena = &lookup->valueBytes;
    // The bytes are copied first, so that a value exists only with them.
    char* copy = CopyValueBytes(bytes, length, arena);
    std::unique_ptr<char[]> owned(arena != nullptr ? nullptr : copy);
    const int i = ValueCount();
    TLdapAttributeData& value = NewValue(source.utf8, index == nullptr);
    TLdapModelAccess::Bytes(value) = wldap::berval{length, copy};
    owned.release();  // the value's now
    if (arena != nullptr)
        TLdapModelAccess::Owner(value).Set(TOwnerWord::kArenaBytes, true);
    // The slot is still free: nothing has entered the table since the probe.
    if (index != nullptr) {
        if (index->HasRoom())
            index->InsertAt(slot, i, hash);
        else
            KeepInStep(*lookup, [&] { IndexAll(lookup->bytes, *this, BytesKeyOf); });
    }
    TLdapModelAccess::Changed(value, ApplySetData(i, false, false, source.entry, source.reading), source.entry);
}

void TLdapAttribute::DeleteValue(const std::string& text)
{
    const int i = IndexOfValue(text);
    if (i >= 0)
        Value(static_cast<std::size_t>(i)).Delete();
}

int TLdapAttribute::IndexOfValue(const std::string& text) const
{
    // The empty text also matches deleted values, which the lookup keeps under their bytes.
    const TLdapValueLookup* const made = MadeLookup();
    if (text.empty() || ((made == nullptr || !made->text) && ValueCount() < kIndexFrom))
        return ScanText(text);
    TLdapValueLookup& lookup = Lookup();
    if (std::string codePage = kernel::AnsiCodePage(); !lookup.text || lookup.textCodePage != codePage) {
        IndexAll(lookup.text, *this, TextKeyOf);
        lookup.textCodePage = std::move(codePage);
    }
    const TKey key = TextKey(text);
    return lookup.text->FindLast(key.hash, key.empty, [&](int position) {
        return kernel::SameTextIgnoringCase(Value(static_cast<std::size_t>(position)).AsString(), text);
    });
}

int TLdapAttribute::IndexOfData(const void* bytes, std::uint32_t length) const
{
    const TLdapValueIndex* const index = BytesIndex();
    if (index == nullptr)
        return ScanData(bytes, length);
    const TKey key = BytesKey(bytes, length);
    return index->FindLast(key.hash, key.empty, [&](int position) {
        return Value(static_cast<std::size_t>(position)).SameData(bytes, length);
    });
}

TLdapValueIndex* TLdapAttribute::BytesIndex() const
{
    const TLdapValueLookup* const made = MadeLookup();
    if (made == nullptr || !made->bytes) {
        if (ValueCount() < kIndexFrom)
            return nullptr;
        IndexAll(Lookup().bytes, *this, BytesKeyOf);
    }
    return &*Lookup().bytes;
}

TLdapValueLookup& TLdapAttribute::Lookup() const
{
    if (TLdapValueLookup* const made = MadeLookup())
        return *made;
    // Made past kIndexFrom values only, so the codes are on the heap and keep it until the end.
    auto made = std::make_unique<TLdapValueLookup>();
    TLdapModelAccess::More(*this).Side() = made.get();
    return *made.release();
}

TLdapValueLookup* TLdapAttribute::MadeLookup() const
{
    return fSize > 1 ? static_cast<TLdapValueLookup*>(TLdapModelAccess::More(*this).Side()) : nullptr;
}

void TLdapAttribute::BytesReplaced(int index, const void* oldBytes, std::uint32_t oldLength)
{
    TLdapValueLookup* const lookup = MadeLookup();
    if (lookup == nullptr || index < 0)
        return;
    KeepInStep(*lookup, [&] {
        if (lookup->bytes)
            Reindex(lookup->bytes, *this, index, BytesKey(oldBytes, oldLength), BytesKeyOf);
        // NOTE: under another code page than the keys' the new key would be of this one, and missed
        // if the keys' own code page comes back: the keys go, and the next text lookup makes them anew.
        if (lookup->text && lookup->textCodePage != kernel::AnsiCodePage())
            lookup->text.reset();
        if (lookup->text) {
            const bool utf8 = Value(static_cast<std::size_t>(index)).Utf8();
            Reindex(lookup->text, *this, index, TextKey(ValueText(oldBytes, oldLength, utf8)),
                    TextKeyOf);
        }
    });
}

bool TLdapAttribute::HasReplace() const
{
    return ChangeRules::HasReplace(ModOps());
}

int TLdapAttribute::ApplySetData(int index, bool sameBytes, bool empty, TLdapEntry* entry, bool reading)
{
    if (index < 0)
        return 0;
    const ChangeRules::TBytes bytes =
        empty ? ChangeRules::TBytes::Empty : sameBytes ? ChangeRules::TBytes::Same : ChangeRules::TBytes::New;
    const ChangeRules::TOutcome outcome =
        ChangeRules::SetData(Codes(), static_cast<std::size_t>(index), {fState, fReplacing}, bytes, reading);
    return ApplyOutcome(outcome.changes, outcome.state.flags, outcome.state.replacing, outcome.entryModified, entry);
}

int TLdapAttribute::ApplyDelete(int index)
{
    if (index < 0)
        return 0;
    const ChangeRules::TOutcome outcome =
        ChangeRules::Delete(Codes(), static_cast<std::size_t>(index), {fState, fReplacing});
    return ApplyOutcome(outcome.changes, outcome.state.flags, outcome.state.replacing, outcome.entryModified,
                        Entry());
}

int TLdapAttribute::ApplyOutcome(int changes, TLdapAttributeState flags, bool replacing, bool entryModified,
                                 TLdapEntry* entry)
{
    fState = flags;
    fReplacing = replacing;
    if (entryModified && entry != nullptr)
        entry->SetState(entry->State() | esModified);
    return changes;
}

void TLdapAttribute::BeforeNewBytes(int index)
{
    TLdapEntry* entry = Entry();
    if (index < 0 || entry == nullptr || (entry->State() & esReading) != 0 || Owner() != &entry->Attributes())
        return;
    if (!ChangeRules::StartsReplace(ModOps(), static_cast<std::size_t>(index), {fState, fReplacing}))
        return;
    std::vector<std::string> held;
    const std::span<const std::int8_t> codes = ModOps();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (ChangeRules::HeldByServer(codes[i])) {
            const TLdapAttributeData& value = Value(i);
            held.emplace_back(reinterpret_cast<const char*>(value.Data()), value.DataSize());
        }
    }
    entry->KeepServerValues(*this, std::move(held));
}

void TLdapAttribute::ResetAfterWrite(bool valuesSent)
{
    const ChangeRules::TAttributeState state =
        ChangeRules::AfterWrite(Codes(), {fState, fReplacing && !valuesSent});
    fState = state.flags;
    fReplacing = state.replacing;
}

int TLdapAttribute::ScanData(const void* bytes, std::uint32_t length) const
{
    for (int i = ValueCount() - 1; i >= 0; --i)
        if (Value(static_cast<std::size_t>(i)).SameData(bytes, length))
            return i;
    return -1;
}

int TLdapAttribute::ScanText(const std::string& text) const
{
    for (int i = ValueCount() - 1; i >= 0; --i) {
        if (kernel::SameTextIgnoringCase(Value(static_cast<std::size_t>(i)).AsString(), text))
            return i;
    }
    return -1;
}
