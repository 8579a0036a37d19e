/*
 * Keeps pairs of server name and certificate digest in a text file under the user's configuration
 * directory, one pair to a line. Nothing is cached: every question and every change reads the file
 * again. A change edits the loaded list and writes all of it to a temporary file, which then
 * replaces the old one.
 */
#include "ui/TrustedServers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trust {
namespace {

namespace fs = std::filesystem;

// No one remembers more servers than this; a bigger file is not ours.
constexpr std::uintmax_t kFileBound = 1024 * 1024;

// Folds ASCII letters only, so the result does not depend on the locale. Names of different length
// are unequal.
bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Accepts 64 lower-case hex digits, the 32 bytes of a SHA-256 value. Capitals fail, so callers run
// Lower first.
bool IsDigest(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Blanks and control characters are refused because a space and a line end separate the fields and
// entries of the file.
bool IsServerName(std::string_view text)
{
    return !text.empty() && text.size() <= 255 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return c > ' ' && c < 0x7f;
           });
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool Save(const std::vector<TTrustedServer>& servers)
{
    const std::string path = TrustedServersPath();
    if (path.empty())
        return false;
    std::error_code error;
    // A failure here is not examined: without the directory the stream below cannot open, and Save
    // returns false there.
    fs::create_directories(fs::path(path).parent_path(), error);
    const std::string temporary = path + ".new";
    {
        // NOTE: created 600 before anything is written, so no other user can read it meanwhile.
        const mode_t old = ::umask(077);
        std::ofstream out(temporary, std::ios::trunc);
        ::umask(old);
        if (!out)
            return false;
        for (const TTrustedServer& server : servers)
            out << server.Server << ' ' << server.Sha256 << '\n';
        // Closing flushes the buffered text, so a full disk shows in the test below and the old
        // file is kept.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    ::chmod(temporary.c_str(), 0600);
    // The temporary file lies in the same directory, so the rename replaces the list in one step
    // and a reader finds either the old or the new one.
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

std::string TrustedServersPath()
{
    // Only an absolute path counts; an unset, empty or relative value falls through to HOME, and
    // without a usable HOME the path is empty.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
        return (fs::path(config) / "bindcheck" / "trusted-servers").string();
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return (fs::path(home) / ".config" / "bindcheck" / "trusted-servers").string();
    return {};
}

std::vector<TTrustedServer> LoadTrustedServers()
{
    std::vector<TTrustedServer> servers;
    const std::string path = TrustedServersPath();
    std::error_code error;
    // A missing file is simply an empty list. When the size cannot be read, file_size returns the
    // largest value, which also exceeds the bound.
    if (path.empty() || !fs::is_regular_file(path, error) || fs::file_size(path, error) > kFileBound || error)
        return servers;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string server;
        std::string digest;
        std::string rest;
        // A line must hold exactly two fields; blank lines and lines with a third are skipped.
        // Since Save writes only what was loaded, skipped lines disappear with the next change.
        if (!(fields >> server >> digest) || (fields >> rest))
            continue;
        digest = Lower(digest);
        if (IsServerName(server) && IsDigest(digest))
            servers.push_back({server, digest});
    }
    return servers;
}

// The digest is not checked for form: loaded entries hold 64 digits, so an empty or shortened one
// matches nothing.
bool IsTrustedServer(std::string_view server, std::string_view sha256)
{
    const std::string digest = Lower(sha256);
    const std::vector<TTrustedServer> servers = LoadTrustedServers();
    return std::any_of(servers.begin(), servers.end(), [&](const TTrustedServer& known) {
        return SameName(known.Server, server) && known.Sha256 == digest;
    });
}

bool RememberTrustedServer(std::string_view server, std::string_view sha256)
{
    const std::string digest = Lower(sha256);
    if (!IsServerName(server) || !IsDigest(digest))
        return false;
    std::vector<TTrustedServer> servers = LoadTrustedServers();
    const bool known = std::any_of(servers.begin(), servers.end(), [&](const TTrustedServer& s) {
        return SameName(s.Server, server) && s.Sha256 == digest;
    });
    // A server may have several entries with different digests; only an identical pair is not
    // added again.
    if (!known)
        servers.push_back({std::string(server), digest});
    return Save(servers);
}

// Removes this one pair and leaves the server's other digests. The result tells whether the file
// was written, so it is true even when nothing matched.
bool ForgetTrustedServer(std::string_view server, std::string_view sha256)
{
    const std::string digest = Lower(sha256);
    std::vector<TTrustedServer> servers = LoadTrustedServers();
    std::erase_if(servers, [&](const TTrustedServer& s) { return SameName(s.Server, server) && s.Sha256 == digest; });
    return Save(servers);
}

}  // namespace trust
