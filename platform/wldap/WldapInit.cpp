// libldap's own configuration, read as libldap reads it (the system file, ~/ldaprc and
// ~/.ldaprc, LDAPCONF, LDAPRC, the LDAP<keyword> environment) but never from the working
// directory: libldap's own start-up also reads ./ldaprc, and a file in whatever folder the
// program runs from must not move its source address or change its TLS settings.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/wldap/WldapImpl.h"

// NOTE: libldap's per-line setter of its configuration reader, exported by libldap 2.5 but
// declared only in its private headers. It takes the keyword and value of one line.
extern "C" int ldap_pvt_conf_option(char* cmd, char* opt, int userconf);

namespace wldap {
namespace {

constexpr const char* kSystemConfig = "/etc/ldap/ldap.conf";
// The most read of one configuration file; libldap's lines are short.
constexpr std::size_t kConfigBound = 64 * 1024;

// The keywords of ldap.conf(5), also taken from the environment with the prefix "LDAP".
constexpr const char* kKeywords[] = {
    "URI", "BASE", "BINDDN", "DEREF", "HOST", "PORT", "NETWORK_TIMEOUT", "REFERRALS", "SIZELIMIT",
    "SOCKET_BIND_ADDRESSES", "TIMELIMIT", "VERSION", "TIMEOUT", "KEEPALIVE_IDLE", "KEEPALIVE_PROBES",
    "KEEPALIVE_INTERVAL", "SASL_MECH", "SASL_REALM", "SASL_AUTHCID", "SASL_AUTHZID", "SASL_SECPROPS",
    "SASL_NOCANON", "SASL_CBINDING", "GSSAPI_SIGN", "GSSAPI_ENCRYPT", "GSSAPI_ALLOW_REMOTE_PRINCIPAL",
    "TLS_CACERT", "TLS_CACERTDIR", "TLS_CERT", "TLS_ECNAME", "TLS_KEY", "TLS_CIPHER_SUITE", "TLS_PROTOCOL_MIN",
    "TLS_RANDFILE", "TLS_REQCERT", "TLS_REQSAN", "TLS_CRLCHECK", "TLS_CRLFILE", "TLS_PEERKEY",
};

void Apply(std::string_view keyword, std::string_view value, bool user)
{
    std::string cmd(keyword);
    std::string opt(value);
    ::ldap_pvt_conf_option(cmd.data(), opt.data(), user ? 1 : 0);
}

// One configuration file, line by line as libldap splits it: blanks, a keyword, blanks, the
// value up to its trailing blanks; '#' starts a comment line.
void ReadFile(const std::string& path, bool user)
{
    std::ifstream in(path);
    std::string line;
    std::size_t read = 0;
    while (in && std::getline(in, line) && (read += line.size() + 1) <= kConfigBound) {
        const char* blanks = " \t\r\n";
        const std::size_t start = line.find_first_not_of(blanks);
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::size_t gap = line.find_first_of(blanks, start);
        if (gap == std::string::npos)
            continue;
        const std::size_t value = line.find_first_not_of(blanks, gap);
        if (value == std::string::npos)
            continue;
        const std::size_t end = line.find_last_not_of(blanks);
        Apply(std::string_view(line).substr(start, gap - start), std::string_view(line).substr(value, end + 1 - value),
              user);
    }
}

// ~/name and ~/.name; libldap would also read ./name.
void ReadUserFiles(const char* name)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || name == nullptr || *name == '\0')
        return;
    ReadFile(std::string(home) + "/" + name, true);
    ReadFile(std::string(home) + "/." + name, true);
}

void Initialize()
{
    if (std::getenv("LDAPNOINIT") != nullptr) {
        int version = 0;
        ::ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
        return;
    }
    // NOTE: libldap reads its files once, at its first use; with LDAPNOINIT set then it reads
    // nothing, and what it would have read is applied below through its own setter.
    ::setenv("LDAPNOINIT", "1", 1);
    int version = 0;
    ::ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
    ::unsetenv("LDAPNOINIT");

    if (const char* user = std::getenv("USER"))
        Apply("SASL_AUTHCID", user, true);
    ReadFile(kSystemConfig, false);
    // libldap reads no user files for a set-user-ID program.
    if (::geteuid() != ::getuid())
        return;
    ReadUserFiles("ldaprc");
    if (const char* conf = std::getenv("LDAPCONF"))
        ReadFile(conf, false);
    if (const char* rc = std::getenv("LDAPRC"))
        ReadUserFiles(rc);
    for (const char* keyword : kKeywords)
        if (const char* value = std::getenv((std::string("LDAP") + keyword).c_str()))
            Apply(keyword, value, true);
}

}  // namespace

void InitializeLibrary()
{
    static std::once_flag once;
    std::call_once(once, Initialize);
}

}  // namespace wldap
