// Binds. The simple bind sends the name and password as given; the
// negotiated bind is a SASL bind through Cyrus SASL, its mechanism chosen
// from what the server offers.
#include <sasl/sasl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Format.h"
#include "platform/vcl/Secret.h"
#include "platform/wldap/WldapImpl.h"
#include "platform/wldap/WldapKerberos.h"

namespace wldap {
namespace {

using ValuesPtr = std::unique_ptr<::berval*, CFree<&::ldap_value_free_len>>;

// What the SASL exchange asks for, taken from the caller's identity.
struct SaslAnswers {
    vcl::Secret user;
    vcl::Secret realm;
    vcl::Secret password;
};

vcl::Secret SecretOf(const unsigned char* text, ULONG length)
{
    if (text == nullptr)
        return {};
    return vcl::Secret::CopyOf(std::string_view(reinterpret_cast<const char*>(text), length));
}

int Interact(::LDAP*, unsigned, void* defaults, void* in)
{
    const auto* answers = static_cast<const SaslAnswers*>(defaults);
    for (auto* ask = static_cast<sasl_interact_t*>(in); ask->id != SASL_CB_LIST_END; ++ask) {
        const std::string* answer = nullptr;
        static const std::string none;
        switch (ask->id) {
        case SASL_CB_AUTHNAME: answer = &answers->user.Reveal(); break;
        case SASL_CB_PASS: answer = &answers->password.Reveal(); break;
        case SASL_CB_GETREALM: answer = &answers->realm.Reveal(); break;
        default: answer = &none; break;  // no authorization identity of its own
        }
        ask->result = answer->c_str();
        ask->len = static_cast<unsigned>(answer->size());
    }
    return LDAP_SUCCESS;
}

std::string FirstValue(::LDAP* ld, ::LDAPMessage* entry, const char* attr)
{
    ValuesPtr values(::ldap_get_values_len(ld, entry, attr));
    if (values == nullptr || values.get()[0] == nullptr)
        return {};
    return std::string(values.get()[0]->bv_val, values.get()[0]->bv_len);
}

// The realm of Active Directory's "example.com:dc1$@EXAMPLE.COM", else of "DC=example,DC=com".
std::string RealmOf(const std::string& serviceName, const std::string& namingContext)
{
    if (const auto at = serviceName.rfind('@'); at != std::string::npos && at + 1 < serviceName.size())
        return serviceName.substr(at + 1);
    std::string realm;
    std::string_view rest = namingContext;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (part.size() < 3 || (part[0] != 'd' && part[0] != 'D') || (part[1] != 'c' && part[1] != 'C') || part[2] != '=')
            return {};
        realm += (realm.empty() ? "" : ".") + std::string(part.substr(3));
    }
    for (char& c : realm)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return realm;
}

// What the root DSE says about binding; the search's result code.
int ReadBindFacts(::LDAP* ld, BindFacts& facts)
{
    char mechs[] = "supportedSASLMechanisms", host[] = "dnsHostName", service[] = "ldapServiceName",
         naming[] = "defaultNamingContext";
    char* attrs[] = {mechs, host, service, naming, nullptr};
    ::LDAPMessage* raw = nullptr;
    const int rc = ::ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr,
                                       nullptr, -1, &raw);
    MessagePtr result(raw);
    facts = BindFacts();
    if (rc != LDAP_SUCCESS)
        return rc;
    if (::LDAPMessage* entry = ::ldap_first_entry(ld, result.get())) {
        ValuesPtr values(::ldap_get_values_len(ld, entry, mechs));
        for (::berval** v = values.get(); v != nullptr && *v != nullptr; ++v)
            facts.mechanisms.emplace_back((*v)->bv_val, (*v)->bv_len);
        facts.dnsHostName = FirstValue(ld, entry, host);
        facts.realm = RealmOf(FirstValue(ld, entry, service), FirstValue(ld, entry, naming));
    }
    facts.read = true;
    return LDAP_SUCCESS;
}

bool Offers(const BindFacts& facts, std::string_view mechanism)
{
    for (const std::string& have : facts.mechanisms)
        if (have == mechanism)
            return true;
    return false;
}

// The first of the preferred mechanisms that the server offers, or empty.
std::string Choose(const std::vector<std::string>& offered, std::initializer_list<const char*> preferred)
{
    for (const char* want : preferred)
        for (const std::string& have : offered)
            if (have == want)
                return have;
    return {};
}

// A server refusal of the anonymous read (not a lost connection): the bind goes on without the list.
bool ReadRefused(int rc)
{
    return rc > 0 && rc != LDAP_SERVER_DOWN && rc != LDAP_TIMEOUT;
}

// The answer of a mechanism that the server or the SASL library does not have: try the next.
bool MechanismMissing(int rc)
{
    return rc == LDAP_AUTH_METHOD_NOT_SUPPORTED || rc == LDAP_NOT_SUPPORTED || rc == LDAP_AUTH_UNKNOWN;
}

