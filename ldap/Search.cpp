// Searches, plain and paged, and the conversion of their results into entries.
//
// What one search may hold from a server: the session's SizeLimit, when set, is held here
// as well as sent, so a server that ignores it, or pages for ever, stops at that many
// entries, reported as a size limit the server answered. Each answer is waited for at most
// PageTimeout. Without a SizeLimit the caller asked for every entry there is.
#include "ldap/LDAPClasses.h"

#include "ldap/EntryReader.h"
#include "ldap/LibraryHandle.h"
#include "ldap/ValueRange.h"
#include "platform/vcl/Dialogs.h"

#include <algorithm>
#include <utility>

using namespace wldap;

namespace {

void SizeLimitWarning(Api& lib)
{
    vcl::MessageDlg(lib.ldap_err2stringA(LDAP_SIZELIMIT_EXCEEDED), vcl::mtWarning, vcl::Buttons({vcl::mbOK}), 0);
}

}  // namespace

std::size_t TLDAPSession::SearchRoom(const TLdapEntryList& Entries, int before) const
{
    if (fSizeLimit <= 0)
        return static_cast<std::size_t>(-1);
    const auto held = static_cast<std::size_t>(Entries.Count() - before);
    const auto limit = static_cast<std::size_t>(fSizeLimit);
    return held < limit ? limit - held : 0;
}

void TLDAPSession::SizeLimitReached(TLdapEntryList& Entries)
{
    TLdapModelAccess::SetLimitReached(Entries, TSearchLimit::SizeLimit);
    SizeLimitWarning(*fLib);
}

void TLDAPSession::Search(const std::string& Filter, const std::string& Base, ULONG Scope, PCharArray AttributeNames,
                          ULONG AttributesOnly, TLdapEntryList& Entries, const TSearchCallback& Callback)
{
    TLdapModelAccess::SetLimitReached(Entries, TSearchLimit::None);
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
    const int before = Entries.Count();
    TResultHandle result(*fLib);
    l_timeval wait = AnswerWait();
    ULONG code = fLib->ldap_search_stA(fHandle, Base.c_str(), Scope, Filter.c_str(), AttributeNames, AttributesOnly,
                                       &wait, result.Out());
    if (code == LDAP_SIZELIMIT_EXCEEDED || code == LDAP_TIMELIMIT_EXCEEDED)
        TLdapModelAccess::SetLimitReached(Entries, code == LDAP_SIZELIMIT_EXCEEDED ? TSearchLimit::SizeLimit : TSearchLimit::TimeLimit);
    // The warning comes before the conversion of the partial result.
    if (code == LDAP_SIZELIMIT_EXCEEDED && warnSizeLimit)
        SizeLimitWarning(*fLib);
    else
        CheckError(code, true);
    // A server that sent more than SizeLimit: cut here, as its own limit would have.
    if (ResultToEntries(result.Release(), AttributesOnly, Entries, SearchRoom(Entries, before)) &&
        Entries.LimitReached() == TSearchLimit::None) {
        if (!warnSizeLimit) {
            TLdapModelAccess::SetLimitReached(Entries, TSearchLimit::SizeLimit);
            CheckError(LDAP_SIZELIMIT_EXCEEDED, true);
        }
        SizeLimitReached(Entries);
    }
}

