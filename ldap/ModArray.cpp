/*
 * Turns an attribute list's pending changes into the nil-terminated array that the library takes.
 * Each attribute becomes one delete without values, a pair of value-by-value records, or up to one
 * record per operation, as ChangeRules decides. AddRecord opens a record and AddValue fills it.
 * Names and bytes are only pointed to, so the attributes and the entry's kept server values must
 * stay unchanged while the array is in use.
 */
#include "ldap/ModArray.h"

#include <string_view>

#include "ldap/ChangeRules.h"
#include "ldap/Model.h"

using namespace wldap;

TModArray::TModArray(const TLdapAttributeList& attributes, bool byValue) : fArray(10, nullptr)
{
    const TLdapEntry* entry = attributes.Entry();
    // Kept server values are reached through the entry, so without one there is nothing to compare
    // with; past this point byValue implies a non-null entry.
    if (entry == nullptr || (entry->State() & esNew) != 0)
        byValue = false;
    for (int a = 0; a < attributes.Count(); ++a) {
        TLdapAttribute* attribute = attributes.Items(a);
        char* name = const_cast<char*>(attribute->Name().c_str());
        const ChangeRules::TAttributeWrite write = ChangeRules::WriteOf({attribute->State(), attribute->Replacing()});
        if (write.deleteAttribute) {
            // No values: the whole attribute goes.
            AddRecord(LDAP_MOD_DELETE, name);
            continue;
        }
        if (!write.sendValues)
            continue;

        const std::vector<std::string>* held = byValue && write.replaceFirst ? entry->ServerValues(*attribute) : nullptr;
        if (held != nullptr) {
            AddByValue(*attribute, name, *held);
            continue;
        }
        // The record of each operation for this attribute, indexed by its code (add 0, delete 1,
        // replace 2); -1 until the first value needs it.
        int positions[3] = {-1, -1, -1};
        // Opened ahead of the values, so the replace precedes this attribute's other records and
        // goes out even if no value follows.
        if (write.replaceFirst)
            positions[LDAP_MOD_REPLACE] = AddRecord(LDAP_MOD_REPLACE | LDAP_MOD_BVALUES, name);
        for (int v = 0; v < attribute->ValueCount(); ++v) {
            TLdapAttributeData* value = attribute->Values(v);
            const int op = value->ModOp();
            if (!ChangeRules::Sends(write, op))
                continue;
            int& position = positions[op];
            if (position == -1)
                position = AddRecord(static_cast<ULONG>(op) | LDAP_MOD_BVALUES, name);
            AddValue(position, value->BerVal());
        }
    }
    fArray[fRecords.size()] = nullptr;
}

void TModArray::AddByValue(TLdapAttribute& attribute, char* name, const std::vector<std::string>& held)
{
    fByValue = true;
    std::vector<std::string_view> bytes;
    bytes.reserve(static_cast<std::size_t>(attribute.ValueCount()));
    for (int v = 0; v < attribute.ValueCount(); ++v) {
        const TLdapAttributeData* value = attribute.Values(v);
        bytes.emplace_back(reinterpret_cast<const char*>(value->Data()), value->DataSize());
    }
    // bytes has one item for every value, deleted ones included, so the indexes in changes.added
    // are also indexes for Values.
    const ChangeRules::TValueChanges changes = ChangeRules::ValueChanges(held, bytes, attribute.ModOps());
    // NOTE: the deletes go first: a value changed only in letter case is then removed before
    // the server, matching without case, would refuse the new one as already there.
    if (!changes.removed.empty()) {
        const int position = AddRecord(LDAP_MOD_DELETE | LDAP_MOD_BVALUES, name);
        Record& record = *fRecords[static_cast<std::size_t>(position)];
        record.held.reserve(changes.removed.size());  // never moves: the list points into it
        for (const std::size_t h : changes.removed) {
            const std::string& old = held[h];
            record.held.push_back(berval{old.size(), const_cast<char*>(old.data())});
            AddValue(position, &record.held.back());
        }
    }
    if (!changes.added.empty()) {
        const int position = AddRecord(LDAP_MOD_ADD | LDAP_MOD_BVALUES, name);
        for (const std::size_t v : changes.added)
            AddValue(position, attribute.Values(static_cast<int>(v))->BerVal());
    }
}

int TModArray::AddRecord(ULONG op, char* type)
{
    const std::size_t position = fRecords.size();
    // One slot stays spare for the closing nil: with 10 slots, the record at position 9 first
    // grows the array to 19.
    if (position == fArray.size() - 1)
        fArray.resize(position + 10, nullptr);
    // Each record has its own heap block, so the pointers in fArray stay good when fRecords grows.
    auto record = std::make_unique<Record>();
    record->values.push_back(nullptr);
    record->mod.mod_op = op;
    record->mod.mod_type = type;
    // Stays null until AddValue runs, which is how a whole-attribute delete carries no values.
    record->mod.mod_vals.modv_bvals = nullptr;
    fArray[position] = &record->mod;
    fRecords.push_back(std::move(record));
    return static_cast<int>(position);
}

void TModArray::AddValue(int position, berval* value)
{
    // The list keeps its closing nil: the new value takes the nil's place and a new nil follows.
    Record& record = *fRecords[static_cast<std::size_t>(position)];
    record.values.back() = value;
    record.values.push_back(nullptr);
    // Taken again after each push_back, which may have moved the list.
    record.mod.mod_vals.modv_bvals = record.values.data();
}
