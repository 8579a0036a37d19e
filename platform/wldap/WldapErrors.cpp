// Result codes: libldap's negative client codes become the positive ones
// callers expect; the thread's last error; the library's texts.
#include "platform/wldap/WldapImpl.h"

namespace wldap {
namespace {

// libldap numbers its client codes downwards from -1 in the order the caller's
// codes run upwards from 0x51; LDAP_X_CONNECTING (a connection still opening) is a connect error.
static_assert(LDAP_SERVER_DOWN == -1 && LDAP_REFERRAL_LIMIT_EXCEEDED == -17);
static_assert(num::ServerDown == 0x51 && num::ReferralLimitExceeded == 0x61);
// The server's codes pass through unchanged: ours must be libldap's.
static_assert(num::StrongAuthRequired == LDAP_STRONG_AUTH_REQUIRED &&
              num::ConfidentialityRequired == LDAP_CONFIDENTIALITY_REQUIRED &&
              num::InvalidDnSyntax == LDAP_INVALID_DN_SYNTAX);
// Server codes that callers act on.
static_assert(num::NoSuchAttribute == LDAP_NO_SUCH_ATTRIBUTE && num::InappropriateMatching == LDAP_INAPPROPRIATE_MATCHING);
constexpr ULONG kClientBase = num::ServerDown - 1;

thread_local ULONG tLastError = num::Success;

}  // namespace

ULONG MapCode(int rc)
{
    if (rc >= 0)
        return static_cast<ULONG>(rc);
    if (rc == LDAP_X_CONNECTING)
        return num::ConnectError;
    if (rc >= LDAP_REFERRAL_LIMIT_EXCEEDED)
        return kClientBase + static_cast<ULONG>(-rc);
    return num::LocalError;
}

int UnmapCode(ULONG code)
{
    if (code >= num::ServerDown && code <= num::ReferralLimitExceeded)
        return -static_cast<int>(code - kClientBase);
    return static_cast<int>(code);
}

ULONG Fail(ULONG code)
{
    if (code != num::Success)
        tLastError = code;
    return code;
}

ULONG Result(int rc)
{
    return Fail(MapCode(rc));
}

ULONG SystemLdap::LdapGetLastError()
{
    return tLastError;
}

const char* SystemLdap::ldap_err2stringA(ULONG err)
{
    return ::ldap_err2string(UnmapCode(err));
}

void SystemLdap::ldap_memfreeA(char* block)
{
    ::ldap_memfree(block);
}

Api& SystemApi()
{
    static SystemLdap api;
    return api;
}

}  // namespace wldap
