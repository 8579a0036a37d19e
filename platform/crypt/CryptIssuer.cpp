/*
 * Finds the certificate in a store that issued a given one. Candidates come from the store's
 * Contexts in search order, are filtered by name and key identifier, and are then tried by
 * signature. The flags work in both directions: the caller sets the checks it wants, and a bit
 * still set on return marks a check that did not pass. The result carries its own reference, which
 * the caller must free.
 */
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptImpl.h"
#include "platform/text/LastError.h"

namespace crypt32 {
namespace {

// False only when both identifiers exist and differ.
bool KeyIdentifiersAgree(X509* subject, X509* candidate)
{
    const ASN1_OCTET_STRING* authority = X509_get0_authority_key_id(subject);
    const ASN1_OCTET_STRING* key = X509_get0_subject_key_id(candidate);
    // A missing identifier proves nothing, so the candidate stays in and the signature decides.
    return authority == nullptr || key == nullptr || ASN1_OCTET_STRING_cmp(authority, key) == 0;
}

bool SignedBy(X509* subject, X509* issuer)
{
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    // X509_verify tests only the signature against the key; dates and the issuer's right to sign
    // are not considered.
    bool verified = key != nullptr && X509_verify(subject, key) == 1;
    ERR_clear_error();
    return verified;
}

}  // namespace

PCCERT_CONTEXT CertGetIssuerCertificateFromStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pSubjectContext,
                                                 PCCERT_CONTEXT pPrevIssuerContext, DWORD* pdwFlags)
{
    constexpr DWORD kKnownFlags = CERT_STORE_SIGNATURE_FLAG | CERT_STORE_TIME_VALIDITY_FLAG;
    // Unknown flag bits are refused, since a bit left set would look like a failed check. A
    // previous issuer is refused too: the search does not resume.
    if (hCertStore == nullptr || pSubjectContext == nullptr || pPrevIssuerContext != nullptr || pdwFlags == nullptr ||
        (*pdwFlags & ~kKnownFlags) != 0) {
        kernel::SetLastError(E_INVALIDARG);
        return nullptr;
    }
    X509* subject = X509Of(pSubjectContext);
    const X509_NAME* issuerName = X509_get_issuer_name(subject);
    // Decided by equal names alone, before the store is searched; the signature is not tested.
    if (X509_NAME_cmp(issuerName, X509_get_subject_name(subject)) == 0) {
        kernel::SetLastError(CRYPT_E_SELF_SIGNED);
        return nullptr;
    }

    PCCERT_CONTEXT found = nullptr;
    bool signatureVerified = false;
    for (PCCERT_CONTEXT candidate : hCertStore->Contexts()) {
        X509* issuer = X509Of(candidate);
        if (X509_NAME_cmp(X509_get_subject_name(issuer), issuerName) != 0 || !KeyIdentifiersAgree(subject, issuer))
            continue;
        // NOTE: a renewed issuer may share the name; the one whose key verifies wins over earlier ones.
        if (SignedBy(subject, issuer)) {
            found = candidate;
            signatureVerified = true;
            break;
        }
        // Keeps the first candidate matching by name as a fallback. It is returned if no key
        // verifies, and the signature flag then stays set.
        if (found == nullptr)
            found = candidate;
    }
    if (found == nullptr) {
        kernel::SetLastError(CRYPT_E_NOT_FOUND);
        return nullptr;
    }
    if (signatureVerified)
        *pdwFlags &= ~CERT_STORE_SIGNATURE_FLAG;
    // The dates checked are the subject's, not those of the issuer found.
    if (CertVerifyTimeValidity(nullptr, pSubjectContext->pCertInfo) == 0)
        *pdwFlags &= ~CERT_STORE_TIME_VALIDITY_FLAG;
    return CertDuplicateCertificateContext(found);
}

}  // namespace crypt32
