// The server certificate check: which certificates pass silently, the exact
// warning text for the others, and what the user's answer does.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/crypt/CryptUI.h"
#include "platform/text/VisibleText.h"
#include "platform/vcl/Exceptions.h"
#include "tests/cert/TestPki.h"
#include "tests/support/ScriptedInteraction.h"
#include "ui/Cert.h"
#include "ui/CertDecisions.h"

using namespace certtest;

namespace {

const std::string kServer = "server.test";

constexpr int kPort = 636;

// The dialog's whole text around the reason lines, written out here on purpose, and the
// server it came from below it.
std::string Warning(const std::string& lines, const std::string& server = kServer)
{
    // Each reason line brings its own "\n\r", so the one added after lines makes the blank line
    // before the question. The pairs are "\n\r", not the usual "\r\n", and the comparison is
    // exact.
    return "The server you are trying to connect to is using a certificate which could not be verified!\n\r\n\r" +
           lines + "\n\rDo you want to proceed?\n\r\n\rServer: " + server + ":" + std::to_string(kPort);
}

// These texts must stay above kVerdicts: the table copies them while the file's globals are
// initialised, which happens from top to bottom.
const std::string kSignatureLine = "\t- Signature check failed!\n\r";
const std::string kValidityLine = "\t- The security certificate has expired or is not yet valid!\n\r";
const std::string kNameLine =
    "\t- The name of the security certificate is invalid or does not match the server name!\n\r";
const std::string kNotFoundLine = "\t- Issuer certificate not found\n\r";
const std::string kSelfSignedLine = "\t- The certificate is self-signed root certificate\n\r";
const std::string kChainLine = "\t- The certificate chain could not be verified up to a trusted root!\n\r";

// The user's stores: a root in "ROOT", intermediates in "CA", a CA of the user's own in "MY".
struct Pki {
    // Member order matters here. The later certificates take &root as their issuer in their
    // initialisers, so root has to be built before them, and dir has to exist before the
    // constructor body writes into it.
    TempDir dir;
    Issued root = MakeCert({.CommonName = "bindcheck test root", .CA = true});
    Issued intermediate =
        MakeCert({.CommonName = "bindcheck test intermediate", .Issuer = &root, .NotAfter = 365 * kDay, .CA = true});
    // The times are offsets from now: this one began 400 days ago and ended yesterday. It is in
    // the "CA" store, so the lookup finds it and only the chain above the server's certificate is
    // bad.
    Issued expiredIntermediate = MakeCert({.CommonName = "bindcheck expired intermediate",
                                           .Issuer = &root,
                                           .NotBefore = -400 * kDay,
                                           .NotAfter = -kDay,
                                           .CA = true});
    // Issued by the root and stored in "CA", but without the CA flag. A certificate issued by it
    // therefore has a known issuer with a route to the root, and fails only because that issuer
    // may not issue.
    Issued notACa = MakeCert({.CommonName = "bindcheck not a ca", .Issuer = &root, .DnsNames = {"not-a-ca.test"}});
    Issued ownCa = MakeCert({.CommonName = "bindcheck own ca", .CA = true});
    // Left out of every store on purpose, which is what makes its certificates end in "Issuer
    // certificate not found".
    Issued strangerCa = MakeCert({.CommonName = "bindcheck stranger ca", .CA = true});

    Pki()
    {
        WriteFile(dir.Path() + "/ROOT/root.pem", root.Pem());
        // Two certificates in one PEM file: the store has to read both, since
        // GoodThroughIntermediate needs the first and IssuerIsNoCertificationAuthority the second.
        WriteFile(dir.Path() + "/CA/intermediate.pem", intermediate.Pem() + notACa.Pem());
        WriteFile(dir.Path() + "/CA/expired-intermediate.der", expiredIntermediate.Der());
        // A file that holds no certificate must not spoil the rest of the store; the rows that go
        // through the intermediate would show it.
        WriteFile(dir.Path() + "/CA/not-a-certificate.txt", std::string("just text\n"));
        WriteFile(dir.Path() + "/MY/own-ca.pem", ownCa.Pem());
    }
};

class CertCheck : public ::testing::Test {
protected:
    // Six certificates are made once per suite instead of once per test. CertVerdict, CertDialog
    // and CertAnswer inherit this function and are suites of their own, so each of them builds and
    // deletes its own Pki through the same static pointer.
    static void SetUpTestSuite() { fPki = new Pki; }
    static void TearDownTestSuite()
    {
        delete fPki;
        fPki = nullptr;
    }

