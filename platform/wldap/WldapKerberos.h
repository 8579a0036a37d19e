#pragma once
// Inside the LDAP layer: the negotiated bind with Kerberos made from an
// identity's name and password alone. No C header here.
#include <string>
#include <vector>

#include "platform/vcl/Secret.h"
#include "platform/wldap/WldapImpl.h"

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

// Gets the initial ticket with the password into a credential cache of this bind alone (in
// memory), the ticket for ldap/<dnsHostName>, and binds h with SASL GSSAPI using exactly that
// credential. The KDC is the one the system's Kerberos configuration names for the realm, else
// the directory server's own address. Fills h.kerberos and, when the server was not asked,
// h.bindProblem. Returns the layer's result code.
ULONG KerberosBind(LDAP& h, const KerberosName& name, const vcl::Secret& password, const BindFacts& facts);

// Wraps every later message of the connection with the GSSAPI context (a gss_ctx_id_t, now the
// layer's), at most maxPlain bytes a token. 0, or an error code.
ULONG InstallSecurityLayer(LDAP& h, void* gssContext, std::uint32_t maxPlain);

// Active Directory's NTSTATUS in a KDC error's data (METHOD-DATA with PA-PW-SALT, or
// KERB-ERROR-DATA); 0 when there is none. The data is the KDC's: untrusted.
[[nodiscard]] std::uint32_t NtStatusOfErrorData(std::string_view data);

}  // namespace wldap
