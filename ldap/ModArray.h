#pragma once
// The modification array of one write: built from an entry's pending changes,
// it owns its records and their value lists; the names and bytes they point to
// stay the attributes' and values'.
#include <memory>
#include <vector>

#include "platform/wldap/Wldap.h"

class TLdapAttributeList;

class TModArray {
public:
    explicit TModArray(const TLdapAttributeList& attributes);
    TModArray(const TModArray&) = delete;
    TModArray& operator=(const TModArray&) = delete;

    int ModCount() const { return static_cast<int>(fRecords.size()); }
    // Length of the array: 10, then 19, 28, ... always with room for the closing nil.
    std::size_t Length() const { return fArray.size(); }
    // The nil-terminated array handed to the library.
    wldap::LDAPMod** Mods() { return fArray.data(); }

private:
    struct Record {
        wldap::LDAPMod mod{};
        std::vector<wldap::berval*> values;
    };
    int AddRecord(wldap::ULONG op, char* type);
    void AddValue(int position, wldap::berval* value);

    std::vector<wldap::LDAPMod*> fArray;
    std::vector<std::unique_ptr<Record>> fRecords;
};
