/*
 * Turns DER-encoded extension values into the flat structs a caller reads, and finds an extension
 * by its identifier. CryptDecodeObject picks the decoder by the type's text. Alternative names go
 * through an intermediate list of DecodedName, which is first measured and then written into the
 * caller's buffer; basic constraints are built on the stack and copied. Both end in Deliver, so a
 * caller can ask for the size with a null buffer and call again with one large enough. Failures
 * set the last error and return 0.
 */
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptImpl.h"
#include "platform/text/LastError.h"

namespace crypt32 {
namespace {

using BasicConstraintsPtr = std::unique_ptr<BASIC_CONSTRAINTS, CFree<&BASIC_CONSTRAINTS_free>>;

// One alternative name, already detached from OpenSSL's memory. isText tells which of text and
// bytes is in use; a name of another kind leaves both empty and keeps its choice.
struct DecodedName {
    DWORD choice;
    std::u16string text;     // DNS, e-mail and URL names
    std::vector<BYTE> bytes; // IP addresses
    bool isText = false;
};

// Rounds n up to a multiple of a: 12 with alignment 8 gives 19 / 8 * 8 = 16, while 16 stays 16.
// The division makes it work for an a that is not a power of two as well.
constexpr std::size_t AlignUp(std::size_t n, std::size_t a)
{
    return (n + a - 1) / a * a;
}

// False for a text holding a zero character: read as a zero-terminated text it
// would end early and could pass for another name.
bool AppendText(const ASN1_STRING* value, DecodedName& name)
{
    const unsigned char* data = ASN1_STRING_get0_data(value);
    int length = ASN1_STRING_length(value);
    name.isText = true;
    for (int i = 0; i < length; ++i) {
        if (data[i] == 0)
            return false;
        // Each byte becomes one UTF-16 unit without any decoding, so a byte above 127 maps to the
        // code point of the same number.
        name.text.push_back(static_cast<char16_t>(data[i]));
    }
    return true;
}

// Succeeds only when the whole input is one GeneralNames value and no text in it holds a zero
// character. One bad name fails the entire call, and names may then already hold the earlier
// entries, so the caller must not use it.
bool DecodeGeneralNames(const BYTE* pbEncoded, DWORD cbEncoded, std::vector<DecodedName>& names)
{
    const unsigned char* p = pbEncoded;
    GeneralNamesPtr general(d2i_GENERAL_NAMES(nullptr, &p, static_cast<long>(cbEncoded)));
    // Parse errors stay on the thread's OpenSSL queue, where a later, unrelated call could take
    // them for its own.
    ERR_clear_error();
    if (!general || p != pbEncoded + cbEncoded)
        return false;
    for (int i = 0; i < sk_GENERAL_NAME_num(general.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(general.get(), i);
        // NOTE: the choices number the GeneralName alternatives from 1, OpenSSL's from 0.
        DecodedName name{static_cast<DWORD>(entry->type + 1), {}, {}};
        bool ok = true;
        switch (entry->type) {
        case GEN_DNS: ok = AppendText(entry->d.dNSName, name); break;
        case GEN_EMAIL: ok = AppendText(entry->d.rfc822Name, name); break;
        case GEN_URI: ok = AppendText(entry->d.uniformResourceIdentifier, name); break;
        case GEN_IPADD:
            name.bytes.assign(ASN1_STRING_get0_data(entry->d.iPAddress),
                              ASN1_STRING_get0_data(entry->d.iPAddress) + ASN1_STRING_length(entry->d.iPAddress));
            break;
        // Other kinds are still added to the list, without a value, so the entry count matches the
        // certificate.
        default: break;
        }
        if (!ok)
            return false;
        names.push_back(std::move(name));
    }
    return true;
}

// Must add up exactly what WriteAltNameInfo lays out: header, entry array, then the data. A
// four-character DNS name takes (4 + 1) * 2 = 10 bytes with its terminator and an IPv4 address
// takes 4, so the two add 14 bytes to the header and two entries.
std::size_t AltNameInfoSize(const std::vector<DecodedName>& names)
{
    std::size_t size = AlignUp(sizeof(CERT_ALT_NAME_INFO), alignof(CERT_ALT_NAME_ENTRY));
    size += names.size() * sizeof(CERT_ALT_NAME_ENTRY);
    for (const DecodedName& name : names)
        size += name.isText ? (name.text.size() + 1) * sizeof(char16_t) : name.bytes.size();
    return size;
}

// The buffer must have at least AltNameInfoSize(names) bytes and suit the alignment of the structs
// placed in it. The pointers written here lead into that same buffer, so copying its bytes
// elsewhere leaves them pointing at the old place.
void WriteAltNameInfo(const std::vector<DecodedName>& names, BYTE* buffer)
{
    auto* info = new (buffer) CERT_ALT_NAME_INFO{};
    auto* entries = reinterpret_cast<CERT_ALT_NAME_ENTRY*>(
        buffer + AlignUp(sizeof(CERT_ALT_NAME_INFO), alignof(CERT_ALT_NAME_ENTRY)));
    // data is the write position behind the entry array; both loops below advance it, and the
    // second continues where the first stopped.
    BYTE* data = reinterpret_cast<BYTE*>(entries + names.size());
    info->cAltEntry = static_cast<DWORD>(names.size());
    info->rgAltEntry = names.empty() ? nullptr : entries;
    // Texts first: they need the 2-byte alignment that the entries' end already has.
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* entry = new (entries + i) CERT_ALT_NAME_ENTRY{};
        entry->dwAltNameChoice = names[i].choice;
        if (!names[i].isText)
            continue;
        auto* text = reinterpret_cast<char16_t*>(data);
        std::memcpy(text, names[i].text.data(), names[i].text.size() * sizeof(char16_t));
        text[names[i].text.size()] = u'\0';
        entry->pwszDNSName = text;
        data += (names[i].text.size() + 1) * sizeof(char16_t);
    }
    // Addresses come last because they are plain bytes of any length: an odd one placed earlier
    // would misalign the texts after it.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].isText || names[i].choice != CERT_ALT_NAME_IP_ADDRESS)
            continue;
        // NOTE: an empty address has no bytes at all (a null data pointer), which memcpy may not be given.
        if (!names[i].bytes.empty())
            std::memcpy(data, names[i].bytes.data(), names[i].bytes.size());
        entries[i].IPAddress = CRYPT_DATA_BLOB{static_cast<DWORD>(names[i].bytes.size()),
                                               names[i].bytes.empty() ? nullptr : data};
        data += names[i].bytes.size();
    }
}

// Reports the size needed; with a buffer, fills it when it is large enough.
BOOL Deliver(std::size_t needed, void* pvStructInfo, DWORD* pcbStructInfo, auto&& write)
{
    // pcbStructInfo carries the buffer's size in and the needed size out. With 40 bytes needed, a
    // buffer of 32 is left untouched and the caller gets 40 back with ERROR_MORE_DATA; a null
    // buffer gets 40 and success.
    if (pvStructInfo != nullptr && *pcbStructInfo < needed) {
        *pcbStructInfo = static_cast<DWORD>(needed);
        kernel::SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    *pcbStructInfo = static_cast<DWORD>(needed);
    if (pvStructInfo != nullptr)
        write(static_cast<BYTE*>(pvStructInfo));
    return 1;
}

}  // namespace

// Returns a pointer into the caller's array, not a copy, so it lasts as long as that array. The
// first match wins, and a null identifier or array counts as not found.
CERT_EXTENSION* CertFindExtension(const char* pszObjId, DWORD cExtensions, CERT_EXTENSION* rgExtensions)
{
    for (DWORD i = 0; pszObjId != nullptr && rgExtensions != nullptr && i < cExtensions; ++i) {
        if (std::strcmp(rgExtensions[i].pszObjId, pszObjId) == 0)
            return &rgExtensions[i];
    }
    kernel::SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
}

BOOL CryptDecodeObject(DWORD dwCertEncodingType, const char* lpszStructType, const BYTE* pbEncoded, DWORD cbEncoded,
                       DWORD /*dwFlags*/, void* pvStructInfo, DWORD* pcbStructInfo)
{
    if (dwCertEncodingType != X509_ASN_ENCODING || lpszStructType == nullptr || pbEncoded == nullptr ||
        pcbStructInfo == nullptr) {
        kernel::SetLastError(E_INVALIDARG);
        return 0;
    }
    // lpszStructType is read as a zero-terminated text and compared by content, so the caller need
    // not pass the very constant's address.
    const std::string type = lpszStructType;
    if (type == szOID_SUBJECT_ALT_NAME2 || type == szOID_SUBJECT_ALT_NAME) {
        std::vector<DecodedName> names;
        if (!DecodeGeneralNames(pbEncoded, cbEncoded, names)) {
            kernel::SetLastError(CRYPT_E_ASN1_BADTAG);
            return 0;
        }
        return Deliver(AltNameInfoSize(names), pvStructInfo, pcbStructInfo,
                       [&](BYTE* buffer) { WriteAltNameInfo(names, buffer); });
    }
    if (type == szOID_BASIC_CONSTRAINTS2) {
        const unsigned char* p = pbEncoded;
        BasicConstraintsPtr constraints(d2i_BASIC_CONSTRAINTS(nullptr, &p, static_cast<long>(cbEncoded)));
        ERR_clear_error();
        if (!constraints) {
            kernel::SetLastError(CRYPT_E_ASN1_BADTAG);
            return 0;
        }
        // The second field records whether a path length was given at all, because a limit of 0
        // and no limit would otherwise both read as 0.
        CERT_BASIC_CONSTRAINTS2_INFO info{constraints->ca != 0 ? 1 : 0, constraints->pathlen != nullptr ? 1 : 0, 0};
        if (constraints->pathlen != nullptr)
            info.dwPathLenConstraint = static_cast<DWORD>(ASN1_INTEGER_get(constraints->pathlen));
        return Deliver(sizeof info, pvStructInfo, pcbStructInfo,
                       [&](BYTE* buffer) { std::memcpy(buffer, &info, sizeof info); });
    }
    // Reached for a type that has no decoder here.
    kernel::SetLastError(CRYPT_E_OSS_ERROR);
    return 0;
}

}  // namespace crypt32
