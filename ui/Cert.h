#pragma once
// The check of a server's certificate during an SSL bind.
#include <memory>
#include <string>

#include "platform/Crypt.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/Wldap.h"

// The server name that certificate names are compared with; set by each SSL connect.
extern std::string CertServerName;
// True when the user declined the last certificate shown; cleared by each connect.
extern bool CertRejected;

// The library's certificate routine: accepts silently when the certificate passes
// every check, otherwise asks the user. Always releases the context it is given.
bool VerifyServerCertificate(wldap::LDAP* Connection, crypt32::PCCERT_CONTEXT* pServerCert);

// True when one of the certificate's DNS names or its common name matches the server name.
bool CertificateMatchesHost(crypt32::PCCERT_CONTEXT Cert, const std::string& Name);
