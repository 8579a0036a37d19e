/*
 * Sits between the code under test and an inner LDAP library, noting calls in fCalls and answering
 * chosen ones with a code set by Inject. Calls such as ldap_set_option go through Pass, which asks
 * Take for an injection and runs the forwarding lambda only when there is none. Calls that return
 * a new handle use FailsWithNull, which also leaves the code in fLastError for the next
 * LdapGetLastError. ldap_unbind_s and other releases that return a code forward first and let Pass
 * choose only the answer. The entry and attribute walkers never ask Take, so an injection has no
 * effect on them.
 */
#include "tests/support/RecordingApi.h"

namespace bctest {
namespace {

std::string TextOf(const char* text)
{
    return text != nullptr ? text : "";
}

// Fields not set here keep their defaults: Option reads -1 and EmptyPassword true even for calls
// that are no binds.
ApiCall Named(std::string name, std::string text, unsigned long number = 0)
{
    ApiCall call;
    call.Name = std::move(name);
    call.Text = std::move(text);
    call.Number = number;
    return call;
}

bool IsEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

}  // namespace

using namespace wldap;

void RecordingApi::Inject(ApiEntry entry, ULONG code, int times)
{
    // A second injection for the same entry replaces the first, remaining count included; times 0
    // switches it off.
    fInjections.insert_or_assign(entry, Injection{code, times});
}

// Takes its own copy of the call, so that when it returns false the caller can still record the
// original with the real outcome.
bool RecordingApi::FailsWithNull(const ApiEntry& entry, ApiCall call)
{
    ULONG code = 0;
    if (!Take(entry, code))
        return false;
    // Kept here because the caller only sees null and has to ask LdapGetLastError for the reason.
    fLastError = code;
    call.Injected = true;
    Record(std::move(call), code);
    return true;
}

// Uses up one injection. With times 2 the count goes 2, 1, 0: two calls fail and the third passes.
// A negative count is not lowered, so it never runs out. A spent entry stays in the map with 0,
// which reads the same as no entry.
bool RecordingApi::Take(const ApiEntry& entry, ULONG& code)
{
    const auto it = fInjections.find(entry);
    if (it == fInjections.end() || it->second.times == 0)
        return false;
    code = it->second.code;
    if (it->second.times > 0)
        --it->second.times;
    return true;
}

// Returns the result unchanged, so that callers can record and answer in one statement.
ULONG RecordingApi::Record(ApiCall call, ULONG result)
{
    call.Result = result;
    fCalls.push_back(std::move(call));
    return result;
}

std::vector<ApiCall> RecordingApi::CallsNamed(const std::string& name) const
{
    std::vector<ApiCall> out;
    for (const ApiCall& c : fCalls)
        if (c.Name == name)
            out.push_back(c);
    return out;
}

int RecordingApi::Count(const std::string& name) const
{
    // Injected calls are counted too, although they did not reach the inner library.
    return static_cast<int>(CallsNamed(name).size());
}

std::vector<ApiCall> RecordingApi::OptionsSet(int option) const
{
    std::vector<ApiCall> out;
    // Options read with ldap_get_option also carry an option number, hence the check of the name.
    for (const ApiCall& c : fCalls)
        if (c.Name == "ldap_set_option" && c.Option == option)
            out.push_back(c);
    return out;
}

std::vector<std::string> RecordingApi::Names() const
{
    std::vector<std::string> out;
    for (const ApiCall& c : fCalls)
        out.push_back(c.Name);
    return out;
}

LDAP* RecordingApi::ldap_initA(const char* HostName, ULONG PortNumber)
{
    ApiCall call = Named("ldap_initA", TextOf(HostName), PortNumber);
    if (FailsWithNull(&Api::ldap_initA, call))
        return nullptr;
    LDAP* ld = ForwardingApi::ldap_initA(HostName, PortNumber);
    // The 1 only marks a null handle; the library's error code is not fetched here, so it is still
    // there for the caller to ask for.
    Record(call, ld != nullptr ? 0 : 1);
    return ld;
}

LDAP* RecordingApi::ldap_sslinitA(const char* HostName, ULONG PortNumber, int secure)
{
    ApiCall call = Named("ldap_sslinitA", TextOf(HostName), PortNumber);
    call.IntValue = secure;
    if (FailsWithNull(&Api::ldap_sslinitA, call))
        return nullptr;
    LDAP* ld = ForwardingApi::ldap_sslinitA(HostName, PortNumber, secure);
    Record(call, ld != nullptr ? 0 : 1);
    return ld;
}

ULONG RecordingApi::ldap_set_option(LDAP* ld, int option, const void* invalue)
{
    ApiCall call = Named("ldap_set_option", {});
    call.Option = option;
    // How invalue is read depends on the option. The first group points to a 32-bit integer, so it
    // is dereferenced unless null. LDAP_OPT_ENCRYPT carries its value in the pointer itself, which
    // must not be dereferenced. For other options IntValue stays empty, and only the option number
    // and the result are recorded.
    switch (option) {
    case LDAP_OPT_DEREF:
    case LDAP_OPT_SIZELIMIT:
    case LDAP_OPT_TIMELIMIT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT:
    case LDAP_OPT_PROTOCOL_VERSION:
    case LDAP_OPT_TCP_KEEPALIVE:
    case LDAP_OPT_PASSWORD_POLICY:
        if (invalue != nullptr)
            call.IntValue = *static_cast<const std::int32_t*>(invalue);
        break;
    case LDAP_OPT_ENCRYPT:
        call.IntValue = reinterpret_cast<std::intptr_t>(invalue);
        break;
    default:
        break;
    }
    // The lambda captures by reference, which holds because Pass runs it, if at all, before this
    // method returns.
    return Pass(&Api::ldap_set_option, call, [&] { return ForwardingApi::ldap_set_option(ld, option, invalue); });
}

ULONG RecordingApi::ldap_get_option(LDAP* ld, int option, void* outvalue)
{
    ApiCall call = Named("ldap_get_option", {});
    call.Option = option;
    return Pass(&Api::ldap_get_option, call, [&] { return ForwardingApi::ldap_get_option(ld, option, outvalue); });
}

ULONG RecordingApi::ldap_simple_bind_sA(LDAP* ld, const char* dn, const char* passwd)
{
    ApiCall call = Named("ldap_simple_bind_sA", TextOf(dn));
    // Only whether there was a password is kept; null and "" both count as empty.
    call.EmptyPassword = IsEmpty(passwd);
    return Pass(&Api::ldap_simple_bind_sA, call, [&] { return ForwardingApi::ldap_simple_bind_sA(ld, dn, passwd); });
}

ULONG RecordingApi::ldap_bind_sA(LDAP* ld, const char* dn, const SEC_WINNT_AUTH_IDENTITY_A* cred, ULONG method)
{
    ApiCall call = Named("ldap_bind_sA", TextOf(dn), method);
    call.HasIdentity = cred != nullptr;
    // With no identity the password counts as empty; HasIdentity tells this case from an identity
    // with a password of length 0.
    call.EmptyPassword = cred == nullptr || cred->PasswordLength == 0;
    if (cred != nullptr) {
        // The identity gives its lengths separately, so the copy takes exactly that many
        // characters and does not look for a terminator.
        if (cred->User != nullptr)
            call.IdentityUser.assign(reinterpret_cast<const char*>(cred->User), cred->UserLength);
        if (cred->Domain != nullptr)
            call.IdentityDomain.assign(reinterpret_cast<const char*>(cred->Domain), cred->DomainLength);
        call.IdentityFlags = cred->Flags;
    }
    return Pass(&Api::ldap_bind_sA, call, [&] { return ForwardingApi::ldap_bind_sA(ld, dn, cred, method); });
}

ULONG RecordingApi::ldap_start_tls_sA(LDAP* ld, ULONG* ServerReturnValue, LDAPMessage** result,
                                      LDAPControlA** ServerControls, LDAPControlA** ClientControls)
{
    return Pass(&Api::ldap_start_tls_sA, Named("ldap_start_tls_sA", {}),
                [&] { return ForwardingApi::ldap_start_tls_sA(ld, ServerReturnValue, result, ServerControls, ClientControls); });
}

ULONG RecordingApi::ldap_unbind_s(LDAP* ld)
{
    // The handle is released whatever the injected answer, as the real call does.
    const ULONG real = ForwardingApi::ldap_unbind_s(ld);
    // The lambda only hands back the saved answer, so the handle is not released a second time.
    return Pass(&Api::ldap_unbind_s, Named("ldap_unbind_s", {}), [real] { return real; });
}

const char* RecordingApi::ldap_err2stringA(ULONG err)
{
    // Recorded but not open to injection; the error number goes into Number and Result is 0.
    Record(Named("ldap_err2stringA", {}, err), 0);
    return ForwardingApi::ldap_err2stringA(err);
}

void RecordingApi::ldap_memfreeA(char* block)
{
    Record(Named("ldap_memfreeA", {}), 0);
    ForwardingApi::ldap_memfreeA(block);
}

ULONG RecordingApi::ldap_search_sA(LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                                   ULONG attrsonly, LDAPMessage** res)
{
    ApiCall call = Named("ldap_search_sA", TextOf(base), scope);
    call.Filter = TextOf(filter);
    // An injected failure hands back no result; the inner call sets it otherwise.
    if (res != nullptr)
        *res = nullptr;
    return Pass(&Api::ldap_search_sA, call, [&] { return ForwardingApi::ldap_search_sA(ld, base, scope, filter, attrs, attrsonly, res); });
}

ULONG RecordingApi::ldap_search_stA(LDAP* ld, const char* base, ULONG scope, const char* filter, char** attrs,
                                    ULONG attrsonly, l_timeval* timeout, LDAPMessage** res)
{
    // Sharing the name and the entry means Count("ldap_search_sA") covers both forms, and an
    // injection for one call is used up by whichever form runs first. An injection made for
    // &Api::ldap_search_stA itself would never match. The timeout is not recorded.
    ApiCall call = Named("ldap_search_sA", TextOf(base), scope);
    call.Filter = TextOf(filter);
    if (res != nullptr)
        *res = nullptr;
    return Pass(&Api::ldap_search_sA, call, [&] {
        return ForwardingApi::ldap_search_stA(ld, base, scope, filter, attrs, attrsonly, timeout, res);
    });
}

LDAPSearch* RecordingApi::ldap_search_init_pageA(LDAP* ld, const char* base, ULONG scope, const char* filter,
                                                  char** attrs, ULONG attrsonly, LDAPControlA** ServerControls,
                                                  LDAPControlA** ClientControls, ULONG PageTimeLimit,
                                                  ULONG TotalSizeLimit, LDAPSortKeyA** SortKeys)
{
    ApiCall call = Named("ldap_search_init_pageA", TextOf(base), scope);
    // The time limit goes into IntValue because Number already holds the scope.
    call.IntValue = PageTimeLimit;
    call.Filter = TextOf(filter);
    if (FailsWithNull(&Api::ldap_search_init_pageA, call))
        return nullptr;
    LDAPSearch* search = ForwardingApi::ldap_search_init_pageA(ld, base, scope, filter, attrs, attrsonly, ServerControls,
                                                       ClientControls, PageTimeLimit, TotalSizeLimit, SortKeys);
    // Asks the forwarding base, not this class's own LdapGetLastError, which would add a call the
    // tested code never made and clear a pending injected code.
    Record(call, search != nullptr ? 0 : ForwardingApi::LdapGetLastError());
    return search;
}

ULONG RecordingApi::ldap_get_next_page_s(LDAP* ld, LDAPSearch* SearchHandle, l_timeval* timeout, ULONG PageSize,
                                         ULONG* TotalCount, LDAPMessage** Results)
{
    ApiCall call = Named("ldap_get_next_page_s", {}, PageSize);
    // Only the whole seconds are kept; with no timeout IntValue stays empty, which differs from a
    // timeout of 0 seconds.
    if (timeout != nullptr)
        call.IntValue = timeout->tv_sec;
    // An injected failure hands back no result; the inner call sets it otherwise.
    if (Results != nullptr)
        *Results = nullptr;
    return Pass(&Api::ldap_get_next_page_s, call, [&] {
        return ForwardingApi::ldap_get_next_page_s(ld, SearchHandle, timeout, PageSize, TotalCount, Results);
    });
}

ULONG RecordingApi::ldap_search_abandon_page(LDAP* ld, LDAPSearch* SearchHandle)
{
    // The search object is freed whatever the injected answer, or it would leak.
    const ULONG real = ForwardingApi::ldap_search_abandon_page(ld, SearchHandle);
    // Pass only picks between the injected code and the saved one; the search is already gone by
    // then.
    return Pass(&Api::ldap_search_abandon_page, Named("ldap_search_abandon_page", {}), [real] { return real; });
}

ULONG RecordingApi::LdapGetLastError()
{
    // An injected code is answered once: after ldap_initA fails with an injected 5, the first call
    // here gives 5 and the next one asks the inner library. Only FailsWithNull sets fLastError, so
    // codes injected through Pass are not seen here.
    const ULONG code = fLastError.has_value() ? *fLastError : ForwardingApi::LdapGetLastError();
    fLastError.reset();
    return Record(Named("LdapGetLastError", {}), code);
}

LDAPMessage* RecordingApi::ldap_first_entry(LDAP* ld, LDAPMessage* res)
{
    // Recorded before forwarding with Result 0, which does not tell whether an entry was found; a
    // null answer at the end of the list looks the same in the record.
    Record(Named("ldap_first_entry", {}), 0);
    return ForwardingApi::ldap_first_entry(ld, res);
}

LDAPMessage* RecordingApi::ldap_next_entry(LDAP* ld, LDAPMessage* entry)
{
    Record(Named("ldap_next_entry", {}), 0);
    return ForwardingApi::ldap_next_entry(ld, entry);
}

char* RecordingApi::ldap_get_dnA(LDAP* ld, LDAPMessage* entry)
{
    Record(Named("ldap_get_dnA", {}), 0);
    return ForwardingApi::ldap_get_dnA(ld, entry);
}

char* RecordingApi::ldap_first_attributeA(LDAP* ld, LDAPMessage* entry, BerElement** ptr)
{
    Record(Named("ldap_first_attributeA", {}), 0);
    return ForwardingApi::ldap_first_attributeA(ld, entry, ptr);
}

char* RecordingApi::ldap_next_attributeA(LDAP* ld, LDAPMessage* entry, BerElement* ptr)
{
    Record(Named("ldap_next_attributeA", {}), 0);
    return ForwardingApi::ldap_next_attributeA(ld, entry, ptr);
}

berval** RecordingApi::ldap_get_values_lenA(LDAP* ld, LDAPMessage* entry, const char* attr)
{
    // The attribute name is kept in Text, so a test can see which values were asked for.
    Record(Named("ldap_get_values_lenA", TextOf(attr)), 0);
    return ForwardingApi::ldap_get_values_lenA(ld, entry, attr);
}

ULONG RecordingApi::ldap_value_free_len(berval** vals)
{
    // Freed whatever the injected answer.
    const ULONG real = ForwardingApi::ldap_value_free_len(vals);
    return Pass(&Api::ldap_value_free_len, Named("ldap_value_free_len", {}), [real] { return real; });
}

ULONG RecordingApi::ldap_read_values_lenA(LDAP* ld, LDAPMessage* entry, const char* attr, const ValuesReader& read)
{
    // With an injected code the forwarding call is skipped, so read is not run and the caller gets
    // no values.
    return Pass(&Api::ldap_read_values_lenA, Named("ldap_read_values_lenA", TextOf(attr)),
                [&] { return ForwardingApi::ldap_read_values_lenA(ld, entry, attr, read); });
}

ULONG RecordingApi::ldap_count_attributesA(LDAP* ld, LDAPMessage* entry)
{
    // Forwarded first, because the count itself is what goes into Number. It is returned directly,
    // as Result is 0 for a call that gives no code.
    const ULONG count = ForwardingApi::ldap_count_attributesA(ld, entry);
    Record(Named("ldap_count_attributesA", {}, count), 0);
    return count;
}

ULONG RecordingApi::ldap_msgfree(LDAPMessage* res)
{
    // Freed whatever the injected answer.
    const ULONG real = ForwardingApi::ldap_msgfree(res);
    return Pass(&Api::ldap_msgfree, Named("ldap_msgfree", {}), [real] { return real; });
}

void RecordingApi::ber_free(BerElement* ber, int freebuf)
{
    // freebuf is kept in Number, so a test can tell how the element was freed.
    Record(Named("ber_free", {}, static_cast<unsigned long>(freebuf)), 0);
    ForwardingApi::ber_free(ber, freebuf);
}

ULONG RecordingApi::ldap_add_sA(LDAP* ld, const char* dn, LDAPMod** attrs)
{
    ApiCall call = Named("ldap_add_sA", TextOf(dn));
    // An injected code returns without the inner call, so nothing is added. Of the arguments only
    // the DN is recorded, not the attributes.
    return Pass(&Api::ldap_add_sA, call, [&] { return ForwardingApi::ldap_add_sA(ld, dn, attrs); });
}

ULONG RecordingApi::ldap_modify_sA(LDAP* ld, const char* dn, LDAPMod** mods)
{
    ApiCall call = Named("ldap_modify_sA", TextOf(dn));
    // As with an add, the record holds the DN but not the changes.
    return Pass(&Api::ldap_modify_sA, call, [&] { return ForwardingApi::ldap_modify_sA(ld, dn, mods); });
}

ULONG RecordingApi::ldap_delete_sA(LDAP* ld, const char* dn)
{
    ApiCall call = Named("ldap_delete_sA", TextOf(dn));
    // An injected failure leaves the entry in place, since the delete is not forwarded.
    return Pass(&Api::ldap_delete_sA, call, [&] { return ForwardingApi::ldap_delete_sA(ld, dn); });
}

}  // namespace bctest
