#pragma once
// Where the "ROOT" store finds the certificates people already trust, beside its own
// folder: the CAFile setting, OpenLDAP's client configuration and environment,
// OpenSSL's environment and the system bundle. Deciding the list is pure; the
// process's environment and files come in through TrustEnvironment.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crypt32 {

// A file of certificates (PEM, one or more; or one DER) or a folder of such files.
struct TrustSource {
    std::string Path;
    bool Folder = false;
    bool operator==(const TrustSource&) const = default;
};

// The paths that are the same for the whole process; tests point the system ones elsewhere.
struct RootTrust {
    std::string CaFile;  // the CAFile setting (--ca-file); empty: none
    std::string SystemConfig = "/etc/ldap/ldap.conf";
    std::string SystemBundle = "/etc/ssl/certs/ca-certificates.crt";
};

void SetRootTrust(const RootTrust& trust);
[[nodiscard]] RootTrust CurrentRootTrust();
// Only the CAFile setting changes, for the whole process.
void SetRootCaFile(const std::string& path);

// The CAFile setting for the calling thread while the scope lasts (one check's run).
class ScopedRootCaFile {
public:
    explicit ScopedRootCaFile(const std::string& path);
    ~ScopedRootCaFile();
    ScopedRootCaFile(const ScopedRootCaFile&) = delete;
    ScopedRootCaFile& operator=(const ScopedRootCaFile&) = delete;

private:
    std::optional<std::string> fPrevious;
};

struct TrustEnvironment {
    RootTrust Paths;
    std::function<std::optional<std::string>(const char* name)> GetEnv;
    // A client configuration file's text (bounded); nullopt when it cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> ReadConfig;
};

// The process environment and the file system, with CurrentRootTrust().
[[nodiscard]] TrustEnvironment SystemTrustEnvironment();

// The sources in the order they are read: CAFile, LDAPTLS_CACERT, LDAPTLS_CACERTDIR,
// TLS_CACERT and TLS_CACERTDIR of the client configuration (the system file, then
// ~/ldaprc and ~/.ldaprc, a later value winning), SSL_CERT_FILE, SSL_CERT_DIR, the
// system bundle. LDAPNOINIT turns off OpenLDAP's environment and files, as it does for libldap.
[[nodiscard]] std::vector<TrustSource> RootTrustSources(const TrustEnvironment& env);

// TLS_CACERT and TLS_CACERTDIR of one client configuration text; an absent keyword leaves its value.
struct ClientTlsConfig {
    std::string CaCert;
    std::string CaCertDir;
};
void ReadClientTlsConfig(std::string_view text, ClientTlsConfig& into);

// The most read of a client configuration file; a longer one is not read at all.
constexpr std::size_t kClientConfigBound = 64 * 1024;

}  // namespace crypt32
