// ServerAddress in its URL and host:port forms, reconciled with Port and UseSSL.
#include "app/Settings.h"

#include "ldap/ServerAddress.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Format.h"

namespace {

std::string Reconcile(TCheckSettings& s, std::optional<int>& givenPort, std::optional<bool> givenSsl)
{
    if (s.ServerAddress.empty())
        return {};
    // NOTE: escaped only for an error: the text conversions are not loaded for a good address.
    const auto shown = [&s] { return kernel::VisibleAnsi(s.ServerAddress); };
    const TServerAddress a = ParseServerAddress(s.ServerAddress);
    switch (a.Form) {
    case TAddressForm::Invalid:
        return vcl::Format("ServerAddress (--server) \"%s\" is not a host name, an address, host:port, "
                           "ldap://host[:port] or ldaps://host[:port]",
                           shown());
    case TAddressForm::Hosts: return {};
    case TAddressForm::Ldapi:
        if (s.UseSSL)
            return vcl::Format("ServerAddress (--server) \"%s\" is a local socket: UseSSL (--ssl) does not apply",
                               shown());
        return {};
    case TAddressForm::Ldap:
    case TAddressForm::Ldaps: {
        const bool ssl = a.Form == TAddressForm::Ldaps;
        if (givenSsl && *givenSsl != ssl)
            return vcl::Format(ssl ? "ServerAddress (--server) \"%s\" asks for LDAPS, but UseSSL is false"
                                   : "ServerAddress (--server) \"%s\" asks for plain LDAP, but UseSSL (--ssl) is set",
                               shown());
        if (ssl && s.UseStartTLS)
            return vcl::Format("ServerAddress (--server) \"%s\" asks for LDAPS, which cannot be used together with "
                               "UseStartTLS (--starttls)",
                               shown());
        s.UseSSL = ssl;
        break;
    }
    case TAddressForm::HostPort: break;
    }
    if (a.Port && givenPort && *a.Port != *givenPort)
        return vcl::Format("ServerAddress (--server) \"%s\" gives port %d, but Port (--port) gives %d", shown(), *a.Port,
                           *givenPort);
    s.ServerAddress = a.Host;
    if (a.Port)
        givenPort = a.Port;
    return {};
}

}  // namespace

std::string ApplyServerAddress(TCheckSettings& s, std::optional<int> givenPort, std::optional<bool> givenSsl)
{
    std::string error = Reconcile(s, givenPort, givenSsl);
    if (error.empty())
        s.Port = givenPort.value_or(s.UseSSL ? 636 : 389);
    return error;
}
