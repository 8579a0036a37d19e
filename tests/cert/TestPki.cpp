/*
 * Makes X.509 certificates with OpenSSL from a recipe and reads their fields back for comparison.
 * MakeCert fills in a new certificate, adds the extensions and signs it last, with its own key,
 * the issuer's or one named by the recipe. An Issued keeps the certificate together with its
 * private key, so it can be the issuer of the next one, and it can be written out as PEM, DER or a
 * certificate context. The text functions work from OpenSSL's data alone, so a test can hold them
 * against what the tested layer shows. Failures caught by Require surface as exceptions.
 */
#include "tests/cert/TestPki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace certtest {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// Takes the value in openssl.cnf syntax. The context names issuer and subject, because values such
// as "hash" and "keyid:always" are worked out from those certificates. X509_add_ext stores a copy,
// so the extension made here is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Require(ext != nullptr, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Builds the names as structures instead of a configuration string, so a name with a comma, markup
// or a line break goes in byte for byte.
void AddAltNames(X509* cert, const CertSpec& recipe)
{
    if (recipe.DnsNames.empty() && recipe.IpAddresses.empty())
        return;
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    for (const std::string& dns : recipe.DnsNames) {
        GENERAL_NAME* name = GENERAL_NAME_new();
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size()));
        // Ownership moves upwards: the text belongs to the name, the name to the list, and
        // GENERAL_NAMES_free below releases them all.
        GENERAL_NAME_set0_value(name, GEN_DNS, text);
        sk_GENERAL_NAME_push(names, name);
    }
    for (const std::string& ip : recipe.IpAddresses) {
        unsigned char bytes[16];
        const bool v6 = ip.find(':') != std::string::npos;
        Require(inet_pton(v6 ? AF_INET6 : AF_INET, ip.c_str(), bytes) == 1, "IP address");
        GENERAL_NAME* name = GENERAL_NAME_new();
        ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(octets, bytes, v6 ? 16 : 4);
        GENERAL_NAME_set0_value(name, GEN_IPADD, octets);
        sk_GENERAL_NAME_push(names, name);
    }
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer, hence OPENSSL_free below.
    int length = i2d_GENERAL_NAMES(names, &der);
    GENERAL_NAMES_free(names);
    Require(length > 0, "alt names");
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, der, length);
    OPENSSL_free(der);
    // The same encoded names go under either identifier; the 1 accepts dotted numbers only.
    ASN1_OBJECT* oid = OBJ_txt2obj(recipe.OldAltNameOid ? "2.5.29.7" : "2.5.29.17", 1);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OBJECT_free(oid);
    ASN1_OCTET_STRING_free(value);
}

}  // namespace

KeyPtr NewKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr, "key");
    return KeyPtr(key, KeyFree{});
}

