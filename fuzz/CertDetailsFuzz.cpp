// The server's certificate as DER: decoded into a context, then described for the viewers.
// Bytes that are no certificate go to the extension decoders, which take outside DER too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/crypt/CertDetails.h"
#include "platform/crypt/Crypt.h"

using namespace crypt32;

namespace {

// Asks for the size, then decodes into a buffer of that size, as the callers do.
void DecodeAs(const char* structType, const BYTE* data, DWORD size)
{
    DWORD needed = 0;
    if (!CryptDecodeObject(X509_ASN_ENCODING, structType, data, size, 0, nullptr, &needed))
        return;
    std::vector<BYTE> buffer(needed);
    static_cast<void>(CryptDecodeObject(X509_ASN_ENCODING, structType, data, size, 0, buffer.data(), &needed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<DWORD>(size);
    const CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING, data, length));
    if (!cert) {
        DecodeAs(szOID_SUBJECT_ALT_NAME2, data, length);
        DecodeAs(szOID_BASIC_CONSTRAINTS2, data, length);
        return 0;
    }
    const CertDetails details = DescribeCertificate(cert.get());
    static_cast<void>(CertDetailLines(details));
    return 0;
}
