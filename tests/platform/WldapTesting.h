#pragma once
// Helpers shared by the LDAP layer's tests: owned handles and a few requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/wldap/Wldap.h"
#include "tests/support/ConnectTimeout.h"
#include "tests/support/Slapd.h"

namespace bctest {

struct Unbind {
    void operator()(wldap::LDAP* ld) const { wldap::SystemApi().ldap_unbind_s(ld); }
};
using Handle = std::unique_ptr<wldap::LDAP, Unbind>;

struct FreeMessage {
    void operator()(wldap::LDAPMessage* m) const { wldap::SystemApi().ldap_msgfree(m); }
};
using Message = std::unique_ptr<wldap::LDAPMessage, FreeMessage>;

inline Handle OpenPlain(int port, const char* host = "127.0.0.1")
{
    return Handle(wldap::SystemApi().ldap_initA(host, static_cast<wldap::ULONG>(port)));
}

inline Handle OpenSecure(int port, const char* host = "127.0.0.1")
{
    return Handle(wldap::SystemApi().ldap_sslinitA(host, static_cast<wldap::ULONG>(port), 1));
}

inline wldap::ULONG SetInt(wldap::LDAP* ld, int option, std::int32_t value)
{
    return wldap::SystemApi().ldap_set_option(ld, option, &value);
}

inline wldap::ULONG BindService(wldap::LDAP* ld)
{
    return wldap::SystemApi().ldap_simple_bind_sA(ld, kServiceDN, kServicePassword);
}

// The DNs of the entries of a result, in order.
inline std::vector<std::string> Dns(wldap::LDAP* ld, wldap::LDAPMessage* result)
{
    wldap::Api& api = wldap::SystemApi();
    std::vector<std::string> dns;
    for (wldap::LDAPMessage* e = api.ldap_first_entry(ld, result); e != nullptr; e = api.ldap_next_entry(ld, e)) {
        char* dn = api.ldap_get_dnA(ld, e);
        dns.emplace_back(dn != nullptr ? dn : "");
        api.ldap_memfreeA(dn);
    }
    return dns;
}

// The loopback port the test server's referral entry (kReferralDN) points at, and the
// connections it has seen (nothing may connect there).
int ReferredPort();
int ReferredConnections();

}  // namespace bctest
