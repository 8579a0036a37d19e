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

bool SameLabels(std::string_view a, std::string_view b)
{
    return kernel::CompareText(a, b) == 0;
}

// RFC 6125: letter case aside, the names are equal, or the pattern's leftmost label is "*"
// alone and stands for exactly one non-empty label, with at least two labels after it.
// An asterisk anywhere else matches nothing.
bool DnsPatternMatches(std::string_view pattern, std::string_view host)
{
    if (pattern.empty() || host.empty())
        return false;
    if (pattern.substr(0, 2) != "*.")
        return pattern.find('*') == std::string_view::npos && SameLabels(pattern, host);
    const std::string_view rest = pattern.substr(1);  // ".example.test"
    if (rest.find('*') != std::string_view::npos || rest.find('.', 1) == std::string_view::npos ||
        rest.back() == '.')
        return false;
    const std::size_t dot = host.find('.');
    return dot != std::string_view::npos && dot > 0 && SameLabels(host.substr(dot), rest);
}

// The DNS names of one decoded extension that can be compared; Present counts every DNS name.
void CollectDnsNames(const CERT_ALT_NAME_INFO& info, std::vector<std::string>& names, bool& present)
{
    for (DWORD i = 0; i < info.cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = info.rgAltEntry[i];
        if (entry.dwAltNameChoice != CERT_ALT_NAME_DNS_NAME || entry.pwszDNSName == nullptr)
            continue;
        present = true;
        if (IsComparable(entry.pwszDNSName))
            names.push_back(kernel::WideToAnsi(entry.pwszDNSName));
    }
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
    std::vector<LocalPtr> decoded;
    // The old extension (2.5.29.7) is read only when the new one is missing.
    const char* structType = szOID_SUBJECT_ALT_NAME2;
    CERT_EXTENSION* ext = CertFindExtension(structType, info->cExtension, info->rgExtension);
    if (ext == nullptr) {
        structType = szOID_SUBJECT_ALT_NAME;
        ext = CertFindExtension(structType, info->cExtension, info->rgExtension);
    }
    if (ext != nullptr)
        if (LocalPtr names = DecodeAltNames(*ext, structType))
            decoded.push_back(std::move(names));
    // NOTE: a server given by address matches an iPAddress entry of that address, and
    // nothing else: neither DNS names nor the common name are compared with an address.
    if (const std::optional<std::vector<unsigned char>> address = kernel::IpLiteralBytes(Name))
        return std::any_of(decoded.begin(), decoded.end(), [&](const LocalPtr& names) {
            return IpAddressMatches(*static_cast<const CERT_ALT_NAME_INFO*>(names.get()), *address);
        });
    std::vector<std::string> dnsNames;
    bool dnsPresent = false;
    for (const LocalPtr& names : decoded)
        CollectDnsNames(*static_cast<const CERT_ALT_NAME_INFO*>(names.get()), dnsNames, dnsPresent);
    // NOTE: the common name counts only for a certificate without any DNS name (RFC 6125 6.4.4).
    if (dnsPresent)
        return std::any_of(dnsNames.begin(), dnsNames.end(),
                           [&](const std::string& dns) { return DnsPatternMatches(dns, Name); });

    DWORD n = CertGetNameStringA(Cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, nullptr, 0);
    if (n == 0)
        return false;
    std::vector<char> commonName(n, '\0');
    CertGetNameStringA(Cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, commonName.data(), n);
    // NOTE: compared by bytes and ASCII case only: a collator would ignore control and format
    // characters and take look-alikes for the name.
    const std::string common(commonName.data());
    return IsComparable(kernel::AnsiToWide(common)) && DnsPatternMatches(common, Name);
}
