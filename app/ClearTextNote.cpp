#include "app/ClearTextNote.h"

#include "ldap/ServerAddress.h"

std::string ClearTextNote(const TCheckSettings& settings)
{
    // With Kerberos the password never leaves this computer: only tickets travel.
    if (settings.UseSSL || settings.UseStartTLS || settings.Quiet || settings.AuthMethod == TAuthMethod::Kerberos)
        return {};
    // Settings built in code may still name the server as an ldaps:// URL, which the session honours.
    if (ParseServerAddress(settings.ServerAddress).Form == TAddressForm::Ldaps)
        return {};
    return "Note: the connection is not encrypted (neither UseSSL nor UseStartTLS, --ssl or --starttls): "
           "the passwords cross the network in clear text.";
}
