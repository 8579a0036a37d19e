/*
 * Implements the wldap::Api interface by handing each call, with its arguments unchanged and in
 * the same order, to the Api held in fInner, and returning what that one returns. Handles,
 * messages, strings and value arrays come back unwrapped, so this layer keeps no state of its own
 * besides the reference. A derived class overrides single calls and can still reach the real
 * behaviour through fInner.
 */
#pragma once
// A wldap::Api that passes every call on to another one, the layer's own calls too, so that
// what goes through a double takes the path production takes. Fault-injection tests derive
// from it and replace the one call whose answer a real server cannot give; the recording
// double derives from it as well.
#include "platform/wldap/Wldap.h"

namespace bctest {

// Forwarding goes one way: once a call has entered fInner, the calls it makes on itself stay there
// and do not come back to a derived class's overrides.
class ForwardingApi : public wldap::Api {
public:
    // The inner Api is borrowed, not owned, and has to outlive this object. Doubles can be stacked
    // by passing one as the inner of another.
    explicit ForwardingApi(wldap::Api& inner = wldap::SystemApi()) : fInner(inner) {}

    wldap::LDAP* ldap_initA(const char* h, wldap::ULONG p) override { return fInner.ldap_initA(h, p); }
    wldap::LDAP* ldap_sslinitA(const char* h, wldap::ULONG p, int s) override { return fInner.ldap_sslinitA(h, p, s); }
    wldap::ULONG ldap_set_option(wldap::LDAP* ld, int o, const void* v) override { return fInner.ldap_set_option(ld, o, v); }
    wldap::ULONG ldap_get_option(wldap::LDAP* ld, int o, void* v) override { return fInner.ldap_get_option(ld, o, v); }
    wldap::ULONG ldap_simple_bind_sA(wldap::LDAP* ld, const char* dn, const char* pw) override
    {
        return fInner.ldap_simple_bind_sA(ld, dn, pw);
    }
    wldap::ULONG ldap_bind_sA(wldap::LDAP* ld, const char* dn, const wldap::SEC_WINNT_AUTH_IDENTITY_A* c,
                              wldap::ULONG m) override
    {
        return fInner.ldap_bind_sA(ld, dn, c, m);
    }
    // The handle is the inner library's own, so one opened through this object can also be closed
    // directly on the inner Api, as the tests' Handle does with SystemApi().
    wldap::ULONG ldap_unbind_s(wldap::LDAP* ld) override { return fInner.ldap_unbind_s(ld); }
    wldap::ULONG ldap_start_tls_sA(wldap::LDAP* ld, wldap::ULONG* v, wldap::LDAPMessage** r, wldap::LDAPControlA** sc,
                                   wldap::LDAPControlA** cc) override
    {
        return fInner.ldap_start_tls_sA(ld, v, r, sc, cc);
    }
    const char* ldap_err2stringA(wldap::ULONG e) override { return fInner.ldap_err2stringA(e); }
    // Strings such as the DN and attribute names come from fInner, so they have to be freed there
    // too; a double that returns a string of its own must replace this call as well.
    void ldap_memfreeA(char* b) override { fInner.ldap_memfreeA(b); }
    wldap::ULONG ldap_search_sA(wldap::LDAP* ld, const char* b, wldap::ULONG s, const char* f, char** a,
                                wldap::ULONG o, wldap::LDAPMessage** r) override
    {
        return fInner.ldap_search_sA(ld, b, s, f, a, o, r);
    }
    wldap::ULONG ldap_search_stA(wldap::LDAP* ld, const char* b, wldap::ULONG s, const char* f, char** a,
                                 wldap::ULONG o, wldap::l_timeval* t, wldap::LDAPMessage** r) override
    {
        return fInner.ldap_search_stA(ld, b, s, f, a, o, t, r);
    }
    // The search handle returned here belongs to fInner and goes back to it in
    // ldap_get_next_page_s and ldap_search_abandon_page. A double that invents a handle therefore
    // has to replace those two as well.
    wldap::LDAPSearch* ldap_search_init_pageA(wldap::LDAP* ld, const char* b, wldap::ULONG s, const char* f, char** a,
                                              wldap::ULONG o, wldap::LDAPControlA** sc, wldap::LDAPControlA** cc,
                                              wldap::ULONG t, wldap::ULONG z, wldap::LDAPSortKeyA** k) override
    {
        return fInner.ldap_search_init_pageA(ld, b, s, f, a, o, sc, cc, t, z, k);
    }
    wldap::ULONG ldap_get_next_page_s(wldap::LDAP* ld, wldap::LDAPSearch* h, wldap::l_timeval* t, wldap::ULONG p,
                                      wldap::ULONG* c, wldap::LDAPMessage** r) override
    {
        return fInner.ldap_get_next_page_s(ld, h, t, p, c, r);
    }
    wldap::ULONG ldap_search_abandon_page(wldap::LDAP* ld, wldap::LDAPSearch* h) override
    {
        return fInner.ldap_search_abandon_page(ld, h);
    }
    // Reports the inner library's last error. A double that fakes a null return from another call
    // must override this too if the caller is to see a matching code.
    wldap::ULONG LdapGetLastError() override { return fInner.LdapGetLastError(); }
    wldap::LDAPMessage* ldap_first_entry(wldap::LDAP* ld, wldap::LDAPMessage* r) override
    {
        return fInner.ldap_first_entry(ld, r);
    }
    wldap::LDAPMessage* ldap_next_entry(wldap::LDAP* ld, wldap::LDAPMessage* e) override
    {
        return fInner.ldap_next_entry(ld, e);
    }
    char* ldap_get_dnA(wldap::LDAP* ld, wldap::LDAPMessage* e) override { return fInner.ldap_get_dnA(ld, e); }
    char* ldap_first_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* e, wldap::BerElement** p) override
    {
        return fInner.ldap_first_attributeA(ld, e, p);
    }
    char* ldap_next_attributeA(wldap::LDAP* ld, wldap::LDAPMessage* e, wldap::BerElement* p) override
    {
        return fInner.ldap_next_attributeA(ld, e, p);
    }
    // The array is the inner library's and is given back through ldap_value_free_len. The two are
    // forwarded separately, so a derived class can count both and compare, as the values test does
    // with its recording double.
    wldap::berval** ldap_get_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* e, const char* a) override
    {
        return fInner.ldap_get_values_lenA(ld, e, a);
    }
    wldap::ULONG ldap_value_free_len(wldap::berval** v) override { return fInner.ldap_value_free_len(v); }
    // The inner Api calls the reader itself, so replacing ldap_get_values_lenA in a derived class
    // does not change what arrives here. To send reads through a double's own calls, the values
    // test uses wldap::ReadValuesCopied with the double as its library.
    wldap::ULONG ldap_read_values_lenA(wldap::LDAP* ld, wldap::LDAPMessage* e, const char* a,
                                       const ValuesReader& r) override
    {
        return fInner.ldap_read_values_lenA(ld, e, a, r);
    }
    wldap::ULONG ldap_count_attributesA(wldap::LDAP* ld, wldap::LDAPMessage* e) override
    {
        return fInner.ldap_count_attributesA(ld, e);
    }
    wldap::ULONG ldap_msgfree(wldap::LDAPMessage* r) override { return fInner.ldap_msgfree(r); }
    void ber_free(wldap::BerElement* b, int f) override { fInner.ber_free(b, f); }
    // The modification list is passed on as the caller built it, so an override can inspect the DN
    // and the changes before deciding whether to forward them.
    wldap::ULONG ldap_add_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** m) override
    {
        return fInner.ldap_add_sA(ld, dn, m);
    }
    wldap::ULONG ldap_modify_sA(wldap::LDAP* ld, const char* dn, wldap::LDAPMod** m) override
    {
        return fInner.ldap_modify_sA(ld, dn, m);
    }
    wldap::ULONG ldap_delete_sA(wldap::LDAP* ld, const char* dn) override { return fInner.ldap_delete_sA(ld, dn); }

protected:
    // Protected so that an override can call the real operation before or after its own work.
    // Calling the same method on this instead would recurse into the override.
    wldap::Api& fInner;
};

}  // namespace bctest
