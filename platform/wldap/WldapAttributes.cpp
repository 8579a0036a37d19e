// The walk over an entry's attributes and their values. Each step decodes one
// attribute's name and values together; asking for the values of the name just
// handed out copies them from there instead of scanning the entry from its start.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/wldap/BerAttribute.h"
#include "platform/wldap/WldapImpl.h"

namespace wldap {

namespace {

// Takes the walk's next attribute off the entry, its type and values read in place;
// the name for the caller, or null at the end or on bad data.
char* Step(wldap::LDAP& h, wldap::BerElement& walk)
{
    walk.type = {};
    walk.values = {};
    walk.count = 0;
    ::berval element{};
    if (::ber_skip_element(walk.ber, &element) == LBER_DEFAULT ||
        !ReadAttribute(std::string_view(element.bv_val, element.bv_len), walk.type, walk.values, walk.count)) {
        walk.type = {};
        walk.values = {};
        walk.count = 0;
        return nullptr;
    }
    // A handle names one walk and a walk one handle, so neither side is left
    // pointing at the other once either is freed.
    if (h.walk != nullptr && h.walk != &walk)
        h.walk->owner = nullptr;
    if (walk.owner != nullptr && walk.owner != &h && walk.owner->walk == &walk)
        walk.owner->walk = nullptr;
    walk.owner = &h;
    h.walk = &walk;
    return ::ber_strndup(walk.type.data(), walk.type.size());
}

// Values as one block the caller frees with ldap_value_free_len: the pointers, the
// records, then each value's bytes with a closing zero. Null when there are none.
// value(i) is asked for in order, twice over.
template <class Value>
wldap::berval** CopyValues(std::size_t count, Value value)
{
    if (count == 0)
        return nullptr;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i)
        bytes += value(i).size() + 1;
    const std::size_t head = (count + 1) * sizeof(wldap::berval*) + count * sizeof(wldap::berval);
    auto* block = static_cast<char*>(std::malloc(head + bytes));
    if (block == nullptr) {
        Fail(num::NoMemory);
        return nullptr;
    }
    auto** list = reinterpret_cast<wldap::berval**>(block);
    auto* records = reinterpret_cast<wldap::berval*>(block + (count + 1) * sizeof(wldap::berval*));
    char* at = block + head;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view v = value(i);
        if (!v.empty())
            std::memcpy(at, v.data(), v.size());
        at[v.size()] = '\0';
        records[i] = wldap::berval{v.size(), at};
        list[i] = &records[i];
        at += v.size() + 1;
    }
    list[count] = nullptr;
    return list;
}

}  // namespace

char* SystemLdap::ldap_first_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* entry, wldap::BerElement** ptr)
{
    if (ptr != nullptr)
        *ptr = nullptr;
    if (ld == nullptr || entry == nullptr || ptr == nullptr)
        return nullptr;
    auto walk = std::make_unique<wldap::BerElement>();
    walk->entry = Native(entry);
    ::berval dn{};
    // Positions a copy of the entry's reader after its DN, as the walk's own.
    if (::ldap_get_dn_ber(ld->ld, walk->entry, &walk->ber, &dn) != LDAP_SUCCESS)
        return nullptr;
    *ptr = walk.get();
    return Step(*ld, *walk.release());
}

char* SystemLdap::ldap_next_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* entry, wldap::BerElement* ptr)
{
    if (ld == nullptr || entry == nullptr || ptr == nullptr || ptr->entry != Native(entry))
        return nullptr;
    return Step(*ld, *ptr);
}

wldap::berval** SystemLdap::ldap_get_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* entry, const char* attr)
{
    if (ld == nullptr || entry == nullptr || attr == nullptr)
        return nullptr;
    const wldap::BerElement* walk = ld->walk;
    if (walk != nullptr && walk->entry == Native(entry) && walk->type == std::string_view(attr)) {
        std::string_view rest;
        return CopyValues(walk->count, [&](std::size_t i) {
            if (i == 0)
                rest = walk->values;
            return NextValue(rest);
        });
    }
    ::berval** values = ::ldap_get_values_len(ld->ld, Native(entry), attr);
    wldap::berval** copy = CopyValues(static_cast<std::size_t>(::ldap_count_values_len(values)), [&](std::size_t i) {
        return std::string_view(values[i]->bv_val, values[i]->bv_len);
    });
    ::ldap_value_free_len(values);
    return copy;
}

ULONG SystemLdap::ldap_read_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* entry, const char* attr,
                                        const ValuesReader& read)
{
    if (ld == nullptr || entry == nullptr || attr == nullptr)
        return num::Success;
    const wldap::BerElement* walk = ld->walk;
    if (walk == nullptr || walk->entry != Native(entry) || walk->type != std::string_view(attr))
        return ReadValuesCopied(*this, ld, entry, attr, read);
    // A part at a time through a small list, so that a large attribute costs no list of its size.
    std::array<std::string_view, 512> part;
    std::string_view rest = walk->values;
    for (std::size_t done = 0; done < walk->count;) {
        const std::size_t size = std::min(part.size(), walk->count - done);
        for (std::size_t i = 0; i < size; ++i)
            part[i] = NextValue(rest);
        done += size;
        read(std::span<const std::string_view>(part.data(), size), walk->count);
    }
    return num::Success;
}

ULONG SystemLdap::ldap_count_attributesA(wldap::LDAP* ld, wldap::LDAPMessage* entry)
{
    if (ld == nullptr || entry == nullptr)
        return 0;
    // A reader of its own, after the DN, that skips each attribute's SEQUENCE unread.
    ::BerElement* ber = nullptr;
    ::berval dn{};
    if (::ldap_get_dn_ber(ld->ld, Native(entry), &ber, &dn) != LDAP_SUCCESS)
        return 0;
    ULONG count = 0;
    ::berval element{};
    while (::ber_skip_element(ber, &element) == LBER_SEQUENCE)
        ++count;
    ::ber_free(ber, 0);
    return count;
}

ULONG ReadValuesCopied(Api& lib, LDAP* ld, LDAPMessage* entry, const char* attr, const Api::ValuesReader& read)
{
    berval** values = lib.ldap_get_values_lenA(ld, entry, attr);
    if (values == nullptr)
        return num::Success;
    try {
        std::vector<std::string_view> views;
        for (berval** value = values; *value != nullptr; ++value)
            views.emplace_back((*value)->bv_val, (*value)->bv_len);
        if (!views.empty())
            read(views, views.size());
    } catch (...) {
        lib.ldap_value_free_len(values);
        throw;
    }
    return lib.ldap_value_free_len(values);
}

ULONG SystemLdap::ldap_value_free_len(wldap::berval** vals)
{
    std::free(vals);
    return num::Success;
}

void SystemLdap::ber_free(wldap::BerElement* ber, int /*freebuf*/)
{
    if (ber == nullptr)
        return;
    if (ber->owner != nullptr && ber->owner->walk == ber)
        ber->owner->walk = nullptr;
    // The walk's reader shares the message's buffer, which the message frees.
    if (ber->ber != nullptr)
        ::ber_free(ber->ber, 0);
    delete ber;
}

}  // namespace wldap
