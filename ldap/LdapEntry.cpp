// One directory entry: its attribute lists, its state and its round trips to the server.
#include <unordered_map>
#include <utility>

#include "ldap/EntryReader.h"
#include "ldap/Session.h"

// What few entries need: extra attributes, and what the server held of changed attributes.
struct TLdapEntrySide {
    std::unique_ptr<TLdapAttributeList> extra;
    std::unordered_map<const TLdapAttribute*, std::vector<std::string>> serverValues;
};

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

TLdapEntry::TLdapEntry(TLdapEntry&& other) noexcept
    : OnChange(std::move(other.OnChange)),
      fSession(other.fSession),
      fDN(std::move(other.fDN)),
      fSide(std::move(other.fSide)),
      fAttributes(std::move(other.fAttributes), this),
      fState(std::exchange(other.fState, esNew))
{
    if (fSide && fSide->extra)
        fSide->extra.reset(new TLdapAttributeList(std::move(*fSide->extra), this));
}

TLdapEntry::~TLdapEntry() = default;

TLdapEntrySide& TLdapEntry::Side() const
{
    if (!fSide)
        fSide = std::make_unique<TLdapEntrySide>();
    return *fSide;
}

TLdapAttributeList& TLdapEntry::ExtraAttributes() const
{
    TLdapEntrySide& side = Side();
    if (!side.extra)
        side.extra = std::make_unique<TLdapAttributeList>(const_cast<TLdapEntry*>(this));
    return *side.extra;
}

const std::vector<std::string>* TLdapEntry::ServerValues(const TLdapAttribute& attribute) const
{
    if (!fSide)
        return nullptr;
    const auto found = fSide->serverValues.find(&attribute);
    return found != fSide->serverValues.end() ? &found->second : nullptr;
}

void TLdapEntry::KeepServerValues(const TLdapAttribute& attribute, std::vector<std::string> values)
{
    Side().serverValues.insert_or_assign(&attribute, std::move(values));
}

void TLdapEntry::ForgetServerValues()
{
    if (fSide)
        fSide->serverValues.clear();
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
    if (fSide && fSide->extra)
        fSide->extra->Clear();
    TEntryReader::Reading(*this, [this, &session] { session.ReadEntry(*this); });
}

void TLdapEntry::Write()
{
    if ((fState & esModified) == 0)
        return;
    const bool sent = SessionOf(fSession).WriteEntry(*this);
    fState = Without(fState, esModified);
    for (int i = 0; i < fAttributes.Count(); ++i) {
        TLdapAttribute* attribute = fAttributes.Items(i);
        attribute->ResetAfterWrite(ServerValues(*attribute) != nullptr);
    }
    ForgetServerValues();
    // NOTE: only an add that went out makes the entry exist on the server.
    if (sent)
        fState = Without(fState, esNew);
}

void TLdapEntry::Delete()
{
    SessionOf(fSession).DeleteEntry(fDN);
    fState |= esDeleted;
}
