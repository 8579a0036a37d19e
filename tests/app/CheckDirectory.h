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
// Where the directory refers names outside dc=example,dc=com.
inline constexpr const char* kReferral = "ldap://other.example.org/";
// A service account that the directory answers with at most one entry per search.
inline constexpr const char* kLimitedServiceDN = "cn=limited,dc=example,dc=com";
inline constexpr const char* kLimitedServicePassword = "limited-secret";

// Entries whose cn (and so their DN) holds text meant to forge output: found by sn=hostileN,
// their cn line must come out as one escaped line.
struct HostileEntry {
    const char* name;
    const char* filter;
    const char* dnBase64;
    const char* cnBase64;
    const char* cnLine;
};
inline constexpr HostileEntry kHostileEntries[] = {
    {"newline", "sn=hostile1", "Y249dWlkPWFsaWNlClllcyxvdT1wZW9wbGUsZGM9ZXhhbXBsZSxkYz1jb20=", "dWlkPWFsaWNlClllcw==",
     "uid=alice\\nYes"},
    {"carriage return", "sn=hostile2", "Y249Ym9iDVllcyxvdT1wZW9wbGUsZGM9ZXhhbXBsZSxkYz1jb20=", "Ym9iDVllcw==",
     "bob\\rYes"},
    {"escape sequence", "sn=hostile3", "Y249eBtbMkobWzMxbUZBS0Usb3U9cGVvcGxlLGRjPWV4YW1wbGUsZGM9Y29t",
     "eBtbMkobWzMxbUZBS0U=", "x\\e[2J\\e[31mFAKE"},
    {"bidi override", "sn=hostile4", "Y249YWJj4oCuZ3BqLmV4ZSxvdT1wZW9wbGUsZGM9ZXhhbXBsZSxkYz1jb20=",
     "YWJj4oCuZ3BqLmV4ZQ==", "abc\\u{202E}gpj.exe"},
    {"html", "sn=hostile5", "Y249XDNDYlwzRWJvbGRcM0MvYlwzRSxvdT1wZW9wbGUsZGM9ZXhhbXBsZSxkYz1jb20=", "PGI+Ym9sZDwvYj4=",
     "<b>bold</b>"},
};

// True when the text holds no raw control or bidi character: what a terminal or a reader could be fooled by.
inline bool ShowsAsOneLine(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return text.find("\xE2\x80\xAE") == std::string::npos;
}

inline SlapdOptions CheckDirectoryOptions()
{
    SlapdOptions options;
    // NOTE: like AD, answer a bind with a name and an empty password with success: the check must
    // never send one, or it would print "Yes" for a password nobody checked.
    // A name outside the directory's own is referred elsewhere, as a directory in a forest would.
    options.GlobalConfig = std::string("allow bind_anon_dn\nreferral ") + kReferral + "\n";
    options.DatabaseConfig = std::string("limits dn.exact=\"") + kLimitedServiceDN + "\" size=1\n";
    options.ExtraLdif = std::string("dn: ") + kDoraDN +
                        "\nobjectClass: inetOrgPerson\ncn: cn=dora\ncn: dora\nsn: dora\nuserPassword: " +
                        kDoraPassword + "\n\n" + "dn: " + kNoCnDN +
                        "\nobjectClass: account\nobjectClass: simpleSecurityObject\nuid: nocn\n"
                        "userPassword: nocn-secret\n\n" + "dn: " + kLimitedServiceDN +
                        "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: limited\n"
                        "userPassword: " + kLimitedServicePassword + "\n\n";
    int n = 0;
    for (const HostileEntry& e : kHostileEntries) {
        options.ExtraLdif += std::string("dn:: ") + e.dnBase64 + "\nobjectClass: inetOrgPerson\nsn: hostile" +
                             std::to_string(++n) + "\ncn:: " + e.cnBase64 + "\nuserPassword: hostile-secret\n\n";
    }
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
    s.Quiet = true;  // the note on clear text has tests of its own
    return s;
}

}  // namespace bctest
