#pragma once
// The pure parts of the Kerberos bind: names from what the user and the
// directory say, and the NTSTATUS in a KDC's error data. No C header here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wldap {

// What the directory's root DSE says about binding to it.
struct BindFacts {
    bool read = false;                    // the root DSE could be read before the bind
    std::vector<std::string> mechanisms;  // supportedSASLMechanisms
    std::string dnsHostName;              // the server's own name, for its service principal
    std::string realm;                    // from ldapServiceName, else from defaultNamingContext
};

// The Kerberos principal for a user name: "user@domain" (realm: the domain in upper case),
// "DOMAIN\user" or "user" (realm: the directory's). Empty when there is no realm, or when the
// name is a DN, which no KDC knows.
struct KerberosName {
    std::string user;
    std::string realm;
};
[[nodiscard]] KerberosName KerberosNameOf(std::string_view user, std::string_view domain, const BindFacts& facts);

// Active Directory's NTSTATUS in a KDC error's data (METHOD-DATA with PA-PW-SALT, or
// KERB-ERROR-DATA); 0 when there is none. The data is the KDC's: untrusted.
[[nodiscard]] std::uint32_t NtStatusOfErrorData(std::string_view data);

}  // namespace wldap
