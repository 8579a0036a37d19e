/*
 * Walks upwards from an issuer certificate, one issuer at a time, until it meets a certificate
 * held in the root store. Each link must be a certification authority and valid now before the
 * store is asked about it, and each step up needs a signature that verifies. Any failed check ends
 * the walk with false.
 */
#include "ui/Cert.h"

using namespace crypt32;

namespace {

// More links than any real chain has; ends loops of cross-signed certificates.
constexpr int kMaxChainLength = 16;

bool IsCertificationAuthority(PCCERT_CONTEXT cert)
{
    CERT_INFO* info = cert->pCertInfo;
    CERT_EXTENSION* ext = CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
    // Without the basic constraints extension a certificate does not count as an authority, so
    // even one held in the root store fails.
    if (ext == nullptr)
        return false;
    CERT_BASIC_CONSTRAINTS2_INFO constraints{};
    DWORD size = sizeof constraints;
    return CryptDecodeObject(X509_ASN_ENCODING, szOID_BASIC_CONSTRAINTS2, ext->Value.pbData, ext->Value.cbData, 0,
                             &constraints, &size) &&
           constraints.fCA;
}

bool InStore(HCERTSTORE store, PCCERT_CONTEXT cert)
{
    return CertContextPtr(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr)) !=
           nullptr;
}

}  // namespace

bool CertChainVerifies(HCERTSTORE Collection, HCERTSTORE Root, PCCERT_CONTEXT Issuer)
{
    CertContextPtr current(CertDuplicateCertificateContext(Issuer));
    for (int length = 0; length < kMaxChainLength; ++length) {
        // These checks come before the root lookup, so an expired root is refused although the
        // store holds it. A null time means the current time, and 0 means within the validity
        // period.
        if (!IsCertificationAuthority(current.get()) ||
            CertVerifyTimeValidity(nullptr, current->pCertInfo) != 0)
            return false;
        if (InStore(Root, current.get()))
            return true;
        // The flag goes in as a request to check the signature and comes back still set when that
        // check failed, so finding an issuer is not enough.
        DWORD flags = CERT_STORE_SIGNATURE_FLAG;
        CertContextPtr next(CertGetIssuerCertificateFromStore(Collection, current.get(), nullptr, &flags));
        if (!next || (flags & CERT_STORE_SIGNATURE_FLAG) != 0)
            return false;
        current = std::move(next);
    }
    return false;
}
