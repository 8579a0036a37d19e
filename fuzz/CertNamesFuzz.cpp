// A server's certificate against the name that was asked for. The input is one byte
// giving the name's length, the name, then the certificate's DER bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/crypt/Crypt.h"
#include "ui/Cert.h"

using namespace crypt32;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0], size - 1);
    const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::uint8_t* der = data + 1 + nameLength;
    const auto derLength = static_cast<DWORD>(size - 1 - nameLength);
    const CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING, der, derLength));
    if (cert)
        static_cast<void>(CertificateMatchesHost(cert.get(), name));
    return 0;
}
