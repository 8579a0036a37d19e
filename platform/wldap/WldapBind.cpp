// Binds. The simple bind sends the name and password as given; the
// negotiated bind is a SASL bind through Cyrus SASL, its mechanism chosen
// from what the server offers.
#include <sasl/sasl.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Format.h"
#include "platform/vcl/Secret.h"
#include "platform/wldap/WldapImpl.h"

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

// The server's SASL mechanisms, from the root DSE; the search's result code.
int OfferedMechanisms(::LDAP* ld, std::vector<std::string>& mechanisms)
{
    char attr[] = "supportedSASLMechanisms";
    char* attrs[] = {attr, nullptr};
    ::LDAPMessage* raw = nullptr;
    const int rc = ::ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr,
                                       nullptr, -1, &raw);
    MessagePtr result(raw);
    mechanisms.clear();
    if (rc != LDAP_SUCCESS)
        return rc;
    if (::LDAPMessage* entry = ::ldap_first_entry(ld, result.get())) {
        ValuesPtr values(::ldap_get_values_len(ld, entry, attr));
        for (::berval** v = values.get(); v != nullptr && *v != nullptr; ++v)
            mechanisms.emplace_back((*v)->bv_val, (*v)->bv_len);
    }
    return LDAP_SUCCESS;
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

    std::vector<std::string> offered;
    // A connection lost here is reported as such, not as a missing mechanism.
    if (const int rc = OfferedMechanisms(ld->ld, offered); rc != LDAP_SUCCESS)
        return Result(rc);
    std::string mechanism;
    if (cred == nullptr)
        mechanism = Choose(offered, {"GSSAPI", "EXTERNAL"});
    else if (ld->encrypt)
        mechanism = Choose(offered, {"DIGEST-MD5", "GSSAPI"});
    else
        mechanism = Choose(offered, {"SCRAM-SHA-256", "DIGEST-MD5"});
    if (mechanism.empty())
        return Fail(num::AuthUnknown);
    // With encryption, a security layer of at least 56 bits or no bind. Set either way:
    // the option stays on the handle for its later binds.
    char encrypted[] = "minssf=56";
    char plain[] = "minssf=0";
    ::ldap_set_option(ld->ld, LDAP_OPT_X_SASL_SECPROPS, ld->encrypt && cred != nullptr ? encrypted : plain);

    SaslAnswers answers;
    if (cred != nullptr) {
        answers.user = SecretOf(cred->User, cred->UserLength);
        answers.realm = SecretOf(cred->Domain, cred->DomainLength);
        answers.password = SecretOf(cred->Password, cred->PasswordLength);
    }
    return Result(::ldap_sasl_interactive_bind_s(ld->ld, dn, mechanism.c_str(), nullptr, nullptr, LDAP_SASL_QUIET,
                                                 &Interact, &answers));
}

}  // namespace wldap
