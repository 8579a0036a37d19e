// The server's chain judged by OpenSSL's verifier for the TLS-server purpose.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptImpl.h"
#include "platform/text/LastError.h"

namespace crypt32 {
namespace {

using StorePtr = std::unique_ptr<X509_STORE, CFree<&X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, CFree<&X509_STORE_CTX_free>>;
// NOTE: the stack borrows its certificates; the contexts that own them outlive it.
struct StackFree {
    // sk_X509_free releases the stack's own array and leaves its elements alone; sk_X509_pop_free
    // here would drop references that the contexts still hold.
    void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_free(stack); }
};
using BorrowedStackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;
using EkuPtr = std::unique_ptr<EXTENDED_KEY_USAGE, CFree<&EXTENDED_KEY_USAGE_free>>;

// Several OpenSSL codes fold into one kind, so an expired certificate and one not yet valid both
// become Time. A code without a case becomes Other, and Collect keeps OpenSSL's own wording beside
// the kind, so the exact fault stays readable.
CertFinding KindOf(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return CertFinding::Time;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return CertFinding::Signature;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return CertFinding::IssuerMissing;
    // This code is for a self-signed certificate at depth 0, the server's own; a self-signed one
    // higher up that is no anchor falls to UntrustedRoot below.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return CertFinding::SelfSigned;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: return CertFinding::UntrustedRoot;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE: return CertFinding::NotForServer;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN: return CertFinding::NotACa;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return CertFinding::PathLength;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX: return CertFinding::NameConstraints;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION: return CertFinding::CriticalExtension;
    default: return CertFinding::Other;
    }
}

// X509_verify_cert calls this while it walks the chain, with ok at 0 for a fault. The verdict to
// fill comes from the context's app data, so CertVerifyServerChain has to set that before it
// starts the verifier.
int Collect(int ok, X509_STORE_CTX* ctx)
{
    if (ok == 0) {
        auto* verdict = static_cast<CERT_SERVER_VERDICT*>(X509_STORE_CTX_get_app_data(ctx));
        const int error = X509_STORE_CTX_get_error(ctx);
        // Depth counts up from the server's certificate: 0 is that one, 1 its issuer, and so on.
        // It is part of the finding, so the same fault at two depths is kept as two entries.
        CERT_CHAIN_FINDING finding{KindOf(error), X509_STORE_CTX_get_error_depth(ctx),
                                   X509_verify_cert_error_string(error)};
        // The verifier may report one fault more than once for the same certificate.
        if (std::find(verdict->Findings.begin(), verdict->Findings.end(), finding) == verdict->Findings.end())
            verdict->Findings.push_back(std::move(finding));
    }
    // NOTE: going on after a fault lets every fault of the chain be found, not only the first.
    return 1;
}

// Gives the purposes as dotted numbers in the extension's order. The list is empty when the
// extension is absent and also when OpenSSL cannot decode it, so empty alone does not tell these
// apart.
std::vector<std::string> ExtendedKeyUsages(X509* cert)
{
    std::vector<std::string> oids;
    EkuPtr usages(static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
    if (!usages)
        return oids;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        char oid[80];
        // The last argument 1 asks for the numeric form, such as 1.3.6.1.5.5.7.3.1, instead of
        // OpenSSL's descriptive name.
        if (OBJ_obj2txt(oid, sizeof oid, sk_ASN1_OBJECT_value(usages.get(), i), 1) > 0)
            oids.emplace_back(oid);
    }
    return oids;
}

}  // namespace

// Decodes one DER certificate and appends it to the context's sentChain, in call order.
// CertSentChainPem and CertVerifyServerChain read that list, so certificates must be added before
// either is called. On failure the list is unchanged and the last error is set.
BOOL CertAddSentChainCertificate(PCCERT_CONTEXT context, const BYTE* pbCertEncoded, DWORD cbCertEncoded)
{
    if (context == nullptr || pbCertEncoded == nullptr || cbCertEncoded == 0) {
        kernel::SetLastError(E_INVALIDARG);
        return 0;
    }
    // d2i_X509 moves p past the bytes it consumed; pbCertEncoded stays put so the end can be
    // compared below.
    const unsigned char* p = pbCertEncoded;
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(cbCertEncoded)));
    ERR_clear_error();
    // The certificate must fill the buffer exactly: one of 900 bytes in a buffer of 904 leaves p
    // four bytes short of the end and is refused.
    if (!x509 || p != pbCertEncoded + cbCertEncoded) {
        kernel::SetLastError(CRYPT_E_ASN1_BADTAG);
        return 0;
    }
    context->impl->sentChain.push_back(std::move(x509));
    return 1;
}

