#pragma once
// A throwaway Active Directory-compatible directory (Samba) for the
// end-to-end tests, started once per test program with scripts/samba-dc on
// its own loopback address (127.0.0.3, or BINDCHECK_E2E_SAMBA_ADDRESS), so
// that it never meets the demo's on 127.0.0.2. Register it in main:
//   ::testing::AddGlobalTestEnvironment(new bce2e::SambaFixture);
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace bce2e {

inline constexpr const char* kUsersDN = "CN=Users,DC=example,DC=com";
inline constexpr const char* kDomainSuffix = "@example.com";
inline constexpr const char* kServiceAccount = "svc-bindcheck";
// A user with cn = account name; scripts/samba-dc makes up the passwords.
inline constexpr const char* kUser = "alice";
inline constexpr const char* kUserDN = "CN=alice,CN=Users,DC=example,DC=com";
// A container of many contacts, CN=contact000 to CN=contact299 (displayName "Contact 000"...):
// more pages than one search of 100 a page takes.
inline constexpr const char* kBulkDN = "OU=Bulk,DC=example,DC=com";
inline constexpr int kBulkCount = 300;
inline constexpr const char* kRealm = "EXAMPLE.COM";

class SambaFixture : public ::testing::Environment {
public:
    SambaFixture();
    void SetUp() override;
    void TearDown() override;

    // The registered fixture, or null.
    static SambaFixture* Instance() { return fInstance; }

    [[nodiscard]] bool Running() const { return fRunning; }
    // Why it is not running.
    [[nodiscard]] const std::string& Error() const { return fError; }
    [[nodiscard]] const std::string& Address() const { return fAddress; }
    [[nodiscard]] std::string Password(const std::string& account) const;
    // The CA of the domain's LDAPS and StartTLS certificate (for dc1.example.com and the address).
    [[nodiscard]] std::string CaFile() const { return fDir + "/tls/ca.pem"; }
    // A Kerberos configuration naming the domain's KDC (realm kRealm) by its address, for kinit.
    [[nodiscard]] std::string Krb5Config() const { return fDir + "/krb5.conf"; }
    // The directory's output, authentications included ("Successful AuthZ: ... [EXAMPLE]\\[bob]").
    [[nodiscard]] std::string LogPath() const { return fDir + "/log/samba.out"; }

private:
    static inline SambaFixture* fInstance = nullptr;
    std::string fAddress;
    std::string fDir;
    std::string fError;
    std::map<std::string, std::string> fPasswords;
    bool fRunning = false;
};

// Tests that need the directory: skipped without root, failed when it did not start.
class SambaTest : public ::testing::Test {
protected:
    void SetUp() override;
    SambaFixture& Samba() { return *fSamba; }

private:
    SambaFixture* fSamba = nullptr;
};

}  // namespace bce2e
