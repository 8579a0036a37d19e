// Opening and closing connections: host texts become ldap:// or ldaps://
// URIs (never anything else), and every handle gets the layer's defaults.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/text/HostName.h"
#include "platform/wldap/WldapImpl.h"

namespace wldap {
namespace {

constexpr ULONG kLdapPort = LDAP_PORT;
constexpr ULONG kLdapsPort = LDAPS_PORT;

// "host" or an address as it goes into a URI; empty when the text is neither.
std::string UriHost(std::string_view s)
{
    if (s.find(':') != std::string_view::npos || s.front() == '[') {
        if (s.front() == '[' && s.back() == ']')
            s = s.substr(1, s.size() - 2);
        in6_addr addr{};
        const std::string text(s);
        return inet_pton(AF_INET6, text.c_str(), &addr) == 1 ? "[" + text + "]" : std::string();
    }
    return kernel::IsHostName(s) ? std::string(s) : std::string();
}

// Host text (one name or address, or several separated by blanks) as an LDAP URI list;
// empty when the text is not made of host names and addresses only.
std::string HostUris(const char* hostName, ULONG port, bool secure)
{
    if (hostName == nullptr)
        return {};
    if (port == 0)
        port = secure ? kLdapsPort : kLdapPort;
    // Only blanks separate hosts: a tab or line break stays in its token, which UriHost refuses.
    const std::string_view text(hostName);
    std::string uris;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            const std::string uriHost = UriHost(text.substr(at, end - at));
            if (uriHost.empty())
                return {};
            uris += (uris.empty() ? "" : " ") + std::string(secure ? "ldaps://" : "ldap://") + uriHost + ":" +
                    std::to_string(port);
        }
        at = end + 1;
    }
    return uris;
}

// An ldapi:// URL (a local socket) as it is, when it names a socket and nothing else; empty otherwise.
std::string LocalSocketUri(const char* hostName)
{
    if (hostName == nullptr || std::string_view(hostName).rfind("ldapi://", 0) != 0)
        return {};
    LDAPURLDesc* url = nullptr;
    if (::ldap_url_parse(hostName, &url) != LDAP_URL_SUCCESS)
        return {};
    const bool plain = std::string_view(url->lud_scheme) == "ldapi" && (url->lud_dn == nullptr || *url->lud_dn == '\0') &&
                       url->lud_attrs == nullptr && url->lud_filter == nullptr && url->lud_exts == nullptr;
    ::ldap_free_urldesc(url);
    return plain && std::string_view(hostName).find_first_of(" \t\r\n?") == std::string_view::npos ? hostName
                                                                                               : std::string();
}

// The largest message taken from a server: one entry with very many values stays far below it.
constexpr ber_len_t kMaxIncomingMessage = 64 * 1024 * 1024;

int OnConnect(::LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* ctx)
{
    auto* h = static_cast<wldap::LDAP*>(ctx->lc_arg);
    // NOTE: liblber allocates what a message's length announces before reading it; without a
    // bound a few bytes from a hostile server make the client allocate gigabytes.
    ber_len_t maxIncoming = kMaxIncomingMessage;
    ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming);
    ber_socket_t fd = -1;
    ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd);
    const int on = h->keepAlive ? 1 : 0;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    SetSocket(*h, fd);
    h->tcpConnected = true;
    return 0;
}

void OnClose(::LDAP*, Sockbuf* sb, ldap_conncb* ctx)
{
    if (sb != nullptr)
        SetSocket(*static_cast<wldap::LDAP*>(ctx->lc_arg), -1);
}

std::mutex& CaMutex()
{
    static std::mutex m;
    return m;
}
std::string& CaFile()
{
    static std::string file;
    return file;
}

wldap::LDAP* Open(const char* hostName, ULONG port, bool secure)
{
    const std::string local = secure ? std::string() : LocalSocketUri(hostName);
    const std::string uris = local.empty() ? HostUris(hostName, port, secure) : local;
    if (uris.empty()) {
        Fail(num::ParamError);
        return nullptr;
    }
    InitializeLibrary();
    ::LDAP* ld = nullptr;
    if (const int rc = ldap_initialize(&ld, uris.c_str()); rc != LDAP_SUCCESS) {
        Result(rc);
        return nullptr;
    }
    auto h = std::make_unique<wldap::LDAP>();
    h->ld = ld;
    h->secure = secure;
    if (local.empty()) {
        const std::string_view first = std::string_view(uris).substr(0, uris.find(' '));
        const std::size_t colon = first.rfind(':');
        h->host = std::string(first.substr(0, colon).substr(first.find("//") + 2));
        h->port = static_cast<ULONG>(std::stoul(std::string(first.substr(colon + 1))));
    }
    h->interrupter = ThreadInterrupter();
    const int version = LDAP_VERSION3;
    ::ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // libldap's chasing hangs on chains of referrals; the layer reports code 10 instead.
    ::ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    h->connectCallback.lc_add = &OnConnect;
    h->connectCallback.lc_del = &OnClose;
    h->connectCallback.lc_arg = h.get();
    ::ldap_set_option(ld, LDAP_OPT_CONNECT_CB, &h->connectCallback);
    if (secure)
        ApplyTrustedCaFile(ld);
    SetCallTimeout(ld, kCallBound);
    return h.release();
}

}  // namespace

void SetSocket(LDAP& h, int fd)
{
    if (h.interrupter)
        h.interrupter->SetSocket(h.socket, fd);
    else
        h.socket = fd;
}

std::string TrustedCaFile()
{
    std::lock_guard lock(CaMutex());
    return CaFile();
}

void ApplyTrustedCaFile(::LDAP* ld)
{
    const std::string ca = TrustedCaFile();
    if (ca.empty())
        return;
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    const int client = 0;
    ::ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    ::ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.c_str());
    ::ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client);
}

void SetTrustedCaFile(const char* path)
{
    std::lock_guard lock(CaMutex());
    CaFile() = path != nullptr ? path : "";
}

wldap::LDAP* SystemLdap::ldap_initA(const char* HostName, ULONG PortNumber)
{
    return Open(HostName, PortNumber, false);
}

wldap::LDAP* SystemLdap::ldap_sslinitA(const char* HostName, ULONG PortNumber, int secure)
{
    return Open(HostName, PortNumber, secure != 0);
}

ULONG SystemLdap::ldap_unbind_s(wldap::LDAP* ld)
{
    if (ld == nullptr)
        return Fail(num::ParamError);
    std::unique_ptr<wldap::LDAP> h(ld);
    if (h->walk != nullptr)
        h->walk->owner = nullptr;
    const SigpipeGuard guard;
    SetCallTimeout(h->ld, ConnectBound());
    const ULONG code = Result(ldap_unbind_ext_s(h->ld, nullptr, nullptr));
    SetSocket(*h, -1);  // the interrupter must not keep a slot that goes with the handle
    return code;
}

}  // namespace wldap
