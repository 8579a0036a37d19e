// The Kerberos security layer of a negotiated bind (RFC 4752): once the bind
// chose confidentiality, every LDAP message on the connection travels as a
// GSSAPI-wrapped token behind a 4-byte length, in a layer of the handle's
// socket buffer.
#include <gssapi/gssapi.h>

#include <cerrno>
#include <string>

#include "platform/wldap/WldapImpl.h"

namespace wldap {

// A wrapped token larger than this is no directory's: the layer drops the connection.
constexpr std::uint32_t kMaxToken = 16 * 1024 * 1024;

struct SecurityLayer {
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    std::uint32_t maxPlain = 0;  // the most plain bytes in one token the server takes
    std::string in;              // what arrived of the next token, its length first
    std::string plain;           // the last token's plain bytes not yet read
    std::size_t plainAt = 0;
    std::string out;             // a wrapped token not yet written whole
    std::size_t outAt = 0;
    ~SecurityLayer()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    }
};

void SecurityLayerFree::operator()(SecurityLayer* layer) const noexcept
{
    delete layer;
}

namespace {

SecurityLayer* Of(Sockbuf_IO_Desc* d)
{
    return static_cast<SecurityLayer*>(d->sbiod_pvt);
}

std::uint32_t BigEndian(const std::string& bytes)
{
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return n;
}

int Setup(Sockbuf_IO_Desc* d, void* arg)
{
    d->sbiod_pvt = arg;
    return 0;
}

int Remove(Sockbuf_IO_Desc* d)
{
    d->sbiod_pvt = nullptr;
    return 0;
}

int Ctrl(Sockbuf_IO_Desc* d, int option, void* arg)
{
    const SecurityLayer* l = Of(d);
    if (option == LBER_SB_OPT_DATA_READY && l != nullptr && l->plainAt < l->plain.size())
        return 1;
    return LBER_SBIOD_CTRL_NEXT(d, option, arg);
}

ber_slen_t Fault()
{
    errno = EIO;
    return -1;
}

// Reads one whole token from below and unwraps it; what the layer below answered when it
// has not arrived whole.
ber_slen_t NextToken(Sockbuf_IO_Desc* d, SecurityLayer& l)
{
    for (;;) {
        std::size_t need = 4;
        if (l.in.size() >= 4) {
            const std::uint32_t length = BigEndian(l.in);
            if (length == 0 || length > kMaxToken)
                return Fault();
            need += length;
            if (l.in.size() == need)
                break;
        }
        char part[16384];
        const ber_slen_t n = LBER_SBIOD_READ_NEXT(d, part, std::min(need - l.in.size(), sizeof part));
        if (n <= 0)
            return n;
        l.in.append(part, static_cast<std::size_t>(n));
    }
    OM_uint32 minor = 0;
    gss_buffer_desc wrapped{l.in.size() - 4, l.in.data() + 4};
    gss_buffer_desc plain{0, nullptr};
    int confidential = 0;
    const OM_uint32 major = gss_unwrap(&minor, l.context, &wrapped, &plain, &confidential, nullptr);
    l.in.clear();
    if (GSS_ERROR(major) || confidential == 0) {
        gss_release_buffer(&minor, &plain);
        return Fault();
    }
    l.plain.assign(static_cast<const char*>(plain.value), plain.length);
    l.plainAt = 0;
    gss_release_buffer(&minor, &plain);
    return 1;
}

ber_slen_t Read(Sockbuf_IO_Desc* d, void* buffer, ber_len_t length)
{
    SecurityLayer* l = Of(d);
    if (l == nullptr)
        return Fault();
    while (l->plainAt == l->plain.size()) {
        if (const ber_slen_t got = NextToken(d, *l); got <= 0)
            return got;
    }
    const std::size_t n = std::min<std::size_t>(length, l->plain.size() - l->plainAt);
    l->plain.copy(static_cast<char*>(buffer), n, l->plainAt);
    l->plainAt += n;
    return static_cast<ber_slen_t>(n);
}

bool Flush(Sockbuf_IO_Desc* d, SecurityLayer& l)
{
    while (l.outAt < l.out.size()) {
        const ber_slen_t n = LBER_SBIOD_WRITE_NEXT(d, l.out.data() + l.outAt, l.out.size() - l.outAt);
        if (n <= 0)
            return false;
        l.outAt += static_cast<std::size_t>(n);
    }
    l.out.clear();
    l.outAt = 0;
    return true;
}

ber_slen_t Write(Sockbuf_IO_Desc* d, void* buffer, ber_len_t length)
{
    SecurityLayer* l = Of(d);
    if (l == nullptr)
        return Fault();
    // NOTE: a token written in part goes first; the bytes it held were already reported written.
    if (!Flush(d, *l))
        return -1;
    const std::size_t take = std::min<std::size_t>(length, l->maxPlain);
    OM_uint32 minor = 0;
    gss_buffer_desc plain{take, buffer};
    gss_buffer_desc wrapped{0, nullptr};
    int confidential = 0;
    const OM_uint32 major = gss_wrap(&minor, l->context, 1, GSS_C_QOP_DEFAULT, &plain, &confidential, &wrapped);
    if (GSS_ERROR(major) || confidential == 0 || wrapped.length > kMaxToken) {
        gss_release_buffer(&minor, &wrapped);
        return Fault();
    }
    const auto size = static_cast<std::uint32_t>(wrapped.length);
    const char prefix[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                            static_cast<char>(size)};
    l->out.assign(prefix, sizeof prefix);
    l->out.append(static_cast<const char*>(wrapped.value), wrapped.length);
    l->outAt = 0;
    gss_release_buffer(&minor, &wrapped);
    if (!Flush(d, *l) && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return -1;
    return static_cast<ber_slen_t>(take);
}

int Close(Sockbuf_IO_Desc*)
{
    return 0;
}

Sockbuf_IO kSecurityLayerIo = {&Setup, &Remove, &Ctrl, &Read, &Write, &Close};

}  // namespace

ULONG InstallSecurityLayer(LDAP& h, void* gssContext, std::uint32_t maxPlain)
{
    auto layer = std::unique_ptr<SecurityLayer, SecurityLayerFree>(new SecurityLayer);
    layer->context = static_cast<gss_ctx_id_t>(gssContext);
    layer->maxPlain = maxPlain;
    Sockbuf* sb = nullptr;
    if (::ldap_get_option(h.ld, LDAP_OPT_SOCKBUF, &sb) != LDAP_OPT_SUCCESS || sb == nullptr)
        return Fail(num::LocalError);
    // A layer of an earlier bind ends where this one begins.
    if (h.layer)
        ::ber_sockbuf_remove_io(sb, &kSecurityLayerIo, LBER_SBIOD_LEVEL_APPLICATION);
    h.layer.reset();
    if (::ber_sockbuf_add_io(sb, &kSecurityLayerIo, LBER_SBIOD_LEVEL_APPLICATION, layer.get()) != 0)
        return Fail(num::LocalError);
    h.layer = std::move(layer);
    return num::Success;
}

}  // namespace wldap
