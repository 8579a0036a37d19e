#pragma once
// The rules that decide a value's change code and its attribute's flags, in one
// place and without objects: an attribute's codes and flags go in, the new ones
// come out. The attribute applies the outcome to itself; the modification array
// asks the same rules what a write sends.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What an attribute carries besides its values' codes.
struct TAttributeState {
    TLdapAttributeState flags;
    // A value that the server holds got new bytes since the last read or write. The server's
    // bytes of that value are then no longer known here, so the write replaces the attribute's
    // values as a whole, whatever is deleted or added afterwards.
    bool replacing;

    friend bool operator==(const TAttributeState&, const TAttributeState&) = default;
};

// What an operation did beyond the codes.
struct TOutcome {
    TAttributeState state;  // the attribute's afterwards
    bool entryModified;     // the entry gains esModified
    int changes;            // how many times the entry's OnChange is called
};

// Bytes stored in value number `index`; `reading` is the entry's esReading.
TOutcome SetData(TCodes codes, std::size_t index, TAttributeState state, TBytes bytes, bool reading);
// Value number `index` marked deleted.
TOutcome Delete(TCodes codes, std::size_t index, TAttributeState state);
// Some value is a member of the set that replaces the attribute's values on the server.
bool HasReplace(TConstCodes codes);
// After a successful write: the codes describe what the server now holds (present values plain,
// the others cancelled) and nothing is pending.
TAttributeState AfterWrite(TCodes codes, TAttributeState state);

// What a write sends for one attribute.
struct TAttributeWrite {
    bool deleteAttribute;  // one delete record without values; the values are not looked at
    bool sendValues;       // its values go out in records by their codes
    bool replaceFirst;     // the replace record opens the attribute's records
};
TAttributeWrite WriteOf(TAttributeState state);
// Whether a value with this code goes out in the record of its code.
bool Sends(const TAttributeWrite& write, int code);

// Whether new bytes in value number `index` (outside reads) make the write replace the attribute's
// values: a value that the server holds changes.
bool StartsReplace(TConstCodes codes, std::size_t index, TAttributeState state);
// Whether the server holds a value with this code, while the attribute is not being replaced.
bool HeldByServer(int code);

// An attribute whose values the server held are known (`held`, by their bytes) goes out value by
// value: the held values that no kept value has any more are deleted, the kept values that the
// server did not hold are added. Values neither side changed, and values another client added
// meanwhile, are left alone; a held value another client changed makes the delete fail.
struct TValueChanges {
    std::vector<std::size_t> removed;  // into held
    std::vector<std::size_t> added;    // into values
};
TValueChanges ValueChanges(std::span<const std::string> held, std::span<const std::string_view> values,
                           TConstCodes codes);

}  // namespace ChangeRules
