// The certificate check against a generated PKI, row by row, with OpenSSL's own command
// line (`openssl verify -purpose sslserver`, `openssl x509 -checkhost`) as the oracle
// beside it where the command exists: the routine accepts exactly what both accept, and
// each refusal shows its warning lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/TrustSources.h"
#include "tests/cert/TestPki.h"
#include "tests/support/ScriptedInteraction.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"
#include "ui/TrustedServers.h"

using namespace certtest;

namespace {

// The reason lines are compared as part of the whole message, so the tab and the "\n\r" order
// count too.
const std::string kNameLine =
    "\t- The name of the security certificate is invalid or does not match the server name!\n\r";
const std::string kSelfSignedLine = "\t- The certificate is self-signed root certificate\n\r";

// Members are initialised in the order of declaration, and the intermediate is signed by the root:
// root must stay first.
struct World {
    Issued root = MakeCert({.CommonName = "verifier test root", .CA = true});
    Issued intermediate = MakeCert({.CommonName = "verifier test intermediate", .Issuer = &root, .CA = true});
};

// What one row puts where: the server's certificate and the chain it sends, the "CA" and
// "ROOT" stores.
struct Served {
    Issued Leaf;
    std::vector<Issued> Sent{};
    // Helps to build the chain but gives no trust: the oracle gets these certificates as
    // untrusted, together with the sent ones.
    std::vector<Issued> CaStore{};
    // The trust anchors, for the routine through the ROOT store and for the oracle through
    // -CAfile.
    std::vector<Issued> RootStore{};
};

// The setup is a function because the table is built at program start, before the suite has made
// its World; it runs inside the test. Both expected verdicts are written by hand and checked
// against the command, and lines must be empty exactly when both are true.
struct Row {
    const char* name;
    std::function<Served(World&)> setup;
    std::string server;
    bool chainVerifies;  // what `openssl verify -purpose sslserver` says
    bool nameMatches;    // what `openssl x509 -checkhost` says
    std::string lines;   // the warning's reason lines; empty: accepted without a word
};

// The leaf recipe comes by value, so setting its issuer here leaves the caller's alone. The chain
// is the shortest one: nothing sent, nothing in CA, the root in ROOT.
Served FromRoot(World& w, CertSpec leaf)
{
    leaf.Issuer = &w.root;
    return Served{MakeCert(leaf), {}, {}, {w.root}};
}

const Row kRows[] = {
    {"ClientAuthenticationOnly",
     [](World& w) {
         return FromRoot(w, {.CommonName = "server.example.test", .DnsNames = {"server.example.test"},
                             .ExtendedKeyUsage = "clientAuth"});
     },
     "server.example.test", false, true,
     "\t- The certificate is not meant for a server: it is for client authentication\n\r"},
    {"UnknownCriticalExtension",
     [](World& w) {
         // 05 00 is a DER NULL, a well-formed value; the refusal comes from the critical flag on
         // an extension the check does not know.
         return FromRoot(w, {.CommonName = "server.example.test",
                             .DnsNames = {"server.example.test"},
                             .RawExtensions = {{"1.3.6.1.4.1.99999.1", {0x05, 0x00}}},
                             .RawCritical = true});
     },
     "server.example.test", false, true, "\t- The certificate has a critical extension that cannot be checked\n\r"},
    {"NameOutsideNameConstraints",
     [](World& w) {
         // Only names under .allowed.test are permitted below this issuer, so server.example.test
         // falls outside although it equals the server's name.
         Issued constrained = MakeCert({.CommonName = "constrained intermediate",
                                        .Issuer = &w.root,
                                        .CA = true,
                                        .NameConstraints = "critical,permitted;DNS:.allowed.test"});
         Issued leaf = MakeCert(
             {.CommonName = "server.example.test", .Issuer = &constrained, .DnsNames = {"server.example.test"}});
         return Served{leaf, {constrained}, {}, {w.root}};
     },
     "server.example.test", false, true, "\t- The certificate holds a name that its issuer may not certify\n\r"},
    {"IssuerWithoutKeyCertSign",
     [](World& w) {
         // Still marked as a CA, so the refusal hangs on the key usage alone: digitalSignature
         // without keyCertSign.
         Issued weak = MakeCert({.CommonName = "no keyCertSign intermediate",
                                 .Issuer = &w.root,
                                 .CA = true,
                                 .CaKeyUsage = "critical,digitalSignature"});
         Issued leaf =
             MakeCert({.CommonName = "server.example.test", .Issuer = &weak, .DnsNames = {"server.example.test"}});
         return Served{leaf, {weak}, {}, {w.root}};
     },
     "server.example.test", false, true,
     "\t- The certificate was issued by a certificate that may not issue certificates\n\r"},
    {"PathLongerThanPathlen",
     [](World& w) {
         // A path length of 0 allows no further intermediate below this one. The next certificate
         // is such an intermediate, so the count is 1 against 0.
         Issued top = MakeCert({.CommonName = "pathlen 0 intermediate", .Issuer = &w.root, .CA = true, .PathLength = 0});
         Issued below = MakeCert({.CommonName = "intermediate below it", .Issuer = &top, .CA = true});
         Issued leaf =
             MakeCert({.CommonName = "server.example.test", .Issuer = &below, .DnsNames = {"server.example.test"}});
         return Served{leaf, {below, top}, {}, {w.root}};
     },
     "server.example.test", false, true, "\t- The chain of issuers is longer than one of them allows\n\r"},
    {"CommonNameBesideOtherDnsName",
     [](World& w) { return FromRoot(w, {.CommonName = "localhost", .DnsNames = {"other.example"}}); }, "localhost",
     true, false, kNameLine},
    {"LeafAndIntermediateSentByServer",
     [](World& w) {
         Issued leaf = MakeCert(
             {.CommonName = "server.example.test", .Issuer = &w.intermediate, .DnsNames = {"server.example.test"}});
         // The root is not sent; it comes from ROOT, and the sent intermediate closes the gap
         // between it and the leaf.
         return Served{leaf, {w.intermediate}, {}, {w.root}};
     },
     "server.example.test", true, true, ""},
    {"IntermediateFromTheCaStore",
     [](World& w) {
         Issued leaf = MakeCert(
             {.CommonName = "server.example.test", .Issuer = &w.intermediate, .DnsNames = {"server.example.test"}});
         // The same chain as in the row above, with nothing sent: the intermediate can be found
         // only in the CA store.
         return Served{leaf, {}, {w.intermediate}, {w.root}};
     },
     "server.example.test", true, true, ""},
    {"WildcardMatchesOneLabel",
     [](World& w) { return FromRoot(w, {.CommonName = "wildcard", .DnsNames = {"*.example.test"}}); },
     "a.example.test", true, true, ""},
    {"WildcardDoesNotMatchTheParent",
     [](World& w) { return FromRoot(w, {.CommonName = "wildcard", .DnsNames = {"*.example.test"}}); },
     "example.test", true, false, kNameLine},
    {"WildcardDoesNotMatchTwoLabels",
     [](World& w) { return FromRoot(w, {.CommonName = "wildcard", .DnsNames = {"*.example.test"}}); },
     "a.b.example.test", true, false, kNameLine},
    {"SelfSignedInRoot",
     [](World&) {
         // A recipe without an issuer gives a self-signed certificate, here both the leaf and its
         // own anchor.
         Issued self = MakeCert({.CommonName = "server.example.test", .DnsNames = {"server.example.test"}});
         return Served{self, {}, {}, {self}};
     },
     "server.example.test", true, true, ""},
    {"SelfSignedInRootForAnotherName",
     [](World&) {
         Issued self = MakeCert({.CommonName = "server.example.test", .DnsNames = {"server.example.test"}});
         return Served{self, {}, {}, {self}};
     },
     "other.example.test", true, false, kNameLine},
    {"SelfSignedNotInRoot",
     [](World& w) {
         Issued self = MakeCert({.CommonName = "server.example.test", .DnsNames = {"server.example.test"}});
         // ROOT holds an unrelated root and is not empty, so the refusal is about this certificate
         // and not about a missing store.
         return Served{self, {}, {}, {w.root}};
     },
     "server.example.test", false, true, kSelfSignedLine},
    // A server certificate placed in ROOT is trusted as it is, even when its issuer is unknown.
    {"IssuedCertificateInRoot",
     [](World&) {
         Issued stranger = MakeCert({.CommonName = "stranger ca", .CA = true});
         Issued leaf =
             MakeCert({.CommonName = "server.example.test", .Issuer = &stranger, .DnsNames = {"server.example.test"}});
         // The stranger CA is neither sent nor stored, so the chain cannot go past the leaf; only
         // the leaf's own place in ROOT can make it valid.
         return Served{leaf, {}, {}, {leaf}};
     },
     "server.example.test", true, true, ""},
    {"DnsNameInOtherLetterCase",
     [](World& w) { return FromRoot(w, {.CommonName = "x", .DnsNames = {"Server.EXAMPLE.test"}}); },
     "server.example.TEST", true, true, ""},
    {"CommonNameOnlyInOtherLetterCase",
     [](World& w) { return FromRoot(w, {.CommonName = "SERVER.example.test"}); }, "server.example.test", true, true,
     ""},
    {"WildcardInOtherLetterCase",
     [](World& w) { return FromRoot(w, {.CommonName = "wildcard", .DnsNames = {"*.EXAMPLE.test"}}); },
     "A.example.TEST", true, true, ""},
};

// The command's exit status, or nullopt when it could not run.
std::optional<int> ExitStatus(const std::string& command)
{
    // -1 means no child could be started, and a child ended by a signal has no exit status. A
    // command the shell cannot find does have one, 127, so callers compare with 0.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status == -1 || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

std::string Output(const std::string& command)
{
    // Gathers standard output and errors in pieces of up to 511 characters. If the pipe cannot be
    // opened the text stays empty.
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

bool HaveOpenssl()
{
    // A static local, so the command is tried once per process and not for every row.
    static const bool have = ExitStatus("openssl version") == 0;
    return have;
}

// PEM blocks can simply follow each other in one file. No certificates give an empty text, which
// WriteStores still writes as an empty file.
std::string Pems(const std::vector<Issued>& certs)
{
    std::string text;
    for (const Issued& c : certs)
        text += c.Pem();
    return text;
}

// Each test gets its own directory, environment and scripted dialogs, while the World is shared by
// the suite. The routine reads the server's name and port from globals, so tests set these before
// Verify and the fixture resets them.
class CertVerifier : public ::testing::TestWithParam<Row> {
protected:
    // The parameterised rows and the plain test run as two suites, so the World is made and freed
    // once for each.
    static void SetUpTestSuite() { fWorld = new World; }
    static void TearDownTestSuite()
    {
        delete fWorld;
        fWorld = nullptr;
    }
    void SetUp() override
    {
        // Nothing of the machine's: no system bundle, no client configuration, no trusted servers.
        crypt32::SetRootTrust({.CaFile = "", .SystemConfig = "", .SystemBundle = ""});
        // This port appears in the expected warning text as ":636".
        CertServerPort = 636;
        CertRejected = false;
        CertDecisions.Clear();
    }
    void TearDown() override
    {
        // Trust settings, server name and decisions are global to the process and would otherwise
        // carry over into the next test.
        crypt32::SetRootTrust({});
        CertServerName.clear();
        CertDecisions.Clear();
    }

    // The routine's verdict on the server's certificate and the chain it sent.
    bool Verify(const Served& s)
    {
        crypt32::PCCERT_CONTEXT context = s.Leaf.Context();
        for (const Issued& sent : s.Sent) {
            const std::vector<unsigned char> der = sent.Der();
            // EXPECT and not ASSERT, since ASSERT needs a function returning void. The sent chain
            // is attached to the context, so this must come before the verdict is asked for.
            EXPECT_TRUE(crypt32::CertAddSentChainCertificate(context, der.data(), static_cast<crypt32::DWORD>(der.size())));
        }
        return VerifyServerCertificate(nullptr, &context);
    }

    // Must run before Verify. It fills the three store directories below BINDCHECK_CERT_DIR, even
    // those with no certificates.
    void WriteStores(const Served& s)
    {
        WriteFile(fDir.Path() + "/stores/ROOT/roots.pem", Pems(s.RootStore));
        WriteFile(fDir.Path() + "/stores/CA/intermediates.pem", Pems(s.CaStore));
        WriteFile(fDir.Path() + "/stores/MY/none.pem", std::string());
    }

    static World* fWorld;
    // Declared before the environment members because their initialisers use its path; being
    // destroyed in reverse order, it also outlives them.
    TempDir fDir;
    ScopedEnv fStores{"BINDCHECK_CERT_DIR", fDir.Path() + "/stores"};
    ScopedEnv fConfig{"XDG_CONFIG_HOME", fDir.Path() + "/config"};
    // OpenSSL takes its default trust locations from these two variables, so the values of the
    // surrounding shell must not reach the test.
    ScopedEnv fSslFile{"SSL_CERT_FILE", std::nullopt};
    ScopedEnv fSslDir{"SSL_CERT_DIR", std::nullopt};
    // Must stay above fApp, which is built with a reference to it.
    bctest::ScriptedInteraction fUI;
    bctest::ScopedApp fApp{fUI};
};

World* CertVerifier::fWorld = nullptr;

// Runs the routine first, against the expected lines, then puts the same certificates to the
// openssl command. The row's two verdicts link the halves: the routine must accept exactly when
// both are true.
TEST_P(CertVerifier, AcceptsWhatOpensslAcceptsAndNamesEachFault)
{
    const Row& row = GetParam();
    const Served s = row.setup(*fWorld);
    WriteStores(s);
    CertServerName = row.server;
    // Queued for accepted rows as well: were a warning to appear there, it would be answered and
    // then caught by the check that no form was shown.
    fUI.QueueModal(vcl::mrNo);

    const bool accepted = Verify(s);

    if (row.lines.empty()) {
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(fUI.Forms().empty());
    } else {
        EXPECT_FALSE(accepted);
        ASSERT_EQ(fUI.Forms().size(), 1U);
        EXPECT_EQ(fUI.Forms()[0].Message, CertWarningMessage(row.lines) + "\n\r\n\rServer: " + row.server + ":636");
    }
    // Ties the row's reason lines to its two verdicts. For the wildcard against its parent domain
    // that is true && false, so a refusal is expected.
    EXPECT_EQ(accepted, row.chainVerifies && row.nameMatches);

    // Stands after the routine's own checks, so these still count on a machine without the
    // command.
    if (!HaveOpenssl())
        GTEST_SKIP() << "no openssl command to compare with; the routine's verdict was checked";
    const std::string dir = fDir.Path() + "/oracle/";
    WriteFile(dir + "leaf.pem", s.Leaf.Pem());
    WriteFile(dir + "trusted.pem", Pems(s.RootStore));
    // Sent and stored intermediates go into one file, as the command need not know where an issuer
    // came from.
    WriteFile(dir + "untrusted.pem", Pems(s.Sent) + Pems(s.CaStore));
    // -partial_chain: a certificate in ROOT is an anchor, as it is for the routine.
    std::string verify = "openssl verify -purpose sslserver -partial_chain -no-CApath -no-CAstore -CAfile " + dir +
                         "trusted.pem";
    // With both lists empty the file holds no certificate, so the option is left out.
    if (!s.Sent.empty() || !s.CaStore.empty())
        verify += " -untrusted " + dir + "untrusted.pem";
    verify += " " + dir + "leaf.pem";
    EXPECT_EQ(ExitStatus(verify) == 0, row.chainVerifies) << Output(verify);
    const std::string host = "openssl x509 -noout -in " + dir + "leaf.pem -checkhost " + row.server;
    // The verdict is read from the printed text: a mismatch prints "does NOT match", which does
    // not contain "does match".
    EXPECT_EQ(Output(host).find("does match") != std::string::npos, row.nameMatches) << Output(host);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(GeneratedPki, CertVerifier, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// "Always trust" is the person's own decision for that server: the certificate is then
// accepted as it is, and for that server name only.
TEST_F(CertVerifier, ACertificateRememberedForTheServerIsAcceptedForItOnly)
{
    // Wrong in two ways for the server asked for, by name and by purpose, so acceptance can come
    // only from the remembered decision.
    const Served s = FromRoot(*fWorld, {.CommonName = "other.example", .DnsNames = {"other.example"},
                                       .ExtendedKeyUsage = "clientAuth"});
    WriteStores(s);
    crypt32::PCCERT_CONTEXT probe = s.Leaf.Context();
    ASSERT_TRUE(trust::RememberTrustedServer("server.example.test", crypt32::CertSha256Hex(probe)));
    crypt32::CertFreeCertificateContext(probe);

    // Remembered in lower case and asked for in mixed case: the lookup must ignore letter case.
    CertServerName = "Server.Example.Test";
    EXPECT_TRUE(Verify(s));
    EXPECT_TRUE(fUI.Forms().empty());

    // The same certificate under a name that was not remembered. The first call showed no form, so
    // the single form counted below belongs to this one.
    CertServerName = "another.example.test";
    fUI.QueueModal(vcl::mrNo);
    EXPECT_FALSE(Verify(s));
    EXPECT_EQ(fUI.Forms().size(), 1U);
}

}  // namespace
