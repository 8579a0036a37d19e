// Searches, plain and paged, and the conversion of their results into entries.
#include "ldap/LDAPClasses.h"

#include "ldap/ResultGuard.h"
#include "platform/vcl/Dialogs.h"

#include <utility>

using namespace wldap;

namespace {

// A paged search that is abandoned (its result ignored) when an exception leaves the loop.
class PageGuard {
public:
    PageGuard(Api& lib, LDAP* ld, LDAPSearch* search) : lib_(lib), ld_(ld), search_(search) {}
    ~PageGuard()
    {
        if (search_ != nullptr)
            lib_.ldap_search_abandon_page(ld_, search_);
    }
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

    ULONG Abandon() { return lib_.ldap_search_abandon_page(ld_, std::exchange(search_, nullptr)); }

private:
    Api& lib_;
    LDAP* ld_;
    LDAPSearch* search_;
};

void SizeLimitWarning(Api& lib)
{
    vcl::MessageDlg(lib.ldap_err2stringA(LDAP_SIZELIMIT_EXCEEDED), vcl::mtWarning, vcl::Buttons({vcl::mbOK}), 0);
}

}  // namespace

void TLDAPSession::Search(const std::string& Filter, const std::string& Base, ULONG Scope, PCharArray AttributeNames,
                          ULONG AttributesOnly, TLdapEntryList& Entries, const TSearchCallback& Callback)
{
    if (!fPagedSearch)
        PlainSearch(Filter, Base, Scope, AttributeNames, AttributesOnly, Entries, true);
    else
        PagedSearchRun(Filter, Base, Scope, AttributeNames, AttributesOnly, Entries, Callback);
}

void TLDAPSession::Search(const std::string& Filter, const std::string& Base, ULONG Scope,
                          std::vector<std::string> AttributeNames, ULONG AttributesOnly, TLdapEntryList& Entries,
                          const TSearchCallback& Callback)
{
    std::vector<char*> names;
    if (!AttributeNames.empty()) {
        names.reserve(AttributeNames.size() + 1);
        for (std::string& name : AttributeNames)
            names.push_back(name.data());
        names.push_back(nullptr);
    }
    Search(Filter, Base, Scope, names.empty() ? nullptr : names.data(), AttributesOnly, Entries, Callback);
}

// The fallback for a refused paged search raises on a size limit instead of warning.
void TLDAPSession::PlainSearch(const std::string& Filter, const std::string& Base, ULONG Scope,
                               PCharArray AttributeNames, ULONG AttributesOnly, TLdapEntryList& Entries,
                               bool warnSizeLimit)
{
    TResultGuard result(*fLib);
    ULONG code = fLib->ldap_search_sA(fHandle, Base.c_str(), Scope, Filter.c_str(), AttributeNames, AttributesOnly,
                                      result.Out());
    // The warning comes before the conversion of the partial result.
    if (code == LDAP_SIZELIMIT_EXCEEDED && warnSizeLimit)
        SizeLimitWarning(*fLib);
    else
        CheckError(code, true);
    ResultToEntries(result.Release(), AttributesOnly, Entries);
}

