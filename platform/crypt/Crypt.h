#pragma once
// Certificate contexts and stores over OpenSSL, in the shape the certificate
// check expects. OpenSSL headers are included only by the layer's .cpp files.
#include "bindcheck/Export.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/LastError.h"

/// Certificates and certificate stores, and their verification.
namespace crypt32 BINDCHECK_EXPORT {

using DWORD = std::uint32_t;  ///< a count, size or flag word
using BYTE = unsigned char;   ///< a byte of encoded data
using BOOL = int;             ///< nonzero: true

constexpr DWORD X509_ASN_ENCODING = 1;  ///< the encoding type of DER certificates

/// A run of bytes.
struct CRYPT_OBJID_BLOB {
    DWORD cbData;  ///< the number of bytes
    BYTE* pbData;  ///< the bytes
};

/// One extension of a certificate.
struct CERT_EXTENSION {
    const char* pszObjId;  ///< the extension's OID, dotted
    BOOL fCritical;        ///< marked critical
    CRYPT_OBJID_BLOB Value;  // the extension's DER value
};

// Seconds since 1970 (UTC); the layer's stand-in for the system's file time.
struct FILETIME {
    std::int64_t seconds;  ///< seconds since 1970-01-01 00:00 UTC
};

/// The parts of a certificate the check reads; owned by its context.
struct CERT_INFO {
    DWORD cExtension;             ///< the number of extensions
    CERT_EXTENSION* rgExtension;  ///< the extensions
    FILETIME NotBefore;           ///< start of the validity period
    FILETIME NotAfter;            ///< end of the validity period
};

struct CertContextImpl;

// A reference-counted certificate; released with CertFreeCertificateContext.
struct CERT_CONTEXT {
    DWORD dwCertEncodingType;  ///< X509_ASN_ENCODING
    BYTE* pbCertEncoded;       ///< the DER bytes
    DWORD cbCertEncoded;       ///< their number
    CERT_INFO* pCertInfo;      ///< the decoded parts
    CertContextImpl* impl;  // the layer's own: the X509 and the reference count
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;  ///< a certificate, read only

// A new context from DER bytes, or null when they do not decode.
PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                            DWORD cbCertEncoded);
/// A new reference to the same context (released with CertFreeCertificateContext).
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT context);
/// Releases one reference; the last frees the context. Null: nothing.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);

// Owns one reference to a context.
struct CertContextRelease {
    void operator()(PCCERT_CONTEXT context) const noexcept { CertFreeCertificateContext(context); }  ///< Releases it.
};
using CertContextPtr = std::unique_ptr<const CERT_CONTEXT, CertContextRelease>;  ///< one owned reference

// -1 when the time lies before the period, 1 after it, 0 inside; null means now.
long CertVerifyTimeValidity(const FILETIME* pTimeToVerify, const CERT_INFO* pCertInfo);

// Error codes reported through kernel::GetLastError; the system's message table knows them.
/// @{
using kernel::CRYPT_E_ASN1_BADTAG;
using kernel::CRYPT_E_NOT_FOUND;
using kernel::CRYPT_E_OSS_ERROR;
using kernel::CRYPT_E_SELF_SIGNED;
using kernel::E_INVALIDARG;
using kernel::E_OUTOFMEMORY;
using kernel::ERROR_FILE_NOT_FOUND;
using kernel::ERROR_MORE_DATA;
/// @}

// Stores. The current user's system stores "MY", "CA" and "ROOT" are folders of
// PEM or DER files under $BINDCHECK_CERT_DIR, else $XDG_CONFIG_HOME/bindcheck/certs,
// else ~/.config/bindcheck/certs; "ROOT" also holds what TrustSources.h lists.
struct CertStoreImpl;
using HCERTSTORE = CertStoreImpl*;  ///< a store handle, closed with CertCloseStore

constexpr DWORD CERT_STORE_PROV_COLLECTION = 11;  ///< CertOpenStore's provider: an empty collection

// A new store of the given provider; only the empty collection is offered.
// Null with the reason for GetLastError when it cannot be made.
HCERTSTORE CertOpenStore(DWORD lpszStoreProvider, DWORD dwEncodingType, void* hCryptProv, DWORD dwFlags,
                         const void* pvPara);
