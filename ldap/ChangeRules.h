#pragma once
// The rules that decide a value's change code and its attribute's flags, in one
// place and without objects: an attribute's codes and flags go in, the new ones
// come out. The attribute applies the outcome to itself; the modification array
// asks the same rules what a write sends.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ldap/Model.h"

namespace ChangeRules {

// The codes of one attribute's values, in the order of its Values; changed in place.
using TCodes = std::span<std::int8_t>;
using TConstCodes = std::span<const std::int8_t>;

// What a value's new content is, compared with what it holds.
enum class TBytes {
    Empty,  // no bytes: a delete
    Same,   // the bytes it holds already
    New,    // other bytes, stored by the value
};

// What an operation did beyond the codes.
struct TOutcome {
    TLdapAttributeState flags;  // the attribute's flags afterwards
    bool entryModified;         // the entry gains esModified
    int changes;                // how many times the entry's OnChange is called
};

// Bytes stored in value number `index`; `reading` is the entry's esReading.
TOutcome SetData(TCodes codes, std::size_t index, TLdapAttributeState flags, TBytes bytes, bool reading);
// Value number `index` marked deleted.
TOutcome Delete(TCodes codes, std::size_t index, TLdapAttributeState flags);
// Some value is to replace the attribute's values on the server.
bool HasReplace(TConstCodes codes);
// After a successful write: the local model mirrors the server. Gives the attribute's new flags.
TLdapAttributeState AfterWrite(TCodes codes, TLdapAttributeState flags);

// What a write sends for one attribute.
struct TAttributeWrite {
    bool deleteAttribute;  // one delete record without values; the values are not looked at
    bool sendValues;       // its values go out in records by their codes
    bool replaceFirst;     // the replace record opens the attribute's records
};
TAttributeWrite WriteOf(TConstCodes codes, TLdapAttributeState flags);
// Whether a value with this code goes out in the record of its code.
bool Sends(const TAttributeWrite& write, int code);

}  // namespace ChangeRules
