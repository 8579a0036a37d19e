// libldap's configuration comes from the system file, the user's files in the home folder
// and the environment, never from the working directory; LDAPNOINIT still turns it all off.
// libldap reads its configuration once per process, so each case runs in a child process.
#include <gtest/gtest.h>

#include <ldap.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/wldap/WldapVersion.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

int GlobalInt(int option)
{
    int value = -1;
    ldap_get_option(nullptr, option, &value);
    return value;
}

// A home with ~/.ldaprc, a working directory with ldaprc and .ldaprc, and an alternative
// ldaprc name (LDAPRC) present in both: only the home's files count.
[[noreturn]] void OpenAndReport(bool noInit)
{
    const fs::path base = fs::temp_directory_path() / ("bindcheck-ldapinit-" + std::to_string(::getpid()));
    Write(base / "home/.ldaprc", "TIMELIMIT 9\n");
    Write(base / "home/myrc", "# the LDAPRC name, in the home folder\nDEREF always\n");
    Write(base / "cwd/ldaprc", "SIZELIMIT 7\nTIMELIMIT 1\n");
    Write(base / "cwd/.ldaprc", "SIZELIMIT 7\n");
    Write(base / "cwd/myrc", "SIZELIMIT 7\n");
    Write(base / "conf", "  NETWORK_TIMEOUT   4  \n");
    ::setenv("HOME", (base / "home").c_str(), 1);
    ::setenv("LDAPCONF", (base / "conf").c_str(), 1);
    ::setenv("LDAPRC", "myrc", 1);
    ::setenv("LDAPREFERRALS", "off", 1);
    if (noInit)
        ::setenv("LDAPNOINIT", "1", 1);
    else
        ::unsetenv("LDAPNOINIT");
    fs::current_path(base / "cwd");

    // The layer's first use starts libldap.
    const bool started = wldap::LibraryVersion() != "unknown";
    timeval* network = nullptr;
    ldap_get_option(nullptr, LDAP_OPT_NETWORK_TIMEOUT, &network);
    std::fprintf(stderr, "size=%d time=%d deref=%d network=%ld noinit=%s\n", GlobalInt(LDAP_OPT_SIZELIMIT),
                GlobalInt(LDAP_OPT_TIMELIMIT), GlobalInt(LDAP_OPT_DEREF), network != nullptr ? network->tv_sec : -1L,
                std::getenv("LDAPNOINIT") != nullptr ? "set" : "unset");
    std::fflush(stderr);
    fs::remove_all(base);
    std::_Exit(started ? 0 : 1);
}

TEST(LdapConfiguration, IsReadFromHomeAndEnvironmentButNotTheWorkingDirectory)
{
    EXPECT_EXIT(OpenAndReport(false), ::testing::ExitedWithCode(0),
                "size=0 time=9 deref=" + std::to_string(LDAP_DEREF_ALWAYS) + " network=4 noinit=unset");
}

TEST(LdapConfiguration, LdapNoInitStillReadsNothing)
{
    EXPECT_EXIT(OpenAndReport(true), ::testing::ExitedWithCode(0),
                "size=0 time=0 deref=" + std::to_string(LDAP_DEREF_NEVER) + " network=-1 noinit=set");
}

}  // namespace
