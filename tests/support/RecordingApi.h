#pragma once
// A wldap::Api that passes every call to another one (the real library by
// default), records it, and can make chosen calls fail: for checking what is
// sent, and for faults a real server cannot be made to produce. What it passes
// on goes the forwarding double's way.
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/wldap/Wldap.h"
#include "tests/support/ForwardingApi.h"

namespace bctest {

struct ApiCall {
    std::string Name;
    int Option = -1;                  // ldap_set_option / ldap_get_option
    std::optional<long> IntValue;     // an option's 32-bit value, or the value pointer itself for 0x96
    std::string Text;                 // host, DN, base or filter, as the call names it
    std::string Filter;               // searches
    unsigned long Number = 0;         // port, scope, page size, method
    bool EmptyPassword = true;        // binds: whether the password was empty (never the text itself)
    bool HasIdentity = false;         // ldap_bind_sA: an identity was given; its user, domain and flags
    std::string IdentityUser;
    std::string IdentityDomain;
    unsigned long IdentityFlags = 0;
    wldap::ULONG Result = 0;          // the code returned (0 for calls that return no code)
    bool Injected = false;
};

// One entry point of the library, named by its member (&wldap::Api::ldap_search_sA), so that
// a misspelt call does not compile instead of never failing.
class ApiEntry {
public:
    // Implicit: a row of a table of cases names the call by its member alone.
    template <class Member>
    ApiEntry(Member wldap::Api::*member) : fType(typeid(member))
    {
        static_assert(sizeof member <= sizeof fBytes);
        std::memcpy(fBytes.data(), &member, sizeof member);
    }
    auto operator<=>(const ApiEntry&) const = default;

private:
    std::type_index fType;
    std::array<unsigned char, 2 * sizeof(void*)> fBytes{};
};

class RecordingApi final : public ForwardingApi {
public:
    explicit RecordingApi(wldap::Api& inner = wldap::SystemApi()) : ForwardingApi(inner) {}

    // The next `times` calls of `entry` return `code` without reaching the inner library
    // (times < 0: every call). For calls returning a pointer (ldap_initA, ldap_sslinitA,
    // ldap_search_init_pageA) they return null and LdapGetLastError() then answers `code`.
    // ldap_get_next_page_s and ldap_search_sA give no result message when injected.
    void Inject(ApiEntry entry, wldap::ULONG code, int times = 1);

    [[nodiscard]] const std::vector<ApiCall>& Calls() const { return fCalls; }
    void ClearCalls() { fCalls.clear(); }
    [[nodiscard]] std::vector<ApiCall> CallsNamed(const std::string& name) const;
    [[nodiscard]] int Count(const std::string& name) const;
    // ldap_set_option calls with this option number.
    [[nodiscard]] std::vector<ApiCall> OptionsSet(int option) const;
    // The names of all calls, in order.
    [[nodiscard]] std::vector<std::string> Names() const;

    wldap::LDAP* ldap_initA(const char* HostName, wldap::ULONG PortNumber) override;
    wldap::LDAP* ldap_sslinitA(const char* HostName, wldap::ULONG PortNumber, int secure) override;
    wldap::ULONG ldap_set_option(wldap::LDAP* ld, int option, const void* invalue) override;
    wldap::ULONG ldap_get_option(wldap::LDAP* ld, int option, void* outvalue) override;
    wldap::ULONG ldap_simple_bind_sA(wldap::LDAP* ld, const char* dn, const char* passwd) override;
    wldap::ULONG ldap_bind_sA(wldap::LDAP* ld, const char* dn, const wldap::SEC_WINNT_AUTH_IDENTITY_A* cred,
                              wldap::ULONG method) override;
    wldap::ULONG ldap_unbind_s(wldap::LDAP* ld) override;
    wldap::ULONG ldap_start_tls_sA(wldap::LDAP* ld, wldap::ULONG* ServerReturnValue, wldap::LDAPMessage** result,
                                   wldap::LDAPControlA** ServerControls, wldap::LDAPControlA** ClientControls) override;
    const char* ldap_err2stringA(wldap::ULONG err) override;
    void ldap_memfreeA(char* block) override;

