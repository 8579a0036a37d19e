#pragma once
// Certificate contexts and stores over OpenSSL, in the shape the certificate
// check expects. OpenSSL headers are included only by the layer's .cpp files.
#include <cstdint>

namespace crypt32 {

using DWORD = std::uint32_t;
using BYTE = unsigned char;
using BOOL = int;

constexpr DWORD X509_ASN_ENCODING = 1;

struct CRYPT_OBJID_BLOB {
    DWORD cbData;
    BYTE* pbData;
};

struct CERT_EXTENSION {
    const char* pszObjId;
    BOOL fCritical;
    CRYPT_OBJID_BLOB Value;  // the extension's DER value
};

struct CERT_INFO {
    DWORD cExtension;
    CERT_EXTENSION* rgExtension;
};

struct CertContextImpl;

// A reference-counted certificate; released with CertFreeCertificateContext.
struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO* pCertInfo;
    CertContextImpl* impl;  // the layer's own: the X509 and the reference count
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

// A new context from DER bytes, or null when they do not decode.
PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                            DWORD cbCertEncoded);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT context);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);

}  // namespace crypt32
