#pragma once
// The modification array of one write: built from an entry's pending changes,
// it owns its records and their value lists; the names and bytes they point to
// stay the attributes' and values'.
#include <memory>
#include <string>
#include <vector>

#include "platform/wldap/Wldap.h"

class TLdapAttribute;
class TLdapAttributeList;

class TModArray {
public:
    // byValue: an attribute whose changed values the server held goes out as deletes of what
    // they held and adds of what they hold now, where the entry kept what the server held
    // (never for a new entry). Off: it goes out as one replace of all its values.
    explicit TModArray(const TLdapAttributeList& attributes, bool byValue = true);
    TModArray(const TModArray&) = delete;
    TModArray& operator=(const TModArray&) = delete;

    int ModCount() const { return static_cast<int>(fRecords.size()); }
    // Length of the array: 10, then 19, 28, ... always with room for the closing nil.
    std::size_t Length() const { return fArray.size(); }
    // The nil-terminated array handed to the library.
    wldap::LDAPMod** Mods() { return fArray.data(); }
    // Some attribute went out value by value (a server that cannot match its values refuses that).
    bool ByValue() const { return fByValue; }

private:
    struct Record {
        wldap::LDAPMod mod{};
        std::vector<wldap::berval*> values;
        std::vector<wldap::berval> held;  // bytes that no value holds any more, kept by the entry
    };
    int AddRecord(wldap::ULONG op, char* type);
    void AddValue(int position, wldap::berval* value);
    void AddByValue(TLdapAttribute& attribute, char* name, const std::vector<std::string>& held);

    bool fByValue = false;

    std::vector<wldap::LDAPMod*> fArray;
    std::vector<std::unique_ptr<Record>> fRecords;
};
