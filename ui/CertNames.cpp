#include <string>
#include <string_view>
#include <vector>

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

// True when one of the extension's DNS names equals Name, ASCII letter case aside
// (DNS ignores the case of ASCII letters only; every other character must be the same).
// A value that does not decode holds no DNS names.
bool DnsNameMatches(const CERT_EXTENSION& ext, const char* structType, const std::string& Name)
{
    DWORD size = 0;
    if (!CryptDecodeObject(X509_ASN_ENCODING, structType, ext.Value.pbData, ext.Value.cbData, 0, nullptr, &size))
        return false;
    LocalPtr buffer(kernel::LocalAlloc(kernel::LMEM_FIXED, size));
    if (!buffer)
        return false;
    if (!CryptDecodeObject(X509_ASN_ENCODING, structType, ext.Value.pbData, ext.Value.cbData, 0, buffer.get(), &size))
        return false;
    const auto* info = static_cast<const CERT_ALT_NAME_INFO*>(buffer.get());
    for (DWORD i = 0; i < info->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = info->rgAltEntry[i];
        if (entry.dwAltNameChoice != CERT_ALT_NAME_DNS_NAME || entry.pwszDNSName == nullptr)
            continue;
        if (IsComparable(entry.pwszDNSName) && kernel::CompareText(kernel::WideToAnsi(entry.pwszDNSName), Name) == 0)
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
    if (ext != nullptr && DnsNameMatches(*ext, structType, Name))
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
