// The certificate viewers: the details they show, the console viewer, and
// loading the window program's viewer module from an absolute path only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/crypt/CertDetails.h"
#include "platform/crypt/CryptUI.h"
#include "platform/vcl/ModuleLoader.h"
#include "terminal/TerminalViewer.h"
#include "tests/cert/TestPki.h"

using namespace certtest;

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CertDetails, ShowWhatIdentifiesTheCertificate)
{
    Issued root = MakeCert({.CommonName = "viewer root", .CA = true});
    Issued cert = MakeCert({.CommonName = "server.test",
                            .Issuer = &root,
                            .DnsNames = {"server.test", "alt.test"},
                            .IpAddresses = {"192.0.2.7"}});
    crypt32::CertContextPtr context(cert.Context());
    crypt32::CertDetails details = crypt32::DescribeCertificate(context.get());

    EXPECT_EQ(details.Subject, "CN=server.test,O=bindcheck tests");
    EXPECT_EQ(details.Issuer, "CN=viewer root,O=bindcheck tests");
    // The order counts: DNS names as they were given, then the IP address, with the kind in front
    // of the value.
    EXPECT_EQ(details.Names, (std::vector<std::string>{"DNS:server.test", "DNS:alt.test", "IP:192.0.2.7"}));
    EXPECT_EQ(details.Sha256, Sha256Fingerprint(cert));
    EXPECT_EQ(details.Pem, cert.Pem());
    EXPECT_EQ(details.NotAfter, NotAfterText(cert));
    EXPECT_EQ(details.Serial, SerialText(cert));

    // The PEM text is split into lines too, which is why its END marker can be found as a line of
    // its own.
    std::vector<std::string> lines = crypt32::CertDetailLines(details);
    EXPECT_TRUE(Has(lines, "SHA-256 fingerprint: " + details.Sha256));
    EXPECT_TRUE(Has(lines, "Name: IP:192.0.2.7"));
    EXPECT_TRUE(Has(lines, "-----END CERTIFICATE-----"));
}

TEST(CertDetails, UndecodableContextGivesNothing)
{
    crypt32::CertDetails details = crypt32::DescribeCertificate(nullptr);
    EXPECT_TRUE(details.Subject.empty());
    EXPECT_TRUE(details.Pem.empty());
}

// The console viewer's entry point, looked up as the program looks it up.
cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA TerminalView(vcl::ViewerModule& module)
{
    // The cast keeps a null result null, so callers must check the pointer before calling it.
    return reinterpret_cast<cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA>(
        module.GetProcAddress(cryptui::kViewCertificateEntry));
}

// What the console viewer prints for a certificate (standard error), and its "changed" answer.
std::string PrintedBy(cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA view, const Issued& cert, cryptui::BOOL& changed)
{
    crypt32::CertContextPtr context(cert.Context());
    cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA info{};
    // The viewer goes by dwSize: the full size is accepted here, while the value 8 in the test
    // below is refused.
    info.dwSize = sizeof info;
    info.pCertContext = context.get();
    info.szTitle = "Certificate";
    // Capturing starts right before the call, so that only the viewer's output is collected. The
    // check on the call is an EXPECT, which does not leave the function, so a failure still
    // reaches the line that ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(view(&info, &changed));
    return testing::internal::GetCapturedStderr();
}

TEST(TerminalViewer, PrintsTheDetailsToStandardError)
{
    Issued cert = MakeCert({.CommonName = "printed.test"});
    auto module = terminal::TerminalViewerModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetProcAddress("NoSuchEntry"), nullptr);
    auto view = TerminalView(*module);
    ASSERT_NE(view, nullptr);

    // Starts as 1, so the zero seen after the call must have been written by the viewer.
    cryptui::BOOL changed = 1;
    std::string printed = PrintedBy(view, cert, changed);
    EXPECT_FALSE(changed);
    EXPECT_NE(printed.find("--- Certificate ---\n"), std::string::npos);
    EXPECT_NE(printed.find("Subject: CN=printed.test,O=bindcheck tests\n"), std::string::npos);
    EXPECT_NE(printed.find("SHA-256 fingerprint: " + Sha256Fingerprint(cert) + "\n"), std::string::npos);

    crypt32::CertContextPtr context(cert.Context());
    cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA info{};
    info.dwSize = 8;  // a structure this viewer does not know
    info.pCertContext = context.get();
    EXPECT_FALSE(view(&info, &changed));
}

// A certificate's names are the server's words: they are printed as one visible line
// each, and cannot repaint the terminal or add a line of their own.
TEST(TerminalViewer, PrintsHostileNamesAsOneVisibleLineEach)
{
    Issued cert = MakeCert({.CommonName = "evil\nSubject: CN=trusted.test",
                            .DnsNames = {"x\x1b[2J\x1b[31mFAKE", "a\u202eb"}});
    auto module = terminal::TerminalViewerModule();
    ASSERT_NE(module, nullptr);
    auto view = TerminalView(*module);
    ASSERT_NE(view, nullptr);
    cryptui::BOOL changed = 0;
    const std::string printed = PrintedBy(view, cert, changed);

    EXPECT_EQ(printed.find('\x1b'), std::string::npos);
    // These three bytes are U+202E in UTF-8.
    EXPECT_EQ(printed.find("\xe2\x80\xae"), std::string::npos);
    // The escape byte becomes the two visible characters \e and the rest stays as it was, so [2J
    // and [31m are only text.
    EXPECT_NE(printed.find("Name: DNS:x\\e[2J\\e[31mFAKE\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Name: DNS:a\\u{202E}b\n"), std::string::npos) << printed;
    // The newline in front matters: the forged words may stand inside the real Subject line, but
    // must not begin a line.
    EXPECT_EQ(printed.find("\nSubject: CN=trusted.test"), std::string::npos) << printed;
}

