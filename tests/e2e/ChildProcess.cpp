/*
 * Starts a program with its two output streams on pipes and gathers them into a ChildResult.
 * RunChild makes the pipes, forks, and then polls both read ends until they close or the deadline
 * passes, when it kills the child. It reaps the child last, as the exit status is known only then.
 * Fd closes the pipe ends when RunChild returns.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace bce2e {
namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice, and by then it could belong to another file.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fFd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    void Reset(int fd = -1)
    {
        if (fFd >= 0)
            close(fFd);
        fFd = fd;
    }
    [[nodiscard]] int Get() const { return fFd; }

private:
    int fFd = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd)
{
    std::array<int, 2> fds{};
    // The originals close at execve, while the dup2 copies on 1 and 2 do not take over the flag
    // and stay open.
    if (pipe2(fds.data(), O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& env)
{
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Names set by env are left out here and added below, so the new value has no inherited
        // one beside it.
        if (name.rfind("BINDCHECK_", 0) == 0 || env.count(name) != 0)
            continue;
        result.push_back(entry);
    }
    for (const auto& [name, value] : env)
        result.push_back(name + "=" + value);
    return result;
}

// The result points into texts, which must outlive it and stay unchanged; execve needs the closing
// null.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& t : texts)
        result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     std::chrono::seconds timeout)
{
    ChildResult result;
    Fd outRead, outWrite, errRead, errWrite;
    if (argv.empty() || !MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite))
        return result;

    // Everything the child needs is built before fork: only async-signal-safe calls after it.
    std::vector<std::string> args = argv;
    std::vector<std::string> envTexts = ChildEnvironment(env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(envTexts);

    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        setsid();
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(outWrite.Get(), 1) < 0 || dup2(errWrite.Get(), 2) < 0)
            _exit(127);
        execve(argp[0], argp.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // While the parent holds a write end, the read end never reports end of file and the loop
    // would run to the deadline.
    outWrite.Reset();
    errWrite.Reset();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> fds{pollfd{outRead.Get(), POLLIN, 0}, pollfd{errRead.Get(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.Out, &result.Err};
    int openStreams = 2;
    while (openStreams > 0) {
        // Rounds down, so with 0.9 ms left the count is 0 and the run is timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.TimedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const int n = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            std::array<char, 4096> buffer{};
            const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll ignores negative descriptors, so a finished stream no longer wakes the loop
                // while the other is still read.
                fds[i].fd = -1;
                --openStreams;
            }
        }
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.TimedOut && WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    return result;
}

}  // namespace bce2e
