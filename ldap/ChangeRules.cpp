#include "ldap/ChangeRules.h"

namespace ChangeRules {

namespace {

constexpr TLdapAttributeState With(TLdapAttributeState flags, TLdapAttributeState more)
{
    return static_cast<TLdapAttributeState>(flags | more);
}

constexpr TLdapAttributeState Without(TLdapAttributeState flags, TLdapAttributeState less)
{
    return static_cast<TLdapAttributeState>(flags & ~less);
}

// A value still to be kept on the server: untouched, to be added or replacing.
bool Kept(int code)
{
    return code == MOD_NONE || code == LDAP_MOD_ADD || code == LDAP_MOD_REPLACE;
}

bool Gone(int code)
{
    return code == LDAP_MOD_DELETE || code == MOD_CANCELLED;
}

}  // namespace

bool HasReplace(TConstCodes codes)
{
    for (const std::int8_t code : codes)
        if (code == LDAP_MOD_REPLACE)
            return true;
    return false;
}

TOutcome SetData(TCodes codes, std::size_t index, TLdapAttributeState flags, TBytes bytes, bool reading)
{
    if (bytes == TBytes::Empty) {
        TOutcome deleted = Delete(codes, index, flags);
        ++deleted.changes;
        return deleted;
    }
    flags = Without(flags, asDeleted);
    std::int8_t& code = codes[index];
    if (bytes == TBytes::Same) {
        if (code == MOD_CANCELLED)
            code = LDAP_MOD_ADD;
        // NOTE: a value kept out of a pending replacement would be removed from the server by
        // it, so a value taken back (deleted, or withdrawn from the set) beside one joins it.
        else if (code == LDAP_MOD_DELETE || code == MOD_NONE)
            code = HasReplace(codes) ? LDAP_MOD_REPLACE : MOD_NONE;
        return {flags, false, 1};
    }
    if (reading) {
        code = MOD_NONE;
        return {flags, false, 1};
    }
    if (code == MOD_CANCELLED) {
        code = LDAP_MOD_ADD;
    } else if (code != LDAP_MOD_ADD) {
        // This value joins the replacement set with every sibling that is
        // still to be kept; deleted and withdrawn values stay out of it.
        code = LDAP_MOD_REPLACE;
        for (std::int8_t& sibling : codes)
            if (Kept(sibling))
                sibling = LDAP_MOD_REPLACE;
    }
    return {With(flags, asModified), true, 1};
}

TOutcome Delete(TCodes codes, std::size_t index, TLdapAttributeState flags)
{
    std::int8_t& code = codes[index];
    switch (code) {
    case MOD_CANCELLED:
        return {flags, false, 0};
    case LDAP_MOD_ADD:
        code = MOD_CANCELLED;
        return {flags, false, 1};
    case LDAP_MOD_REPLACE:
        // Out of the set while others still replace the attribute; the last one is deleted.
        code = MOD_NONE;
        if (HasReplace(codes))
            return {flags, false, 0};
        break;
    default:
        break;
    }
    code = LDAP_MOD_DELETE;
    flags = With(flags, asModified);
    bool anyLeft = false;
    for (const std::int8_t sibling : codes)
        anyLeft = anyLeft || !Gone(sibling);
    if (!anyLeft)
        flags = With(flags, asDeleted);
    return {flags, true, 1};
}

TLdapAttributeState AfterWrite(TCodes codes, TLdapAttributeState flags)
{
    // What was sent is plain again, and what the server no longer holds stays
    // hidden (cancelled), so that no later write sends it back. A replace leaves
    // only its own values on the server.
    const bool replaced = (flags & asModified) != 0 && (flags & asDeleted) == 0 && HasReplace(codes);
    for (std::int8_t& code : codes) {
        if (code == LDAP_MOD_DELETE || (replaced && code == MOD_NONE))
            code = MOD_CANCELLED;
        else if (code != MOD_CANCELLED)
            code = MOD_NONE;
    }
    return Without(flags, asModified | asDeleted);
}

TAttributeWrite WriteOf(TConstCodes codes, TLdapAttributeState flags)
{
    if ((flags & asDeleted) != 0)
        return {true, false, false};
    if ((flags & asModified) == 0)
        return {false, false, false};
    // NOTE: the replace goes before the adds of the same attribute, which it would otherwise wipe out.
    return {false, true, HasReplace(codes)};
}

bool Sends(const TAttributeWrite& write, int code)
{
    if (!write.sendValues)
        return false;
    // A replace already leaves out the values to delete; a delete record after it would fail
    // with "no such value".
    if (code == LDAP_MOD_DELETE)
        return !write.replaceFirst;
    return code == LDAP_MOD_ADD || code == LDAP_MOD_REPLACE;
}

}  // namespace ChangeRules