    wldap::ULONG ldap_search_sA(wldap::LDAP* ld, const char* base, wldap::ULONG scope, const char* filter,
                                char** attrs, wldap::ULONG attrsonly, wldap::LDAPMessage** res) override;
    // Recorded and injected as ldap_search_sA, of which it is the bounded form.
    wldap::ULONG ldap_search_stA(wldap::LDAP* ld, const char* base, wldap::ULONG scope, const char* filter,
                                 char** attrs, wldap::ULONG attrsonly, wldap::l_timeval* timeout,
                                 wldap::LDAPMessage** res) override;
    wldap::LDAPSearch* ldap_search_init_pageA(wldap::LDAP* ld, const char* base, wldap::ULONG scope,
                                              const char* filter, char** attrs, wldap::ULONG attrsonly,
                                              wldap::LDAPControlA** ServerControls,
                                              wldap::LDAPControlA** ClientControls, wldap::ULONG PageTimeLimit,
                                              wldap::ULONG TotalSizeLimit, wldap::LDAPSortKeyA** SortKeys) override;
    wldap::ULONG ldap_get_next_page_s(wldap::LDAP* ld, wldap::LDAPSearch* SearchHandle, wldap::l_timeval* timeout,
                                      wldap::ULONG PageSize, wldap::ULONG* TotalCount,
                                      wldap::LDAPMessage** Results) override;
    wldap::ULONG ldap_search_abandon_page(wldap::LDAP* ld, wldap::LDAPSearch* SearchHandle) override;
    wldap::ULONG LdapGetLastError() override;

    wldap::LDAPMessage* ldap_first_entry(wldap::LDAP* ld, wldap::LDAPMessage* res) override;
    wldap::LDAPMessage* ldap_next_entry(wldap::LDAP* ld, wldap::LDAPMessage* entry) override;
    char* ldap_get_dnA(wldap::LDAP* ld, wldap::LDAPMessage* entry) override;
    char* ldap_first_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* entry, wldap::BerElement** ptr) override;
    char* ldap_next_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* entry, wldap::BerElement* ptr) override;
    wldap::berval** ldap_get_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* entry, const char* attr) override;
    wldap::ULONG ldap_value_free_len(wldap::berval** vals) override;
    wldap::ULONG ldap_read_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* entry, const char* attr,
                                       const ValuesReader& read) override;
    wldap::ULONG ldap_count_attributesA(wldap::LDAP* ld, wldap::LDAPMessage* entry) override;
    wldap::ULONG ldap_msgfree(wldap::LDAPMessage* res) override;
    void ber_free(wldap::BerElement* ber, int freebuf) override;

    wldap::ULONG ldap_add_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** attrs) override;
    wldap::ULONG ldap_modify_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** mods) override;
    wldap::ULONG ldap_delete_sA(wldap::LDAP* ld, const char* dn) override;

private:
    // True (and code set) when this call of `entry` is to fail.
    bool Take(const ApiEntry& entry, wldap::ULONG& code);
    wldap::ULONG Record(ApiCall call, wldap::ULONG result);
    // For calls that answer null on failure: true (recorded, the code kept as the last error) when this one is to fail.
    bool FailsWithNull(const ApiEntry& entry, ApiCall call);
    // The injected code when this call is to fail, else the inner library's answer; recorded either way.
    template <class Inner>
    wldap::ULONG Pass(const ApiEntry& entry, ApiCall call, Inner inner)
    {
        wldap::ULONG code = 0;
        if (Take(entry, code)) {
            call.Injected = true;
            return Record(std::move(call), code);
        }
        return Record(std::move(call), inner());
    }

    struct Injection {
        wldap::ULONG code;
        int times;
    };
    std::vector<ApiCall> fCalls;
    std::map<ApiEntry, Injection> fInjections;
    std::optional<wldap::ULONG> fLastError;
};

}  // namespace bctest