// Writes one PEM block after another in the order the certificates were added, without the
// context's own certificate. A null context or an empty chain gives empty text, and a certificate
// that cannot be written is left out while the rest go on.
std::string CertSentChainPem(PCCERT_CONTEXT context)
{
    std::string pem;
    if (context == nullptr)
        return pem;
    for (const X509Ptr& sent : context->impl->sentChain) {
        BioPtr bio(BIO_new(BIO_s_mem()));
        char* text = nullptr;
        if (bio && PEM_write_bio_X509(bio.get(), sent.get()) == 1) {
            // text points into the BIO's own buffer, so it has to be copied before bio is freed at
            // the end of this round.
            const long length = BIO_get_mem_data(bio.get(), &text);
            if (length > 0)
                pem.append(text, static_cast<std::size_t>(length));
        }
    }
    ERR_clear_error();
    return pem;
}

// The result tells whether the check ran, not whether the chain is good: a chain with faults also
// returns 1, with the faults in Findings. A return of 0 sets the last error. Either store may be
// null and then adds nothing.
BOOL CertVerifyServerChain(HCERTSTORE hTrusted, HCERTSTORE hAdditional, PCCERT_CONTEXT pCert,
                           CERT_SERVER_VERDICT* pVerdict)
{
    if (pCert == nullptr || pVerdict == nullptr) {
        kernel::SetLastError(E_INVALIDARG);
        return 0;
    }
    *pVerdict = CERT_SERVER_VERDICT{};
    // The context refers to the store and the stack without owning them. Being declared last, it
    // is destroyed first, while both still exist.
    StorePtr store(X509_STORE_new());
    BorrowedStackPtr untrusted(sk_X509_new_null());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !untrusted || !ctx) {
        kernel::SetLastError(E_OUTOFMEMORY);
        return 0;
    }
    if (hTrusted != nullptr) {
        for (PCCERT_CONTEXT anchor : hTrusted->Contexts())
            X509_STORE_add_cert(store.get(), X509Of(anchor));
    }
    // Certificates in this stack only help to build the path to an anchor; being here does not
    // make them trusted. Those the server sent go in ahead of the additional ones.
    for (const X509Ptr& sent : pCert->impl->sentChain)
        sk_X509_push(untrusted.get(), sent.get());
    if (hAdditional != nullptr)
        for (PCCERT_CONTEXT other : hAdditional->Contexts())
            sk_X509_push(untrusted.get(), X509Of(other));

    if (X509_STORE_CTX_init(ctx.get(), store.get(), X509Of(pCert), untrusted.get()) != 1) {
        ERR_clear_error();
        kernel::SetLastError(E_OUTOFMEMORY);
        return 0;
    }
    // With this purpose set the verifier also checks that the leaf may serve TLS and that its
    // issuers may act as CAs, which KindOf reports as NotForServer and NotACa.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    // NOTE: what the person put among the trusted is an anchor, also when it is not a self-signed root.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx.get()), X509_V_FLAG_PARTIAL_CHAIN);
    // The app data and the callback go in after X509_STORE_CTX_init, which resets both, and before
    // X509_verify_cert, which uses them.
    X509_STORE_CTX_set_app_data(ctx.get(), pVerdict);
    X509_STORE_CTX_set_verify_cb(ctx.get(), &Collect);
    const int verified = X509_verify_cert(ctx.get());
    ERR_clear_error();
    // Collect answers 1 to each fault, so verified does not carry the judgement; Findings does. A
    // negative value means the verifier itself failed, and this entry keeps an empty list from
    // reading as a chain without faults.
    if (verified < 0 && pVerdict->Findings.empty())
        pVerdict->Findings.push_back({CertFinding::Other, 0, "the verifier could not run"});
    pVerdict->LeafUsages = ExtendedKeyUsages(X509Of(pCert));
    return 1;
}

// Hashes the encoded certificate as stored and returns 64 lowercase hex digits without separators,
// or empty text for a null context or a failed digest.
std::string CertSha256Hex(PCCERT_CONTEXT pCert)
{
    static const char kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (pCert == nullptr ||
        EVP_Digest(pCert->pbCertEncoded, pCert->cbCertEncoded, digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 gives 'a', then '7'.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace crypt32
