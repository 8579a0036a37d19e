#pragma once
// Certificates the person chose to always trust for one server: remembered per server name
// and certificate (SHA-256 of its DER encoding, lower-case hex), one "server sha256" pair a
// line in $XDG_CONFIG_HOME/bindcheck/trusted-servers (mode 600). Both programs read it; the
// window writes it. A pair is trust in that certificate for that name only.
#include <string>
#include <string_view>
#include <vector>

namespace trust {

struct TTrustedServer {
    std::string Server;
    std::string Sha256;  // lower-case hex, 64 characters
};

// The file's path; empty when neither XDG_CONFIG_HOME nor HOME is an absolute folder.
[[nodiscard]] std::string TrustedServersPath();

// Every well-formed pair of the file, in its order; a missing or unreadable file is none.
// Lines that are not a server name and a 64-digit hex digest are skipped.
[[nodiscard]] std::vector<TTrustedServer> LoadTrustedServers();

// True when this certificate is remembered for this server (names compared without letter case).
[[nodiscard]] bool IsTrustedServer(std::string_view server, std::string_view sha256);

// Add or drop one pair, rewriting the file (mode 600) through a temporary file; false when the
// file could not be written. Remembering a pair twice keeps one.
[[nodiscard]] bool RememberTrustedServer(std::string_view server, std::string_view sha256);
[[nodiscard]] bool ForgetTrustedServer(std::string_view server, std::string_view sha256);

}  // namespace trust