void TLDAPSession::PagedSearchRun(const std::string& Filter, const std::string& Base, ULONG Scope,
                                  PCharArray AttributeNames, ULONG AttributesOnly, TLdapEntryList& Entries,
                                  const TSearchCallback& Callback)
{
    LDAPControlA* serverControls = nullptr;
    LDAPControlA* clientControls = nullptr;
    LDAPSortKeyA* sortKeys = nullptr;
    LDAPSearch* search = fLib->ldap_search_init_pageA(fHandle, Base.c_str(), Scope, Filter.c_str(), AttributeNames,
                                                      AttributesOnly, &serverControls, &clientControls,
                                                      static_cast<ULONG>(fPageTimeout), 0,
                                                      &sortKeys);
    if (search == nullptr) {
        ULONG code = fLib->LdapGetLastError();
        if (code != LDAP_NOT_SUPPORTED)
            CheckError(code, true);
        fPagedSearch = false;
        PlainSearch(Filter, Base, Scope, AttributeNames, AttributesOnly, Entries, false);
        return;
    }

    // Abandoned (its result ignored) when an exception leaves the loop.
    TPageHandle page(*fLib, fHandle, search);
    l_timeval timeout{fPageTimeout, 0};
    const int before = Entries.Count();
    // The search ends at SizeLimit entries: the last pages ask for no more than are still
    // taken, and one entry past them, if the server has it, is the size limit.
    const auto pageSize = [&] {
        const std::size_t room = SearchRoom(Entries, before);
        return static_cast<ULONG>(std::clamp<std::size_t>(room, 1, static_cast<std::size_t>(std::max(fPageSize, 1))));
    };
    // Told like the server's size limit: the cut page's entries stay, the callback hears of it.
    const auto cut = [&] {
        SizeLimitReached(Entries);
        if (Callback) {
            bool abort = false;
            Callback(Entries, abort);
        }
        CheckError(page.Free(), true);
    };
    for (;;) {
        TResultHandle result(*fLib);
        ULONG total = 0;
        ULONG code = fLib->ldap_get_next_page_s(fHandle, search, &timeout, fPageSize > 0 ? pageSize() : 0, &total,
                                                result.Out());
        switch (code) {
        case LDAP_SUCCESS: {
            if (result.Get() == nullptr)
                continue;
            if (ResultToEntries(result.Release(), AttributesOnly, Entries, SearchRoom(Entries, before))) {
                cut();
                return;
            }
            if (Callback) {
                bool abort = false;
                Callback(Entries, abort);
                if (abort) {
                    CheckError(page.Free(), true);
                    return;
                }
            }
            continue;
        }
        case LDAP_SIZELIMIT_EXCEEDED:
            // The page is converted first.
            ResultToEntries(result.Release(), AttributesOnly, Entries, SearchRoom(Entries, before));
            cut();
            return;
        case LDAP_NO_RESULTS_RETURNED:
            CheckError(page.Free(), true);
            return;
        case LDAP_UNAVAILABLE_CRIT_EXTENSION:
        case LDAP_UNWILLING_TO_PERFORM:
            fPagedSearch = false;
            static_cast<void>(page.Free());
            PlainSearch(Filter, Base, Scope, AttributeNames, AttributesOnly, Entries, false);
            return;
        default:
            if (code == LDAP_TIMELIMIT_EXCEEDED)
                TLdapModelAccess::SetLimitReached(Entries, TSearchLimit::TimeLimit);
            CheckError(code, true);
            return;
        }
    }
}

bool TLDAPSession::ResultToEntries(LDAPMessage* result, ULONG AttributesOnly, TLdapEntryList& Entries,
                                   std::size_t most)
{
    TResultHandle guard(*fLib, result);
    bool more = false;
    std::size_t made = 0;
    for (LDAPMessage* e = fLib->ldap_first_entry(fHandle, result); e != nullptr;
         e = fLib->ldap_next_entry(fHandle, e), ++made) {
        if (made == most) {
            more = true;
            break;
        }
        const TTextHandle dn(*fLib, fLib->ldap_get_dnA(fHandle, e));
        TLdapEntry* entry = TEntryReader::NewEntry(Entries, this, dn.Get() != nullptr ? dn.Get() : "");
        if (AttributesOnly == 0) {
            TEntryReader::Reading(*entry, [&] {
                TEntryReader reader(entry->Attributes(), Entries);
                ReadAttributes(e, reader);
            });
        }
    }
    CheckError(guard.Free(), false);
    return more;
}

void TLDAPSession::ReadAttributes(LDAPMessage* entry, TLdapAttributeList& list)
{
    TEntryReader reader(list, nullptr);
    ReadAttributes(entry, reader);
}

void TLDAPSession::ReadAttributes(LDAPMessage* entry, TEntryReader& reader)
{
    reader.Expect([&] { return fLib->ldap_count_attributesA(fHandle, entry); });
    // The walk's position and the current name go back to the library on every way out.
    TPositionHandle position(*fLib);
    TTextHandle name(*fLib, fLib->ldap_first_attributeA(fHandle, entry, position.Out()));
    while (name.Get() != nullptr) {
        const TValueRange range = fJoinValueRanges ? ParseValueRange(name.Get()) : TValueRange{};
        // A range that cannot be followed would leave a silently short attribute.
        if (range.kind == TValueRange::Malformed)
            CheckError(LDAP_DECODING_ERROR, true);
        const bool ranged = range.kind == TValueRange::Ranged;
        const std::string_view presented = ranged ? std::string_view(range.name) : std::string_view(name.Get());
        TLdapAttribute& attribute = reader.Attribute(presented);
        AddValuesOf(entry, name.Get(), attribute, reader);
        if (ranged && !range.toEnd)
            ReadRemainingRanges(entry, attribute, range, reader);
        name.Free();
        *name.Out() = fLib->ldap_next_attributeA(fHandle, entry, position.Get());
    }
}

void TLDAPSession::AddValuesOf(LDAPMessage* entry, const char* name, TLdapAttribute& attribute,
                               const TEntryReader& reader)
{
    const ULONG code = fLib->ldap_read_values_lenA(fHandle, entry, name, reader.ValuesInto(attribute));
    CheckError(code, false);
}