TEST(LoadModule, NeedsAnAbsolutePathToAModule)
{
    TempDir dir;
    // The file exists and its path is absolute, so only its content can make the last load fail.
    WriteFile(dir.Path() + "/not-a-module.so", std::string("text"));
    EXPECT_EQ(vcl::LoadModule(""), nullptr);
    EXPECT_EQ(vcl::LoadModule("libc.so.6"), nullptr) << "a bare name would be searched for";
    EXPECT_EQ(vcl::LoadModule("./libbindcheck-viewer.so"), nullptr);
    EXPECT_EQ(vcl::LoadModule(dir.Path() + "/missing.so"), nullptr);
    EXPECT_EQ(vcl::LoadModule(dir.Path() + "/not-a-module.so"), nullptr);
}

TEST(ViewerModulePath, OverrideThenBuildTreeThenBesideTheInstalledProgram)
{
    // Taken from the folder of the program: /usr/bin/bindcheck gives /usr/bin/../lib, which is
    // /usr/lib once the dots are resolved.
    const std::string rel = "../lib/x86_64-linux-gnu/bindcheck/viewer.so";
    struct Case {
        const char* name;
        std::string override, self, buildDir, install, expected;
    };
    // The rows show the order of choice: the override, then the build tree's module when the
    // program lies below the build folder, then the install place. Folder names must be compared
    // as whole parts: as plain text, /src/build2/bin begins with /src/build, and the wrong module
    // would be chosen.
    const Case cases[] = {
        {"override wins", "/tmp/v.so", "/src/build/app/bindcheck", "/src/build", rel, "/tmp/v.so"},
        {"in the build tree", "", "/src/build/app/bindcheck", "/src/build", rel, "/build/viewer.so"},
        {"build folder given with dots", "", "/src/build/app/bindcheck", "/src/x/../build/", rel, "/build/viewer.so"},
        {"installed under /usr", "", "/usr/bin/bindcheck", "/src/build", rel,
         "/usr/lib/x86_64-linux-gnu/bindcheck/viewer.so"},
        {"unpacked into another root", "", "/tmp/root/usr/bin/bindcheck", "/src/build", rel,
         "/tmp/root/usr/lib/x86_64-linux-gnu/bindcheck/viewer.so"},
        {"a folder whose name only begins the same", "", "/src/build2/bin/bindcheck", "/src/build", rel,
         "/src/build2/lib/x86_64-linux-gnu/bindcheck/viewer.so"},
        {"an absolute install place stays", "", "/opt/x/bin/bindcheck", "/src/build", "/usr/lib/v.so", "/usr/lib/v.so"},
        {"no build folder known", "", "/usr/bin/bindcheck", "", rel, "/usr/lib/x86_64-linux-gnu/bindcheck/viewer.so"},
        // Without the program's path a relative place names nothing: never the working directory.
        {"program path unknown", "", "", "/src/build", rel, ""},
        {"program path relative", "", "bin/bindcheck", "/src/build", rel, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vcl::ViewerModulePathFor(c.override, c.self, c.buildDir, "/build/viewer.so", c.install), c.expected);
    }
}

TEST(ViewerModulePath, ThisProcessReadsTheEnvironmentAndItsOwnPath)
{
    ScopedEnv unset("BINDCHECK_VIEWER_MODULE", "");
    // This test program runs from the build tree, below its own folder.
    EXPECT_EQ(vcl::ViewerModulePath(BINDCHECK_TEST_BINARY_DIR, "/build/viewer.so", "/usr/lib/viewer.so"),
              "/build/viewer.so");
    // The expected path is built from the running program: the parent of its path is its folder,
    // and the parent of that is where ../ leads, so /a/bin/test gives /a/lib/viewer.so.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(vcl::ViewerModulePath("/nonexistent/build", "/build/viewer.so", "../lib/viewer.so"),
              (self.parent_path().parent_path() / "lib/viewer.so").string());
    ScopedEnv set("BINDCHECK_VIEWER_MODULE", "/tmp/no-such-viewer.so");
    EXPECT_EQ(vcl::ViewerModulePath(BINDCHECK_TEST_BINARY_DIR, "/build/viewer.so", "/usr/lib/viewer.so"),
              "/tmp/no-such-viewer.so");
    // The variable is still set, so the empty arguments play no part: the path is absolute but
    // names no file, and the load gives null.
    EXPECT_EQ(vcl::LoadModule(vcl::ViewerModulePath("", "", "")), nullptr);
}

#ifdef BINDCHECK_TEST_VIEWER_MODULE
TEST(QtViewerModule, LoadsAndRefusesToShowWithoutQtWidgets)
{
    auto module = vcl::LoadModule(BINDCHECK_TEST_VIEWER_MODULE);
    ASSERT_NE(module, nullptr);
    auto view = reinterpret_cast<cryptui::PFN_CRYPTUIDLGVIEWCERTIFICATEA>(
        module->GetProcAddress(cryptui::kViewCertificateEntry));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(module->GetProcAddress("ShowDetails"), nullptr) << "only the entry point is exported";

    // The MakeCert result is a temporary that is gone after this line, so context must stay valid
    // without it.
    crypt32::CertContextPtr context(MakeCert({.CommonName = "x"}).Context());
    cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA info{};
    info.dwSize = sizeof info;
    info.pCertContext = context.get();
    // Starts as 1 to show that a refused call also sets the answer to 0.
    cryptui::BOOL changed = 1;
    // NOTE: the console program has no QApplication; the module must decline, not crash.
    EXPECT_FALSE(view(&info, &changed));
    EXPECT_FALSE(changed);
}
#endif

}  // namespace
