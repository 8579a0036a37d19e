// Where the "ROOT" store finds trusted certificates beside its own folder: each
// source alone makes a certificate from its CA pass without a warning; the
// machine's own files and environment take no part.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/TrustSources.h"
#include "tests/cert/TestPki.h"
#include "tests/support/ScriptedInteraction.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"

using namespace certtest;

namespace {

// Both the name in the certificate and the server being connected to, so a warning comes from
// missing trust and not from a wrong name.
const std::string kServer = "dc1.example.test";

// Gives each test a CA, a server certificate from it, and an environment in which no source of
// trust exists yet. A test puts the CA in one place and asks Warns whether it was found there.
class TrustSourcesTest : public ::testing::Test {
public:
    void SetUp() override
    {
        for (const char* name : {"LDAPNOINIT", "LDAPTLS_CACERT", "LDAPTLS_CACERTDIR", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            Env(name, std::nullopt);
        Env("HOME", Home());
        Env("BINDCHECK_CERT_DIR", fDir.Path() + "/stores");
        std::filesystem::create_directories(Home());
        // These paths lie in the temporary folder and have no files yet. A case switches a source
        // on by writing to its path, as the system bundle row does with CaFile("bundle.pem").
        crypt32::SetRootTrust(
            crypt32::RootTrust{.CaFile = "", .SystemConfig = SystemConfig(), .SystemBundle = fDir.Path() + "/bundle.pem"});
        // Set by hand, since Warns calls the check without a connection.
        CertServerName = kServer;
        CertServerPort = 636;
        CertDecisions.Clear();
    }
    void TearDown() override
    {
        // Trust, server name and decisions are global and would carry over into the next test.
        crypt32::SetRootTrust({});
        CertServerName.clear();
        CertDecisions.Clear();
    }

    void Env(const char* name, const std::optional<std::string>& value)
    {
        // Kept in the fixture, because a local ScopedEnv would end its setting on return from
        // here.
        fEnv.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // The CA in a file of its own (PEM, after another certificate, as bundles are).
    std::string CaFile(const std::string& name)
    {
        const std::string path = fDir.Path() + "/" + name;
        // The CA comes second, so a reader that stops after the first certificate does not find
        // it.
        WriteFile(path, fOther.Pem() + fCa.Pem());
        return path;
    }
    std::string CaFolder(const std::string& name)
    {
        const std::string folder = fDir.Path() + "/" + name;
        // The file has an ordinary name, so it is found by reading the folder, not by the hashed
        // names OpenSSL looks up.
        WriteFile(folder + "/ca.pem", fCa.Pem());
        return folder;
    }
    std::string Home() const { return fDir.Path() + "/home"; }
    std::string SystemConfig() const { return fDir.Path() + "/ldap.conf"; }
    // Runs the server check once and reports whether it showed a form. The queued answer is No, so
    // the certificate is accepted exactly when no question was asked; the expectation inside holds
    // the two results together.
    bool Warns()
    {
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        ui.QueueModal(vcl::mrNo);
        crypt32::PCCERT_CONTEXT context = fServerCert.Context();
        const bool accepted = VerifyServerCertificate(nullptr, &context);
        EXPECT_EQ(accepted, ui.Forms().empty());
        return !ui.Forms().empty();
    }

    // Declared first and so destroyed last: the folder outlives the members after it.
    TempDir fDir;
    std::vector<std::unique_ptr<ScopedEnv>> fEnv;
    Issued fCa = MakeCert({.CommonName = "bindcheck trust source ca", .CA = true});
    Issued fOther = MakeCert({.CommonName = "bindcheck unrelated ca", .CA = true});
    // Needs fCa complete, because MakeCert reads the issuer's name and key; the order of these
    // members therefore matters.
    Issued fServerCert = MakeCert({.CommonName = kServer, .Issuer = &fCa, .DnsNames = {kServer}});
};

// One row of the table: place sets up a source on the prepared fixture, and warns is the expected
// result.
struct SourceCase {
    const char* name;
    std::function<void(TrustSourcesTest&)> place;
    bool warns;
};

using T = TrustSourcesTest;
// The first row is the control: with no source the certificate must warn, so a pass in a later row
// is due to the source it places. The configuration rows also vary the form of the line, with
// several blanks, a tab, a CRLF ending, a comment before it and a keyword in lower case.
const SourceCase kSources[] = {
    {"nothing", [](T&) {}, true},
    {"CAFile setting", [](T& t) { crypt32::SetRootCaFile(t.CaFile("setting.pem")); }, false},
    {"LDAPTLS_CACERT", [](T& t) { t.Env("LDAPTLS_CACERT", t.CaFile("env.pem")); }, false},
    {"LDAPTLS_CACERTDIR", [](T& t) { t.Env("LDAPTLS_CACERTDIR", t.CaFolder("envdir")); }, false},
    {"TLS_CACERT of the system configuration",
     [](T& t) { WriteFile(t.SystemConfig(), "# comment\nURI ldap://x\nTLS_CACERT   " + t.CaFile("sys.pem") + "\n"); },
     false},
    {"TLS_CACERTDIR of ~/ldaprc",
     [](T& t) { WriteFile(t.Home() + "/ldaprc", "TLS_CACERTDIR\t" + t.CaFolder("rcdir") + "\r\n"); }, false},
    {"tls_cacert of ~/.ldaprc, keyword in any case",
     [](T& t) { WriteFile(t.Home() + "/.ldaprc", "tls_cacert " + t.CaFile("rc.pem") + "\n"); }, false},
    {"SSL_CERT_FILE", [](T& t) { t.Env("SSL_CERT_FILE", t.CaFile("ssl.pem")); }, false},
    {"SSL_CERT_DIR, second of a list",
     [](T& t) { t.Env("SSL_CERT_DIR", "/nonexistent-bindcheck:" + t.CaFolder("ssldir")); }, false},
    {"system bundle", [](T& t) { t.CaFile("bundle.pem"); }, false},
    // libldap's switch for its own environment and files turns them off here too.
    {"LDAPTLS_CACERT under LDAPNOINIT",
     [](T& t) {
         // The same setting as in the LDAPTLS_CACERT row, which passes without a warning, so the
         // switch alone makes the difference.
         t.Env("LDAPTLS_CACERT", t.CaFile("env.pem"));
         t.Env("LDAPNOINIT", "1");
     },
     true},
    {"system configuration under LDAPNOINIT",
     [](T& t) {
         WriteFile(t.SystemConfig(), "TLS_CACERT " + t.CaFile("sys.pem") + "\n");
         t.Env("LDAPNOINIT", "1");
     },
     true},
    {"a user's file overrides the system's value",
     [](T& t) {
         // The system's file names a good CA and the user's file one that does not exist. The
         // warning shows that the user's value replaces the other and is not added to it.
         WriteFile(t.SystemConfig(), "TLS_CACERT " + t.CaFile("sys.pem") + "\n");
         WriteFile(t.Home() + "/.ldaprc", "TLS_CACERT /nonexistent-bindcheck.pem\n");
     },
     true},
    {"a source longer than any certificate file is not read",
     [](T& t) {
         // The CA stands at the very start, before 17 MiB of line breaks. Reading just the first
         // part would still find it, so the warning shows that the file is refused as a whole.
         const std::string path = t.CaFile("huge.pem");
         WriteFile(path, t.fCa.Pem() + std::string(17 * 1024 * 1024, '\n'));
         crypt32::SetRootCaFile(path);
     },
     true},
    {"a folder named as a file is no file", [](T& t) { t.Env("SSL_CERT_FILE", t.CaFolder("notafile")); }, true},
};

class TrustSourceRow : public TrustSourcesTest, public ::testing::WithParamInterface<SourceCase> {};

// The source is placed after SetUp has emptied the environment, then the check runs once.
TEST_P(TrustSourceRow, WarnsOnlyWithoutATrustedSource)
{
    GetParam().place(*this);
    EXPECT_EQ(Warns(), GetParam().warns);
}

// GoogleTest allows just letters, digits and underscores in these names, so other characters are
// replaced: "CAFile setting" becomes "CAFile_setting". The cast is needed because isalnum is
// undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Sources, TrustSourceRow, ::testing::ValuesIn(kSources), [](const auto& row) {
    std::string name;
    for (const char* c = row.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// A trust file or folder that someone else could change is skipped, and the warning names it.
struct UnsafeCase {
    const char* name;
    std::function<std::string(TrustSourcesTest&)> place;  // the path the warning must name
};

// Each row supplies the right CA, which would be trusted but for the permissions or the owner, so
// the warning can be put down to those.
const UnsafeCase kUnsafe[] = {
    {"group-writable ROOT folder",
     [](T& t) {
         // The ROOT folder below the BINDCHECK_CERT_DIR set in SetUp.
         const std::string folder = t.fDir.Path() + "/stores/ROOT";
         WriteFile(folder + "/ca.pem", t.fCa.Pem());
         std::filesystem::permissions(folder, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
         return folder;
     }},
    {"world-writable CA file",
     [](T& t) {
         const std::string path = t.CaFile("setting.pem");
         std::filesystem::permissions(path, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
         crypt32::SetRootCaFile(path);
         return path;
     }},
    {"link in a safe ROOT folder to a world-writable file",
     [](T& t) {
         // The folder itself keeps its permissions and just the target is open to others. The path
         // returned is the link, since the message names the entry as found in the store, not
         // where it leads.
         const std::string target = t.CaFile("elsewhere.pem");
         std::filesystem::permissions(target, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
         const std::string link = t.fDir.Path() + "/stores/ROOT/ca.pem";
         // Has to exist first, as create_symlink makes no folders.
         std::filesystem::create_directories(t.fDir.Path() + "/stores/ROOT");
         std::filesystem::create_symlink(target, link);
         return link;
     }},
    {"CA folder owned by another user",
     [](T& t) {
         const std::string folder = t.CaFolder("envdir");
         // Giving a folder away needs privileges. The empty path returned on failure tells the
         // test to skip, and the variable is set just when the change worked.
         if (::chown(folder.c_str(), 65534, 65534) != 0)
             return std::string();
         t.Env("LDAPTLS_CACERTDIR", folder);
         return folder;
     }},
};

class UnsafeSourceRow : public TrustSourcesTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeSourceRow, IsSkippedWithAWarningNamingIt)
{
    // A skip leaves the test here, before the capture of stderr starts, so no capture is left
    // open.
    const std::string path = GetParam().place(*this);
    if (path.empty())
        GTEST_SKIP() << "only root can give a folder to another user here";
    ::testing::internal::CaptureStderr();
    // Kept in a variable so that the capture can end before the results are checked.
    const bool warns = Warns();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(warns);
    EXPECT_NE(err.find("trusted certificates in " + path + " are not used"), std::string::npos) << err;
}

// Names are made as for the other table: "world-writable CA file" becomes
// "world_writable_CA_file".
INSTANTIATE_TEST_SUITE_P(Unsafe, UnsafeSourceRow, ::testing::ValuesIn(kUnsafe), [](const auto& row) {
    std::string name;
    for (const char* c = row.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// Trust files are kept between connections, but a changed file is read again: trust taken
// out of it is gone at the next connection, trust put in counts.
TEST_F(TrustSourcesTest, AChangedTrustFileIsReadAgain)
{
    // The path is set once and just the file's content changes afterwards, so a different result
    // can come from nothing but a new reading of the file.
    const std::string path = CaFile("changing.pem");
    crypt32::SetRootCaFile(path);
    EXPECT_FALSE(Warns());
    EXPECT_FALSE(Warns()) << "the second connection, from the kept copy";

    // The unrelated CA stays, so the file is still a valid bundle and the warning comes from the
    // missing CA alone.
    WriteFile(path, fOther.Pem());
    EXPECT_TRUE(Warns()) << "the CA was taken out of the file";

    WriteFile(path, fOther.Pem() + fCa.Pem());
    EXPECT_FALSE(Warns()) << "the CA was put back";
}

// Asks for the list of sources alone, with environment and files served from maps. The paths need
// not exist, and the order can be compared exactly.
TEST(RootTrustSources, ComeInTheOrderTheyAreRead)
{
    const std::map<std::string, std::string> env = {
        {"LDAPTLS_CACERT", "/e/cacert"}, {"LDAPTLS_CACERTDIR", "/e/cacertdir"}, {"HOME", "/home/u"},
        {"SSL_CERT_FILE", "/s/file"},    {"SSL_CERT_DIR", "/s/dir1:/s/dir2"}};
    // Later files override earlier ones keyword by keyword. The user's ldaprc replaces /c/system
    // with /c/ldaprc, while /c/systemdir stays, because the line in .ldaprc is commented out.
    const std::map<std::string, std::string> files = {
        {"/etc/ldap.conf", "TLS_CACERT /c/system\nTLS_CACERTDIR /c/systemdir\n"},
        {"/home/u/ldaprc", "TLS_CACERT /c/ldaprc\n"},
        {"/home/u/.ldaprc", "# TLS_CACERTDIR /c/commented\n"}};
    crypt32::TrustEnvironment te;
    te.Paths = crypt32::RootTrust{.CaFile = "/setting.pem", .SystemConfig = "/etc/ldap.conf", .SystemBundle = "/bundle"};
    // A name not in the map counts as unset; LDAPNOINIT is one, so the libldap sources take part.
    te.GetEnv = [&](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it != env.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };
    te.ReadConfig = [&](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        return it != files.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };

    using S = crypt32::TrustSource;
    // The flag is true for a folder. The setting comes first, then the LDAPTLS variables, the
    // merged configuration, the SSL variables and the bundle. SSL_CERT_DIR is split at the colon
    // into two entries that keep their order.
    EXPECT_EQ(crypt32::RootTrustSources(te),
              (std::vector<S>{{"/setting.pem", false},
                              {"/e/cacert", false},
                              {"/e/cacertdir", true},
                              {"/c/ldaprc", false},
                              {"/c/systemdir", true},
                              {"/s/file", false},
                              {"/s/dir1", true},
                              {"/s/dir2", true},
                              {"/bundle", false}}));
}

}  // namespace
