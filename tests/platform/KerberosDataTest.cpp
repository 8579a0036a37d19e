// The pure parts of the Kerberos bind: which principal a user name gives, and the
// NTSTATUS that Active Directory puts in a KDC's error data (untrusted bytes).
#include <gtest/gtest.h>

#include <string>

#include "platform/wldap/KerberosData.h"

namespace {

using wldap::BindFacts;
using wldap::KerberosNameOf;
using wldap::NtStatusOfErrorData;

TEST(KerberosName, RealmComesFromTheNameElseFromTheDirectory)
{
    // The realm that the directory would supply. It differs from the realms in the user names, so
    // each result shows which source was used.
    BindFacts directory;
    directory.realm = "CORP.EXAMPLE.COM";
    struct Case {
        const char* name;
        std::string user;
        std::string domain;
        bool directoryKnowsRealm;
        std::string principalUser;  // empty: no principal
        std::string realm;
    };
    const Case cases[] = {
        {"upn", "alice@example.com", "", true, "alice", "EXAMPLE.COM"},
        {"upn without a realm from the directory", "alice@example.com", "", false, "alice", "EXAMPLE.COM"},
        {"the last @ ends the name", "a@b@example.com", "", true, "a@b", "EXAMPLE.COM"},
        {"down-level name", "CORP\\alice", "", true, "alice", "CORP.EXAMPLE.COM"},
        {"bare name", "alice", "", true, "alice", "CORP.EXAMPLE.COM"},
        {"bare name, dns domain given", "alice", "other.example", true, "alice", "OTHER.EXAMPLE"},
        {"bare name, NetBIOS domain given", "alice", "CORP", true, "alice", "CORP.EXAMPLE.COM"},
        {"bare name, no realm anywhere", "alice", "", false, "", ""},
        {"a DN is no principal", "uid=alice,ou=people,dc=example,dc=com", "", true, "", ""},
        {"empty user", "", "", true, "", ""},
        {"empty realm", "alice@", "", true, "", ""},
        {"empty user part", "@example.com", "", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default BindFacts stands for a directory that told no realm; only a realm in the name
        // or the domain can help then.
        const wldap::KerberosName name = KerberosNameOf(c.user, c.domain, c.directoryKnowsRealm ? directory : BindFacts());
        // Both parts are compared even where no principal is expected, so a name with only a user
        // or only a realm fails.
        EXPECT_EQ(name.user, c.principalUser);
        EXPECT_EQ(name.realm, c.realm);
    }
}

// Builds the string byte by byte, so zero bytes are kept; made from a plain C string it would end
// at the first one. The cast is needed for values above 0x7f, which do not fit a signed char.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// The status stands in the data with its lowest byte first: 0x72, 0x00, 0x00, 0xc0 must give
// 0xC0000072. The result is 0 both for data without a status and for malformed data, so a caller
// cannot tell these apart.
TEST(KdcErrorData, NtStatusIsFoundInBothFormsAndMalformedDataGivesNone)
{
    // As Samba sends it for a disabled account: ETYPE-INFO2 (19), then PA-PW-SALT (3) with the status.
    const std::string samba =
        Bytes({0x30, 0x2b, 0x30, 0x12, 0xa1, 0x03, 0x02, 0x01, 0x13, 0xa2, 0x0b, 0x04, 0x09, 0x30, 0x07, 0x30, 0x05,
               0xa0, 0x03, 0x02, 0x01, 0x12, 0x30, 0x15, 0xa1, 0x03, 0x02, 0x01, 0x03, 0xa2, 0x0e, 0x04, 0x0c, 0x72,
               0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    // KERB-ERROR-DATA { data-type 3, data-value status, reserved, flags }.
    const std::string extended = Bytes({0x30, 0x15, 0xa1, 0x03, 0x02, 0x01, 0x03, 0xa2, 0x0e, 0x04, 0x0c, 0x34, 0x02,
                                        0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    struct Case {
        const char* name;
        std::string data;
        std::uint32_t status;
    };
    // Some refused cases are cut from the good data. "only other padata" takes the 0x14 bytes
    // after the outer header, which are the first element, and gives them a header of their own.
    // "cut short" drops the last 5 of the 12 value bytes: the 4 status bytes are still there, but
    // the lengths no longer fit, and the result must be 0.
    const Case cases[] = {
        {"METHOD-DATA with PA-PW-SALT", samba, 0xC0000072},
        {"KERB-ERROR-DATA", extended, 0xC0000234},
        {"empty", "", 0},
        {"only other padata", Bytes({0x30, 0x14}) + samba.substr(2, 0x14), 0},
        {"cut short", samba.substr(0, samba.size() - 5), 0},
        {"length beyond the data", Bytes({0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x30}), 0},
        {"not a sequence", Bytes({0x04, 0x02, 0x72, 0x00}), 0},
        {"status value too short", Bytes({0x30, 0x0b, 0xa1, 0x03, 0x02, 0x01, 0x03, 0xa2, 0x04, 0x04, 0x02, 0x72, 0x00}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NtStatusOfErrorData(c.data), c.status);
    }
}

}  // namespace
