// A StartTLS connect and simple bind through the library, beside `ldapwhoami -ZZ` on the
// same slapd: the median wall time of one connection each. The library side runs in one
// process, as a program that connects again and again would; its first connection (which
// reads the trust files) is shown apart. ldapwhoami runs as a process of its own each time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "platform/crypt/TrustSources.h"
#include "tests/support/Slapd.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One ldapwhoami run's wall time; negative when it failed.
double Whoami(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double wall = Since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

// One StartTLS connect and bind through the library; negative when it failed.
double LibraryConnect(const bctest::SlapdFixture& slapd)
{
    const Clock::time_point start = Clock::now();
    try {
        TLDAPSession session;
        session.SetServer("127.0.0.1");
        session.SetPort(slapd.LdapPort());
        session.SetUseStartTLS(true);
        session.SetUser(bctest::kServiceDN);
        session.SetPassword(bctest::kServicePassword);
        session.Connect();
        if (!session.Connected())
            return -1;
    } catch (...) {
        return -1;
    }
    return Since(start);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(3, std::atoi(argv[i + 1]));
    setenv("LDAPNOINIT", "1", 1);

    bctest::SlapdFixture slapd;
    if (!slapd.Start()) {
        std::fprintf(stderr, "bench_starttls: slapd did not start\n");
        return 1;
    }
    const std::string passwordFile = slapd.Dir() + "/bench.pw";
    bctest::WriteFile(passwordFile, bctest::kServicePassword, 0600);
    const std::string home = slapd.Dir() + "/bench-home";
    bctest::WriteFile(home + "/.keep", "", 0600);

    // ldapwhoami trusts the test CA through libldap's own environment, and reads no file of the machine's.
    const std::vector<std::string> whoami = {"/usr/bin/ldapwhoami", "-x", "-ZZ", "-H",
                                             "ldap://127.0.0.1:" + std::to_string(slapd.LdapPort()),
                                             "-D", bctest::kServiceDN, "-y", passwordFile};
    const std::vector<std::string> env = {"HOME=" + home, "LDAPTLS_CACERT=" + slapd.CaFile(),
                                          "LDAPTLS_REQCERT=demand", "LDAPCONF=/dev/null", "PATH=/usr/bin:/bin"};
    // The library trusts the same CA; its other trust sources are the usual ones (the system bundle).
    setenv("BINDCHECK_CERT_DIR", home.c_str(), 1);
    crypt32::SetRootCaFile(slapd.CaFile());

    std::vector<double> tool;
    std::vector<double> library;
    double first = 0;
    for (int i = 0; i < rounds; ++i) {
        const double t = Whoami(whoami, env);
        const double l = LibraryConnect(slapd);
        if (t < 0 || l < 0) {
            std::fprintf(stderr, "bench_starttls: a connection failed (ldapwhoami %s, library %s)\n",
                         t < 0 ? "failed" : "ok", l < 0 ? "failed" : "ok");
            return 1;
        }
        tool.push_back(t);
        if (i == 0)
            first = l;
        else
            library.push_back(l);
    }
    const double toolMedian = Median(tool);
    const double libraryMedian = Median(library);
    std::printf("StartTLS connect + bind, median of %d:\n", rounds);
    std::printf("  ldapwhoami -ZZ (a process each)   %8.2f ms\n", toolMedian * 1000);
    std::printf("  library, one process              %8.2f ms  (first connection %.2f ms)\n", libraryMedian * 1000,
                first * 1000);
    std::printf("  library / ldapwhoami              %8.2f x  (target: at most 1.5 x)\n", libraryMedian / toolMedian);
    return 0;
}
