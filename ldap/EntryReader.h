#pragma once
// One read of an entry's attributes into the model (internal). Every decision of it is
// taken here, once for the read rather than once for each value: whether the attributes
// are made side by side in the arena and how many there is room for, the names shared
// through the arena, how many values are still to come of an attribute (so that its
// lookup and bytes are sized once), the text rule of the entry's session, and that
// values read while the entry is being read carry no pending change. The session walks
// the library's messages, follows value ranges, and hands what it finds here.
#include <cstddef>
#include <span>
#include <string_view>

#include "ldap/ModelAccess.h"

class TEntryReader {
public:
    // Into list, which is empty. arena: where a search's reads live (its entry list's); null
    // for an entry's own Read, whose values go to the heap.
    TEntryReader(TLdapAttributeList& list, TLdapArena* arena);
    // A search's read into list, whose entry is one of entries: into their arena.
    TEntryReader(TLdapAttributeList& list, TLdapEntryList& entries);

    // Runs read with the entry's state exactly esReading; esRead once it has succeeded,
    // esReading gone on every way out.
    template <class Read>
    static void Reading(TLdapEntry& entry, Read&& read)
    {
        struct End {
            TLdapEntry& entry;
            ~End() { entry.SetState(static_cast<TLdapEntryState>(entry.State() & ~esReading)); }
        };
        entry.SetState(esReading);
        End end{entry};
        read();
        entry.SetState(entry.State() | esRead);
    }

    // An entry a search read, appended to its list and made in the list's arena.
    static TLdapEntry* NewEntry(TLdapEntryList& entries, TLDAPSession* session, const char* dn);

    // count() tells how many attributes the entry holds (0: not known); it is asked only when
    // they are to be made side by side.
    template <class Count>
    void Expect(Count&& count)
    {
        if (fSource.arena != nullptr)
            TLdapModelAccess::Reserve(fList, count(), fSource.arena);
    }
    // A new attribute of this name (a range already taken off it), marked as read.
    TLdapAttribute& Attribute(std::string_view name);
    // Values of attribute, one of this list's, in this order; `coming` more are to follow.
    void Values(TLdapAttribute& attribute, std::span<const std::string_view> values, std::size_t coming) const
    {
        TLdapModelAccess::AddValues(attribute, values, fSource, coming);
    }
    // Where the library hands the values of attribute, part after part, each time with how
    // many there are in all.
    wldap::Api::ValuesReader ValuesInto(TLdapAttribute& attribute) const;

private:
    TLdapAttributeList& fList;
    TLdapModelAccess::TValueSource fSource;
};
