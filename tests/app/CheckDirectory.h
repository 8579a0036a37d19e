#pragma once
// The directory the check's tests run against: the fixture's seed plus two
// entries of our own. slapd binds by DN, so "dora" carries the first cn value
// "cn=dora": with the suffix ",ou=people,dc=example,dc=com" the check forms her
// DN as her bind name and can reach "Yes". "nocn" has no cn at all.
#include <string>

#include "app/Settings.h"
#include "tests/support/Slapd.h"

namespace bctest {

inline constexpr const char* kDoraDN = "cn=dora,ou=people,dc=example,dc=com";
inline constexpr const char* kDoraPassword = "dora-secret";
inline constexpr const char* kDoraFilter = "sn=dora";
inline constexpr const char* kPeopleSuffix = ",ou=people,dc=example,dc=com";
inline constexpr const char* kNoCnDN = "uid=nocn,ou=people,dc=example,dc=com";

inline SlapdOptions CheckDirectoryOptions()
{
    SlapdOptions options;
    options.ExtraLdif = std::string("dn: ") + kDoraDN +
                        "\nobjectClass: inetOrgPerson\ncn: cn=dora\ncn: dora\nsn: dora\nuserPassword: " +
                        kDoraPassword + "\n\n" + "dn: " + kNoCnDN +
                        "\nobjectClass: account\nobjectClass: simpleSecurityObject\nuid: nocn\n"
                        "userPassword: nocn-secret\n\n";
    return options;
}

// A check of `filter` with `userPassword` against this directory on the fixture's ldap://
// port, signing in first as the service account with `servicePassword`.
inline TCheckSettings CheckSettings(const SlapdFixture& slapd, const std::string& filter,
                                    const std::string& userPassword,
                                    const std::string& servicePassword = kServicePassword)
{
    TCheckSettings s;
    s.ServerAddress = SlapdFixture::Host();
    s.Port = slapd.LdapPort();
    s.SearchBase = kBaseDN;
    s.ServiceUser = kServiceDN;
    s.ServicePassword = vcl::Secret(std::string(servicePassword));
    s.UserFilter = filter;
    s.UserSuffix = kPeopleSuffix;
    s.UserPassword = vcl::Secret(std::string(userPassword));
    return s;
}

}  // namespace bctest
