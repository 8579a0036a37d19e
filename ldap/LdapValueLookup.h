#pragma once
// The lookups of an attribute that holds many values, each made on first use and then
// kept in step as values come and get new bytes: by bytes (reads, AddValue of bytes)
// and by text with letter case folded (AddValue, DeleteValue and IndexOfValue of text).
#include <optional>
#include <string>

#include "ldap/storage/LdapArena.h"
#include "ldap/LdapValueIndex.h"

struct TLdapValueLookup {
    std::optional<TLdapValueIndex> bytes;
    std::optional<TLdapValueIndex> text;
    // The code page the text keys were made in: another one gives other texts.
    std::string textCodePage;
    // The bytes of values appended without an arena once the attribute is this large: a read of
    // a large group stores its values side by side instead of one heap block each.
    TLdapArena valueBytes;
};
