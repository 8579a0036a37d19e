#include "terminal/Tty.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Secret.h"

namespace {

// Turns echo off for its lifetime; a terminal that cannot say leaves it as it is.
class EchoOff {
public:
    explicit EchoOff(int fd) : fFd(fd)
    {
        if (tcgetattr(fd, &fSaved) != 0)
            return;
        termios quiet = fSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ICANON;
        fActive = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (fActive)
            tcsetattr(fFd, TCSAFLUSH, &fSaved);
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

std::optional<std::string> TTty::ReadLine(bool echo)
{
    std::optional<EchoOff> quiet;
    if (!echo)
        quiet.emplace(fFd);

    std::string line;
    line.reserve(256);  // fewer reallocations leave fewer unwiped copies of a password
    for (;;) {
        char c = 0;
        ssize_t n = ::read(fFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            vcl::Wipe(line);
            if (!echo)
                Write("\n");
            return std::nullopt;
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
    return line;
}
