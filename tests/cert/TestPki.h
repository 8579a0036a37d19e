#pragma once
// Certificates made by the tests: keys, a root, intermediates and server
// certificates with the properties each case needs.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "tests/support/ScopedEnv.h"

namespace certtest {

struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using KeyPtr = std::shared_ptr<EVP_PKEY>;
using CertPtr = std::shared_ptr<X509>;

constexpr long kDay = 24 * 60 * 60;

struct Issued {
    CertPtr Cert{};
    KeyPtr Key{};
    [[nodiscard]] std::string Pem() const;
    [[nodiscard]] std::vector<unsigned char> Der() const;
    // A new context of this certificate; the caller releases it.
    [[nodiscard]] crypt32::PCCERT_CONTEXT Context() const;
};

struct CertSpec {
    std::string CommonName{};  // empty: the subject has no common name
    std::string Organization = "bindcheck tests";
    const Issued* Issuer = nullptr;  // null: self-signed
    KeyPtr SignWith{};                // another key than the issuer's (a bad signature)
    long NotBefore = -kDay;          // seconds from now
    long NotAfter = 30 * kDay;
    std::vector<std::string> DnsNames{};
    std::vector<std::string> IpAddresses{};  // dotted IPv4 or IPv6
    bool OldAltNameOid = false;            // 2.5.29.7 instead of 2.5.29.17
    bool CA = false;
    bool AuthorityKeyId = true;
    // Extensions added as they stand: OID and DER value; critical when RawCritical.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> RawExtensions{};
    bool RawCritical = false;
    std::string ExtendedKeyUsage = "serverAuth";          // a server's; empty: none
    std::string CaKeyUsage = "critical,keyCertSign,cRLSign";  // a CA's
    int PathLength = -1;                                  // a CA's pathlen; -1: none
    std::string NameConstraints{};                        // a CA's, as openssl.cnf writes them
};

KeyPtr NewKey();
// The SHA-256 fingerprint as "AB:CD:...", computed here independently of the layer.
std::string Sha256Fingerprint(const Issued& cert);
// The serial number as "03:E9" and the end of validity as "2026-01-01 00:00:00 UTC", read here
// from the encoded fields (UTCTime or GeneralizedTime), independently of the layer.
std::string SerialText(const Issued& cert);
std::string NotAfterText(const Issued& cert);
Issued MakeCert(const CertSpec& recipe);

// Writes text (or bytes) to a file, creating its folder.
void WriteFile(const std::string& path, const std::string& text);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

using bctest::ScopedEnv;

}  // namespace certtest
