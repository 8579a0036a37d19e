// Paged Search into a TLdapEntryList against a local slapd, measured beside
// `ldapsearch -x -LLL -E pr=1000/noprompt > /dev/null` on the same server:
// wall time, client CPU time and peak RSS, each run as a fresh process of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Slapd.h"

namespace {

constexpr const char* kLoadBase = "ou=load,dc=example,dc=com";

struct Figures {
    double wall = 0;
    double cpu = 0;
    long peakKb = 0;
    int status = -1;
};

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

std::string Entries(int count)
{
    std::string ldif = "dn: ou=load,dc=example,dc=com\nobjectClass: organizationalUnit\nou: load\n\n";
    ldif.reserve(static_cast<std::size_t>(count) * 300);
    char buf[512];
    for (int i = 0; i < count; ++i) {
        // About nine values an entry.
        std::snprintf(buf, sizeof buf,
                      "dn: uid=u%06d,ou=load,dc=example,dc=com\n"
                      "objectClass: inetOrgPerson\nuid: u%06d\ncn: User %06d\nsn: Number%06d\n"
                      "givenName: Given%06d\nmail: u%06d@example.com\ntelephoneNumber: +1 555 %06d\n"
                      "title: Engineer grade %d\ndescription: load entry %06d for the search benchmark\n\n",
                      i, i, i, i, i, i, i, i % 10, i);
        ldif += buf;
    }
    return ldif;
}

constexpr const char* kHugeDN = "cn=huge,ou=load,dc=example,dc=com";

// One entry whose description holds `values` values: a large group, as a read sees it.
std::string HugeEntry(int values)
{
    std::string ldif = "dn: ou=load,dc=example,dc=com\nobjectClass: organizationalUnit\nou: load\n\n";
    ldif += std::string("dn: ") + kHugeDN + "\nobjectClass: inetOrgPerson\ncn: huge\nsn: huge\n";
    ldif.reserve(static_cast<std::size_t>(values) * 50);
    char buf[128];
    for (int i = 0; i < values; ++i) {
        std::snprintf(buf, sizeof buf, "description: uid=member%07d,ou=people,dc=example,dc=com\n", i);
        ldif += buf;
    }
    return ldif + "\n";
}

// Each figure's median over the runs; any failed run makes the status a failure.
Figures Median(std::vector<Figures> runs)
{
    Figures m;
    auto middle = [&](auto member) {
        std::sort(runs.begin(), runs.end(), [&](const Figures& a, const Figures& b) { return a.*member < b.*member; });
        return runs[runs.size() / 2].*member;
    };
    m.wall = middle(&Figures::wall);
    m.cpu = middle(&Figures::cpu);
    m.peakKb = middle(&Figures::peakKb);
    m.status = 0;
    for (const Figures& f : runs)
        if (f.status != 0)
            m.status = f.status;
    return m;
}

// The measured program lies beside this one.
std::string ClientPath()
{
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    const std::string self(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return self.substr(0, self.rfind('/') + 1) + "bench_search_client";
}

}  // namespace

// Runs a program as a fresh process and reports what it cost.
Figures SpawnHere(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    Figures f;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return f;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    f.peakKb = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// The programs are started by a process forked before the data is built: a child's peak RSS
// counts the memory of the process it was spawned from, so that one must stay small.
class Launcher {
public:
    Launcher()
    {
        int requests[2];
        int answers[2];
        if (pipe(requests) != 0 || pipe(answers) != 0)
            return;
        fPid = fork();
        if (fPid == 0) {
            close(requests[1]);
            close(answers[0]);
            Serve(requests[0], answers[1]);
            _exit(0);
        }
        close(requests[0]);
        close(answers[1]);
        fOut = requests[1];
        fIn = answers[0];
    }
    ~Launcher()
    {
        close(fOut);
        close(fIn);
        if (fPid > 0)
            waitpid(fPid, nullptr, 0);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    Figures Spawn(const std::vector<std::string>& args)
    {
        std::string request;
        for (const std::string& a : args)
            request.append(a).push_back('\0');
        const std::size_t size = request.size();
        Figures f;
        if (!WriteAll(fOut, &size, sizeof size) || !WriteAll(fOut, request.data(), size) || !ReadAll(fIn, &f, sizeof f))
            f.status = -1;
        return f;
    }

private:
    static bool WriteAll(int fd, const void* data, std::size_t size)
    {
        return write(fd, data, size) == static_cast<ssize_t>(size);
    }
    static bool ReadAll(int fd, void* data, std::size_t size)
    {
        auto* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = read(fd, p, size);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static void Serve(int in, int out)
    {
        std::size_t size = 0;
        while (ReadAll(in, &size, sizeof size)) {
            std::string request(size, '\0');
            if (!ReadAll(in, request.data(), size))
                return;
            std::vector<std::string> args;
            for (std::size_t at = 0; at < size;) {
                const std::size_t end = request.find('\0', at);
                args.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            const Figures f = SpawnHere(args);
            if (!WriteAll(out, &f, sizeof f))
                return;
        }
    }

    pid_t fPid = -1;
    int fOut = -1;
    int fIn = -1;
};

int main(int argc, char** argv)
{
    int count = 100000;
    int huge = 0;
    bool serve = false;
    for (int i = 1; i < argc; ++i)
        serve = serve || std::strcmp(argv[i], "--serve") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--entries") == 0)
            count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--huge") == 0)
            huge = std::atoi(argv[i + 1]);
    }
    setenv("LDAPNOINIT", "1", 1);

    Launcher launcher;
    auto Spawn = [&](const std::vector<std::string>& args) { return launcher.Spawn(args); };
    bctest::SlapdOptions options;
    options.ExtraLdif = huge > 0 ? HugeEntry(huge) : Entries(count);
    // The test directory's map (256 MB) holds about 250 000 such entries; the scale curve needs more.
    if (count > 200000)
        options.DatabaseConfig = "maxsize " + std::to_string(std::int64_t{8} << 30);
    bctest::SlapdFixture slapd(options);
    if (!slapd.Start()) {
        std::fprintf(stderr, "bench_search: slapd did not start\n");
        return 1;
    }

    // The password goes in a file, never on a command line.
    const std::string passwordFile = slapd.Dir() + "/bench.pw";
    bctest::WriteFile(passwordFile, bctest::kServicePassword, 0600);
    std::vector<std::string> client = {ClientPath(), bctest::SlapdFixture::Host(), std::to_string(slapd.LdapPort()),
                                       bctest::kServiceDN, passwordFile};
    if (huge > 0)
        client.insert(client.end(), {"--read", kHugeDN, "description", std::to_string(huge)});
    else
        client.insert(client.end(), {"--search", kLoadBase, std::to_string(count)});

    if (serve) {
        // For profiling the client alone: slapd stays up until stdin closes.
        std::string command;
        for (const std::string& arg : client)
            command += (command.empty() ? "" : " ") + arg;
        std::printf("slapd on port %d; close stdin to stop it\nclient: %s\n", slapd.LdapPort(), command.c_str());
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }

    const std::vector<std::string> ldapsearch = {"/usr/bin/ldapsearch", "-x", "-LLL", "-H", slapd.LdapUri(), "-D",
                                                 bctest::kServiceDN, "-y", passwordFile, "-E", "pr=1000/noprompt",
                                                 "-b", huge > 0 ? kHugeDN : kLoadBase, "-s", huge > 0 ? "base" : "one",
                                                 "(objectClass=inetOrgPerson)"};
    // The first search after loading reads the database from disk; neither side should pay for it.
    Spawn(ldapsearch);
    // Alternating rounds, each side's median: the machine is shared, so one round is noise.
    // A Read takes some tens of milliseconds, where the machine's noise is as large as the
    // difference measured: more rounds, so that the medians hold still.
    const int kRounds = huge > 0 ? 21 : 5;
    std::vector<Figures> oursRuns, theirsRuns;
    for (int round = 0; round < kRounds; ++round) {
        oursRuns.push_back(Spawn(client));
        theirsRuns.push_back(Spawn(ldapsearch));
    }
    const Figures ours = Median(oursRuns);
    const Figures theirs = Median(theirsRuns);

    if (huge > 0)
        std::printf("Read of one entry with %d values, median of %d rounds after a warm-up search\n", huge, kRounds);
    else
        std::printf("entries: %d, page size 1000, median of %d rounds after a warm-up search\n", count, kRounds);
    std::printf("%-22s %10s %10s %12s\n", "", "wall s", "cpu s", "peak RSS MB");
    std::printf("%-22s %10.2f %10.2f %12.1f\n", huge > 0 ? "Read (bindcheck)" : "Search (bindcheck)", ours.wall,
                ours.cpu, ours.peakKb / 1024.0);
    std::printf("%-22s %10.2f %10.2f %12.1f\n", "ldapsearch", theirs.wall, theirs.cpu, theirs.peakKb / 1024.0);
    if (theirs.wall > 0 && theirs.cpu > 0)
        std::printf("ratio                  %10.2f %10.2f\n", ours.wall / theirs.wall, ours.cpu / theirs.cpu);
    if (huge == 0 && count > 0) {
        // The scale curve: these stay flat from 10 000 entries to a million.
        std::printf("per entry: %.2f us wall, %.2f us cpu, %.0f bytes peak RSS\n", ours.wall / count * 1e6,
                    ours.cpu / count * 1e6, static_cast<double>(ours.peakKb) * 1024 / count);
    }
    std::fflush(stdout);
    if (huge == 0) {
        std::vector<std::string> measured = client;
        measured.push_back("--breakdown");
        Spawn(measured);
    }
    if (ours.status != 0 || theirs.status != 0) {
        std::fprintf(stderr, "bench_search: a run failed (ours %d, ldapsearch %d)\n", ours.status, theirs.status);
        return 1;
    }
    return 0;
}
