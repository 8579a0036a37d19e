// The plain search, the walk over its results, and add, modify and delete.
// Requests go to libldap as they are: the layer's records have libldap's layout.
#include <cstddef>

#include "platform/wldap/WldapImpl.h"

namespace wldap {

static_assert(sizeof(wldap::berval) == sizeof(::berval));
static_assert(offsetof(wldap::berval, bv_len) == offsetof(::berval, bv_len));
static_assert(offsetof(wldap::berval, bv_val) == offsetof(::berval, bv_val));
static_assert(sizeof(wldap::berval::bv_len) == sizeof(::berval::bv_len));
static_assert(sizeof(wldap::LDAPMod) == sizeof(::LDAPMod));
static_assert(sizeof(wldap::LDAPMod::mod_op) == sizeof(::LDAPMod::mod_op));
static_assert(offsetof(wldap::LDAPMod, mod_op) == offsetof(::LDAPMod, mod_op));
static_assert(offsetof(wldap::LDAPMod, mod_type) == offsetof(::LDAPMod, mod_type));
static_assert(offsetof(wldap::LDAPMod, mod_vals) == offsetof(::LDAPMod, mod_vals));
static_assert(LDAP_MOD_BVALUES == 0x80 && LDAP_MOD_ADD == 0 && LDAP_MOD_DELETE == 1 && LDAP_MOD_REPLACE == 2);

namespace {

::LDAPMod** Native(wldap::LDAPMod** m)
{
    return reinterpret_cast<::LDAPMod**>(m);
}

// Runs one synchronous request with a bound (the general one by default), after opening the connection.
template <class Request>
ULONG Synchronous(wldap::LDAP* ld, Request request, std::chrono::seconds bound = kCallBound)
{
    const ServerCall call(ld, bound);
    if (call.Code() != num::Success)
        return call.Code();
    return Result(request(ld->ld));
}

// A caller's wait as whole seconds, rounded up; none given is the general bound.
std::chrono::seconds WaitOf(const l_timeval* timeout)
{
    if (timeout == nullptr || (timeout->tv_sec <= 0 && timeout->tv_usec <= 0))
        return kCallBound;
    const long seconds = timeout->tv_sec > 0 ? timeout->tv_sec : 0;
    return std::chrono::seconds(seconds + (timeout->tv_usec > 0 ? 1 : 0));
}

}  // namespace

ULONG SystemLdap::ldap_search_sA(wldap::LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                                 ULONG attrsonly, wldap::LDAPMessage** res)
{
    return ldap_search_stA(ld, base, scope, filter, attrs, attrsonly, nullptr, res);
}

ULONG SystemLdap::ldap_search_stA(wldap::LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                                  ULONG attrsonly, l_timeval* timeout, wldap::LDAPMessage** res)
{
    if (res != nullptr)
        *res = nullptr;
    return Synchronous(ld, [&](::LDAP* native) {
        ::LDAPMessage* result = nullptr;
        // NULL timeout and size limit -1: the handle's TimeLimit and SizeLimit are what the server gets.
        const int rc = ::ldap_search_ext_s(native, base, static_cast<int>(scope), filter, attrs,
                                           attrsonly != 0 ? 1 : 0, nullptr, nullptr, nullptr, -1, &result);
        if (res != nullptr)
            *res = Opaque(result);
        else
            ::ldap_msgfree(result);
        return rc;
    }, WaitOf(timeout));
}

wldap::LDAPMessage* SystemLdap::ldap_first_entry(wldap::LDAP* ld, wldap::LDAPMessage* res)
{
    return ld != nullptr && res != nullptr ? Opaque(::ldap_first_entry(ld->ld, Native(res))) : nullptr;
}

wldap::LDAPMessage* SystemLdap::ldap_next_entry(wldap::LDAP* ld, wldap::LDAPMessage* entry)
{
    return ld != nullptr && entry != nullptr ? Opaque(::ldap_next_entry(ld->ld, Native(entry))) : nullptr;
}

char* SystemLdap::ldap_get_dnA(wldap::LDAP* ld, wldap::LDAPMessage* entry)
{
    return ld != nullptr && entry != nullptr ? ::ldap_get_dn(ld->ld, Native(entry)) : nullptr;
}

ULONG SystemLdap::ldap_msgfree(wldap::LDAPMessage* res)
{
    // libldap answers the type of the last message freed; callers expect 0.
    ::ldap_msgfree(Native(res));
    return num::Success;
}

ULONG SystemLdap::ldap_add_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** attrs)
{
    return Synchronous(ld, [&](::LDAP* native) {
        return ::ldap_add_ext_s(native, dn != nullptr ? dn : "", Native(attrs), nullptr, nullptr);
    });
}

ULONG SystemLdap::ldap_modify_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** mods)
{
    return Synchronous(ld, [&](::LDAP* native) {
        return ::ldap_modify_ext_s(native, dn != nullptr ? dn : "", Native(mods), nullptr, nullptr);
    });
}

ULONG SystemLdap::ldap_delete_sA(wldap::LDAP* ld, const char* dn)
{
    return Synchronous(ld, [&](::LDAP* native) {
        return ::ldap_delete_ext_s(native, dn != nullptr ? dn : "", nullptr, nullptr);
    });
}

}  // namespace wldap
