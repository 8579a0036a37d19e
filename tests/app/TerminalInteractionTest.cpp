// The console program's interaction on a pseudo-terminal: what it writes to
// the terminal, what it reads back, and what it does without a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Exceptions.h"
#include "terminal/TerminalInteraction.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Owns both ends of one pseudo-terminal: the tests play the user on the master end, and the code
// under test opens the slave end by its path. Keeping fSlave open as well lets Echoes() read the
// terminal modes after the program has closed its own descriptor.
class Pty {
public:
    Pty()
    {
        char name[256] = {};
        if (openpty(&fMaster, &fSlave, name, nullptr, nullptr) == 0)
            fPath = name;
    }
    ~Pty()
    {
        if (fMaster >= 0)
            close(fMaster);
        if (fSlave >= 0)
            close(fSlave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    [[nodiscard]] const std::string& Path() const { return fPath; }
    [[nodiscard]] bool Echoes() const
    {
        termios modes{};
        return tcgetattr(fSlave, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
    }
    // What the user types ahead; the line discipline holds it until read.
    void Type(const std::string& keys) const
    {
        ASSERT_EQ(write(fMaster, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Everything written to the terminal so far (the program's prompts and any echo).
    [[nodiscard]] std::string Screen() const
    {
        std::string text;
        pollfd p{fMaster, POLLIN, 0};
        char buf[512];
        // Reading ends once the terminal has been quiet for 50 ms, so a silent screen costs that
        // long and gives an empty string. What is read is used up: the next call returns only
        // newer output.
        while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
            ssize_t n = read(fMaster, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    // The screen up to and including `text` (waits at most a few seconds).
    [[nodiscard]] std::string WaitFor(const std::string& text) const
    {
        std::string seen;
        // The search runs over all text gathered so far, so a prompt split between two reads is
        // still found. A hundred quiet rounds of 50 ms make about 5 seconds; after that the
        // partial text is returned without a failure of its own.
        for (int i = 0; i < 100 && seen.find(text) == std::string::npos; ++i)
            seen += Screen();
        return seen;
    }

private:
    int fMaster = -1;
    int fSlave = -1;
    std::string fPath;
};

vcl::InputRequest PasswordRequest()
{
    // The last field, false, refuses an empty answer; EmptyAnswerIsTakenWhenAllowed passes true
    // instead.
    return {"Enter password", "Password for : cn=alice", '*', false};
}

TEST(TerminalInput, PasswordIsReadWithoutEchoAndEmptyAnswersAreAskedAgain)
{
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    std::ostringstream errors;
    TerminalInteraction terminal(pty.Path(), errors);
    std::string value;
    bool confirmed = false;
    // The user types after each prompt, when echo is already off (typeahead is echoed by the terminal).
    std::thread asker([&] { confirmed = terminal.InputQuery(PasswordRequest(), value); });
    std::string screen = pty.WaitFor("Password for : cn=alice: ");
    pty.Type("\n");
    // The first WaitFor() has consumed the first prompt, so finding the text here shows that a
    // second one followed the empty answer.
    screen += pty.WaitFor("Password for : cn=alice: ");
    pty.Type("s3cret\n");
    // The join must come before value and confirmed are read, since the thread writes both, and
    // before an ASSERT that could return, since destroying a joinable std::thread ends the
    // process.
    asker.join();
    screen += pty.Screen();

    ASSERT_TRUE(confirmed);
    EXPECT_EQ(value, "s3cret");
    EXPECT_THAT(screen, Not(HasSubstr("s3cret")));
    EXPECT_EQ(errors.str(), "");
}

TEST(TerminalInput, SignalAtThePasswordPromptRestoresEchoAndStillEndsTheProgram)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        Pty pty;
        ASSERT_TRUE(pty.Echoes());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGQUIT's default action dumps core; the zero limit keeps the file from being
            // written.
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // An ignored signal stays ignored across fork() (SIGHUP under nohup, for example), and
            // the child would then outlive it.
            std::signal(signal, SIG_DFL);
            std::ostringstream errors;
            TerminalInteraction terminal(pty.Path(), errors);
            std::string value;
            (void)terminal.InputQuery(PasswordRequest(), value);
            // Reached only if the prompt returns, and the parent then sees a normal exit instead
            // of a signal. _exit() skips the exit handlers and stream buffers copied from the
            // parent test process.
            _exit(0);
        }
        // Echo going off says the child is reading the password.
        for (int i = 0; i < 500 && pty.Echoes(); ++i)
            usleep(10000);
        // The wait above gives up after 500 rounds of 10 ms, about 5 seconds. EXPECT instead of
        // ASSERT goes on to kill and reap the child even then.
        EXPECT_FALSE(pty.Echoes());
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
        EXPECT_TRUE(pty.Echoes());
    }
}

void MarkSignal(int) {}

TEST(TerminalInput, PasswordPromptGivesBackTheSignalHandlersItFound)
{
    struct sigaction mark {};
    mark.sa_handler = MarkSignal;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &mark, &before), 0);

    Pty pty;
    std::ostringstream errors;
    TerminalInteraction terminal(pty.Path(), errors);
    // Typed before the prompt exists, so switching echo off must not discard waiting input. With
    // the answer already there, no second thread is needed.
    pty.Type("s3cret\n");
    std::string value;
    EXPECT_TRUE(terminal.InputQuery(PasswordRequest(), value));
    EXPECT_TRUE(pty.Echoes());

    struct sigaction after {};
    // One call puts back the handler from before the test and fetches the one the prompt left
    // behind.
    sigaction(SIGINT, &before, &after);
    EXPECT_EQ(after.sa_handler, &MarkSignal);
}

TEST(TerminalInput, EmptyAnswerIsTakenWhenAllowed)
{
    Pty pty;
    std::ostringstream errors;
    TerminalInteraction terminal(pty.Path(), errors);
    pty.Type("\n");
    std::string value;
    ASSERT_TRUE(terminal.InputQuery({"c", "Name", '*', true}, value));
    EXPECT_EQ(value, "");
}

TEST(TerminalInput, EndOfInputCancelsAndKeepsTheValue)
{
    Pty pty;
    std::ostringstream errors;
    TerminalInteraction terminal(pty.Path(), errors);
    pty.Type("\x04");  // Ctrl-D at the start of a line
    std::string value = "before";
    EXPECT_FALSE(terminal.InputQuery(PasswordRequest(), value));
    EXPECT_EQ(value, "before");
}

TEST(TerminalInput, NoTerminalCancelsWithOneLineOnStandardError)
{
    std::ostringstream errors;
    TerminalInteraction terminal("/nonexistent/tty", errors);
    std::string value;
    EXPECT_FALSE(terminal.InputQuery(PasswordRequest(), value));
    EXPECT_THAT(errors.str(), HasSubstr("a password was needed"));
    std::string text = errors.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// The certificate warning's shape: Yes, No, and a third button that only runs its handler.
std::unique_ptr<vcl::TMessageForm> Warning(int& views)
{
    auto form = vcl::CreateMessageDialog(
        "Could not be verified!\n\r\n\r\t- Issuer certificate not found\n\r\n\rDo you want to proceed?",
        vcl::mtWarning, vcl::Buttons({vcl::mbYes, vcl::mbNo, vcl::mbHelp}));
    for (auto& component : form->Components) {
        if (auto* button = dynamic_cast<vcl::TButton*>(component.get()); button && button->Caption == "&Help") {
            button->Caption = "&View...";
            button->OnClick = [&views](void*) { ++views; };
        }
    }
    return form;
}

TEST(TerminalQuestion, AnswersAreMatchedAndViewAsksAgain)
{
    struct Case {
        const char* name;
        std::string keys;
        int result;
        int views;
    };
    const Case cases[] = {
        {"yes by letter", "y\n", vcl::mrYes, 0},
        {"no by word", "No\n", vcl::mrNo, 0},
        {"view, then yes", "v\nYES\n", vcl::mrYes, 1},
        {"nonsense and empty lines are asked again", "maybe\n\nn\n", vcl::mrNo, 0},
        {"end of input is the cancel button", "v\n\x04", vcl::mrNo, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        std::ostringstream errors;
        TerminalInteraction terminal(pty.Path(), errors);
        int views = 0;
        auto form = Warning(views);
        // The whole dialogue is typed ahead, one line per question. For "v\nYES\n" the first line
        // runs the View handler, so views becomes 1, the question comes back, and the second line
        // ends it with mrYes.
        pty.Type(c.keys);
        EXPECT_EQ(terminal.ShowModal(*form), c.result);
        EXPECT_EQ(form->ModalResult, c.result);
        EXPECT_EQ(views, c.views);
        // The warning text goes to the error stream, while the question itself goes to the
        // terminal.
        EXPECT_THAT(errors.str(), HasSubstr("Warning: Could not be verified!"));
        EXPECT_THAT(pty.Screen(), HasSubstr("Yes / No / View... (y/n/v)? "));
    }
}

TEST(TerminalQuestion, NoTerminalDeclinesAndPrintsTheReasons)
{
    std::ostringstream errors;
    TerminalInteraction terminal("/nonexistent/tty", errors);
    int views = 0;
    auto form = Warning(views);
    EXPECT_EQ(terminal.ShowModal(*form), vcl::mrNo);
    EXPECT_THAT(errors.str(), HasSubstr("\t- Issuer certificate not found"));
    EXPECT_EQ(views, 0);
}

// The terminal path cannot be opened, so the exact output also shows that a box with one button
// does not need a terminal.
TEST(TerminalQuestion, BoxWithOneButtonIsPrintedWithoutAsking)
{
    std::ostringstream errors;
    TerminalInteraction terminal("/nonexistent/tty", errors);
    vcl::Interaction& app = terminal;
    vcl::SetApp(&app);
    vcl::ShowException(vcl::Exception("LDAP error: Can't contact LDAP server!"));
    vcl::ShowMessage("Sorry Bad something");
    // Taken back before terminal is destroyed, so that no pointer to it stays installed.
    vcl::SetApp(nullptr);
    EXPECT_EQ(errors.str(), "Error: LDAP error: Can't contact LDAP server!\nSorry Bad something\n");
}

}  // namespace
