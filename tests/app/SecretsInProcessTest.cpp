// What the programs do about their own process so that a password stays in it: no core
// dumps, no password left in the environment block, secret pages kept out of swap.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/ProcessSecrets.h"
#include "platform/vcl/Secret.h"
#include "tests/support/Listener.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "Max core file size" line of a process's limits.
std::string CoreLimitLine(pid_t pid)
{
    std::istringstream limits(ReadAll("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max core file size", 0) == 0)
            return line;
    return {};
}

// Runs the step in a child process (it changes the process for good) and returns its exit status.
template <class Step>
int InChild(Step step)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(step());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SecretsInProcess, NoCoreDumpUnlessAskedForDebugging)
{
    EXPECT_EQ(InChild([] {
                  ::unsetenv(vcl::kAllowCoreDumpsEnv);
                  if (!vcl::KeepSecretsInProcess())
                      return 10;
                  rlimit core{};
                  ::getrlimit(RLIMIT_CORE, &core);
                  return ::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 11;
              }),
              0);
    EXPECT_EQ(InChild([] {
                  ::setenv(vcl::kAllowCoreDumpsEnv, "1", 1);
                  vcl::KeepSecretsInProcess();
                  return ::prctl(PR_GET_DUMPABLE) == 1 ? 0 : 12;
              }),
              0);
}

// The kernel's own count of this process's locked memory, in KiB.
long LockedKiB()
{
    std::istringstream status(ReadAll("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(SecretsInProcess, SecretPagesAreLockedWhileASecretHoldsThem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer makes mlock a no-op";
#endif
    rlimit memlock{};
    ::getrlimit(RLIMIT_MEMLOCK, &memlock);
    if (memlock.rlim_cur < 64 * 1024)
        GTEST_SKIP() << "this system lets the process lock less than 64 KiB (RLIMIT_MEMLOCK)";
    const long before = LockedKiB();
    {
        vcl::Secret first = vcl::Secret::CopyOf("pw");
        vcl::Secret second = vcl::Secret::CopyOf(std::string(10000, 'x'));
        EXPECT_GT(LockedKiB(), before);
        vcl::Secret moved = std::move(first);
        EXPECT_EQ(moved.Reveal(), "pw");
        EXPECT_TRUE(first.Empty());
        EXPECT_GT(LockedKiB(), before);
    }
    EXPECT_EQ(LockedKiB(), before) << "every page is let go with its last secret";
}

// bindcheck-cli with both passwords in its environment, waiting for a server that never
// answers: its environment block no longer holds them, and it may not dump core.
TEST(SecretsInProcess, TheProgramWipesPasswordsFromItsEnvironmentBlock)
{
    bctest::LoopbackListener silent;
    const std::string port = std::to_string(silent.Port());
    std::vector<std::string> args = {BINDCHECK_CLI, "--server", "127.0.0.1", "--port", port, "--base", "dc=x",
                                     "--service-user", "cn=svc", "--user-filter", "cn=u", "--timeout", "20",
                                     "--quiet"};
    std::vector<std::string> env = {"BINDCHECK_SERVICE_PASSWORD=Svc-Secret-In-Env",
                                    "BINDCHECK_USER_PASSWORD=User-Secret-In-Env", "LDAPNOINIT=1", "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);

    // Connected to the silent server: the settings, passwords among them, have been read.
    for (int i = 0; i < 1000 && silent.Accepted() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string environ = ReadAll("/proc/" + std::to_string(pid) + "/environ");
    const std::string coreLimit = CoreLimitLine(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    ASSERT_GT(silent.Accepted(), 0) << "the program never connected";
    EXPECT_NE(environ.find("LDAPNOINIT=1"), std::string::npos) << "the rest of the block stays";
    EXPECT_EQ(environ.find("Svc-Secret-In-Env"), std::string::npos);
    EXPECT_EQ(environ.find("User-Secret-In-Env"), std::string::npos);
    EXPECT_NE(coreLimit.find(" 0 "), std::string::npos) << coreLimit;
}

}  // namespace
