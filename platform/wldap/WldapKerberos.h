#pragma once
// Inside the LDAP layer: the negotiated bind with Kerberos made from an
// identity's name and password alone; krb5 and GSSAPI stay in the .cpp files.
#include "platform/vcl/Secret.h"
#include "platform/wldap/KerberosData.h"
#include "platform/wldap/WldapImpl.h"

namespace wldap {

// Gets the initial ticket with the password into a credential cache of this bind alone (in
// memory), the ticket for ldap/<dnsHostName>, and binds h with SASL GSSAPI using exactly that
// credential. The KDC is the one the system's Kerberos configuration names for the realm, else
// the directory server's own address. Fills h.kerberos and, when the server was not asked,
// h.bindProblem. Returns the layer's result code.
ULONG KerberosBind(LDAP& h, const KerberosName& name, const vcl::Secret& password, const BindFacts& facts);

// Wraps every later message of the connection with the GSSAPI context (a gss_ctx_id_t, now the
// layer's), at most maxPlain bytes a token. 0, or an error code.
ULONG InstallSecurityLayer(LDAP& h, void* gssContext, std::uint32_t maxPlain);

}  // namespace wldap