// The order matters. A self-signed certificate is its own issuer, so the subject must be complete
// before it is copied as issuer name, and the public key must be set before the key identifier is
// hashed from it.
Issued MakeCert(const CertSpec& recipe)
{
    Issued made{CertPtr(X509_new(), X509Free{}), NewKey()};
    X509* cert = made.Cert.get();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    // Counts on through the whole program, so no two certificates share a serial number. The first
    // gets 1001, which SerialText shows as "03:E9".
    static long serial = 1000;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), recipe.NotBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), recipe.NotAfter);
    X509_set_pubkey(cert, made.Key.get());

    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(recipe.Organization.c_str()), -1, -1, 0);
    if (!recipe.CommonName.empty())
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(recipe.CommonName.c_str()), -1, -1, 0);
    X509* issuerCert = recipe.Issuer != nullptr ? recipe.Issuer->Cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    // Given to every certificate, because "keyid:always" fails for a child whose issuer has no key
    // identifier.
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (recipe.AuthorityKeyId && recipe.Issuer != nullptr)
        AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (recipe.CA) {
        // A PathLength of 0 gives "critical,CA:TRUE,pathlen:0", while -1 leaves the limit out.
        const std::string constraints =
            "critical,CA:TRUE" + (recipe.PathLength >= 0 ? ",pathlen:" + std::to_string(recipe.PathLength) : "");
        AddExtension(cert, issuerCert, NID_basic_constraints, constraints.c_str());
        AddExtension(cert, issuerCert, NID_key_usage, recipe.CaKeyUsage.c_str());
        if (!recipe.NameConstraints.empty())
            AddExtension(cert, issuerCert, NID_name_constraints, recipe.NameConstraints.c_str());
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        if (!recipe.ExtendedKeyUsage.empty())
            AddExtension(cert, issuerCert, NID_ext_key_usage, recipe.ExtendedKeyUsage.c_str());
    }
    AddAltNames(cert, recipe);
    for (const auto& [oidText, der] : recipe.RawExtensions) {
        ASN1_OBJECT* oid = OBJ_txt2obj(oidText.c_str(), 1);
        ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(value, der.data(), static_cast<int>(der.size()));
        X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, recipe.RawCritical ? 1 : 0, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(value);
        ASN1_OBJECT_free(oid);
    }

    // SignWith goes before the issuer's key but leaves the issuer name alone, so the certificate
    // names an issuer whose key does not verify it.
    EVP_PKEY* signer = recipe.SignWith ? recipe.SignWith.get()
                       : recipe.Issuer != nullptr ? recipe.Issuer->Key.get()
                                                : made.Key.get();
    // The signature covers all fields and extensions, so nothing may be changed after it.
    Require(X509_sign(cert, signer, EVP_sha256()) > 0, "sign");
    return made;
}

namespace {

// Colons go between bytes, not after them: 03 E9 gives "03:E9".
std::string HexWithColons(const unsigned char* bytes, std::size_t length)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

}  // namespace

std::string Sha256Fingerprint(const Issued& cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Require(X509_digest(cert.Cert.get(), EVP_sha256(), digest, &length) == 1, "digest");
    return HexWithColons(digest, length);
}

std::string SerialText(const Issued& cert)
{
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.Cert.get());
    Require(serial != nullptr && ASN1_STRING_length(serial) > 0, "serial number");
    return HexWithColons(ASN1_STRING_get0_data(serial), static_cast<std::size_t>(ASN1_STRING_length(serial)));
}

std::string NotAfterText(const Issued& cert)
{
    const ASN1_TIME* time = X509_get0_notAfter(cert.Cert.get());
    Require(time != nullptr, "end of validity");
    std::string raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                    static_cast<std::size_t>(ASN1_STRING_length(time)));
    // UTCTime has a two-digit year: below 50 means 20xx, otherwise 19xx. "260101000000Z" becomes
    // "20260101000000Z" and then "2026-01-01 00:00:00 UTC"; from here both encodings have the same
    // 15 characters.
    if (ASN1_STRING_type(time) == V_ASN1_UTCTIME) {
        Require(raw.size() == 13, "UTCTime");
        raw = (raw.compare(0, 2, "50") < 0 ? "20" : "19") + raw;
    }
    Require(raw.size() == 15 && raw.back() == 'Z', "GeneralizedTime");
    return raw.substr(0, 4) + "-" + raw.substr(4, 2) + "-" + raw.substr(6, 2) + " " + raw.substr(8, 2) + ":" +
           raw.substr(10, 2) + ":" + raw.substr(12, 2) + " UTC";
}

std::string Issued::Pem() const
{
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), Cert.get());
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::vector<unsigned char> Issued::Der() const
{
    // The first call just measures. The second writes and moves its pointer forward, so it gets a
    // copy of the start address.
    int length = i2d_X509(Cert.get(), nullptr);
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(Cert.get(), &out);
    return der;
}

crypt32::PCCERT_CONTEXT Issued::Context() const
{
    std::vector<unsigned char> der = Der();
    return crypt32::CertCreateCertificateContext(crypt32::X509_ASN_ENCODING, der.data(),
                                                 static_cast<crypt32::DWORD>(der.size()));
}

void WriteFile(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // An existing file is replaced as a whole, which lets a test change a trust file in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "write file");
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bindcheck-cert-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so pattern holds the real path
    // afterwards.
    Require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    fPath = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failures without throwing, as a destructor must not
    // throw.
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
}

}  // namespace certtest
