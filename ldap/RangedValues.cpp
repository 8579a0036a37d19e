// The rest of an attribute the server sends in ranges: asked for range after range on
// the same entry until the last, each appended in order to the one attribute.
#include "ldap/LDAPClasses.h"
#include "ldap/EntryReader.h"
#include "ldap/LibraryHandle.h"
#include "ldap/ValueRange.h"
#include "platform/text/Text.h"

#include <string>

using namespace wldap;

namespace {

// What one ranged attribute may hold from a server. Active Directory sends 1 500 values a
// range; its largest groups hold a few hundred thousand members. A server that keeps sending
// ranges past either bound ends in an error (Client Loop) rather than in a loop or in
// memory exhaustion.
constexpr int kMaxRangeRequests = 20000;
constexpr int kMaxRangedValues = 5000000;

}  // namespace

void TLDAPSession::ReadRemainingRanges(LDAPMessage* entry, TLdapAttribute& attribute, TValueRange range,
                                       const TEntryReader& reader)
{
    const TTextHandle dn(*fLib, fLib->ldap_get_dnA(fHandle, entry));
    if (dn.Get() == nullptr)
        CheckError(LDAP_DECODING_ERROR, true);
    for (int requests = 0; !range.toEnd; ++requests) {
        if (requests == kMaxRangeRequests || attribute.ValueCount() >= kMaxRangedValues)
            CheckError(LDAP_CLIENT_LOOP, true);
        std::string request = range.NextRequest();
        char* names[] = {request.data(), nullptr};
        TResultHandle result(*fLib);
        l_timeval wait = AnswerWait();
        CheckError(fLib->ldap_search_stA(fHandle, dn.Get(), LDAP_SCOPE_BASE, "(objectclass=*)", names, 0, &wait,
                                         result.Out()),
                   true);
        LDAPMessage* next = result.Get() != nullptr ? fLib->ldap_first_entry(fHandle, result.Get()) : nullptr;
        if (next == nullptr)
            CheckError(LDAP_NO_SUCH_OBJECT, true);

        // The answer holds the next range of this attribute, starting right after the last.
        TValueRange answered;
        TPositionHandle position(*fLib);
        TTextHandle name(*fLib, fLib->ldap_first_attributeA(fHandle, next, position.Out()));
        for (; name.Get() != nullptr; *name.Out() = fLib->ldap_next_attributeA(fHandle, next, position.Get())) {
            answered = ParseValueRange(name.Get());
            if (answered.kind == TValueRange::Ranged && kernel::SameTextIgnoringCase(answered.name, range.name))
                break;
            name.Free();
        }
        if (name.Get() == nullptr || answered.kind != TValueRange::Ranged)
            CheckError(LDAP_DECODING_ERROR, true);
        // A range that does not move forward would be asked for again and again.
        if (answered.low <= range.high)
            CheckError(LDAP_CLIENT_LOOP, true);
        if (answered.low != range.high + 1)
            CheckError(LDAP_DECODING_ERROR, true);
        AddValuesOf(next, name.Get(), attribute, reader);
        range = answered;
    }
}
