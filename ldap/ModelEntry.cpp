// One directory entry: its attribute lists, its state and its round trips to the server.
#include <utility>

#include "ldap/LDAPClasses.h"

namespace {

constexpr TLdapEntryState Without(TLdapEntryState state, TLdapEntryState flags)
{
    return static_cast<TLdapEntryState>(state & ~flags);
}

}  // namespace

TLdapEntry::TLdapEntry(TLDAPSession* Session, std::string DN) : fSession(Session), fDN(std::move(DN)) {}

TLdapEntry::TLdapEntry(TLDAPSession* Session, std::string DN, TLdapArena* arena)
    : fSession(Session), fDN(std::move(DN)), fAttributes(this, arena), fExtraAttributes(this, arena), fInArena(true)
{
}

TLdapEntry::~TLdapEntry() = default;

TLdapAttribute* TLdapEntry::AttributeByName(const std::string& name)
{
    const int i = fAttributes.IndexOf(name);
    return i >= 0 ? fAttributes.Items(i) : fAttributes.Add(name);
}

void TLdapEntry::Read()
{
    fAttributes.Clear();
    fExtraAttributes.Clear();
    Reading(nullptr, [this] { fSession->ReadEntry(*this); });
}

void TLdapEntry::Write()
{
    if ((fState & esModified) == 0)
        return;
    fSession->WriteEntry(*this);
    // The local model now mirrors the server: what was sent is plain again, and
    // what the server no longer holds stays hidden (cancelled), so that no later
    // write sends it back. A replace leaves only its own values on the server.
    fState = Without(fState, esModified);
    for (int i = 0; i < fAttributes.Count(); ++i) {
        TLdapAttribute& attribute = *fAttributes.Items(i);
        const bool replaced =
            (attribute.State() & asModified) != 0 && (attribute.State() & asDeleted) == 0 && attribute.HasReplace();
        attribute.SetState(static_cast<TLdapAttributeState>(attribute.State() & ~(asModified | asDeleted)));
        for (TLdapAttributeData& value : attribute.fValues) {
            if (value.fModOp == LDAP_MOD_DELETE || (replaced && value.fModOp == MOD_NONE))
                value.fModOp = MOD_CANCELLED;
            else if (value.fModOp != MOD_CANCELLED)
                value.fModOp = MOD_NONE;
        }
    }
    fState = Without(fState, esNew);
}

void TLdapEntry::Delete()
{
    fSession->DeleteEntry(fDN);
    fState |= esDeleted;
}
