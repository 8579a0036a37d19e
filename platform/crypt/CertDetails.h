#pragma once
// What the certificate viewers show of a certificate. Texts are UTF-8.
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"

namespace crypt32 {

struct CertDetails {
    std::string Subject;
    std::string Issuer;
    std::string NotBefore;  // "2026-12-15 15:00:00 UTC"
    std::string NotAfter;
    std::string Serial;     // hexadecimal bytes separated by colons
    std::vector<std::string> Names;  // subject alternative names, "DNS:host", "IP:1.2.3.4", ...
    std::string Sha256;     // fingerprint of the encoded certificate, "AB:CD:..."
    std::string Pem;
};

// Read from the context's encoded bytes only, so a viewer in another module can call it.
CertDetails DescribeCertificate(PCCERT_CONTEXT context);

// The details as labelled lines ("Subject: ..."), the PEM text last, one line per PEM line.
std::vector<std::string> CertDetailLines(const CertDetails& details);

}  // namespace crypt32
