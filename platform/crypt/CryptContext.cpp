/*
 * Builds reference-counted certificate contexts and manages their lifetime.
 * CertCreateCertificateContext parses DER bytes and hands the X509 to CertContextImpl::Adopt,
 * which encodes it again, copies extensions and dates out of it and points the plain public
 * structs at that storage. The public context points back to its impl, where the count lives, so
 * duplicating and freeing work from the bare context pointer. A new context has one reference; it
 * needs one free for that and one more for each duplicate.
 */
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptImpl.h"

namespace crypt32 {
namespace {

// A null or unreadable time gives 0, the start of 1970. Null is tested first because
// ASN1_TIME_to_tm would turn it into the current time.
FILETIME FileTimeOf(const ASN1_TIME* time)
{
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1)
        return FILETIME{0};
    return FILETIME{static_cast<std::int64_t>(timegm(&tm))};
}

}  // namespace

PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded, DWORD cbCertEncoded)
{
    if (dwCertEncodingType != X509_ASN_ENCODING || pbCertEncoded == nullptr || cbCertEncoded == 0)
        return nullptr;
    const unsigned char* p = pbCertEncoded;
    // d2i_X509 moves p past what it parsed, which is how the next test notices leftover bytes.
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(cbCertEncoded)));
    // One certificate and nothing after it: bytes the context would not hold are not ignored.
    if (!x509 || p != pbCertEncoded + cbCertEncoded)
        return nullptr;
    CertContextImpl* impl = CertContextImpl::Adopt(std::move(x509));
    return impl != nullptr ? impl->Context() : nullptr;
}

PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT context)
{
    if (context != nullptr)
        context->impl->refs.fetch_add(1);
    return context;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT context)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The context is a member of impl and ends with it.
    if (context != nullptr && context->impl->refs.fetch_sub(1) == 1)
        delete context->impl;
    return 1;
}

// Both ends of the period count as valid: with NotBefore 100 and NotAfter 200, 99 gives -1, 100
// and 200 give 0, and 201 gives 1.
long CertVerifyTimeValidity(const FILETIME* pTimeToVerify, const CERT_INFO* pCertInfo)
{
    std::int64_t now = pTimeToVerify != nullptr ? pTimeToVerify->seconds : static_cast<std::int64_t>(std::time(nullptr));
    if (now < pCertInfo->NotBefore.seconds)
        return -1;
    if (now > pCertInfo->NotAfter.seconds)
        return 1;
    return 0;
}

CertContextImpl* CertContextImpl::Adopt(X509Ptr cert)
{
    auto impl = std::make_unique<CertContextImpl>();
    impl->x509 = std::move(cert);

    // NOTE: with no length there is no buffer, and i2d_X509 given a null one allocates its own.
    const int len = i2d_X509(impl->x509.get(), nullptr);
    if (len <= 0)
        return nullptr;
    impl->encoded.resize(static_cast<std::size_t>(len));
    // i2d_X509 advances out past the bytes it writes, so the start must be taken from encoded
    // again later.
    unsigned char* out = impl->encoded.data();
    if (i2d_X509(impl->x509.get(), &out) != len)
        return nullptr;

    int count = X509_get_ext_count(impl->x509.get());
    impl->extensionOids.reserve(static_cast<std::size_t>(count));
    impl->extensionValues.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* ext = X509_get_ext(impl->x509.get(), i);
        char oid[80];
        // The final 1 asks for the dotted number even where OpenSSL knows a name;
        // CertFindExtension compares these identifiers as text.
        OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1);
        impl->extensionOids.emplace_back(oid);
        ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
        impl->extensionValues.emplace_back(ASN1_STRING_get0_data(data),
                                           ASN1_STRING_get0_data(data) + ASN1_STRING_length(data));
        impl->extensions.push_back(CERT_EXTENSION{nullptr, X509_EXTENSION_get_critical(ext), {0, nullptr}});
    }
    // NOTE: pointers into the vectors are taken only after they stop growing.
    for (std::size_t i = 0; i < impl->extensions.size(); ++i) {
        impl->extensions[i].pszObjId = impl->extensionOids[i].c_str();
        impl->extensions[i].Value.cbData = static_cast<DWORD>(impl->extensionValues[i].size());
        impl->extensions[i].Value.pbData = impl->extensionValues[i].data();
    }
    impl->info.cExtension = static_cast<DWORD>(impl->extensions.size());
    impl->info.rgExtension = impl->extensions.empty() ? nullptr : impl->extensions.data();
    impl->info.NotBefore = FileTimeOf(X509_get0_notBefore(impl->x509.get()));
    impl->info.NotAfter = FileTimeOf(X509_get0_notAfter(impl->x509.get()));

    impl->context.dwCertEncodingType = X509_ASN_ENCODING;
    impl->context.pbCertEncoded = impl->encoded.data();
    impl->context.cbCertEncoded = static_cast<DWORD>(impl->encoded.size());
    impl->context.pCertInfo = &impl->info;
    impl->context.impl = impl.get();
    // The caller takes over the single reference. Until here an early return lets the unique_ptr
    // destroy the half-built object.
    return impl.release();
}

}  // namespace crypt32
