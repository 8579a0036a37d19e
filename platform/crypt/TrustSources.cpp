/*
 * Builds the ordered list of files and folders to read trusted roots from, without opening the
 * listed sources. Process-wide paths sit behind one mutex, and a thread may put its own CAFile
 * over the shared one. CurrentRootTrust merges the two into a copy, SystemTrustEnvironment joins
 * that copy with readers for variables and configuration files, and RootTrustSources works from
 * these alone.
 */
#include "platform/crypt/TrustSources.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/crypt/CryptImpl.h"
#include "platform/text/Text.h"

namespace crypt32 {
namespace {

std::mutex& TrustMutex()
{
    static std::mutex m;
    return m;
}

// The reference is to shared state, so callers hold TrustMutex for as long as they use it.
RootTrust& Trust()
{
    static RootTrust trust;
    return trust;
}

// The calling thread's CAFile setting while a ScopedRootCaFile lasts.
thread_local std::optional<std::string> tThreadCaFile;

std::string_view Trim(std::string_view text)
{
    // '\r' counts as a blank so that a file with CRLF line ends does not leave one at the end of a
    // path.
    const char* blanks = " \t\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Unset and set but empty are treated alike: neither adds a source.
void AddIfSet(std::vector<TrustSource>& into, const std::optional<std::string>& path, bool folder)
{
    if (path && !path->empty())
        into.push_back(TrustSource{*path, folder});
}

}  // namespace

void SetRootTrust(const RootTrust& trust)
{
    std::lock_guard lock(TrustMutex());
    Trust() = trust;
}

RootTrust CurrentRootTrust()
{
    RootTrust trust;
    {
        std::lock_guard lock(TrustMutex());
        trust = Trust();
    }
    // This tests whether a value is present, not whether it is empty: a scope opened with an empty
    // path turns the shared CAFile off for this thread.
    if (tThreadCaFile)
        trust.CaFile = *tThreadCaFile;
    return trust;
}

ScopedRootCaFile::ScopedRootCaFile(const std::string& path) : fPrevious(tThreadCaFile)
{
    tThreadCaFile = path;
}

ScopedRootCaFile::~ScopedRootCaFile()
{
    // Restoring the saved value lets scopes nest, provided they end in reverse order and on the
    // thread that opened them.
    tThreadCaFile = fPrevious;
}

void SetRootCaFile(const std::string& path)
{
    std::lock_guard lock(TrustMutex());
    Trust().CaFile = path;
}

// Values are overwritten as lines are met, so the last one wins, and into is not cleared first,
// which lets several files be read into one config.
void ReadClientTlsConfig(std::string_view text, ClientTlsConfig& into)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        // The value runs to the end of the line: "TLS_CACERT  /etc/my ca.pem" splits at 10 and
        // keeps the blank inside the path. A keyword without a value is skipped.
        const std::size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos)
            continue;
        const std::string_view keyword = line.substr(0, gap);
        const std::string value(Trim(line.substr(gap)));
        // NOTE: keywords ignore letter case, as libldap reads them; a NUL would cut the path short.
        if (value.find('\0') != std::string::npos)
            continue;
        if (kernel::CompareText(keyword, "TLS_CACERT") == 0)
            into.CaCert = value;
        else if (kernel::CompareText(keyword, "TLS_CACERTDIR") == 0)
            into.CaCertDir = value;
    }
}

std::vector<TrustSource> RootTrustSources(const TrustEnvironment& env)
{
    std::vector<TrustSource> sources;
    AddIfSet(sources, env.Paths.CaFile, false);
    // Presence alone counts here, so LDAPNOINIT set to an empty value also skips this block.
    if (!env.GetEnv("LDAPNOINIT")) {
        AddIfSet(sources, env.GetEnv("LDAPTLS_CACERT"), false);
        AddIfSet(sources, env.GetEnv("LDAPTLS_CACERTDIR"), true);
        std::vector<std::string> files{env.Paths.SystemConfig};
        // NOTE: libldap also reads ./ldaprc; a file in whatever folder the program runs from
        // must not decide whom it trusts.
        if (const std::optional<std::string> home = env.GetEnv("HOME"); home && !home->empty() && home->front() == '/')
            for (const char* name : {"/ldaprc", "/.ldaprc"})
                files.push_back(*home + name);
        ClientTlsConfig config;
        for (const std::string& file : files)
            if (std::optional<std::string> text = file.empty() ? std::nullopt : env.ReadConfig(file))
                ReadClientTlsConfig(*text, config);
        AddIfSet(sources, config.CaCert, false);
        AddIfSet(sources, config.CaCertDir, true);
    }
    AddIfSet(sources, env.GetEnv("SSL_CERT_FILE"), false);
    // OpenSSL takes SSL_CERT_DIR as a list separated by colons.
    if (const std::optional<std::string> dirs = env.GetEnv("SSL_CERT_DIR")) {
        // For "/a::/b" the pieces are "/a", an empty one that AddIfSet drops, and "/b". The min
        // turns a missing colon into the end of the text, and at then passes the size and ends the
        // loop.
        for (std::size_t at = 0; at <= dirs->size();) {
            const std::size_t end = std::min(dirs->find(':', at), dirs->size());
            AddIfSet(sources, dirs->substr(at, end - at), true);
            at = end + 1;
        }
    }
    AddIfSet(sources, env.Paths.SystemBundle, false);
    return sources;
}

TrustEnvironment SystemTrustEnvironment()
{
    TrustEnvironment env;
    env.Paths = CurrentRootTrust();
    env.GetEnv = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    env.ReadConfig = [](const std::string& path) -> std::optional<std::string> {
        std::optional<std::vector<BYTE>> bytes = ReadBoundedFile(path, kClientConfigBound);
        if (!bytes)
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
    return env;
}

}  // namespace crypt32
