#include "terminal/Tty.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The signals that end a program at a prompt (Ctrl-C, Ctrl-\, a closed terminal, kill).
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the handler needs, set before it is installed; one question is asked at a time.
int gQuietFd = -1;
termios gQuietSaved{};
struct sigaction gPreviousActions[kEndingSignalCount];
volatile std::sig_atomic_t gReplaced[kEndingSignalCount];

void RestorePreviousActions()
{
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
        if (gReplaced[i])
            sigaction(kEndingSignals[i], &gPreviousActions[i], nullptr);
        gReplaced[i] = false;
    }
}

// A signal that ends the program must not leave the terminal without echo: put it back, then let
// the signal do what it did before (it stays blocked here, so the raise lands when this returns).
void RestoreEchoAndRaise(int signal)
{
    int savedErrno = errno;
    tcsetattr(gQuietFd, TCSANOW, &gQuietSaved);
    RestorePreviousActions();
    raise(signal);
    errno = savedErrno;
}

// Turns echo off for its lifetime; a terminal that cannot say leaves it as it is.
class EchoOff {
public:
    explicit EchoOff(int fd) : fFd(fd)
    {
        if (tcgetattr(fd, &fSaved) != 0)
            return;
        // The handlers go in before echo goes off, so there is no moment when a signal would leave it off.
        gQuietFd = fd;
        gQuietSaved = fSaved;
        struct sigaction restore {};
        restore.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&restore.sa_mask);
        for (int signal : kEndingSignals)
            sigaddset(&restore.sa_mask, signal);
        // An ignored signal (nohup) stays ignored: it ends nothing, and catching it would interrupt the read.
        for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
            gReplaced[i] = sigaction(kEndingSignals[i], nullptr, &gPreviousActions[i]) == 0 &&
                           gPreviousActions[i].sa_handler != SIG_IGN &&
                           sigaction(kEndingSignals[i], &restore, nullptr) == 0;
        }

        termios quiet = fSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ICANON;
        fActive = tcsetattr(fd, TCSADRAIN, &quiet) == 0;
        if (!fActive)
            RestorePreviousActions();
    }
    ~EchoOff()
    {
        if (!fActive)
            return;
        // Echo first: a signal in between finds its handler still in place, and that restores echo too.
        tcsetattr(fFd, TCSADRAIN, &fSaved);
        RestorePreviousActions();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fFd;
    termios fSaved{};
    bool fActive = false;
};

}  // namespace

TTty::TTty(const std::string& path) : fFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

TTty::~TTty()
{
    if (fFd >= 0)
        ::close(fFd);
}

void TTty::Write(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<vcl::Secret> TTty::ReadLine(bool echo)
{
    std::optional<EchoOff> quiet;
    if (!echo)
        quiet.emplace(fFd);

    std::string line;
    line.reserve(256);  // fewer reallocations leave fewer unwiped copies of a password
    bool ended = false;
    for (;;) {
        char c = 0;
        ssize_t n = ::read(fFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n')
            break;
        line.push_back(c);
        c = 0;
    }
    if (!echo)
        Write("\n");  // the user's Enter was not echoed
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    vcl::Secret answer(std::move(line));  // wipes the read buffer, whether the line counts or not
    if (ended)
        return std::nullopt;
    return answer;
}
