#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/IpLiteral.h"
#include "platform/text/LocalMemory.h"
#include "platform/text/Text.h"
#include "ui/Cert.h"

using namespace crypt32;

namespace {

struct LocalRelease {
    void operator()(void* block) const noexcept { kernel::LocalFree(block); }
};
using LocalPtr = std::unique_ptr<void, LocalRelease>;

// A name is compared only when nothing in it can hide: no control or format character
// (a look-alike such as "ser\u00ADver.test" must not pass for "server.test"), and every
// character survives the code page (else a '?' would stand for it).
bool IsComparable(std::u16string_view name)
{
    return !kernel::HoldsControlOrFormat(name) && kernel::AnsiToWide(kernel::WideToAnsi(name)) == name;
}

// The decoded alternative names of the extension; null when the value does not decode.
LocalPtr DecodeAltNames(const CERT_EXTENSION& ext, const char* structType)
{
    DWORD size = 0;
    if (!CryptDecodeObject(X509_ASN_ENCODING, structType, ext.Value.pbData, ext.Value.cbData, 0, nullptr, &size))
        return nullptr;
    LocalPtr buffer(kernel::LocalAlloc(kernel::LMEM_FIXED, size));
    if (!buffer)
        return nullptr;
    if (!CryptDecodeObject(X509_ASN_ENCODING, structType, ext.Value.pbData, ext.Value.cbData, 0, buffer.get(), &size))
        return nullptr;
    return buffer;
}

// True when one of the names equals Name, ASCII letter case aside
// (DNS ignores the case of ASCII letters only; every other character must be the same).
bool DnsNameMatches(const CERT_ALT_NAME_INFO& info, const std::string& Name)
{
    for (DWORD i = 0; i < info.cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = info.rgAltEntry[i];
        if (entry.dwAltNameChoice != CERT_ALT_NAME_DNS_NAME || entry.pwszDNSName == nullptr)
            continue;
        if (IsComparable(entry.pwszDNSName) && kernel::CompareText(kernel::WideToAnsi(entry.pwszDNSName), Name) == 0)
            return true;
    }
    return false;
}

// True when one of the iPAddress entries holds exactly these address bytes.
bool IpAddressMatches(const CERT_ALT_NAME_INFO& info, const std::vector<unsigned char>& address)
{
    for (DWORD i = 0; i < info.cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = info.rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::equal(address.begin(), address.end(), entry.IPAddress.pbData))
            return true;
    }
    return false;
}

}  // namespace

bool CertificateMatchesHost(PCCERT_CONTEXT Cert, const std::string& Name)
{
    if (Name.empty() || kernel::HoldsControlOrFormat(kernel::AnsiToWide(Name)))
        return false;
    CERT_INFO* info = Cert->pCertInfo;
    const char* structType = szOID_SUBJECT_ALT_NAME2;
    CERT_EXTENSION* ext = CertFindExtension(structType, info->cExtension, info->rgExtension);
    if (ext == nullptr) {
        structType = szOID_SUBJECT_ALT_NAME;
        ext = CertFindExtension(structType, info->cExtension, info->rgExtension);
    }
    LocalPtr names = ext != nullptr ? DecodeAltNames(*ext, structType) : nullptr;
    const auto* altNames = static_cast<const CERT_ALT_NAME_INFO*>(names.get());
    // NOTE: a server given by address matches an iPAddress entry of that address, and
    // nothing else: neither DNS names nor the common name are compared with an address.
    if (const std::optional<std::vector<unsigned char>> address = kernel::IpLiteralBytes(Name))
        return altNames != nullptr && IpAddressMatches(*altNames, *address);
    if (altNames != nullptr && DnsNameMatches(*altNames, Name))
        return true;

    DWORD n = CertGetNameStringA(Cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, nullptr, 0);
    if (n == 0)
        return false;
    std::vector<char> commonName(n, '\0');
    CertGetNameStringA(Cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, commonName.data(), n);
    // NOTE: the common name is compared as it is, letter case included: a collator would
    // ignore control and format characters and take look-alikes for the name.
    const std::string common(commonName.data());
    return !kernel::HoldsControlOrFormat(kernel::AnsiToWide(common)) && common == Name;
}
