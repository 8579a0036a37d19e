#include "ldap/ModArray.h"

#include "ldap/ChangeRules.h"
#include "ldap/Model.h"

using namespace wldap;

TModArray::TModArray(const TLdapAttributeList& attributes) : fArray(10, nullptr)
{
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

        int positions[3] = {-1, -1, -1};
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

int TModArray::AddRecord(ULONG op, char* type)
{
    const std::size_t position = fRecords.size();
    if (position == fArray.size() - 1)
        fArray.resize(position + 10, nullptr);
    auto record = std::make_unique<Record>();
    record->values.push_back(nullptr);
    record->mod.mod_op = op;
    record->mod.mod_type = type;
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
    record.mod.mod_vals.modv_bvals = record.values.data();
}
