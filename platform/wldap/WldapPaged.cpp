// The paged search (RFC 2696): the search object keeps the query and the
// server's cookie; each call sends one page request and waits for its result.
//
// How a paged search ends, on every server:
// - An empty cookie back is the last page: the next call answers LDAP_NO_RESULTS_RETURNED.
// - A page that brought entries goes on, whatever its cookie. A cookie says where the
//   server is, not whether it moves: Active Directory and 389-ds keep one cookie for a
//   whole search (389-ds sends "0" on every page, Samba "1\0").
// - A page without entries whose cookie was sent before is a loop (LDAP_CLIENT_LOOP):
//   asked again, the server would answer the same for ever.
// - kMostEmptyPages pages in a row without entries, each with a new cookie, are a loop too:
//   a server that keeps a search open and sends nothing.
// - A server that keeps sending entries is bounded by the caller: the session holds its
//   SizeLimit on its own side as well as sending it (ldap/Search.cpp).
// Each wait for a page is bounded by the caller's timeout.
#include <sys/time.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/wldap/WldapImpl.h"

namespace wldap {

// The query and the state between pages.
struct LDAPSearch {
    std::string base;
    int scope = 0;
    std::string filter;
    std::vector<std::string> attrNames;
    // attrNames as the request takes them, closed by a null; an empty list asks for all, as a null one does.
    std::vector<char*> attrs;
    int attrsOnly = 0;
    ULONG pageTimeLimit = 0;
    ULONG totalSizeLimit = 0;
    std::string cookie;
    // A hash of every cookie sent so far, whatever its size: one per page.
    std::unordered_set<std::size_t> sentCookies;
    int emptyPagesInARow = 0;
    bool lastPageSeen = false;
};

namespace {

// Far more than any directory sends while it looks for matches; a search that gets this
// many pages in a row with nothing in them has stalled.
constexpr int kMostEmptyPages = 1000;

std::size_t CookieHash(const std::string& cookie)
{
    return std::hash<std::string_view>{}(cookie);
}

using ControlPtr = std::unique_ptr<::LDAPControl, CFree<&::ldap_control_free>>;
using ControlsPtr = std::unique_ptr<::LDAPControl*, CFree<&::ldap_controls_free>>;

struct BerFree {
    void operator()(::BerElement* ber) const noexcept { ::ber_free(ber, 1); }
};
using BerPtr = std::unique_ptr<::BerElement, BerFree>;

// The page's paged-results response (RFC 2696: SEQUENCE { size INTEGER, cookie OCTET STRING }),
// decoded from a copy of the value. A missing control is the last page; a control without a
// value, with an empty one or with one that does not decode is a decoding error.
ULONG ReadPageResponse(::LDAPControl** controls, ber_int_t& estimate, std::string& cookie)
{
    cookie.clear();
    ::LDAPControl* response = ::ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr);
    if (response == nullptr)
        return num::Success;
    const ::berval& value = response->ldctl_value;
    if (value.bv_val == nullptr || value.bv_len == 0)
        return num::DecodingError;
    BerPtr ber(::ber_init(const_cast<::berval*>(&value)));
    if (!ber)
        return num::NoMemory;
    ber_int_t size = 0;
    ::berval found{};
    ber_len_t rest = 0;
    // 'm' points into the copy; the copy must hold nothing after the sequence.
    if (::ber_scanf(ber.get(), "{im}", &size, &found) == LBER_ERROR ||
        ::ber_peek_tag(ber.get(), &rest) != LBER_DEFAULT)
        return num::DecodingError;
    estimate = size;
    if (found.bv_len > 0)
        cookie.assign(found.bv_val, found.bv_len);
    return num::Success;
}

template <class T>
bool IsEmptyList(T** list)
{
    return list == nullptr || *list == nullptr;
}

timeval PageWait(const l_timeval* timeout, const LDAPSearch& search)
{
    if (timeout != nullptr && (timeout->tv_sec > 0 || timeout->tv_usec > 0))
        return timeval{timeout->tv_sec, timeout->tv_usec};
    if (search.pageTimeLimit > 0)
        return timeval{static_cast<time_t>(search.pageTimeLimit), 0};
    return timeval{static_cast<time_t>(kCallBound.count()), 0};
}

// Sends one page request; its message id, or a libldap error.
int SendPage(::LDAP* ld, LDAPSearch& search, ULONG pageSize, int& msgid)
{
    ::berval cookie{};
    cookie.bv_val = search.cookie.data();
    cookie.bv_len = search.cookie.size();
    ::LDAPControl* raw = nullptr;
    int rc = ::ldap_create_page_control(ld, static_cast<ber_int_t>(pageSize), &cookie, 1, &raw);
    ControlPtr control(raw);
    if (rc != LDAP_SUCCESS)
        return rc;
    ::LDAPControl* controls[] = {control.get(), nullptr};
    const int sizeLimit = search.totalSizeLimit > 0 ? static_cast<int>(search.totalSizeLimit) : -1;
    // NULL timeout: the handle's TimeLimit is what the server gets (see the plain search).
    return ::ldap_search_ext(ld, search.base.c_str(), search.scope, search.filter.c_str(),
                             search.attrs.data(), search.attrsOnly, controls, nullptr, nullptr, sizeLimit, &msgid);
}

}  // namespace

