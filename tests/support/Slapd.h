#pragma once
// A real OpenLDAP slapd for tests: started from a temporary directory on free
// 127.0.0.1 ports (ldap:// and ldaps://), seeded with slapadd, stopped by PID.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace bctest {

// Seeded directory content. Passwords are test data only.
inline constexpr const char* kBaseDN = "dc=example,dc=com";
// The database's root account: may write anywhere under kBaseDN.
inline constexpr const char* kAdminDN = "cn=admin,dc=example,dc=com";
inline constexpr const char* kAdminPassword = "admin-secret";
inline constexpr const char* kPeopleDN = "ou=people,dc=example,dc=com";
inline constexpr const char* kServiceDN = "cn=service,dc=example,dc=com";
inline constexpr const char* kServicePassword = "service-secret";
// Users named by cn under ou=people, each with the password "<cn>-secret" ({SSHA} hashed).
inline constexpr const char* kUserNames[] = {"alice", "bob", "carol", "dave", "erin"};
std::string UserDN(const std::string& cn);
std::string UserPassword(const std::string& cn);
// The user for SASL password mechanisms: the server must know the secret, so it is stored in clear.
inline constexpr const char* kSaslUser = "sasluser";
inline constexpr const char* kSaslDN = "uid=sasluser,ou=people,dc=example,dc=com";
inline constexpr const char* kSaslPassword = "sasl-secret";
// A suffix kept by back-ldif, which refuses the paged-results control with 12.
inline constexpr const char* kLdifBaseDN = "dc=ldif,dc=test";
// Where SlapdOptions::BulkEntries go: cn=bulkNNNNN,ou=bulk,dc=example,dc=com, in order.
inline constexpr const char* kBulkDN = "ou=bulk,dc=example,dc=com";
// The DN of bulk entry i (from 0), as seeded.
std::string BulkDN(int i);
// A referral entry for SlapdOptions::ExtraLdif: ReferralLdif(port) makes kReferralDN refer to
// ldap://127.0.0.1:<port>/kReferralDN, a loopback listener that must never see a connection.
inline constexpr const char* kReferralDN = "ou=elsewhere,dc=example,dc=com";
std::string ReferralLdif(int port);

struct SlapdOptions {
    std::string GlobalConfig;    // lines added to the global section of slapd.conf
    std::string DatabaseConfig;  // lines added to the dc=example,dc=com database (e.g. limits)
    std::string ExtraLdif;       // entries added after the seed (placeholders: {LDAP_PORT}, {LDAPS_PORT})
    int BulkEntries = 0;         // entries under ou=bulk
    std::string LogLevel = "stats";  // slapd -d; "stats,args" also logs each search's size and time limits
    bool Tls = true;  // false: no TLS configured, no ldaps:// listener; StartTLS is refused
    std::string ServerAltNames = "DNS:localhost,IP:127.0.0.1";  // the server certificate's names
};

class SlapdFixture {
public:
    explicit SlapdFixture(SlapdOptions options = {});
    ~SlapdFixture();
    SlapdFixture(const SlapdFixture&) = delete;
    SlapdFixture& operator=(const SlapdFixture&) = delete;

    // Writes the configuration and certificates, seeds, starts and waits until slapd answers.
    // Fails the current test (ADD_FAILURE) and returns false when it cannot.
    bool Start();
    void Stop();
    [[nodiscard]] bool Running() const { return fPid > 0; }

    [[nodiscard]] static const char* Host() { return "127.0.0.1"; }
    [[nodiscard]] int LdapPort() const { return fLdapPort; }
    [[nodiscard]] int LdapsPort() const { return fLdapsPort; }
    [[nodiscard]] std::string LdapUri() const;
    [[nodiscard]] std::string LdapsUri() const;

    [[nodiscard]] const std::string& Dir() const { return fDir; }
    [[nodiscard]] std::string CertDir() const { return fDir + "/certs"; }
    [[nodiscard]] std::string CaFile() const { return CertDir() + "/ca.pem"; }
    [[nodiscard]] std::string ServerCertFile() const { return CertDir() + "/server.pem"; }
    [[nodiscard]] std::string LogPath() const { return fDir + "/slapd.log"; }

    // slapd's "-d stats" log. Mark() is the current end, so a test reads only what it caused.
    [[nodiscard]] std::size_t Mark() const;
    [[nodiscard]] std::string ReadLog(std::size_t from = 0) const;
    // Waits until pred holds for the log text from `from` on (slapd writes a line after answering).
    bool WaitForLog(std::size_t from, const std::function<bool(const std::string&)>& pred,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Lines from `from` on that contain every one of the given texts.
    [[nodiscard]] int CountLogLines(std::size_t from, std::initializer_list<std::string> texts) const;

private:
    bool Prepare();
    bool WriteCertificates();
    bool WriteConfig();
    bool Seed();
    bool WaitReady();

    SlapdOptions fOptions;
    std::string fDir;
    int fLdapPort = 0;
    int fLdapsPort = 0;
    pid_t fPid = -1;
};

// Starts one slapd for a whole test program (the shared main in SlapdMain.h adds it).
class SlapdEnvironment : public ::testing::Environment {
public:
    explicit SlapdEnvironment(SlapdOptions options = {});
    void SetUp() override;
    void TearDown() override;
    // The running server; fails the calling test when it did not start.
    static SlapdFixture& Get();

private:
    SlapdOptions fOptions;
};

// Runs a program with arguments and no shell; output (both streams) to outFile, or discarded.
// Returns its exit status, or -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& outFile = "/dev/null");

// A free TCP port on 127.0.0.1 (bound, read, released).
int FreeLoopbackPort();

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644);

}  // namespace bctest