// A Kerberos failure that says nothing about the identity: another mechanism may still decide.
bool KerberosUndecided(KerberosProblem problem)
{
    return problem == KerberosProblem::NoRealm || problem == KerberosProblem::KdcUnreachable ||
           problem == KerberosProblem::KdcTimeout;
}

const char* StaticName(const std::string& mechanism)
{
    for (const char* known : {"SCRAM-SHA-256", "DIGEST-MD5", "GSSAPI", "EXTERNAL"})
        if (mechanism == known)
            return known;
    return "";
}

using ControlPtr = std::unique_ptr<::LDAPControl, CFree<&::ldap_control_free>>;
using ControlsPtr = std::unique_ptr<::LDAPControl*, CFree<&::ldap_controls_free>>;

// The name of the operation an answer is, for the bind that got it instead of a BindResponse.
std::string AnswerName(int type)
{
    switch (type) {
    case LDAP_RES_SEARCH_ENTRY: return "a search result entry";
    case LDAP_RES_SEARCH_REFERENCE: return "a search reference";
    case LDAP_RES_SEARCH_RESULT: return "a search result";
    case LDAP_RES_MODIFY: return "a modify response";
    case LDAP_RES_ADD: return "an add response";
    case LDAP_RES_DELETE: return "a delete response";
    case LDAP_RES_MODDN: return "a rename response";
    case LDAP_RES_COMPARE: return "a compare response";
    case LDAP_RES_EXTENDED: return "an extended response";
    case LDAP_RES_INTERMEDIATE: return "an intermediate response";
    default: return "an unknown message";
    }
}

// The answer to the simple bind sent as `id`. libldap's own synchronous bind takes any result of
// that message id for the bind's, so a SearchResultDone(0) would read as success: only a
// BindResponse counts here, anything else is a protocol error that names what came.
int AwaitBind(::LDAP* ld, int id, MessagePtr& result)
{
    ::LDAPMessage* answer = nullptr;
    const int got = ::ldap_result(ld, id, LDAP_MSG_ALL, nullptr, &answer);
    result.reset(answer);
    if (got == 0)
        return LDAP_TIMEOUT;
    if (got < 0) {
        int code = LDAP_SERVER_DOWN;
        ::ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
        return code;
    }
    if (got != LDAP_RES_BIND) {
        const std::string text = "the server answered the bind with " + AnswerName(got) + vcl::Format(" (0x%02x)", got);
        ::ldap_set_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, text.c_str());
        int code = LDAP_PROTOCOL_ERROR;
        ::ldap_set_option(ld, LDAP_OPT_RESULT_CODE, &code);
        return code;
    }
    return LDAP_SUCCESS;
}

// The simple bind, with the password-policy request attached when asked for (never critical: a
// server without a policy binds as usual), its answer decoded into the handle. libldap's
// synchronous bind drops the response's controls and takes any answer for the bind's, so this
// one waits for the result itself; the handle's call bound applies.
int SimpleBind(LDAP& h, const char* dn, ::berval* password)
{
    h.policy = PasswordPolicyAnswer();
    ::LDAPControl* raw = nullptr;
    // Without the request the bind goes out as usual: the answer is a bonus, never a condition.
    ControlPtr request;
    if (h.passwordPolicy && ::ldap_create_passwordpolicy_control(h.ld, &raw) == LDAP_SUCCESS) {
        request.reset(raw);
        request->ldctl_iscritical = 0;
    }
    ::LDAPControl* controls[] = {request.get(), nullptr};
    int id = 0;
    if (const int rc = ::ldap_sasl_bind(h.ld, dn, LDAP_SASL_SIMPLE, password, request ? controls : nullptr,
                                        nullptr, &id);
        rc != LDAP_SUCCESS)
        return rc;
    MessagePtr result;
    if (const int rc = AwaitBind(h.ld, id, result); rc != LDAP_SUCCESS)
        return rc;
    int code = LDAP_SUCCESS;
    ::LDAPControl** rawControls = nullptr;
    // Also keeps the result code and the server's text on the handle, where the error report looks.
    if (const int rc = ::ldap_parse_result(h.ld, result.get(), &code, nullptr, nullptr, nullptr, &rawControls, 0);
        rc != LDAP_SUCCESS)
        return rc;
    ControlsPtr responses(rawControls);
    if (!request)
        return code;
    if (::LDAPControl* response = ::ldap_control_find(LDAP_CONTROL_PASSWORDPOLICYRESPONSE, responses.get(), nullptr)) {
        ber_int_t expire = -1, grace = -1;
        LDAPPasswordPolicyError error = PP_noError;
        if (::ldap_parse_passwordpolicy_control(h.ld, response, &expire, &grace, &error) == LDAP_SUCCESS) {
            h.policy.Received = true;
            h.policy.Error = error == PP_noError ? -1 : static_cast<int>(error);
            h.policy.Expire = expire;
            h.policy.Grace = grace;
        }
    }
    return code;
}

}  // namespace

