// One directory entry: its attribute lists, its state and its round trips to the server.
#include <utility>

#include "ldap/EntryReader.h"
#include "ldap/Session.h"

// A big search makes one entry per result: every field counts.
static_assert(sizeof(void*) != 8 || sizeof(TLdapEntry) == 120, "an entry grew");

namespace {

constexpr TLdapEntryState Without(TLdapEntryState state, TLdapEntryState flags)
{
    return static_cast<TLdapEntryState>(state & ~flags);
}

// An entry made without a session has no server to go to.
TLDAPSession& SessionOf(TLDAPSession* session)
{
    if (session == nullptr)
        throw ErrLDAP("LDAP error: the entry has no session!");
    return *session;
}

}  // namespace

TLdapEntry::TLdapEntry(TLDAPSession* Session, std::string DN) : fSession(Session), fDN(std::move(DN)) {}

TLdapEntry::TLdapEntry(TLDAPSession* Session, std::string DN, TLdapArena* /*made in it*/)
    : fSession(Session), fDN(std::move(DN)), fInArena(true)
{
}

TLdapEntry::~TLdapEntry() = default;

TLdapAttributeList& TLdapEntry::ExtraAttributes() const
{
    if (!fExtraAttributes)
        fExtraAttributes = std::make_unique<TLdapAttributeList>(const_cast<TLdapEntry*>(this));
    return *fExtraAttributes;
}

TLdapAttribute* TLdapEntry::AttributeByName(const std::string& name)
{
    const int i = fAttributes.IndexOf(name);
    return i >= 0 ? fAttributes.Items(i) : fAttributes.Add(name);
}

void TLdapEntry::Read()
{
    TLDAPSession& session = SessionOf(fSession);
    fAttributes.Clear();
    if (fExtraAttributes)
        fExtraAttributes->Clear();
    TEntryReader::Reading(*this, [this, &session] { session.ReadEntry(*this); });
}

void TLdapEntry::Write()
{
    if ((fState & esModified) == 0)
        return;
    const bool sent = SessionOf(fSession).WriteEntry(*this);
    fState = Without(fState, esModified);
    for (int i = 0; i < fAttributes.Count(); ++i)
        fAttributes.Items(i)->ResetAfterWrite();
    // NOTE: only an add that went out makes the entry exist on the server.
    if (sent)
        fState = Without(fState, esNew);
}

void TLdapEntry::Delete()
{
    SessionOf(fSession).DeleteEntry(fDN);
    fState |= esDeleted;
}
