#pragma once
// The way into the model's representation, for the model's own files and the entry
// reader only (never included by a user of the library): how values, attributes,
// entries and lists are made and changed side by side in an arena. The public classes
// of ldap/Model.h name this one type as their friend, and no other.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "ldap/Model.h"
#include "ldap/storage/ValueBlocks.h"

struct TLdapModelAccess {
    using TValueSource = TLdapAttribute::TValueSource;

    // Values.
    static TLdapAttributeData FirstValue(TLdapAttributeList* owner) { return TLdapAttributeData(owner, nullptr); }
    static TLdapAttributeData* MakeValue(void* room, TLdapAttribute* attribute, bool utf8)
    {
        return ::new (room) TLdapAttributeData(attribute, utf8);
    }
    static TOwnerWord& Owner(TLdapAttributeData& value) { return value.fOwner; }
    static const TOwnerWord& Owner(const TLdapAttributeData& value) { return value.fOwner; }
    static wldap::berval& Bytes(TLdapAttributeData& value) { return value.fBerVal; }
    static int Index(const TLdapAttributeData& value) { return value.Index(); }
    static void SetData(TLdapAttributeData& value, const void* bytes, std::uint32_t length, int index,
                        const TValueSource& source)
    {
        value.SetData(bytes, length, source.arena, index, source.entry, source.reading);
    }
    static void Changed(TLdapAttributeData& value, int times, TLdapEntry* entry) { value.Changed(times, entry); }

    // Attributes.
    static TLdapAttribute* MakeAttribute(void* room, const std::string* name, TLdapAttributeList* owner)
    {
        return ::new (room) TLdapAttribute(name, owner);
    }
    static TValueBlocks<TLdapAttributeData> More(const TLdapAttribute& attribute)
    {
        return TValueBlocks<TLdapAttributeData>(attribute.fMore);
    }
    static std::size_t Size(const TLdapAttribute& attribute) { return attribute.fSize; }
    static int PositionOf(const TLdapAttribute& attribute, const TLdapAttributeData* value)
    {
        return attribute.PositionOf(value);
    }
    static int ApplySetData(TLdapAttribute& attribute, int index, bool sameBytes, bool empty, TLdapEntry* entry,
                            bool reading)
    {
        return attribute.ApplySetData(index, sameBytes, empty, entry, reading);
    }
    static int ApplyDelete(TLdapAttribute& attribute, int index) { return attribute.ApplyDelete(index); }
    // The attribute's list moved (with its entry): its first value names the new list.
    static void SetOwner(TLdapAttribute& attribute, TLdapAttributeList* owner) { attribute.fFirst.fOwner.Repoint(owner); }
    static void BytesReplaced(TLdapAttribute& attribute, int index, const void* oldBytes, std::uint32_t oldLength)
    {
        attribute.BytesReplaced(index, oldBytes, oldLength);
    }
    static void AddValues(TLdapAttribute& attribute, std::span<const std::string_view> values,
                          const TValueSource& source, std::size_t coming)
    {
        attribute.AddValues(values, source, coming);
    }

    // Lists and entries.
    static void Reserve(TLdapAttributeList& list, std::size_t count, TLdapArena* arena) { list.Reserve(count, arena); }
    static TLdapAttribute* Add(TLdapAttributeList& list, std::string_view name, TLdapArena* arena)
    {
        return list.Add(name, arena);
    }
    static TLdapEntry* MakeEntry(void* room, TLDAPSession* session, const char* dn, TLdapArena* arena)
    {
        return ::new (room) TLdapEntry(session, dn, arena);
    }
    static bool InArena(const TLdapEntry& entry) { return entry.fInArena; }
    static void ForgetServerValues(TLdapEntry& entry) { entry.ForgetServerValues(); }
    static TLdapArena& Arena(TLdapEntryList& entries) { return entries.Arena(); }
    static void SetLimitReached(TLdapEntryList& entries, TSearchLimit limit) { entries.fLimitReached = limit; }
    static TLdapEntry* AddRead(TLdapEntryList& entries, TLDAPSession* session, const char* dn)
    {
        return entries.AddRead(session, dn);
    }
};
