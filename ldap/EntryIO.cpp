// Reading one entry, writing its pending changes back, deleting it.
#include "ldap/LDAPClasses.h"
#include "ldap/ModelAccess.h"
#include "ldap/ModArray.h"
#include "ldap/LibraryHandle.h"

#include <utility>

using namespace wldap;

void TLDAPSession::BaseRead(TLdapEntry& Entry, PCharArray names, TLdapAttributeList& list)
{
    TResultHandle result(*fLib);
    l_timeval wait = AnswerWait();
    CheckError(fLib->ldap_search_stA(fHandle, Entry.DN().c_str(), LDAP_SCOPE_BASE, "(objectclass=*)", names, 0,
                                     &wait, result.Out()),
               true);
    // The entry, wherever it stands: a server may send references before it.
    LDAPMessage* entry = result.Get() != nullptr ? fLib->ldap_first_entry(fHandle, result.Get()) : nullptr;
    if (entry == nullptr)
        CheckError(LDAP_NO_SUCH_OBJECT, true);
    ReadAttributes(entry, list);
    CheckError(result.Free(), false);
}

void TLDAPSession::ReadEntry(TLdapEntry& Entry)
{
    BaseRead(Entry, nullptr, Entry.Attributes());
    if (ExtraAttributeNames() != nullptr)
        BaseRead(Entry, ExtraAttributeNames(), Entry.ExtraAttributes());
}

bool TLDAPSession::WriteEntry(TLdapEntry& Entry)
{
    TModArray mods(Entry.Attributes());
    if (mods.ModCount() == 0)
        return false;
    ULONG code = (Entry.State() & esNew) ? fLib->ldap_add_sA(fHandle, Entry.DN().c_str(), mods.Mods())
                                         : fLib->ldap_modify_sA(fHandle, Entry.DN().c_str(), mods.Mods());
    // NOTE: an attribute without an equality rule cannot lose one value: the schema leaves only
    // the replace of all its values. A refused modify changed nothing, so it can go again.
    if (code == LDAP_INAPPROPRIATE_MATCHING && mods.ByValue()) {
        TModArray replace(Entry.Attributes(), false);
        code = fLib->ldap_modify_sA(fHandle, Entry.DN().c_str(), replace.Mods());
        if (code == LDAP_SUCCESS)
            TLdapModelAccess::ForgetServerValues(Entry);
    }
    CheckError(code, true);
    return true;
}

void TLDAPSession::DeleteEntry(const std::string& DN)
{
    CheckError(fLib->ldap_delete_sA(fHandle, DN.c_str()), true);
}