// The current user's system store of that name, or null when its folder does not exist.
HCERTSTORE CertOpenSystemStoreA(void* hProv, const char* szSubsystemProtocol);
// The collection keeps its own reference; higher priority is searched first.
BOOL CertAddStoreToCollection(HCERTSTORE hCollectionStore, HCERTSTORE hSiblingStore, DWORD dwUpdateFlags,
                              DWORD dwPriority);
/// Closes this handle of the store (a collection that holds it keeps its own reference). Null: nothing.
BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

// Owns one store handle.
struct CertStoreClose {
    void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }  ///< Closes it.
};
using CertStorePtr = std::unique_ptr<CertStoreImpl, CertStoreClose>;  ///< one owned store handle

constexpr DWORD CERT_STORE_SIGNATURE_FLAG = 0x1;      ///< check: the issuer's key verifies the signature
constexpr DWORD CERT_STORE_TIME_VALIDITY_FLAG = 0x2;  ///< check: the subject is inside its validity period

// The first certificate in the store whose subject is pSubjectContext's issuer
// (and whose key identifier matches its authority key identifier where both
// exist), preferring one whose key verifies the signature. On return each
// requested check that failed keeps its bit in *pdwFlags: the signature, and the
// subject's validity period now. Null with CRYPT_E_SELF_SIGNED or CRYPT_E_NOT_FOUND
// for GetLastError. pPrevIssuerContext must be null.
PCCERT_CONTEXT CertGetIssuerCertificateFromStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pSubjectContext,
                                                 PCCERT_CONTEXT pPrevIssuerContext, DWORD* pdwFlags);

// The certificates the peer sent after this one (its chain), kept with the context as the
// system keeps them in the context's own store. The verifier takes them as intermediates only.
BOOL CertAddSentChainCertificate(PCCERT_CONTEXT context, const BYTE* pbCertEncoded, DWORD cbCertEncoded);
/// The PEM text of the certificates the peer sent after this one, in their order; empty when none.
std::string CertSentChainPem(PCCERT_CONTEXT context);

// What the verifier found on one certificate of the chain (Depth 0 is the server's own).
enum class CertFinding {
    Time,               // outside its validity period
    Signature,          // its issuer's key does not verify its signature
    IssuerMissing,      // no certificate of its issuer among the stores and the sent chain
    SelfSigned,         // the server's own certificate is its own issuer and not trusted
    UntrustedRoot,      // the chain ends in a self-signed certificate that is not trusted
    NotForServer,       // its key usage or extended key usage excludes a TLS server
    NotACa,             // an issuer that may not issue certificates (no CA flag, no keyCertSign)
    PathLength,         // more issuers below one than its path length allows
    NameConstraints,    // a name outside what an issuer may certify
    CriticalExtension,  // a critical extension the verifier does not know
    Other,              // anything else; Text says what
};

/// One finding of the verifier.
struct CERT_CHAIN_FINDING {
    CertFinding Kind;  ///< what was found
    int Depth;         ///< on which certificate: 0 the server's own, 1 its issuer, ...
    std::string Text;  // the verifier's own words
    bool operator==(const CERT_CHAIN_FINDING&) const = default;  ///< Same kind, depth and text.
};

/// What CertVerifyServerChain found.
struct CERT_SERVER_VERDICT {
    std::vector<CERT_CHAIN_FINDING> Findings;  // in the order found; empty: the chain verifies
    std::vector<std::string> LeafUsages;      // the extended key usage OIDs of the server's certificate
};

// OpenSSL's verifier for a TLS server certificate: every certificate of hTrusted is a trust
// anchor (self-signed or not), hAdditional's and the context's sent chain are intermediates.
// Checks validity, signatures, the server purpose (extended key usage, key usage), CA flags,
// path lengths, name constraints and critical extensions; not the server's name.
// False with the reason for GetLastError when the verifier cannot run at all.
BOOL CertVerifyServerChain(HCERTSTORE hTrusted, HCERTSTORE hAdditional, PCCERT_CONTEXT pCert,
                           CERT_SERVER_VERDICT* pVerdict);

// Lower-case hex SHA-256 of the certificate's DER encoding.
std::string CertSha256Hex(PCCERT_CONTEXT pCert);

constexpr DWORD CERT_FIND_EXISTING = 0x000D0000;  ///< CertFindCertificateInStore's only find type

