// The walk over an entry's attributes and their values. Each step decodes one
// attribute's name and values together; asking for the values of the name just
// handed out copies them from there instead of scanning the entry from its start.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/WldapImpl.h"

namespace wldap {

namespace {

// Decodes the walk's next attribute, SEQUENCE { type, SET OF value }, reading the type
// and the values in place; the name for the caller, or null at the end or on bad data.
char* Step(wldap::LDAP& h, wldap::BerElement& walk)
{
    walk.values.clear();
    walk.name = nullptr;
    ber_len_t length = 0;
    ::berval attr{};
    if (::ber_peek_tag(walk.ber, &length) == LBER_DEFAULT || ::ber_scanf(walk.ber, "{m", &attr) == LBER_ERROR)
        return nullptr;
    char* last = nullptr;
    for (ber_tag_t tag = ::ber_first_element(walk.ber, &length, &last); tag != LBER_DEFAULT;
         tag = ::ber_next_element(walk.ber, &length, last)) {
        ::berval value{};
        if (::ber_scanf(walk.ber, "m", &value) == LBER_ERROR)
            return nullptr;
        walk.values.push_back(value);
    }
    char* name = ::ber_strndup(attr.bv_val, attr.bv_len);
    walk.name = name;
    walk.owner = &h;
    h.walk = &walk;
    return name;
}

// Values as one block the caller frees with ldap_value_free_len: the pointers, the
// records, then each value's bytes with a closing zero. Null when there are none.
template <class Value>
wldap::berval** CopyValues(std::size_t count, Value value)
{
    if (count == 0)
        return nullptr;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i)
        bytes += value(i).bv_len + 1;
    const std::size_t head = (count + 1) * sizeof(wldap::berval*) + count * sizeof(wldap::berval);
    auto* block = static_cast<char*>(std::malloc(head + bytes));
    if (block == nullptr)
        return nullptr;
    auto** list = reinterpret_cast<wldap::berval**>(block);
    auto* records = reinterpret_cast<wldap::berval*>(block + (count + 1) * sizeof(wldap::berval*));
    char* at = block + head;
    for (std::size_t i = 0; i < count; ++i) {
        const ::berval& v = value(i);
        if (v.bv_len > 0)
            std::memcpy(at, v.bv_val, v.bv_len);
        at[v.bv_len] = '\0';
        records[i] = wldap::berval{v.bv_len, at};
        list[i] = &records[i];
        at += v.bv_len + 1;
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
    if (walk != nullptr && walk->entry == Native(entry) && walk->name == attr)
        return CopyValues(walk->values.size(), [&](std::size_t i) -> const ::berval& { return walk->values[i]; });
    ::berval** values = ::ldap_get_values_len(ld->ld, Native(entry), attr);
    wldap::berval** copy =
        CopyValues(static_cast<std::size_t>(::ldap_count_values_len(values)),
                   [&](std::size_t i) -> const ::berval& { return *values[i]; });
    ::ldap_value_free_len(values);
    return copy;
}

ULONG SystemLdap::ldap_value_free_len(wldap::berval** vals)
{
    std::free(vals);
    return num::Success;
}

void SystemLdap::ber_free(wldap::BerElement* ber, int freebuf)
{
    if (ber == nullptr)
        return;
    if (ber->owner != nullptr && ber->owner->walk == ber)
        ber->owner->walk = nullptr;
    if (ber->ber != nullptr)
        ::ber_free(ber->ber, freebuf);
    delete ber;
}

}  // namespace wldap