ULONG SystemLdap::ldap_simple_bind_sA(wldap::LDAP* ld, const char* dn, const char* passwd)
{
    const ServerCall call(ld, ConnectBound());
    if (call.Code() != num::Success)
        return call.Code();
    // An earlier negotiated bind's own reason is no reason for this one.
    ld->bindProblem.clear();
    ld->kerberos = KerberosAnswer();
    ::berval password{};
    password.bv_val = const_cast<char*>(passwd != nullptr ? passwd : "");
    password.bv_len = std::strlen(password.bv_val);
    return Result(SimpleBind(*ld, dn != nullptr ? dn : "", &password));
}

ULONG SystemLdap::ldap_bind_sA(wldap::LDAP* ld, const char* dn, const SEC_WINNT_AUTH_IDENTITY_A* cred,
                               ULONG method)
{
    if (ld == nullptr)
        return Fail(num::ParamError);
    if (method != num::AuthNegotiate)
        return Fail(num::AuthUnknown);
    if (cred != nullptr && cred->Flags != num::IdentityAnsi)
        return Fail(num::ParamError);
    const ServerCall call(ld, ConnectBound());
    if (call.Code() != num::Success)
        return call.Code();

    ld->kerberos = KerberosAnswer();
    ld->bindProblem.clear();
    ld->mechanism = "";
    // The service name comes from the root DSE: no reverse lookup of the server's address.
    ::ldap_set_option(ld->ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);

    BindFacts facts;
    const int read = ReadBindFacts(ld->ld, facts);
    // A connection lost here is reported as such, not as a missing mechanism.
    if (read != LDAP_SUCCESS && !ReadRefused(read))
        return Result(read);

    if (cred == nullptr) {
        // The logged-on person's own Kerberos ticket, or a TLS client certificate.
        const std::string mechanism = facts.read ? Choose(facts.mechanisms, {"GSSAPI", "EXTERNAL"}) : "GSSAPI";
        if (mechanism.empty())
            return Fail(num::AuthUnknown);
        char plain[] = "minssf=0";
        ::ldap_set_option(ld->ld, LDAP_OPT_X_SASL_SECPROPS, plain);
        ld->mechanism = StaticName(mechanism);
        SaslAnswers none;
        return Result(::ldap_sasl_interactive_bind_s(ld->ld, dn, mechanism.c_str(), nullptr, nullptr, LDAP_SASL_QUIET,
                                                     &Interact, &none));
    }

    // NOTE: with an identity, only credentials made from it: never a ticket of a credential cache.
    SaslAnswers answers;
    answers.user = SecretOf(cred->User, cred->UserLength);
    answers.realm = SecretOf(cred->Domain, cred->DomainLength);
    answers.password = SecretOf(cred->Password, cred->PasswordLength);
    if (answers.user.Empty()) {
        ld->bindProblem = "a negotiated bind with a password needs the user's name";
        return Fail(num::InvalidCredentials);
    }
    const KerberosName kerberosName = KerberosNameOf(answers.user.Reveal(), answers.realm.Reveal(), facts);
    const bool kerberosOffered = !facts.read || Offers(facts, "GSSAPI");
    // Strongest first. With encryption, only mechanisms with a security layer (Kerberos's is the
    // layer's own), or any over TLS.
    const bool tls = ld->secure || ld->startTls;
    std::vector<std::string> order;
    if (!ld->encrypt || tls)
        order.emplace_back("SCRAM-SHA-256");
    if (kerberosOffered)
        order.emplace_back("GSSAPI");
    order.emplace_back("DIGEST-MD5");
    if (facts.read) {
        std::erase_if(order, [&](const std::string& m) { return !Offers(facts, m); });
        if (order.empty())
            return Fail(num::AuthUnknown);
    }
    char encrypted[] = "minssf=56";
    char plain[] = "minssf=0";
    ::ldap_set_option(ld->ld, LDAP_OPT_X_SASL_SECPROPS, ld->encrypt && !tls ? encrypted : plain);

    ULONG code = num::AuthUnknown;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string& mechanism = order[i];
        const bool last = i + 1 == order.size();
        if (mechanism == "GSSAPI") {
            if (kerberosName.user.empty() && !last)
                continue;
            code = KerberosBind(*ld, kerberosName, answers.password, facts);
            if (code != num::Success && !last && KerberosUndecided(ld->kerberos.Problem)) {
                // What the next mechanism answers is the bind's answer, not this.
                ld->kerberos = KerberosAnswer();
                ld->bindProblem.clear();
                continue;
            }
            return code;
        }
        ld->mechanism = StaticName(mechanism);
        const int rc = ::ldap_sasl_interactive_bind_s(ld->ld, dn, mechanism.c_str(), nullptr, nullptr,
                                                      LDAP_SASL_QUIET, &Interact, &answers);
        code = Result(rc);
        // Without the list, a mechanism the server lacks is no answer about the identity.
        if (rc == LDAP_SUCCESS || facts.read || !MechanismMissing(rc) || last)
            return code;
    }
    return code;
}

}  // namespace wldap