void TLDAPSession::PagedSearchRun(const std::string& Filter, const std::string& Base, ULONG Scope,
                                  PCharArray AttributeNames, ULONG AttributesOnly, TLdapEntryList& Entries,
                                  const TSearchCallback& Callback)
{
    LDAPControlA* serverControls = nullptr;
    LDAPControlA* clientControls = nullptr;
    LDAPSortKeyA* sortKeys = nullptr;
    LDAPSearch* search = fLib->ldap_search_init_pageA(fHandle, Base.c_str(), Scope, Filter.c_str(), AttributeNames,
                                                      AttributesOnly, &serverControls, &clientControls, 60, 0,
                                                      &sortKeys);
    if (search == nullptr) {
        ULONG code = fLib->LdapGetLastError();
        if (code != LDAP_NOT_SUPPORTED)
            CheckError(code, true);
        fPagedSearch = false;
        PlainSearch(Filter, Base, Scope, AttributeNames, AttributesOnly, Entries, false);
        return;
    }

    PageGuard page(*fLib, fHandle, search);
    l_timeval timeout{60, 0};
    for (;;) {
        TResultGuard result(*fLib);
        ULONG total = 0;
        ULONG code = fLib->ldap_get_next_page_s(fHandle, search, &timeout, static_cast<ULONG>(fPageSize), &total,
                                                result.Out());
        switch (code) {
        case LDAP_SUCCESS: {
            if (result.Get() == nullptr)
                continue;
            ResultToEntries(result.Release(), AttributesOnly, Entries);
            if (Callback) {
                bool abort = false;
                Callback(Entries, abort);
                if (abort) {
                    CheckError(page.Abandon(), true);
                    return;
                }
            }
            continue;
        }
        case LDAP_SIZELIMIT_EXCEEDED:
            // The page is converted first; no callback for it.
            ResultToEntries(result.Release(), AttributesOnly, Entries);
            SizeLimitWarning(*fLib);
            CheckError(page.Abandon(), true);
            return;
        case LDAP_NO_RESULTS_RETURNED:
            CheckError(page.Abandon(), true);
            return;
        case LDAP_UNAVAILABLE_CRIT_EXTENSION:
        case LDAP_UNWILLING_TO_PERFORM:
            fPagedSearch = false;
            page.Abandon();
            PlainSearch(Filter, Base, Scope, AttributeNames, AttributesOnly, Entries, false);
            return;
        default:
            CheckError(code, true);
            return;
        }
    }
}

void TLDAPSession::ResultToEntries(LDAPMessage* result, ULONG AttributesOnly, TLdapEntryList& Entries)
{
    TResultGuard guard(*fLib, result);
    for (LDAPMessage* e = fLib->ldap_first_entry(fHandle, result); e != nullptr;
         e = fLib->ldap_next_entry(fHandle, e)) {
        char* dn = fLib->ldap_get_dnA(fHandle, e);
        struct DnRelease {
            Api& lib;
            char* dn;
            ~DnRelease()
            {
                if (dn != nullptr)
                    lib.ldap_memfreeA(dn);
            }
        } dnRelease{*fLib, dn};

        TLdapEntry* entry = Entries.AddRead(this, dn != nullptr ? dn : "");
        if (AttributesOnly == 0)
            entry->Reading(&Entries.Arena(), [&] { ReadAttributes(e, entry->Attributes()); });
    }
    CheckError(guard.Free(), false);
}

void TLDAPSession::ReadAttributes(LDAPMessage* entry, TLdapAttributeList& list)
{
    // The walk's position and the current name go back to the library on every way out.
    struct Walk {
        Api& lib;
        BerElement* position = nullptr;
        char* name = nullptr;
        ~Walk()
        {
            if (name != nullptr)
                lib.ldap_memfreeA(name);
            if (position != nullptr)
                lib.ber_free(position, 0);
        }
    } walk{*fLib};
    for (walk.name = fLib->ldap_first_attributeA(fHandle, entry, &walk.position); walk.name != nullptr;
         walk.name = fLib->ldap_next_attributeA(fHandle, entry, walk.position)) {
        TLdapAttribute* attribute = list.Add(walk.name);
        attribute->SetState(attribute->State() | asRead);
        berval** values = fLib->ldap_get_values_lenA(fHandle, entry, walk.name);
        if (values != nullptr) {
            try {
                for (int i = 0; values[i] != nullptr; ++i)
                    attribute->AddValue(values[i]->bv_val, static_cast<std::uint32_t>(values[i]->bv_len));
            } catch (...) {
                fLib->ldap_value_free_len(values);
                throw;
            }
            CheckError(fLib->ldap_value_free_len(values), false);
        }
        fLib->ldap_memfreeA(std::exchange(walk.name, nullptr));
    }
}