LDAPSearch* SystemLdap::ldap_search_init_pageA(wldap::LDAP* ld, const char* base, ULONG scope, const char* filter,
                                                char** attrs, ULONG attrsonly, LDAPControlA** ServerControls,
                                                LDAPControlA** ClientControls, ULONG PageTimeLimit,
                                                ULONG TotalSizeLimit, LDAPSortKeyA** SortKeys)
{
    if (ld == nullptr) {
        Fail(num::ParamError);
        return nullptr;
    }
    // Controls and sorting of the caller's own are not offered.
    if (!IsEmptyList(ServerControls) || !IsEmptyList(ClientControls) || !IsEmptyList(SortKeys)) {
        Fail(num::NotSupported);
        return nullptr;
    }
    auto search = std::make_unique<LDAPSearch>();
    search->base = base != nullptr ? base : "";
    search->scope = static_cast<int>(scope);
    search->filter = filter != nullptr ? filter : "(objectClass=*)";
    for (char** a = attrs; a != nullptr && *a != nullptr; ++a)
        search->attrNames.emplace_back(*a);
    // Taken once the names stop moving.
    for (std::string& name : search->attrNames)
        search->attrs.push_back(name.data());
    search->attrs.push_back(nullptr);
    search->attrsOnly = attrsonly != 0 ? 1 : 0;
    search->pageTimeLimit = PageTimeLimit;
    search->totalSizeLimit = TotalSizeLimit;
    return search.release();
}

ULONG SystemLdap::ldap_get_next_page_s(wldap::LDAP* ld, LDAPSearch* SearchHandle, l_timeval* timeout,
                                       ULONG PageSize, ULONG* TotalCount, wldap::LDAPMessage** Results)
{
    if (Results != nullptr)
        *Results = nullptr;
    if (ld == nullptr || SearchHandle == nullptr || Results == nullptr)
        return Fail(num::ParamError);
    LDAPSearch& search = *SearchHandle;
    if (search.lastPageSeen)
        return Fail(num::NoResultsReturned);
    const ServerCall call(ld);
    if (call.Code() != num::Success)
        return call.Code();

    int msgid = -1;
    if (const int rc = SendPage(ld->ld, search, PageSize, msgid); rc != LDAP_SUCCESS)
        return Result(rc);
    search.sentCookies.insert(CookieHash(search.cookie));
    timeval wait = PageWait(timeout, search);
    ::LDAPMessage* raw = nullptr;
    const int got = ::ldap_result(ld->ld, msgid, LDAP_MSG_ALL, &wait, &raw);
    MessagePtr result(raw);
    if (got == 0) {
        ::ldap_abandon_ext(ld->ld, msgid, nullptr, nullptr);
        return Fail(num::Timeout);
    }
    if (got < 0) {
        int error = LDAP_SERVER_DOWN;
        ::ldap_get_option(ld->ld, LDAP_OPT_RESULT_CODE, &error);
        return Result(error != LDAP_SUCCESS ? error : LDAP_SERVER_DOWN);
    }

    int code = LDAP_SUCCESS;
    ::LDAPControl** rawControls = nullptr;
    if (const int rc = ::ldap_parse_result(ld->ld, result.get(), &code, nullptr, nullptr, nullptr, &rawControls, 0);
        rc != LDAP_SUCCESS)
        return Result(rc);
    ControlsPtr controls(rawControls);
    if (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED)
        return Result(code);

    ber_int_t estimate = 0;
    std::string next;
    if (const ULONG bad = ReadPageResponse(controls.get(), estimate, next); bad != num::Success)
        return Fail(bad);
    if (!next.empty() && ::ldap_count_entries(ld->ld, result.get()) <= 0) {
        if (search.sentCookies.count(CookieHash(next)) != 0 || ++search.emptyPagesInARow >= kMostEmptyPages)
            return Fail(num::ClientLoop);
    } else {
        search.emptyPagesInARow = 0;
    }
    search.cookie = std::move(next);
    search.lastPageSeen = search.cookie.empty();
    if (TotalCount != nullptr)
        *TotalCount = static_cast<ULONG>(estimate);
    *Results = Opaque(result.release());
    return Fail(MapCode(code));
}

ULONG SystemLdap::ldap_search_abandon_page(wldap::LDAP*, LDAPSearch* SearchHandle)
{
    // NOTE: nothing is sent: slapd answers RFC 2696's abandon (page size 0) by running the
    // whole search again, and its paged state is replaced by the connection's next paged search.
    if (SearchHandle == nullptr)
        return Fail(num::ParamError);
    delete SearchHandle;
    return num::Success;
}

}  // namespace wldap
