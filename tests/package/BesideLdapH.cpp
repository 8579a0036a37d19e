// The library's public headers in one source file with <ldap.h>, before and after them:
// nothing clashes, and both sides' names mean the same numbers.
#include <ldap.h>

#include <bindcheck/bindcheck.h>

#include <cstdio>
#include <cstring>

int main()
{
    // After <ldap.h>, the names are its macros; the library's constants have the same values.
    static_assert(LDAP_MOD_REPLACE == 2 && MOD_NONE == -1);
    TLdapEntry entry(nullptr, "cn=x");
    entry.AttributeByName("cn")->AddValue(std::string("x"));
    LDAP* handle = nullptr;  // libldap's own handle type beside the library's wldap::LDAP
    (void)handle;
    const bool ok = entry.Attributes().Items(0)->Values(0)->ModOp() == LDAP_MOD_ADD &&
                    std::strcmp(bindcheck::Version(), "") != 0;
    std::puts(ok ? "ok" : "mismatch");
    return ok ? 0 : 1;
}
