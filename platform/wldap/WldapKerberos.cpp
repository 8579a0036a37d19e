// Kerberos with a password for the negotiated bind (MIT krb5 and GSSAPI):
// the initial ticket and the directory's service ticket go into a memory
// credential cache of this bind alone, and the SASL GSSAPI exchange (RFC 4752)
// runs with exactly that credential. Nothing of the process's or the person's
// own credential caches is read.
#include "platform/wldap/WldapKerberos.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>
#include <profile.h>

#include <cctype>
#include <cstring>

#include "platform/wldap/WldapKdc.h"

namespace wldap {
namespace {

// A bounded number of rounds: a KDC or server that never finishes cannot keep the bind going.
constexpr int kMaxRounds = 16;
constexpr const char* kMechanism = "GSSAPI";

// A krb5 object that is freed with its context.
template <class T>
class Owned {
public:
    using Release = void (*)(krb5_context, T);
    // The release function is a plain pointer, so callers pass a lambda without captures. The
    // context is borrowed and must still be alive when this object goes, hence declared before it.
    Owned(krb5_context context, Release release) : fContext(context), fRelease(release) {}
    ~Owned()
    {
        // A value still equal to T{} was never filled by the library, so there is nothing to
        // release.
        if (fValue != T{})
            fRelease(fContext, fValue);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // For the library's output parameters. It is meant to be filled once: a second value written
    // here would replace the first without releasing it.
    T* Out() { return &fValue; }
    [[nodiscard]] T Get() const { return fValue; }

private:
    krb5_context fContext;
    Release fRelease;
    T fValue{};
};

// Owns the krb5 library context that the other krb5 wrappers borrow. It starts null, so a failed
// krb5_init_context leaves nothing to free.
class Context {
public:
    Context() = default;
    ~Context()
    {
        if (fContext != nullptr)
            krb5_free_context(fContext);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    krb5_context* Out() { return &fContext; }
    [[nodiscard]] krb5_context Get() const { return fContext; }

private:
    krb5_context fContext = nullptr;
};

// krb5_data returned by the library, freed with its contents.
struct Data {
    // The data starts zeroed, so an object that the library never filled frees nothing. The step
    // loops make new ones in every round, which releases the last round's request and realm before
    // the next.
    explicit Data(krb5_context c) : context(c) {}
    ~Data() { krb5_free_data_contents(context, &data); }
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    krb5_context context;
    krb5_data data{};
    [[nodiscard]] std::string_view View() const { return {data.data, data.length}; }
};

// Credentials filled by the library, whose contents (principals, keys, tickets) are freed here. Do
// not use it for a krb5_creds that merely borrows principals, as they would be freed twice.
struct Creds {
    explicit Creds(krb5_context c) : context(c) {}
    ~Creds() { krb5_free_cred_contents(context, &creds); }
    Creds(const Creds&) = delete;
    Creds& operator=(const Creds&) = delete;
    krb5_context context;
    krb5_creds creds{};
};

// The private cache: destroyed, with every ticket in it, when the bind is over.
class MemoryCache {
public:
    explicit MemoryCache(krb5_context context) : fContext(context) {}
    ~MemoryCache()
    {
        // Destroying removes the cache's contents as well as the handle; krb5_cc_close would
        // release the handle alone.
        if (fCache != nullptr)
            krb5_cc_destroy(fContext, fCache);
    }
    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;
    krb5_ccache* Out() { return &fCache; }
    [[nodiscard]] krb5_ccache Get() const { return fCache; }

private:
    krb5_context fContext;
    krb5_ccache fCache = nullptr;
};

// The GSSAPI wrappers below release their object at the end of the scope and skip the "none"
// constant, so every early return in SaslBind cleans up without further code.
struct GssName {
    ~GssName()
    {
        OM_uint32 minor = 0;
        if (name != GSS_C_NO_NAME)
            gss_release_name(&minor, &name);
    }
    gss_name_t name = GSS_C_NO_NAME;
};
struct GssCred {
    ~GssCred()
    {
        OM_uint32 minor = 0;
        if (cred != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &cred);
    }
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
};
struct GssContext {
    ~GssContext()
    {
        OM_uint32 minor = 0;
        // No output buffer is given, so no closing token is produced for the peer. An owner that
        // hands the context on must first set it to GSS_C_NO_CONTEXT, as SaslBind does.
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    }
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
};
// A buffer allocated by GSSAPI. Releasing an empty one is harmless, so no check is needed; buffers
// that point at the caller's own memory must stay plain gss_buffer_desc values.
struct GssBuffer {
    ~GssBuffer()
    {
        OM_uint32 minor = 0;
        gss_release_buffer(&minor, &buffer);
    }
    gss_buffer_desc buffer{0, nullptr};
};

// Kerberos realms compare with case, and Active Directory writes them in capitals, so a typed
// domain is raised first. The cast to unsigned char matters because toupper is undefined for
// negative values.
std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A single '=' anywhere is enough, so "cn=anna,dc=corp" counts as a DN, and so would a user name
// that contains '='.
bool LooksLikeDn(std::string_view name)
{
    return name.find('=') != std::string_view::npos;
}

// The library's text is copied before it is released, because the pointer is not valid afterwards.
// The result may be empty.
std::string Message(krb5_context context, krb5_error_code code)
{
    const char* text = krb5_get_error_message(context, code);
    std::string message = text != nullptr ? text : "";
    krb5_free_error_message(context, text);
    return message;
}

// Never answers None, so a failure passed through Fail cannot be taken for success by CodeOf
// later.
KerberosProblem Classify(krb5_error_code code)
{
    switch (code) {
    case KRB5KDC_ERR_PREAUTH_FAILED:
    // A reply that does not decrypt with the key derived from the password shows up as a failed
    // integrity check, so it counts as a wrong password too.
    case KRB5KRB_AP_ERR_BAD_INTEGRITY: return KerberosProblem::WrongPassword;
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN: return KerberosProblem::NoSuchUser;
    case KRB5KDC_ERR_CLIENT_REVOKED: return KerberosProblem::Revoked;
    case KRB5KDC_ERR_KEY_EXP: return KerberosProblem::KeyExpired;
    case KRB5KRB_AP_ERR_SKEW: return KerberosProblem::ClockSkew;
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN: return KerberosProblem::NoService;
    case KRB5_KDC_UNREACH: return KerberosProblem::KdcUnreachable;
    default: return KerberosProblem::Other;
    }
}

// The layer's code for a failure on the way to the tickets. The KDC's refusals of the
// identity are refusals of the credentials; the rest are this side's.
ULONG CodeOf(KerberosProblem problem)
{
    switch (problem) {
    case KerberosProblem::None: return num::Success;
    case KerberosProblem::WrongPassword:
    case KerberosProblem::NoSuchUser:
    case KerberosProblem::Revoked:
    case KerberosProblem::KeyExpired:
    case KerberosProblem::ClockSkew: return num::InvalidCredentials;
    case KerberosProblem::KdcUnreachable: return num::ConnectError;
    case KerberosProblem::KdcTimeout: return num::Timeout;
    case KerberosProblem::NoService:
    case KerberosProblem::NoRealm:
    case KerberosProblem::Other: return num::LocalError;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can still warn about a missing case.
    return num::LocalError;
}

// Where the realm's KDCs are: the system's Kerberos configuration when it names them,
// else the directory server itself.
std::vector<KdcAddress> KdcsOf(krb5_context context, const std::string& realm, int directorySocket)
{
    std::vector<KdcAddress> kdcs;
    profile_t profile = nullptr;
    if (krb5_get_profile(context, &profile) == 0) {
        // The path of the lookup: section "realms", then the realm, then its "kdc" entries. The
        // null pointer ends the list.
        const char* names[] = {"realms", realm.c_str(), "kdc", nullptr};
        char** values = nullptr;
        if (profile_get_values(profile, names, &values) == 0) {
            for (char** v = values; v != nullptr && *v != nullptr; ++v)
                for (const KdcAddress& kdc : ResolveKdc(*v))
                    kdcs.push_back(kdc);
            profile_free_list(values);
        }
        profile_release(profile);
    }
    // Also taken when the configuration has entries but none of them resolved. With no usable
    // socket the list stays empty, and Talk reports that as an unreachable KDC.
    if (kdcs.empty())
        if (std::optional<KdcAddress> own = KdcOfPeer(directorySocket))
            kdcs.push_back(*own);
    return kdcs;
}

// One negotiated bind from start to end. Run builds the names and the private cache, InitialTicket
// and ServiceTicket fill the cache by way of Talk, and SaslBind spends it on the LDAP connection.
// Problems gather in fAnswer, and FinishFailure turns them into the handle's text and code. An
// object serves one bind; the tickets go with it, while an installed security layer lives on in
// the handle.
class Kerberos {
public:
    Kerberos(LDAP& h, KerberosAnswer& answer) : fHandle(h), fAnswer(answer), fEncrypt(h.encrypt && !h.secure && !h.startTls) {}

    // Sends one request to the first KDC that answers.
    krb5_error_code Talk(std::string_view request, std::string& reply)
    {
        if (fKdcs.empty()) {
            fAnswer.Problem = KerberosProblem::KdcUnreachable;
            return KRB5_KDC_UNREACH;
        }
        bool timedOut = false;
        for (const KdcAddress& kdc : fKdcs) {
            // Set before the attempt, so the reports name the KDC that answered or, when all
            // failed, the last one tried.
            fAnswer.Kdc = kdc.Name();
            // The deadline is made anew for each KDC, so three silent ones can take three times
            // the connect bound for one request.
            const KdcResult r = KdcExchange(kdc, request, reply, Clock::now() + ConnectBound());
            if (r == KdcResult::Ok)
                return 0;
            timedOut = timedOut || r == KdcResult::Timeout;
        }
        // One timeout among the failures decides the outcome: a refused connection followed by a
        // silent KDC is reported as KdcTimeout. The problem is stored here because the returned
        // krb5 code is the same for both.
        fAnswer.Problem = timedOut ? KerberosProblem::KdcTimeout : KerberosProblem::KdcUnreachable;
        return KRB5_KDC_UNREACH;
    }

    // The last KDC error of the initial exchange: its NTSTATUS, where Active Directory gave one.
    void TakeErrorData(krb5_init_creds_context icc)
    {
        krb5_error* error = nullptr;
        if (krb5_init_creds_get_error(fContext.Get(), icc, &error) != 0 || error == nullptr)
            return;
        // The status is a plain number taken out before the error is freed; the view into its data
        // must not be kept beyond that.
        fAnswer.NtStatus = NtStatusOfErrorData(std::string_view(error->e_data.data, error->e_data.length));
        krb5_free_error(fContext.Get(), error);
    }

    // Records a krb5 failure for the reports and hands the code back. A problem already set stays,
    // so the KdcTimeout noted by Talk is not turned into KdcUnreachable by Classify. It hides the
    // layer's own Fail inside this class, which is why that one is called as wldap::Fail.
    krb5_error_code Fail(krb5_error_code code)
    {
        if (fAnswer.Problem == KerberosProblem::None)
            fAnswer.Problem = Classify(code);
        fAnswer.Code = code;
        fAnswer.Text = Message(fContext.Get(), code);
        return code;
    }

    // Gets the ticket-granting ticket for fClient and puts it in the private cache. The library
    // builds and reads the messages step by step, and Talk carries them, so the library opens no
    // connection itself. The cache must already exist but need not be initialized.
    krb5_error_code InitialTicket(const vcl::Secret& password)
    {
        krb5_context c = fContext.Get();
        Owned<krb5_get_init_creds_opt*> options(c, [](krb5_context k, krb5_get_init_creds_opt* o) {
            krb5_get_init_creds_opt_free(k, o);
        });
        if (const krb5_error_code code = krb5_get_init_creds_opt_alloc(c, options.Out()))
            return Fail(code);
        // Switched off explicitly, so that defaults in the system's Kerberos configuration cannot
        // ask for tickets that could be passed on.
        krb5_get_init_creds_opt_set_forwardable(options.Get(), 0);
        krb5_get_init_creds_opt_set_proxiable(options.Get(), 0);
        Owned<krb5_init_creds_context> icc(c, [](krb5_context k, krb5_init_creds_context i) { krb5_init_creds_free(k, i); });
        // No prompter: an expired password is reported, never changed on the way.
        if (const krb5_error_code code = krb5_init_creds_init(c, fClient->Get(), nullptr, nullptr, 0, options.Get(), icc.Out()))
            return Fail(code);
        // NOTE: the library keeps its own copy of the password and wipes it when the context goes.
        if (const krb5_error_code code = krb5_init_creds_set_password(c, icc.Get(), password.Reveal().c_str()))
            return Fail(code);
        std::string reply;
        for (int round = 0;; ++round) {
            // Empty in the first round, which tells the library to produce its first request;
            // afterwards it holds the KDC's last reply.
            krb5_data in{KV5M_DATA, static_cast<unsigned>(reply.size()), reply.data()};
            Data out(c), realm(c);
            unsigned flags = 0;
            // A refusal by the KDC surfaces here, when the library reads the reply, not in Talk.
            // The error data is fetched while the exchange context still holds it.
            if (const krb5_error_code code = krb5_init_creds_step(c, icc.Get(), &in, &out.data, &realm.data, &flags)) {
                TakeErrorData(icc.Get());
                return Fail(code);
            }
            // Without the flag the exchange is complete and there is nothing more to send.
            if ((flags & KRB5_INIT_CREDS_STEP_FLAG_CONTINUE) == 0)
                break;
            // Checked after the step and before sending, so rounds 0 to 15 may each send a
            // request, and a seventeenth request is given up.
            if (round == kMaxRounds)
                return Fail(KRB5_KDC_UNREACH);
            // NOTE: the KDCs asked are the realm's own; a referral elsewhere is not followed.
            if (realm.View() != fRealm) {
                // Filled in by hand and returned without Fail, which would replace this text with
                // the library's general one for the code.
                fAnswer.Problem = KerberosProblem::Other;
                fAnswer.Code = KRB5_KDC_UNREACH;
                fAnswer.Text = "the KDC referred the request to realm " + std::string(realm.View());
                return KRB5_KDC_UNREACH;
            }
            if (const krb5_error_code code = Talk(out.View(), reply))
                return Fail(code);
        }
        Creds creds(c);
        if (const krb5_error_code code = krb5_init_creds_get_creds(c, icc.Get(), &creds.creds))
            return Fail(code);
        // Initializing names the cache's owner and empties it, so it must come before the ticket
        // is stored.
        if (const krb5_error_code code = krb5_cc_initialize(c, fCache->Get(), fClient->Get()))
            return Fail(code);
        if (const krb5_error_code code = krb5_cc_store_cred(c, fCache->Get(), &creds.creds))
            return Fail(code);
        return 0;
    }

    // Trades the ticket-granting ticket in the cache for one to the directory's service, and
    // stores that beside it. InitialTicket must have succeeded first, since the library looks in
    // the cache for the ticket to start from.
    krb5_error_code ServiceTicket()
    {
        krb5_context c = fContext.Get();
        // A plain krb5_creds on purpose: its principals belong to fClient and fService, and the
        // Creds wrapper would free them a second time.
        krb5_creds request{};
        request.client = fClient->Get();
        request.server = fService->Get();
        Owned<krb5_tkt_creds_context> tc(c, [](krb5_context k, krb5_tkt_creds_context t) { krb5_tkt_creds_free(k, t); });
        if (const krb5_error_code code = krb5_tkt_creds_init(c, fCache->Get(), &request, 0, tc.Out()))
            return Fail(code);
        std::string reply;
        for (int round = 0;; ++round) {
            krb5_data in{KV5M_DATA, static_cast<unsigned>(reply.size()), reply.data()};
            Data out(c), realm(c);
            unsigned flags = 0;
            if (const krb5_error_code code = krb5_tkt_creds_step(c, tc.Get(), &in, &out.data, &realm.data, &flags))
                return Fail(code);
            if ((flags & KRB5_TKT_CREDS_STEP_FLAG_CONTINUE) == 0)
                break;
            if (round == kMaxRounds)
                return Fail(KRB5_KDC_UNREACH);
            if (const krb5_error_code code = Talk(out.View(), reply))
                return Fail(code);
        }
        Creds creds(c);
        if (const krb5_error_code code = krb5_tkt_creds_get_creds(c, tc.Get(), &creds.creds))
            return Fail(code);
        if (const krb5_error_code code = krb5_cc_store_cred(c, fCache->Get(), &creds.creds))
            return Fail(code);
        return 0;
    }

    // The SASL GSSAPI exchange with the credential of the private cache alone.
    ULONG SaslBind()
    {
        OM_uint32 minor = 0;
        GssCred cred;
        // Only the cache is given, with no keytab, so the credential can start a context but not
        // accept one.
        if (GSS_ERROR(gss_krb5_import_cred(&minor, fCache->Get(), nullptr, nullptr, &cred.cred)))
            return Local("the Kerberos credential could not be handed to GSSAPI");
        GssName target;
        gss_buffer_desc name{fAnswer.Service.size(), fAnswer.Service.data()};
        // A Kerberos principal name, not a host-based one: nothing is canonicalised by DNS.
        if (GSS_ERROR(gss_import_name(&minor, &name, GSS_KRB5_NT_PRINCIPAL_NAME, &target.name)))
            return Local("the directory's service name is not a Kerberos principal");
        GssContext context;
        std::string challenge;
        bool established = false;
        bool layerChosen = false;
        // Set before the first message, so the handle names the mechanism even when the exchange
        // fails.
        fHandle.mechanism = kMechanism;
        for (int round = 0; round < kMaxRounds; ++round) {
            GssBuffer response;
            // The exchange has two phases. Until the context is complete, each round sends its
            // next token; the round that completes it still sends its last token, even an empty
            // one. The server's reply to that is the wrapped offer, which ChooseLayer answers in
            // the next round.
            if (!established) {
                gss_buffer_desc input{challenge.size(), challenge.data()};
                const OM_uint32 flags = GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_INTEG_FLAG | GSS_C_CONF_FLAG;
                const OM_uint32 major =
                    gss_init_sec_context(&minor, cred.cred, &context.context, target.name, gss_mech_krb5, flags, 0,
                                         GSS_C_NO_CHANNEL_BINDINGS, round == 0 ? GSS_C_NO_BUFFER : &input, nullptr,
                                         &response.buffer, nullptr, nullptr);
                if (GSS_ERROR(major))
                    return Local("the Kerberos exchange with the directory failed: " + GssMessage(major, minor));
                established = major == GSS_S_COMPLETE;
            } else {
                if (const ULONG code = ChooseLayer(context.context, challenge, response.buffer); code != num::Success)
                    return code;
                layerChosen = true;
            }
            ::berval credentials{response.buffer.length, static_cast<char*>(response.buffer.value)};
            ::berval* serverCredentials = nullptr;
            const int rc = ::ldap_sasl_bind_s(fHandle.ld, "", kMechanism, &credentials, nullptr, nullptr,
                                              &serverCredentials);
            // Copied before the server's value is freed, and kept outside the loop because the
            // next round reads it. A missing value becomes an empty challenge.
            challenge = serverCredentials != nullptr && serverCredentials->bv_val != nullptr
                            ? std::string(serverCredentials->bv_val, serverCredentials->bv_len)
                            : std::string();
            ::ber_bvfree(serverCredentials);
            if (rc == LDAP_SUCCESS) {
                // NOTE: success before the server proved it holds the service's key is no success.
                if (!established || !layerChosen)
                    return Local("the directory ended the Kerberos exchange before it was complete");
                // Without a layer the context has done its work, and its wrapper deletes it on
                // return.
                if (!fEncrypt)
                    return num::Success;
                const ULONG installed = InstallSecurityLayer(fHandle, context.context, fMaxPlain);
                // Ownership moves on success alone; after a failed installation the context is
                // still this function's and is deleted by its wrapper.
                if (installed == num::Success)
                    context.context = GSS_C_NO_CONTEXT;  // the layer's now
                return installed;
            }
            // Any other code is the server's own verdict, so it is mapped by Result and not given
            // a local explanation.
            if (rc != LDAP_SASL_BIND_IN_PROGRESS)
                return Result(rc);
        }
        return Local("the Kerberos exchange with the directory did not end");
    }

    // The server's wrapped offer of security layers, answered with confidentiality when the
    // bind asks for encryption on a connection without TLS, else with none.
    ULONG ChooseLayer(gss_ctx_id_t context, std::string& challenge, gss_buffer_desc& response)
    {
        OM_uint32 minor = 0;
        gss_buffer_desc wrapped{challenge.size(), challenge.data()};
        GssBuffer offer;
        // The offer is four bytes: a set of bits for the layers, then the largest token the server
        // takes, as a 3-byte big-endian number.
        if (GSS_ERROR(gss_unwrap(&minor, context, &wrapped, &offer.buffer, nullptr, nullptr)) || offer.buffer.length != 4)
            return Local("the directory's offer of security layers could not be read");
        constexpr unsigned char kNoLayer = 1, kConfidentiality = 4;
        // Tokens the directory's reply may hold at most: what a 3-byte size can say.
        constexpr std::uint32_t kOwnMax = 0xFFFFFF;
        const auto* o = static_cast<const unsigned char*>(offer.buffer.value);
        const unsigned char wanted = fEncrypt ? kConfidentiality : kNoLayer;
        if ((o[0] & wanted) == 0)
            return Local(fEncrypt ? "the directory offers no Kerberos encryption layer"
                                  : "the directory demands a Kerberos security layer; use TLS (--ssl or --starttls)");
        if (fEncrypt) {
            // The bytes 07 A0 00 00 offer all three layers and give 0xA00000, that is 10485760
            // bytes.
            const OM_uint32 serverMax = (OM_uint32{o[1]} << 16) | (OM_uint32{o[2]} << 8) | o[3];
            OM_uint32 maxPlain = 0;
            // The server's limit is for wrapped tokens, which are longer than their content, so
            // the library works out how much plain data fits. A result of 0 would leave no room to
            // send anything.
            if (serverMax == 0 ||
                GSS_ERROR(gss_wrap_size_limit(&minor, context, 1, GSS_C_QOP_DEFAULT, serverMax, &maxPlain)) ||
                maxPlain == 0)
                return Local("the directory's Kerberos encryption layer takes no data");
            fMaxPlain = maxPlain;
        }
        // The answer has the same form as the offer: 01 00 00 00 for no layer, where the size has
        // to be zero, or 04 FF FF FF for encryption.
        unsigned char choice[4] = {wanted, 0, 0, 0};
        if (fEncrypt) {
            choice[1] = static_cast<unsigned char>(kOwnMax >> 16);
            choice[2] = static_cast<unsigned char>(kOwnMax >> 8);
            choice[3] = static_cast<unsigned char>(kOwnMax);
        }
        gss_buffer_desc plain{sizeof choice, choice};
        // Wrapped for integrity but not encrypted, as RFC 4752 asks for this message; the chosen
        // layer takes effect only after the bind.
        if (GSS_ERROR(gss_wrap(&minor, context, 0, GSS_C_QOP_DEFAULT, &plain, nullptr, &response)))
            return Local("the answer to the directory's offer of security layers could not be made");
        return num::Success;
    }

    // Joins the general GSSAPI text and the Kerberos mechanism's text with ": ". One status can
    // have several messages, so each is read until the library sets its position back to 0.
    std::string GssMessage(OM_uint32 major, OM_uint32 minor)
    {
        std::string text;
        for (auto [status, type] : {std::pair{major, GSS_C_GSS_CODE}, std::pair{minor, GSS_C_MECH_CODE}}) {
            OM_uint32 context = 0, ignored = 0;
            do {
                GssBuffer part;
                if (GSS_ERROR(gss_display_status(&ignored, status, type, gss_mech_krb5, &context, &part.buffer)))
                    break;
                if (!text.empty())
                    text += ": ";
                text.append(static_cast<const char*>(part.buffer.value), part.buffer.length);
            } while (context != 0);
        }
        return text;
    }

    // For failures found on this side, where the server gave no reason: the text goes to the
    // handle and the result is LocalError.
    ULONG Local(const std::string& why)
    {
        fHandle.bindProblem = "Kerberos: " + why;
        return wldap::Fail(num::LocalError);
    }

    // Runs the steps in the order they depend on: context, principals, KDC list, cache, initial
    // ticket, service ticket, SASL exchange. Each of the first steps sets members the later ones
    // use without checking, so none can be moved ahead. The connection must already be open, as
    // its socket may supply the KDC's address.
    ULONG Run(const KerberosName& name, const vcl::Secret& password, const BindFacts& facts)
    {
        // Cleared first because Fail keeps a problem that is already recorded; one from an earlier
        // bind on this handle would otherwise hide the new one.
        fAnswer = KerberosAnswer();
        if (name.user.empty() || name.realm.empty()) {
            fAnswer.Problem = KerberosProblem::NoRealm;
            fHandle.bindProblem = "Kerberos: no realm for the name (give it as user@domain)";
            return wldap::Fail(num::LocalError);
        }
        // Fail is not used here, as it needs a working context to fetch its text.
        if (krb5_init_context(fContext.Out()) != 0) {
            fAnswer.Problem = KerberosProblem::Other;
            fHandle.bindProblem = "Kerberos: the Kerberos library could not start";
            return wldap::Fail(num::LocalError);
        }
        krb5_context c = fContext.Get();
        fRealm = name.realm;
        // Created only now because the wrappers copy the context pointer, which is null before
        // krb5_init_context.
        fClient.emplace(c, [](krb5_context k, krb5_principal p) { krb5_free_principal(k, p); });
        fService.emplace(c, [](krb5_context k, krb5_principal p) { krb5_free_principal(k, p); });
        fCache.emplace(c);
        // Built from its parts, never parsed: a '/' or '@' in the name stays part of the name.
        if (krb5_build_principal(c, fClient->Out(), static_cast<unsigned>(name.realm.size()), name.realm.c_str(),
                                 name.user.c_str(), nullptr) != 0 ||
            krb5_build_principal(c, fService->Out(), static_cast<unsigned>(name.realm.size()), name.realm.c_str(),
                                 "ldap", facts.dnsHostName.c_str(), nullptr) != 0)
            return FinishFailure(Fail(KRB5_PARSE_MALFORMED));
        // Written before the host name is checked, so the answer names the client even when the
        // bind stops there. SaslBind later imports fAnswer.Service as its target, so this text is
        // more than a report.
        fAnswer.Principal = Unparsed(fClient->Get());
        fAnswer.Service = Unparsed(fService->Get());
        if (facts.dnsHostName.empty()) {
            fAnswer.Problem = KerberosProblem::NoRealm;
            fHandle.bindProblem = "Kerberos: the directory names no host (dnsHostName) for its service principal";
            return wldap::Fail(num::LocalError);
        }
        fKdcs = KdcsOf(c, name.realm, fHandle.socket.load());
        // Stays at its reset value on the returns above, which end before any KDC is asked.
        fAnswer.Tried = true;
        // A cache in memory under a name of its own, so binds running at the same time do not
        // share tickets.
        if (const krb5_error_code code = krb5_cc_new_unique(c, "MEMORY", nullptr, fCache->Out()))
            return FinishFailure(Fail(code));
        if (const krb5_error_code code = InitialTicket(password))
            return FinishFailure(code);
        if (const krb5_error_code code = ServiceTicket())
            return FinishFailure(code);
        return SaslBind();
    }

    // Builds the text and code from fAnswer, so the krb5 code itself is not used. The problem must
    // be set beforehand, since CodeOf maps None to success.
    ULONG FinishFailure(krb5_error_code)
    {
        std::string what;
        switch (fAnswer.Problem) {
        case KerberosProblem::KdcUnreachable: what = "no KDC answered at " + fAnswer.Kdc; break;
        case KerberosProblem::KdcTimeout: what = "the KDC at " + fAnswer.Kdc + " did not answer in time"; break;
        case KerberosProblem::NoService: what = "the KDC knows no service " + fAnswer.Service; break;
        default:
            // Without a KDC name no request was sent, so the text does not claim a refusal.
            what = fAnswer.Kdc.empty() ? "no ticket for " + fAnswer.Principal
                                       : "the KDC at " + fAnswer.Kdc + " refused " + fAnswer.Principal;
            break;
        }
        fHandle.bindProblem = "Kerberos: " + what + (fAnswer.Text.empty() ? "" : " (" + fAnswer.Text + ")");
        return wldap::Fail(CodeOf(fAnswer.Problem));
    }

    std::string Unparsed(krb5_principal principal)
    {
        char* text = nullptr;
        if (krb5_unparse_name(fContext.Get(), principal, &text) != 0)
            return {};
        std::string result = text;
        krb5_free_unparsed_name(fContext.Get(), text);
        return result;
    }

private:
    LDAP& fHandle;
    KerberosAnswer& fAnswer;
    // NOTE: declared first, so that it goes last: everything below is freed with it.
    Context fContext;
    // Optional because the context they need does not exist yet when this object is constructed.
    std::optional<Owned<krb5_principal>> fClient;
    std::optional<Owned<krb5_principal>> fService;
    std::optional<MemoryCache> fCache;
    std::vector<KdcAddress> fKdcs;
    std::string fRealm;
    const bool fEncrypt;  // a confidentiality layer: asked for, and no TLS beneath
    // The most plain data one wrapped token may carry; set by ChooseLayer when encrypting and
    // passed on to the security layer.
    std::uint32_t fMaxPlain = 0;
};

// One DER element at the front of in: its tag and contents; in moves past it.
bool ReadDer(std::string_view& in, unsigned char& tag, std::string_view& contents)
{
    // Tag and length take at least one byte each. Tags are read as a single byte, which covers
    // those compared here. On failure the input is not advanced.
    if (in.size() < 2)
        return false;
    tag = static_cast<unsigned char>(in[0]);
    std::size_t length = static_cast<unsigned char>(in[1]);
    std::size_t at = 2;
    // The high bit marks the long form, where the low bits count the length bytes: 04 82 01 00 has
    // two of them, giving 256 bytes of contents after a 4-byte header. A count of 0 is the
    // indefinite form, which DER forbids, and more than 4 is refused to keep the length in range.
    if (length & 0x80) {
        const std::size_t octets = length & 0x7f;
        if (octets == 0 || octets > 4 || in.size() < at + octets)
            return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i)
            length = (length << 8) | static_cast<unsigned char>(in[at + i]);
        at += octets;
    }
    // Compared by subtraction, because at + length could overflow with a huge length; at is never
    // beyond the size here.
    if (in.size() - at < length)
        return false;
    contents = in.substr(at, length);
    in.remove_prefix(at + length);
    return true;
}

// SEQUENCE { [1] INTEGER type, [2] OCTET STRING value }, from its contents.
bool ReadTypedValue(std::string_view in, long& type, std::string_view& value)
{
    unsigned char tag = 0;
    std::string_view field, inner;
    if (!ReadDer(in, tag, field) || tag != 0xa1 || !ReadDer(field, tag, inner) || tag != 0x02 || inner.empty() ||
        inner.size() > 4)
        return false;
    // The first byte carries the sign and the rest are added unsigned: 03 gives 3, 01 2C gives 1 *
    // 256 + 44 = 300, and FF gives -1.
    type = static_cast<signed char>(inner[0]);
    for (std::size_t i = 1; i < inner.size(); ++i)
        type = type * 256 + static_cast<unsigned char>(inner[i]);
    if (!ReadDer(in, tag, field) || tag != 0xa2 || !ReadDer(field, tag, value) || tag != 0x04)
        return false;
    return true;
}

}  // namespace

// Returns 0 when the data is malformed or holds no such entry, so callers cannot tell the two
// apart. Nothing is copied; the candidates are views into data.
std::uint32_t NtStatusOfErrorData(std::string_view data)
{
    // PA-PW-SALT in METHOD-DATA, or KERB_ERR_TYPE_EXTENDED in KERB-ERROR-DATA: both type 3, whose
    // value starts with the NTSTATUS, little-endian.
    constexpr long kStatusType = 3;
    unsigned char tag = 0;
    std::string_view outer;
    if (!ReadDer(data, tag, outer) || tag != 0x30)
        return 0;
    std::vector<std::string_view> candidates;
    // A first byte of a1 is field [1] of a single typed value, so the outer contents are the
    // candidate. Otherwise the outer SEQUENCE is a list, and each inner SEQUENCE is one.
    if (!outer.empty() && static_cast<unsigned char>(outer[0]) == 0xa1) {
        candidates.push_back(outer);
    } else {
        std::string_view element;
        // Each successful read shortens outer, so the loop ends; the cap of 32 bounds the work on
        // a long list. Entries found before a malformed one are still examined.
        while (!outer.empty() && candidates.size() < 32 && ReadDer(outer, tag, element) && tag == 0x30)
            candidates.push_back(element);
    }
    for (std::string_view candidate : candidates) {
        long type = 0;
        std::string_view value;
        if (ReadTypedValue(candidate, type, value) && type == kStatusType && value.size() >= 4) {
            std::uint32_t status = 0;
            // Built from the last byte down: 6A 00 00 C0 becomes C0, C000, C00000 and finally
            // C000006A. Bytes after the fourth are ignored.
            for (int i = 3; i >= 0; --i)
                status = (status << 8) | static_cast<unsigned char>(value[static_cast<std::size_t>(i)]);
            return status;
        }
    }
    return 0;
}

// Splits an identity into user and realm. An empty result means that no Kerberos name can be made
// of it, as for a DN, and Run refuses such a name.
KerberosName KerberosNameOf(std::string_view user, std::string_view domain, const BindFacts& facts)
{
    KerberosName name;
    if (user.empty() || LooksLikeDn(user))
        return name;
    if (const auto at = user.rfind('@'); at != std::string_view::npos) {
        name.user = std::string(user.substr(0, at));
        name.realm = Upper(user.substr(at + 1));
    } else {
        // CORP\anna becomes anna; the part before the backslash is dropped and the realm comes
        // from the domain or the directory's facts.
        if (const auto slash = user.find('\\'); slash != std::string_view::npos)
            user = user.substr(slash + 1);
        name.user = std::string(user);
        // A domain given with the identity counts when it is a DNS name; a NetBIOS name is no realm.
        name.realm = domain.find('.') != std::string_view::npos ? Upper(domain) : facts.realm;
    }
    // Half a name is no use: "anna@" has a user but no realm, so both are returned empty.
    if (name.user.empty() || name.realm.empty())
        return {};
    return name;
}

ULONG KerberosBind(LDAP& h, const KerberosName& name, const vcl::Secret& password, const BindFacts& facts)
{
    // Lives for this call alone, so the tickets and the private cache are gone on return whatever
    // the outcome. The details stay readable in h.kerberos.
    Kerberos kerberos(h, h.kerberos);
    return kerberos.Run(name, password, facts);
}

}  // namespace wldap