// A new reference to the store's certificate equal to pvFindPara (CERT_FIND_EXISTING
// only), or null with CRYPT_E_NOT_FOUND. pPrevCertContext must be null.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, DWORD dwFindFlags,
                                          DWORD dwFindType, const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext);

// Extensions and their decoding.
/// The extension of that OID among rgExtensions, or null.
CERT_EXTENSION* CertFindExtension(const char* pszObjId, DWORD cExtensions, CERT_EXTENSION* rgExtensions);

constexpr const char* szOID_SUBJECT_ALT_NAME = "2.5.29.7";     ///< subject alternative name (the old OID)
constexpr const char* szOID_SUBJECT_ALT_NAME2 = "2.5.29.17";   ///< subject alternative name
constexpr const char* szOID_BASIC_CONSTRAINTS2 = "2.5.29.19";  ///< basic constraints
constexpr const char* szOID_COMMON_NAME = "2.5.4.3";           ///< the common name (CN) of a name

using CRYPT_DATA_BLOB = CRYPT_OBJID_BLOB;  ///< a run of bytes

/// The kinds of a subject alternative name (CERT_ALT_NAME_ENTRY::dwAltNameChoice).
/// @{
constexpr DWORD CERT_ALT_NAME_OTHER_NAME = 1;
constexpr DWORD CERT_ALT_NAME_RFC822_NAME = 2;
constexpr DWORD CERT_ALT_NAME_DNS_NAME = 3;
constexpr DWORD CERT_ALT_NAME_X400_ADDRESS = 4;
constexpr DWORD CERT_ALT_NAME_DIRECTORY_NAME = 5;
constexpr DWORD CERT_ALT_NAME_EDI_PARTY_NAME = 6;
constexpr DWORD CERT_ALT_NAME_URL = 7;
constexpr DWORD CERT_ALT_NAME_IP_ADDRESS = 8;
constexpr DWORD CERT_ALT_NAME_REGISTERED_ID = 9;
/// @}

/// One subject alternative name.
struct CERT_ALT_NAME_ENTRY {
    DWORD dwAltNameChoice;  ///< its kind: a CERT_ALT_NAME_ value
    /// The name, by its kind; texts are UTF-16 and zero-terminated.
    union {
        char16_t* pwszRfc822Name;  ///< CERT_ALT_NAME_RFC822_NAME: an e-mail address
        char16_t* pwszDNSName;     ///< CERT_ALT_NAME_DNS_NAME: a host name
        char16_t* pwszURL;         ///< CERT_ALT_NAME_URL: a URL
        CRYPT_DATA_BLOB IPAddress;  // the address bytes in network order
    };
};

/// A decoded subject alternative name extension.
struct CERT_ALT_NAME_INFO {
    DWORD cAltEntry;                  ///< the number of names
    CERT_ALT_NAME_ENTRY* rgAltEntry;  ///< the names
};

/// A decoded basic constraints extension.
struct CERT_BASIC_CONSTRAINTS2_INFO {
    BOOL fCA;                   ///< a CA certificate
    BOOL fPathLenConstraint;    ///< a path length is given
    DWORD dwPathLenConstraint;  ///< the most CA certificates below this one
};

// Decodes an extension value: "2.5.29.17" and "2.5.29.7" into a CERT_ALT_NAME_INFO,
// "2.5.29.19" into a CERT_BASIC_CONSTRAINTS2_INFO, everything in one buffer.
// With a null buffer, *pcbStructInfo becomes the size needed; a buffer that is too
// small fails with ERROR_MORE_DATA and the size needed.
BOOL CryptDecodeObject(DWORD dwCertEncodingType, const char* lpszStructType, const BYTE* pbEncoded, DWORD cbEncoded,
                       DWORD dwFlags, void* pvStructInfo, DWORD* pcbStructInfo);

constexpr DWORD CERT_NAME_ATTR_TYPE = 3;  ///< CertGetNameStringA's only type

// The subject's first attribute of the OID given in pvTypePara (CERT_NAME_ATTR_TYPE),
// in the system ANSI code page. Returns the number of characters including the
// terminating zero, 0 when there is none; a buffer receives as much as fits.
DWORD CertGetNameStringA(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, const void* pvTypePara,
                         char* pszNameString, DWORD cchNameString);

}  // namespace crypt32
