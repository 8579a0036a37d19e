#include "ldap/ChangeRules.h"

#include <unordered_set>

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

TOutcome SetData(TCodes codes, std::size_t index, TAttributeState state, TBytes bytes, bool reading)
{
    if (bytes == TBytes::Empty) {
        TOutcome deleted = Delete(codes, index, state);
        ++deleted.changes;
        return deleted;
    }
    state.flags = Without(state.flags, asDeleted);
    std::int8_t& code = codes[index];
    if (bytes == TBytes::Same) {
        if (code == MOD_CANCELLED) {
            // NOTE: the value may have been removed from the server by an earlier write, so
            // taking it back is a change to send, like any add.
            code = LDAP_MOD_ADD;
            state.flags = With(state.flags, asModified);
            return {state, true, 1};
        }
        // A value kept out of a pending replacement would be removed from the server by it,
        // so a deleted value taken back while the attribute is replaced joins the set.
        if (code == LDAP_MOD_DELETE || code == MOD_NONE)
            code = state.replacing ? LDAP_MOD_REPLACE : MOD_NONE;
        return {state, false, 1};
    }
    if (reading) {
        code = MOD_NONE;
        return {state, false, 1};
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
        state.replacing = true;
    }
    state.flags = With(state.flags, asModified);
    return {state, true, 1};
}

TOutcome Delete(TCodes codes, std::size_t index, TAttributeState state)
{
    std::int8_t& code = codes[index];
    if (code == MOD_CANCELLED)
        return {state, false, 0};
    if (code == LDAP_MOD_ADD) {
        code = MOD_CANCELLED;
        return {state, false, 1};
    }
    // Deleted in every other case, a member of a replacement set included: the set leaves it out.
    code = LDAP_MOD_DELETE;
    state.flags = With(state.flags, asModified);
    bool anyLeft = false;
    for (const std::int8_t sibling : codes)
        anyLeft = anyLeft || !Gone(sibling);
    if (!anyLeft)
        state.flags = With(state.flags, asDeleted);
    return {state, true, 1};
}

TAttributeState AfterWrite(TCodes codes, TAttributeState state)
{
    // What the server holds now is plain, and what it no longer holds stays hidden
    // (cancelled), so that no later write sends it back. A replace leaves only its own
    // values and the adds on the server.
    const bool deleted = (state.flags & asDeleted) != 0;
    const bool replaced = (state.flags & asModified) != 0 && state.replacing;
    for (std::int8_t& code : codes) {
        if (Gone(code) || deleted || (replaced && code == MOD_NONE))
            code = MOD_CANCELLED;
        else
            code = MOD_NONE;
    }
    return {Without(state.flags, asModified | asDeleted), false};
}

TAttributeWrite WriteOf(TAttributeState state)
{
    if ((state.flags & asDeleted) != 0)
        return {true, false, false};
    if ((state.flags & asModified) == 0)
        return {false, false, false};
    // NOTE: the replace goes before the adds of the same attribute, which it would otherwise wipe out.
    return {false, true, state.replacing};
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

bool StartsReplace(TConstCodes codes, std::size_t index, TAttributeState state)
{
    const int code = codes[index];
    return !state.replacing && code != MOD_CANCELLED && code != LDAP_MOD_ADD;
}

bool HeldByServer(int code)
{
    // A pending add, or one withdrawn, is not there; a value to delete still is.
    return code == MOD_NONE || code == LDAP_MOD_DELETE || code == LDAP_MOD_REPLACE;
}

TValueChanges ValueChanges(std::span<const std::string> held, std::span<const std::string_view> values,
                           TConstCodes codes)
{
    // NOTE: a group may hold a million members: by hash, not value against value.
    std::unordered_set<std::string_view> keptBytes;
    for (std::size_t v = 0; v < values.size(); ++v)
        if (Kept(codes[v]))
            keptBytes.insert(values[v]);
    std::unordered_set<std::string_view> heldBytes(held.begin(), held.end());
    TValueChanges changes;
    for (std::size_t h = 0; h < held.size(); ++h)
        if (!keptBytes.contains(held[h]))
            changes.removed.push_back(h);
    for (std::size_t v = 0; v < values.size(); ++v)
        if (Kept(codes[v]) && !heldBytes.contains(values[v]))
            changes.added.push_back(v);
    return changes;
}

}  // namespace ChangeRules
