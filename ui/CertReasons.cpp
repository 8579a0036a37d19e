// The warning's reason lines from what the verifier and the name check found.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/vcl/Exceptions.h"
#include "ui/Cert.h"

using namespace crypt32;

namespace {

std::string Line(const std::string& text)
{
    return "\t- " + text + "\n\r";
}

// Depth 0 is the server's own certificate, and leaf = false selects every other depth. A Time
// finding at depth 2, for instance, is seen only with leaf = false.
bool Has(const TCertFindings& f, CertFinding kind, bool leaf)
{
    return std::any_of(f.Chain.begin(), f.Chain.end(),
                       [&](const CERT_CHAIN_FINDING& c) { return c.Kind == kind && (c.Depth == 0) == leaf; });
}

bool HasAny(const TCertFindings& f, CertFinding kind)
{
    return Has(f, kind, true) || Has(f, kind, false);
}

// What an extended key usage is for, in plain words.
std::string UsageWords(const std::string& oid)
{
    struct Usage {
        const char* oid;
        const char* words;
    };
    static const Usage kUsages[] = {
        {"1.3.6.1.5.5.7.3.2", "client authentication"}, {"1.3.6.1.5.5.7.3.3", "code signing"},
        {"1.3.6.1.5.5.7.3.4", "e-mail protection"},     {"1.3.6.1.5.5.7.3.8", "time stamping"},
        {"1.3.6.1.5.5.7.3.9", "OCSP signing"},           {"1.3.6.1.4.1.311.20.2.2", "smart card logon"},
    };
    for (const Usage& u : kUsages)
        if (oid == u.oid)
            return u.words;
    // All unlisted usages share this phrase, so the caller, which drops repeated words, names them
    // once however many there are.
    return "other purposes";
}

// Expects a NotForServer finding at some depth. One on the server's own certificate takes
// precedence; without it the finding must belong to an issuer.
std::string NotForServerLine(const TCertFindings& f)
{
    if (!Has(f, CertFinding::NotForServer, true))
        return Line("An issuer of the certificate may not certify servers");
    std::vector<std::string> words;
    for (const std::string& oid : f.LeafUsages)
        if (const std::string w = UsageWords(oid); std::find(words.begin(), words.end(), w) == words.end())
            words.push_back(w);
    // The server usage is not in the table of words and would read as "other purposes". When it is
    // present, or no usages are listed at all, naming purposes would mislead, so the plain
    // sentence is used.
    const bool forServer = std::find(f.LeafUsages.begin(), f.LeafUsages.end(), "1.3.6.1.5.5.7.3.1") != f.LeafUsages.end();
    if (words.empty() || forServer)
        return Line("The certificate is not meant for a server");
    // Commas separate the words, with "and" before the last: three usages give "client
    // authentication, code signing and e-mail protection", a single one stands alone.
    std::string list = words[0];
    for (std::size_t i = 1; i < words.size(); ++i)
        list += (i + 1 == words.size() ? " and " : ", ") + words[i];
    return Line("The certificate is not meant for a server: it is for " + list);
}

}  // namespace

// The early returns each give one reason and drop the rest; after them the reasons add up in a
// fixed order. A finding kind that is not tested here adds no line, and the empty result means the
// certificate passes, so a new kind needs its own branch.
std::string CertReasons(const TCertFindings& Findings)
{
    if (Findings.LookupError != 0)
        return "\t- " + vcl::SysErrorMessage(Findings.LookupError);
    // As without a found issuer before: the one line, since nothing else can be judged.
    if (Has(Findings, CertFinding::SelfSigned, true))
        return "\t- The certificate is self-signed root certificate\n\r";
    // Only a missing issuer of the server's own certificate ends here. One missing higher up, say
    // at depth 1, is reported below as a chain that reaches no trusted root, together with the
    // other reasons.
    if (Has(Findings, CertFinding::IssuerMissing, true))
        return "\t- Issuer certificate not found\n\r";

    std::string reasons;
    if (Has(Findings, CertFinding::Signature, true))
        reasons += "\t- Signature check failed!\n\r";
    if (Has(Findings, CertFinding::Time, true))
        reasons += std::string("\t") + "- " + "The security certificate has expired or is not yet valid!" + "\n\r";
    if (!Findings.NameMatches)
        reasons += std::string("\t") + "- " +
                   "The name of the security certificate is invalid or does not match the server name!" + "\n\r";
    // Faults of the issuers above the server's own certificate.
    if (Has(Findings, CertFinding::IssuerMissing, false) || HasAny(Findings, CertFinding::UntrustedRoot) ||
        Has(Findings, CertFinding::Time, false) || Has(Findings, CertFinding::Signature, false))
        reasons += "\t- The certificate chain could not be verified up to a trusted root!\n\r";
    // An issuer that is no CA also fails the server purpose; its own line says more.
    if (Has(Findings, CertFinding::NotForServer, true) ||
        (Has(Findings, CertFinding::NotForServer, false) && !HasAny(Findings, CertFinding::NotACa)))
        reasons += NotForServerLine(Findings);
    // With NotForServer and NotACa both found at depth 1, the purpose line above is left out and
    // only this one appears.
    if (HasAny(Findings, CertFinding::NotACa))
        reasons += Line("The certificate was issued by a certificate that may not issue certificates");
    if (HasAny(Findings, CertFinding::PathLength))
        reasons += Line("The chain of issuers is longer than one of them allows");
    if (HasAny(Findings, CertFinding::NameConstraints))
        reasons += Line("The certificate holds a name that its issuer may not certify");
    // The same kind is worded by depth, and both lines appear when the server's certificate and an
    // issuer are each affected.
    if (Has(Findings, CertFinding::CriticalExtension, true))
        reasons += Line("The certificate has a critical extension that cannot be checked");
    if (Has(Findings, CertFinding::CriticalExtension, false))
        reasons += Line("An issuer's certificate has a critical extension that cannot be checked");
    // Repeats are dropped by their text, not by depth: the same message for two certificates of
    // the chain gives one line, in the order of first appearance.
    std::vector<std::string> others;
    for (const CERT_CHAIN_FINDING& c : Findings.Chain)
        if (c.Kind == CertFinding::Other && std::find(others.begin(), others.end(), c.Text) == others.end())
            others.push_back(c.Text);
    for (const std::string& text : others)
        reasons += Line("The certificate could not be verified: " + text);
    return reasons;
}