    // The routine works on globals that outlive a test. Without the reset, a rejection or a
    // remembered answer from one test would decide the next, and a dialog that a test waits for
    // might never open.
    void SetUp() override
    {
        CertServerName = kServer;
        CertServerPort = kPort;
        CertRejected = false;
        CertDecisions.Clear();
    }
    void TearDown() override
    {
        CertServerName.clear();
        CertDecisions.Clear();
    }

    // Runs the routine on a new context of cert, as the library does.
    static bool Verify(const Issued& cert)
    {
        crypt32::PCCERT_CONTEXT context = cert.Context();
        return VerifyServerCertificate(nullptr, &context);
    }

    static Pki& pki() { return *fPki; }

    bctest::ScriptedInteraction fUI;
    // fApp refers to fUI, so fUI must be declared first; the reverse order of destruction then
    // ends fApp while fUI still exists.
    bctest::ScopedApp fApp{fUI};
    // Reading fPki in a member initialiser works because SetUpTestSuite() runs before the first
    // fixture object is built.
    ScopedEnv fCertDir{"BINDCHECK_CERT_DIR", fPki->dir.Path()};

private:
    static Pki* fPki;
};

Pki* CertCheck::fPki = nullptr;

struct VerdictCase {
    const char* name;
    // A function and not a finished CertSpec: the table is filled before main(), when fPki is
    // still null, and the issuer addresses exist only once the suite has been set up.
    std::function<CertSpec(Pki&)> recipe;
    std::string serverName;
    std::string lines;  // empty: accepted without a word
};

// Rows with several reasons fix their order: signature, validity, name, then chain. A missing
// issuer or a self-signed certificate gives its own line alone, even when the name or the dates
// are wrong too. Many rows use the common name "x", which cannot match, so that acceptance can
// only come from the DNS name.
const VerdictCase kVerdicts[] = {
    {"GoodFromRoot", [](Pki& p) { return CertSpec{.CommonName = "x", .Issuer = &p.root, .DnsNames = {kServer}}; },
     kServer, ""},
    {"GoodThroughIntermediate",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.intermediate, .DnsNames = {kServer}}; },
     kServer, ""},
    {"CommonNameOnly", [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.root}; }, kServer, ""},
    {"CommonNameIsNotReadBesideDnsNames",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.root, .DnsNames = {"other.test"}}; }, kServer,
     kNameLine},
    {"Expired",
     [](Pki& p) {
         // Began 60 days ago and ended yesterday, with a good name and issuer, so the end date is
         // the only thing wrong.
         return CertSpec{
             .CommonName = kServer, .Issuer = &p.root, .NotBefore = -60 * kDay, .NotAfter = -kDay, .DnsNames = {kServer}};
     },
     kServer, kValidityLine},
    {"NotYetValid",
     [](Pki& p) {
         // The opposite end of the validity period: it starts tomorrow and gives the same line as
         // an expired one.
         return CertSpec{.CommonName = kServer, .Issuer = &p.root, .NotBefore = kDay, .DnsNames = {kServer}};
     },
     kServer, kValidityLine},
    {"WrongName",
     [](Pki& p) { return CertSpec{.CommonName = "other.test", .Issuer = &p.root, .DnsNames = {"other.test"}}; },
     kServer, kNameLine},
    {"DnsNameDiffersInCase",
     [](Pki& p) { return CertSpec{.CommonName = "x", .Issuer = &p.root, .DnsNames = {"SERVER.Test"}}; }, kServer,
     ""},
    {"CommonNameDiffersInCase", [](Pki& p) { return CertSpec{.CommonName = "Server.Test", .Issuer = &p.root}; },
     kServer, ""},
    // A wildcard needs two labels after it: "*.test" would stand for a whole top-level domain.
    {"WildcardOverATopLevelDomain",
     [](Pki& p) { return CertSpec{.CommonName = "x", .Issuer = &p.root, .DnsNames = {"*.test"}}; }, kServer,
     kNameLine},
    {"WildcardIsNoText",
     [](Pki& p) { return CertSpec{.CommonName = "x", .Issuer = &p.root, .DnsNames = {"*.test"}}; }, "*.test",
     kNameLine},
    // A server given by address matches the iPAddress entry of that address, and nothing else.
    {"IpOnlyCertificateByAddress",
     [](Pki& p) { return CertSpec{.CommonName = "ip-only", .Issuer = &p.root, .IpAddresses = {"127.0.0.1"}}; },
     "127.0.0.1", ""},
    {"IpOnlyCertificateByName",
     [](Pki& p) { return CertSpec{.CommonName = "ip-only", .Issuer = &p.root, .IpAddresses = {"127.0.0.1"}}; },
     "localhost", kNameLine},
    {"AddressAsCommonNameOnly", [](Pki& p) { return CertSpec{.CommonName = "127.0.0.1", .Issuer = &p.root}; },
     "127.0.0.1", kNameLine},
    {"SelfSigned", [](Pki&) { return CertSpec{.CommonName = kServer, .DnsNames = {kServer}}; }, kServer,
     kSelfSignedLine},
    {"SelfSignedWithWrongNameGivesNoNameLine", [](Pki&) { return CertSpec{.CommonName = "other.test"}; }, kServer,
     kSelfSignedLine},
    {"UnknownIssuer",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.strangerCa, .DnsNames = {kServer}}; }, kServer,
     kNotFoundLine},
    {"UnknownIssuerExpiredWithWrongNameGivesOnlyNotFound",
     [](Pki& p) {
         // Three things are wrong here, the issuer, the dates (from 9 days ago until yesterday)
         // and the name, yet only the missing issuer is reported.
         return CertSpec{.CommonName = "other", .Issuer = &p.strangerCa, .NotBefore = -9 * kDay, .NotAfter = -kDay};
     },
     kServer, kNotFoundLine},
    {"BadSignature",
     [](Pki& p) {
         // The root is named as issuer but a fresh, unrelated key signs. The expected line is the
         // signature one and not "not found", so the lookup must still arrive at the root when
         // AuthorityKeyId is off.
         return CertSpec{.CommonName = kServer,
                         .Issuer = &p.root,
                         .SignWith = NewKey(),
                         .DnsNames = {kServer},
                         .AuthorityKeyId = false};
     },
     kServer, kSignatureLine},
    {"AllThreeChecksFailInOrder",
     [](Pki& p) {
         // With no DNS names given, the common name "other.test" is what gets compared, so the
         // name check fails along with the signature and the dates.
         return CertSpec{.CommonName = "other.test",
                         .Issuer = &p.root,
                         .SignWith = NewKey(),
                         .NotBefore = -9 * kDay,
                         .NotAfter = -kDay,
                         .AuthorityKeyId = false};
     },
     kServer, kSignatureLine + kValidityLine + kNameLine},
    {"ExpiredIntermediate",
     [](Pki& p) {
         // The server's own certificate is within its dates, so the expired issuer shows up as the
         // chain line and not as the validity line.
         return CertSpec{.CommonName = kServer, .Issuer = &p.expiredIntermediate, .DnsNames = {kServer}};
     },
     kServer, kChainLine},
    {"ExpiredIntermediateWithWrongName",
     [](Pki& p) { return CertSpec{.CommonName = "other", .Issuer = &p.expiredIntermediate}; }, kServer,
     kNameLine + kChainLine},
    {"IssuerIsNoCertificationAuthority",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.notACa, .DnsNames = {kServer}}; }, kServer,
     "\t- The certificate was issued by a certificate that may not issue certificates\n\r"},
    {"IssuerWithoutRouteToRoot",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.ownCa, .DnsNames = {kServer}}; }, kServer,
     kChainLine},
    {"OldAltNameExtension",
     [](Pki& p) {
         // The name is written under the older extension identifier. As the common name "x" does
         // not match, silent acceptance proves that this form is read as well.
         return CertSpec{.CommonName = "x", .Issuer = &p.root, .DnsNames = {kServer}, .OldAltNameOid = true};
     },
     kServer, ""},
    {"NoCommonNameButDnsName", [](Pki& p) { return CertSpec{.Issuer = &p.root, .DnsNames = {kServer}}; }, kServer,
     ""},
    {"NoCommonNameNoMatchingDnsName",
     [](Pki& p) { return CertSpec{.Issuer = &p.root, .DnsNames = {"other.test"}}; }, kServer, kNameLine},
    // Names that hold control or format characters are refused, even where the texts are the same.
    {"CommonNameWithTrailingControl",
     [](Pki& p) { return CertSpec{.CommonName = kServer + "\x01", .Issuer = &p.root}; }, kServer, kNameLine},
    {"CommonNameWithSoftHyphen",
     [](Pki& p) { return CertSpec{.CommonName = "ser\u00ADver.test", .Issuer = &p.root}; }, kServer, kNameLine},
    {"CommonNameWithZeroWidthSpace",
     [](Pki& p) { return CertSpec{.CommonName = "server\u200B.test", .Issuer = &p.root}; }, kServer, kNameLine},
    {"CommonNameWithBidiOverride",
     [](Pki& p) { return CertSpec{.CommonName = "\u202Etset.revres", .Issuer = &p.root}; }, "\u202Etset.revres",
     kNameLine},
    {"CommonNameWithEscapeEqualToTheServerName",
     [](Pki& p) { return CertSpec{.CommonName = "server\x1b.test", .Issuer = &p.root}; }, "server\x1b.test",
     kNameLine},
    {"DnsNameWithControlEqualToTheServerName",
     [](Pki& p) { return CertSpec{.CommonName = "x", .Issuer = &p.root, .DnsNames = {"server.test\x7f"}}; },
     "server.test\x7f", kNameLine},
    // A DNS name that cannot be compared is still a DNS name: the common name stays out.
    {"DnsNameWithEscapeBesideAGoodCommonName",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.root, .DnsNames = {"server\x1b.test"}}; },
     kServer, kNameLine},
    {"EmptyServerName",
     [](Pki& p) { return CertSpec{.CommonName = kServer, .Issuer = &p.root, .DnsNames = {kServer}}; }, "",
     kNameLine},
};

