/*
 * Turns a certificate's DER bytes into display text in two steps. DescribeCertificate decodes them
 * into an X509 of its own and fills a CertDetails through the small text helpers; CertDetailLines
 * then needs only that struct and no OpenSSL. A part that cannot be read becomes an empty string
 * or list, so a caller gets a partial result and no error. Objects that OpenSSL allocates are held
 * by owning pointers, so early returns free them.
 */
#include "platform/crypt/CertDetails.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "platform/crypt/CryptImpl.h"

namespace crypt32 {
namespace {

using BignumPtr = std::unique_ptr<BIGNUM, CFree<&BN_free>>;

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, which has no closing zero, so the text is
    // copied by length while the BIO still lives.
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string NameText(const X509_NAME* name)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    // Clearing ESC_MSB keeps non-ASCII letters as UTF-8 bytes; with it, "é" would print as \C3\A9.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return BioText(bio.get());
}

std::string TimeText(const ASN1_TIME* time)
{
    std::tm tm{};
    // The null test must come first: ASN1_TIME_to_tm takes null to mean the current time.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string HexBytes(const unsigned char* bytes, std::size_t length)
{
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i > 0)
            text += ':';
        text += two;
    }
    return text;
}

std::string SerialText(X509* cert)
{
    BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    if (!serial)
        return {};
    // Zero has no bytes in a BIGNUM, hence the "00" below; 0x1234 gives two bytes and "12:34".
    std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(serial.get())));
    BN_bn2bin(serial.get(), bytes.data());
    return bytes.empty() ? "00" : HexBytes(bytes.data(), bytes.size());
}

std::string IpText(const ASN1_OCTET_STRING* address)
{
    const unsigned char* b = ASN1_STRING_get0_data(address);
    int length = ASN1_STRING_length(address);
    if (length == 4)
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
               std::to_string(b[3]);
    return HexBytes(b, static_cast<std::size_t>(length));
}

std::string StringText(const ASN1_STRING* value)
{
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

std::vector<std::string> AltNames(X509* cert)
{
    std::vector<std::string> names;
    GeneralNamesPtr general(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    // The list is null when the extension is absent or does not decode; the loop then never runs
    // and the result is empty.
    for (int i = 0; general && i < sk_GENERAL_NAME_num(general.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general.get(), i);
        switch (name->type) {
        case GEN_DNS: names.push_back("DNS:" + StringText(name->d.dNSName)); break;
        case GEN_EMAIL: names.push_back("email:" + StringText(name->d.rfc822Name)); break;
        case GEN_URI: names.push_back("URI:" + StringText(name->d.uniformResourceIdentifier)); break;
        case GEN_IPADD: names.push_back("IP:" + IpText(name->d.iPAddress)); break;
        case GEN_DIRNAME: names.push_back("DirName:" + NameText(name->d.directoryName)); break;
        // Still adds an entry, so a certificate with only such names is not listed as having none.
        default: names.push_back("other"); break;
        }
    }
    return names;
}

}  // namespace

CertDetails DescribeCertificate(PCCERT_CONTEXT context)
{
    CertDetails details;
    if (context == nullptr)
        return details;
    // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and the
    // context's own stays put.
    const unsigned char* p = context->pbCertEncoded;
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(context->cbCertEncoded)));
    if (!cert) {
        ERR_clear_error();
        return details;
    }
    details.Subject = NameText(X509_get_subject_name(cert.get()));
    details.Issuer = NameText(X509_get_issuer_name(cert.get()));
    details.NotBefore = TimeText(X509_get0_notBefore(cert.get()));
    details.NotAfter = TimeText(X509_get0_notAfter(cert.get()));
    details.Serial = SerialText(cert.get());
    details.Names = AltNames(cert.get());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(context->pbCertEncoded, context->cbCertEncoded, digest, &digestLength, EVP_sha256(), nullptr) == 1)
        details.Sha256 = HexBytes(digest, digestLength);

    BioPtr bio(BIO_new(BIO_s_mem()));
    if (bio && PEM_write_bio_X509(bio.get(), cert.get()) == 1)
        details.Pem = BioText(bio.get());
    // Helpers above may fail quietly and leave entries in the thread's OpenSSL error queue, where
    // a later, unrelated call could take them for its own.
    ERR_clear_error();
    return details;
}

std::vector<std::string> CertDetailLines(const CertDetails& details)
{
    std::vector<std::string> lines{
        "Subject: " + details.Subject,
        "Issuer: " + details.Issuer,
        "Valid from: " + details.NotBefore,
        "Valid to: " + details.NotAfter,
        "Serial number: " + details.Serial,
    };
    if (details.Names.empty())
        lines.emplace_back("Names: (none)");
    for (const std::string& name : details.Names)
        lines.push_back("Name: " + name);
    lines.push_back("SHA-256 fingerprint: " + details.Sha256);
    std::istringstream pem(details.Pem);
    // getline drops the line ends, so the PEM's final newline adds no blank line, and an empty PEM
    // adds nothing.
    for (std::string line; std::getline(pem, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace crypt32
