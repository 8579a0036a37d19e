// Options by the callers' numbers. Most pass to libldap's options of the same
// number; the server's error text is libldap's diagnostic message; the rest
// are the layer's own state.
#include <sys/socket.h>

#include "platform/wldap/WldapImpl.h"

namespace wldap {
namespace {

// libldap answers a refused option with LDAP_OPT_ERROR (-1), which is not "server down".
ULONG OptionResult(int rc)
{
    // Each failure of libldap's option calls ends up as ParamError, so a caller cannot tell an
    // unknown option from a refused value.
    return rc == LDAP_OPT_SUCCESS ? num::Success : Fail(num::ParamError);
}

// Setting and reading share this test, so both accept the same four options, each carried as a
// 32-bit integer.
bool IsPassedInt(int option)
{
    return option == num::OptDeref || option == num::OptSizeLimit || option == num::OptTimeLimit ||
           option == num::OptProtocolVersion;
}

// The caller's number goes to libldap untranslated, which is right only while both sides agree; a
// mismatch stops the build instead of setting some other option.
static_assert(num::OptDeref == LDAP_OPT_DEREF && num::OptSizeLimit == LDAP_OPT_SIZELIMIT &&
              num::OptTimeLimit == LDAP_OPT_TIMELIMIT && num::OptProtocolVersion == LDAP_OPT_PROTOCOL_VERSION);
static_assert(num::OptReferralUrls == LDAP_OPT_REFERRAL_URLS);

// Records the wish on the handle, where OnConnect reads it for later sockets, and applies it at
// once to a socket that is already open.
ULONG SetKeepAlive(LDAP& h, const void* invalue)
{
    if (invalue == nullptr)
        return Fail(num::ParamError);
    h.keepAlive = *static_cast<const std::int32_t*>(invalue) != 0;
    // A negative descriptor means no open connection (OnClose stores -1), so the recorded wish is
    // all that is needed then.
    if (const int fd = h.socket.load(); fd >= 0) {
        const int on = h.keepAlive ? 1 : 0;
        if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
            return Fail(num::LocalError);
    }
    return num::Success;
}

}  // namespace

ULONG SystemLdap::ldap_set_option(wldap::LDAP* ld, int option, const void* invalue)
{
    if (ld == nullptr)
        return Fail(num::ParamError);
    if (IsPassedInt(option)) {
        if (invalue == nullptr)
            return Fail(num::ParamError);
        // libldap reads an int through the pointer, so the value is first copied into one of that
        // type.
        const int value = *static_cast<const std::int32_t*>(invalue);
        return OptionResult(::ldap_set_option(ld->ld, option, &value));
    }
    if (option == num::OptHopLimit) {
        if (invalue == nullptr)
            return Fail(num::ParamError);
        ld->hopLimit = *static_cast<const ULONG*>(invalue);
        return num::Success;
    }
    if (option == num::OptKeepAlive)
        return SetKeepAlive(*ld, invalue);
    if (option == num::OptServerCertificate) {
        // The value is the routine's address itself.
        ld->certRoutine = reinterpret_cast<VERIFYSERVERCERT>(const_cast<void*>(invalue));
        return num::Success;
    }
    if (option == num::OptCertificateProblem) {
        // Null clears the text. Reading OptServerError returns it only while certRejected is also
        // set.
        ld->certProblem = invalue != nullptr ? static_cast<const char*>(invalue) : "";
        return num::Success;
    }
    if (option == num::OptClientCertificate) {
        // A null structure clears both paths, and a null member clears just its own, so each call
        // replaces the whole pair.
        const auto* files = static_cast<const ClientCertificateFiles*>(invalue);
        ld->clientCert = files != nullptr && files->CertificateFile != nullptr ? files->CertificateFile : "";
        ld->clientKey = files != nullptr && files->KeyFile != nullptr ? files->KeyFile : "";
        return num::Success;
    }
    if (option == num::OptPasswordPolicy) {
        if (invalue == nullptr)
            return Fail(num::ParamError);
        ld->passwordPolicy = *static_cast<const std::int32_t*>(invalue) != 0;
        return num::Success;
    }
    if (option == num::OptEncrypt) {
        // The pointer itself is the value and is never dereferenced: OptOn switches on and null
        // switches off. The address of an integer holding 1 is therefore refused.
        if (invalue == num::OptOn || invalue == nullptr) {
            ld->encrypt = invalue == num::OptOn;
            return num::Success;
        }
        return Fail(num::ParamError);
    }
    // Options that can only be read, such as OptServerError or OptBindMechanism, also end here
    // when a caller tries to set them.
    return Fail(num::NotSupported);
}

// Server error and referral texts are handed out as liblber allocations that the caller must
// release with ldap_memfree; the other branches write plain values or pointers without allocating.
ULONG SystemLdap::ldap_get_option(wldap::LDAP* ld, int option, void* outvalue)
{
    if (ld == nullptr || outvalue == nullptr)
        return Fail(num::ParamError);
    if (IsPassedInt(option)) {
        int value = 0;
        const ULONG rc = OptionResult(::ldap_get_option(ld->ld, option, &value));
        if (rc == num::Success)
            *static_cast<std::int32_t*>(outvalue) = value;
        return rc;
    }
    if (option == num::OptServerError) {
        // A refused certificate, or a bind that failed before the server was asked, is the
        // handle's own error: the server said nothing.
        const std::string* own = ld->certRejected && !ld->certProblem.empty() ? &ld->certProblem
                                 : !ld->bindProblem.empty()                  ? &ld->bindProblem
                                                                              : nullptr;
        if (own != nullptr) {
            // Duplicated with liblber's allocator so that the caller can release it the same way
            // as the text libldap returns below.
            char* copy = ::ber_strdup(own->c_str());
            *static_cast<char**>(outvalue) = copy;
            return copy != nullptr ? num::Success : Fail(num::NoMemory);
        }
        // NOTE: libldap's option 0x33 is the matched DN; the server's text is the diagnostic message.
        char* text = nullptr;
        const ULONG rc = OptionResult(::ldap_get_option(ld->ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text));
        // An empty message is reported as null with a success code. It has to be freed here,
        // because the caller never receives its pointer.
        if (text != nullptr && *text == '\0') {
            ::ldap_memfree(text);
            text = nullptr;
        }
        *static_cast<char**>(outvalue) = text;
        return rc;
    }
    if (option == num::OptReferralUrls) {
        char** urls = nullptr;
        const ULONG rc = OptionResult(::ldap_get_option(ld->ld, LDAP_OPT_REFERRAL_URLS, &urls));
        // The list becomes one text with a line break between entries: two URLs A and B give
        // "A\nB", with none at the end.
        std::string joined;
        for (char** url = urls; url != nullptr && *url != nullptr; ++url)
            joined += (joined.empty() ? "" : "\n") + std::string(*url);
        ::ber_memvfree(reinterpret_cast<void**>(urls));
        char* copy = joined.empty() ? nullptr : ::ber_strdup(joined.c_str());
        *static_cast<char**>(outvalue) = copy;
        // A null copy means lack of memory only if there was text to copy; without referrals the
        // caller gets null and libldap's own result.
        return rc != num::Success || copy != nullptr || joined.empty() ? rc : Fail(num::NoMemory);
    }
    if (option == num::OptHopLimit) {
        *static_cast<ULONG*>(outvalue) = ld->hopLimit;
        return num::Success;
    }
    if (option == num::OptKeepAlive) {
        *static_cast<std::int32_t*>(outvalue) = ld->keepAlive ? 1 : 0;
        return num::Success;
    }
    if (option == num::OptServerCertificate) {
        *static_cast<VERIFYSERVERCERT*>(outvalue) = ld->certRoutine;
        return num::Success;
    }
    if (option == num::OptPasswordPolicy) {
        *static_cast<std::int32_t*>(outvalue) = ld->passwordPolicy ? 1 : 0;
        return num::Success;
    }
    if (option == num::OptConnectionFault) {
        *static_cast<ConnectionFault*>(outvalue) = DiagnoseConnection(*ld);
        return num::Success;
    }
    if (option == num::OptPasswordPolicyAnswer) {
        *static_cast<PasswordPolicyAnswer*>(outvalue) = ld->policy;
        return num::Success;
    }
    if (option == num::OptKerberosAnswer) {
        *static_cast<KerberosAnswer*>(outvalue) = ld->kerberos;
        return num::Success;
    }
    // Hands out the handle's own pointer, not a copy, so the caller must not free it.
    if (option == num::OptBindMechanism) {
        *static_cast<const char**>(outvalue) = ld->mechanism;
        return num::Success;
    }
    // Uses the same pointer form that ldap_set_option accepts, so a value read here can be passed
    // back unchanged.
    if (option == num::OptEncrypt) {
        *static_cast<const void**>(outvalue) = ld->encrypt ? num::OptOn : nullptr;
        return num::Success;
    }
    return Fail(num::NotSupported);
}

}  // namespace wldap