class CertVerdict : public CertCheck, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(CertVerdict, GivesTheWarningTextOrAcceptsSilently)
{
    const VerdictCase& c = GetParam();
    Issued cert = MakeCert(c.recipe(pki()));
    CertServerName = c.serverName;
    // Queued for every row, also those that must pass silently. Should a dialog open there by
    // mistake, it is declined, and the checks on the result and on Forms() both fail.
    fUI.QueueModal(vcl::mrNo);

    bool accepted = Verify(cert);

    if (c.lines.empty()) {
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(fUI.Forms().empty());
        EXPECT_FALSE(CertRejected);
        return;
    }
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(CertRejected);
    // ASSERT and not EXPECT, because the next check indexes the first form.
    ASSERT_EQ(fUI.Forms().size(), 1U);
    // Hostile server names are shown escaped (the escapes are VisibleText's own, tested there).
    EXPECT_EQ(fUI.Forms()[0].Message, Warning(c.lines, kernel::VisibleAnsi(c.serverName)));
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// row names in kVerdicts must keep to that.
INSTANTIATE_TEST_SUITE_P(Certificates, CertVerdict, ::testing::ValuesIn(kVerdicts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CertCheck, IssuerInUsersOwnStoreIsFoundButNeedsARouteToRoot)
{
    // The issuer lies only in "MY": the lookup finds it (no "not found" line), the chain does not reach "ROOT".
    Issued cert = MakeCert({.CommonName = kServer, .Issuer = &pki().ownCa});
    fUI.QueueModal(vcl::mrNo);
    EXPECT_FALSE(Verify(cert));
    ASSERT_EQ(fUI.Forms().size(), 1U);
    EXPECT_EQ(fUI.Forms()[0].Message, Warning(kChainLine));
}

TEST_F(CertCheck, WithoutAnyStoreEveryIssuerIsUnknown)
{
    TempDir empty;
    // Replaces the fixture's directory for this test. The certificate below has the same recipe as
    // the CommonNameOnly row, which passes when the test root can be found, so the empty directory
    // alone causes the warning.
    ScopedEnv noStores("BINDCHECK_CERT_DIR", empty.Path());
    // NOTE: "ROOT" still holds the system's roots, which never issued this one.
    Issued cert = MakeCert({.CommonName = kServer, .Issuer = &pki().root});
    fUI.QueueModal(vcl::mrNo);
    EXPECT_FALSE(Verify(cert));
    ASSERT_EQ(fUI.Forms().size(), 1U);
    EXPECT_EQ(fUI.Forms()[0].Message, Warning(kNotFoundLine));
}

TEST_F(CertCheck, TheServerIsNamedBelowTheWarningWithItsPort)
{
    Issued cert = MakeCert({.CommonName = "other.test", .Issuer = &pki().root});
    struct Case {
        const char* host;
        int port;
        const char* label;
    };
    // An IPv6 address gets brackets so that its colons stay apart from the port's. The last host
    // carries a line break that would forge a second "Server:" line; escaped, it stays on one
    // line.
    for (const Case& c : {Case{"dc1.example.com", 636, "dc1.example.com:636"},
                          Case{"2001:db8::1", 389, "[2001:db8::1]:389"},
                          Case{"evil\n\rServer: trusted.test", 636, "evil\\n\\rServer: trusted.test:636"}}) {
        SCOPED_TRACE(c.host);
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        // A new server name also makes a new question. That is why the same certificate opens a
        // dialog in each round without clearing CertDecisions.
        CertServerName = c.host;
        CertServerPort = c.port;
        ui.QueueModal(vcl::mrNo);
        EXPECT_FALSE(Verify(cert));
        ASSERT_EQ(ui.Forms().size(), 1U);
        const std::string& message = ui.Forms()[0].Message;
        // The last blank line separates the question from the server line; adding 4 skips its
        // characters "\n\r\n\r". For the first case the rest is "Server: dc1.example.com:636".
        EXPECT_EQ(message.substr(message.rfind("\n\r\n\r") + 4), std::string("Server: ") + c.label);
    }
}

// One run asks once per certificate and server name: the user's bind after the service
// account's does not ask again, whatever was answered.
TEST_F(CertCheck, EachCertificateIsAskedOncePerServerName)
{
    Issued wrongName = MakeCert({.CommonName = "other.test", .Issuer = &pki().root});
    Issued another = MakeCert({.CommonName = "another.test", .Issuer = &pki().root});
    for (int answer : {vcl::mrYes, vcl::mrNo}) {
        SCOPED_TRACE(answer);
        // The second round uses the same certificates and names as the first, so the answers
        // remembered there have to go.
        CertDecisions.Clear();
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        ui.QueueModal(answer);
        const bool accepted = answer == vcl::mrYes;

        EXPECT_EQ(Verify(wrongName), accepted);
        // Reset between the two calls, so that the check below sees what the remembered answer
        // sets and not what the dialog left behind.
        CertRejected = false;
        EXPECT_EQ(Verify(wrongName), accepted);
        EXPECT_EQ(CertRejected, !accepted) << "a remembered decline still ends the connect";
        // Still one form after two calls: the second answer came from memory. Nothing was queued
        // for it either.
        EXPECT_EQ(ui.Forms().size(), 1U);

        // Another certificate, or the same one for another name, is a new question.
        ui.QueueModal(vcl::mrNo);
        EXPECT_FALSE(Verify(another));
        ui.QueueModal(vcl::mrNo);
        CertServerName = "alias.test";
        EXPECT_FALSE(Verify(wrongName));
        CertServerName = kServer;
        // One dialog for the first certificate, one for the other certificate and one for
        // "alias.test" make three.
        EXPECT_EQ(ui.Forms().size(), 3U);
    }
}

TEST(CertReasonLines, AVerifierThatCannotRunGivesTheSystemTextWithoutLineEnd)
{
    TCertFindings findings;
    findings.LookupError = crypt32::E_INVALIDARG;
    // The usual reason lines end in "\n\r" and leave a blank line before the question. The system
    // text has no line end, so the question follows directly on the next line. The server line is
    // not part of this function's result.
    EXPECT_EQ(CertWarningMessage(CertReasons(findings)),
              "The server you are trying to connect to is using a certificate which could not be verified!\n\r\n\r"
              "\t- One or more arguments are not valid\n\rDo you want to proceed?");
    findings.LookupError = 0x12345678;  // the system has no text for it
    // With no system text only the bullet is left; the line is not dropped.
    EXPECT_EQ(CertReasons(findings), "\t- ");
}

// --- the warning dialog and the user's answers -------------------------------------------------

struct ViewerCall {
    int count = 0;
    std::size_t size = 0;
    std::string title;
    crypt32::PCCERT_CONTEXT cert = nullptr;
};
// Global because the viewer's entry point is a plain function pointer, which cannot carry a test's
// state. CertDialog::SetUp() clears it before each test.
ViewerCall gViewerCall;

cryptui::BOOL RecordView(const cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA* info, cryptui::BOOL* changed)
{
    ++gViewerCall.count;
    gViewerCall.size = info->dwSize;
    // Building a std::string from a null pointer is undefined, so a missing title is recorded as a
    // visible text that fails the comparison.
    gViewerCall.title = info->szTitle != nullptr ? info->szTitle : "(null)";
    gViewerCall.cert = info->pCertContext;
    *changed = 1;
    return 1;
}

// Plays the module that holds the certificate viewer. With hasEntry false the module loads but
// lacks the function, which the dialog must treat like having no module.
class FakeViewer final : public vcl::ViewerModule {
public:
    explicit FakeViewer(bool hasEntry) : fHasEntry(hasEntry) {}
    void* GetProcAddress(const char* name) override
    {
        // The address travels as void* and is cast back by the caller, so the compiler cannot
        // check it: RecordView must keep the exact signature of the real entry point.
        return fHasEntry && std::string(name) == "CryptUIDlgViewCertificateA" ? reinterpret_cast<void*>(&RecordView)
                                                                               : nullptr;
    }

private:
    bool fHasEntry;
};

class CertDialog : public CertCheck {
protected:
    void SetUp() override
    {
        // The base version must be called explicitly, as overriding it would otherwise leave the
        // globals and remembered decisions from the test before.
        CertCheck::SetUp();
        gViewerCall = {};
    }
    // Wrong in its name only, which is enough to open the dialog.
    Issued fWrongName = MakeCert({.CommonName = "other.test", .Issuer = &pki().root});
};

struct AnswerCase {
    const char* name;
    std::function<int(vcl::TMessageForm&)> answer;
    bool accepted;
};

// What a person can do with the dialog, as the form's buttons define it.
int Press(vcl::TMessageForm& form, const std::function<bool(const vcl::TButton&)>& which)
{
    // Takes the result from the button itself and runs no handler, unlike
    // ScriptedInteraction::Click(). If a button's result or its Default or Cancel mark changes,
    // the tests below notice it.
    for (const auto& component : form.Components)
        if (auto* button = dynamic_cast<vcl::TButton*>(component.get()); button != nullptr && which(*button))
            return button->ModalResult;
    // ADD_FAILURE records the error without leaving the function, so a value is still needed;
    // mrNone is no answer.
    ADD_FAILURE() << "no such button";
    return vcl::mrNone;
}

// Enter and Escape are found by the Default and Cancel marks, not by caption, so moving either
// mark to Yes would fail the test. The close box presses no button and returns mrCancel, which
// must decline as well.
const AnswerCase kAnswers[] = {
    {"Yes", [](vcl::TMessageForm& f) { return Press(f, [](auto& b) { return b.Caption == "&Yes"; }); }, true},
    // A stray Enter must not trust the server: No is the default button.
    {"Enter", [](vcl::TMessageForm& f) { return Press(f, [](auto& b) { return b.Default; }); }, false},
    {"No", [](vcl::TMessageForm& f) { return Press(f, [](auto& b) { return b.Caption == "&No"; }); }, false},
    {"Escape", [](vcl::TMessageForm& f) { return Press(f, [](auto& b) { return b.Cancel; }); }, false},
    {"CloseBox", [](vcl::TMessageForm&) { return vcl::mrCancel; }, false},
};

class CertAnswer : public CertDialog, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CertAnswer, OnlyYesAccepts)
{
    fUI.QueueModal(GetParam().answer);
    EXPECT_EQ(Verify(fWrongName), GetParam().accepted);
    EXPECT_EQ(CertRejected, !GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Answers, CertAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CertDialog, WithViewerTheThirdButtonViewsAndTheDialogStays)
{
    fUI.SetViewerModule([] { return std::make_unique<FakeViewer>(true); });
    crypt32::PCCERT_CONTEXT shown = nullptr;
    fUI.QueueModal([&](vcl::TMessageForm& form) {
        // Two clicks must reach the viewer twice within one dialog. The mrNone checked after them
        // is what keeps the form open: a button with another result would close it.
        bctest::ScriptedInteraction::Click(form, "&View...");
        bctest::ScriptedInteraction::Click(form, "&View...");
        EXPECT_EQ(Press(form, [](auto& b) { return b.Caption == "&View..."; }), vcl::mrNone);
        return Press(form, [](auto& b) { return b.Caption == "&Yes"; });
    });
    // The context is held here instead of going through Verify(), so that its pointer can be
    // compared with the one the viewer receives.
    crypt32::PCCERT_CONTEXT context = fWrongName.Context();
    shown = context;

    EXPECT_TRUE(VerifyServerCertificate(nullptr, &context));

    ASSERT_EQ(fUI.Forms().size(), 1U);
    const bctest::ShownForm& form = fUI.Forms()[0];
    EXPECT_EQ(form.Caption, "Warning");
    EXPECT_EQ(form.DlgType, vcl::mtWarning);
    EXPECT_EQ(form.ButtonCaptions, (std::vector<std::string>{"&Yes", "&No", "&View..."}));
    EXPECT_EQ(gViewerCall.count, 2);
    // dwSize follows the Windows convention that the caller states the size of the structure it
    // fills.
    EXPECT_EQ(gViewerCall.size, sizeof(cryptui::CRYPTUI_VIEWCERTIFICATE_STRUCTA));
    EXPECT_EQ(gViewerCall.title, "Certificate");
    EXPECT_EQ(gViewerCall.cert, shown);
    EXPECT_FALSE(CertRejected);
}

TEST_F(CertDialog, WithoutViewerTheThirdButtonStaysHelp)
{
    const std::pair<const char*, std::function<std::unique_ptr<vcl::ViewerModule>()>> setups[] = {
        {"no module", nullptr},
        {"module without the entry point", [] { return std::make_unique<FakeViewer>(false); }},
    };
    for (const auto& [what, module] : setups) {
        SCOPED_TRACE(what);
        CertDecisions.Clear();  // a new run each time: the same certificate is asked again
        bctest::ScriptedInteraction ui;
        bctest::ScopedApp app(ui);
        ui.SetViewerModule(module);
        ui.QueueModal([](vcl::TMessageForm& form) {
            // The click is made on purpose: without a usable viewer it must do nothing, which the
            // zero count below confirms.
            bctest::ScriptedInteraction::Click(form, "&Help");
            return Press(form, [](auto& b) { return b.Caption == "&No"; });
        });
        EXPECT_FALSE(Verify(fWrongName));
        ASSERT_EQ(ui.Forms().size(), 1U);
        EXPECT_EQ(ui.Forms()[0].ButtonCaptions, (std::vector<std::string>{"&Yes", "&No", "&Help"}));
        EXPECT_EQ(gViewerCall.count, 0);
    }
}

TEST_F(CertDialog, AnythingRaisedInsideIsCaughtAndRejects)
{
    // A declined prompt's silent abort counts as declining; any other failure leaves the bind's own error to report.
    const std::pair<const char*, std::function<int(vcl::TMessageForm&)>> raises[] = {
        {"abort", [](vcl::TMessageForm&) -> int { throw vcl::EAbort(); }},
        {"other", [](vcl::TMessageForm&) -> int { throw std::runtime_error("display gone"); }},
    };
    for (const auto& [what, raise] : raises) {
        SCOPED_TRACE(what);
        CertRejected = false;
        // CertDecisions is not cleared between the two rounds. Had the abort been remembered as a
        // decline, the second round would set CertRejected again and fail.
        fUI.QueueModal(raise);
        EXPECT_FALSE(Verify(fWrongName));
        EXPECT_EQ(CertRejected, std::string(what) == "abort");
    }
}

TEST_F(CertDialog, NoCertificateIsRejectedWithoutDialog)
{
    // Two ways to have no certificate: a valid pointer to a null context, and no pointer at all.
    // Both must be turned down before anything is read from the certificate or shown to the user.
    crypt32::PCCERT_CONTEXT none = nullptr;
    EXPECT_FALSE(VerifyServerCertificate(nullptr, &none));
    EXPECT_FALSE(VerifyServerCertificate(nullptr, nullptr));
    EXPECT_TRUE(fUI.Forms().empty());
}

}  // namespace
