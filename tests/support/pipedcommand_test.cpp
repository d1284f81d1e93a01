// Child processes: exit codes, the exchange over pipes (also when the child
// answers before it has read its input), line reads, the start flags, and
// the failures a caller must see.  Children are ordinary programs (cat,
// printf, sh, python3) run from argument vectors.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "support/pipedcommand.h"

namespace pipedcommand_test
{

namespace
{

// SetUp runs before each test, and nothing restores the signal afterwards, so SIGPIPE stays
// ignored for the rest of the process. The write failure tests depend on this.
class PipedCommandTest : public ::testing::Test
{
protected:
    // The interrupt handler does this process-wide in the programs; a
    // write to a child that has gone must give EPIPE, not end the test.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }

    // Each word becomes one argument as it stands; blanks or quotes inside it do not split it.
    static void Add(CommandArgs &args, std::initializer_list<const char *> words)
    {
        for (const char *w : words)
            args.AddArg(w);
    }
};

std::string Text(const StrPtr &s)
{
    return std::string(s.Text(), s.Length());
}

// One row of RunTable: the argument vector, the text fed to the child, and the exit code and
// output expected from Run, the output after its last line end is cut.
struct RunCase
{
    const char *name;
    std::vector<const char *> argv;
    const char *input;
    int code;
    const char *output;
};

// Run starts the child, feeds it, collects its output and returns the exit code. A nonzero code is
// a result, not an Error, so e must stay clear even for "exit 3". One line end is cut, either CR
// LF or LF, which leaves "a\n" of "a\n\n". A child that fails without output gets a substitute
// text.
TEST_F(PipedCommandTest, RunTable)
{
    // The doubled backslashes leave the escapes for the printf program, which turns them into the
    // real CR and LF bytes.
    const RunCase cases[] = {
        {"silent failure", {"sh", "-c", "exit 3"}, "", 3, "no error message"},
        {"CR LF cut", {"printf", "ok\\r\\n"}, "", 0, "ok"},
        {"one newline cut only", {"printf", "a\\n\\n"}, "", 0, "a\n"},
        {"failure with text", {"sh", "-c", "echo bad; exit 2"}, "", 2, "bad"},
        {"input reaches the child", {"tr", "a-z", "A-Z"}, "hello\n", 0, "HELLO"},
        {"error output joins the pipe", {"sh", "-c", "echo out; echo err >&2"}, "", 0, "out\nerr"},
        {"arguments stay whole",
         {"printf", "%s|", "a b", "$(id)", "\"q\""},
         "",
         0,
         "a b|$(id)|\"q\"|"},
    };
    for (const RunCase &c : cases)
    {
        CommandArgs args;
        for (const char *w : c.argv)
            args.AddArg(w);
        PipedCommand cmd;
        Error e;
        StrBuf out;
        EXPECT_EQ(cmd.Run(args, StrRef(c.input), out, &e), c.code) << c.name;
        EXPECT_FALSE(e.Test()) << c.name;
        EXPECT_EQ(Text(out), c.output) << c.name;
    }
}

// The splitter honours double quotes and nothing else a shell would act on here: ";x" and "$HOME"
// arrive as ordinary arguments. printf repeats its format for each of the three, which makes the
// argument boundaries visible as "|".
TEST_F(PipedCommandTest, CommandLineTextIsSplitNotGivenToAShell)
{
    PipedCommand cmd;
    Error e;
    StrBuf out;
    EXPECT_EQ(cmd.Run("printf \"%s|\" \"a b\" ;x $HOME", StrRef(""), out, &e), 0);
    EXPECT_EQ(Text(out), "a b|;x|$HOME|");
}

TEST_F(PipedCommandTest, ExchangeOfOneMebibyteDoesNotDeadlock)
{
    // cat answers each block before it reads the next: once both pipes are
    // full, writing everything before reading would wait forever.
    std::string input;
    // The numbered lines differ from one another, so a lost, repeated or misplaced block cannot go
    // unnoticed in the final comparison.
    for (int i = 0; input.size() < (1u << 20); ++i)
        input += "line " + std::to_string(i) + " of the echo test\n";
    PipedCommand cmd;
    Error e;
    StrBuf out;
    cmd.Start("cat", PipedCommand::START_HIDDEN, &e);
    ASSERT_FALSE(e.Test());
    // The exchange runs on a second thread so that this one can give up after the time limit. The
    // lambda refers to cmd, input, out and e, which must all outlive it.
    auto result = std::async(
        std::launch::async,
        [&] {
            return cmd.Exchange(StrRef(input.data(), static_cast<unsigned>(input.size())), out, &e);
        });
    if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
    {
        cmd.Terminate(); // frees the exchange so the test can end
        // FAIL returns from the test and destroys those locals, so the thread has to be finished
        // first.
        result.wait();
        FAIL() << "Exchange did not finish";
    }
    EXPECT_EQ(result.get(), 0);
    EXPECT_FALSE(e.Test());
    input.pop_back(); // Exchange cuts the last newline
    EXPECT_EQ(out.Length(), input.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of a mebibyte each.
    EXPECT_TRUE(Text(out) == input);
}

TEST_F(PipedCommandTest, WriteFailureStaysAnError)
{
    // The child exits 0 without reading: the lost input must not look like
    // success.
    std::string input(1u << 20, 'x');
    PipedCommand cmd;
    Error e;
    StrBuf out;
    CommandArgs args;
    Add(args, {"true"});
    // A Linux pipe holds 64 KiB by default, so a mebibyte cannot disappear into its buffer before
    // the child ends. The write meets a pipe without a reader and gets EPIPE, and -1 then takes
    // the place of the child's exit code 0.
    EXPECT_EQ(cmd.Run(args, StrRef(input.data(), static_cast<unsigned>(input.size())), out, &e),
              -1);
    ASSERT_TRUE(e.Test());
    StrBuf text;
    e.Fmt(&text);
    // rfind with position 0 tests for a prefix. The reason that follows comes from the system, so
    // its wording is not fixed here.
    EXPECT_EQ(Text(text).rfind("write: command: ", 0), 0u) << text.Text();
    EXPECT_FALSE(cmd.HasProcess()); // collected all the same
}

// An error present on entry makes Exchange return -1 before it touches the output. A caller can
// therefore chain Start and Exchange and test the error once at the end, as other tests here do.
TEST_F(PipedCommandTest, ExchangeWithErrorAlreadySetDoesNothing)
{
    PipedCommand cmd;
    Error e;
    e.SetSysError("earlier", "x");
    StrBuf out("kept");
    EXPECT_EQ(cmd.Exchange(StrRef("in"), out, &e), -1);
    EXPECT_EQ(Text(out), "kept");
}

// A program that cannot be executed is an Error with result -1, which keeps it apart from any exit
// code of a child that ran. The rows cover a full path, a name searched for in PATH, and an empty
// line. The message quotes the complete command line, arguments included.
TEST_F(PipedCommandTest, MissingProgramIsExecutionFailed)
{
    struct Case
    {
        const char *line;
    };
    const Case cases[] = {{"/nonexistent/program -x"}, {"no-such-program-here arg"}, {""}};
    for (const Case &c : cases)
    {
        Error e;
        CommandRunner runner;
        EXPECT_EQ(runner.Run(c.line, &e), -1) << c.line;
        ASSERT_TRUE(e.Test()) << c.line;
        StrBuf text;
        e.Fmt(&text);
        EXPECT_EQ(Text(text).rfind(std::string("Execution Failed: ") + c.line + ": ", 0), 0u)
            << text.Text();

        // The piped variant must fail in the same way, and both descriptors at -1 show that the
        // object keeps no pipe end of the failed start.
        PipedCommand cmd;
        Error pe;
        StrBuf out;
        EXPECT_EQ(cmd.Run(c.line, StrRef("data"), out, &pe), -1) << c.line;
        EXPECT_TRUE(pe.Test());
        EXPECT_EQ(cmd.InputDescriptor(), -1);
        EXPECT_EQ(cmd.OutputDescriptor(), -1);
    }
}

// A child killed by a signal reports 128 plus the signal number, so signal 9 gives 137. The "$$"
// reaches sh unexpanded, and the shell replaces it with its own process id.
TEST_F(PipedCommandTest, RunnerExitCodes)
{
    struct Case
    {
        const char *line;
        int code;
    };
    const Case cases[] = {
        {"true", 0}, {"false", 1}, {"sh -c \"exit 42\"", 42}, {"sh -c \"kill -9 $$\"", 137}};
    for (const Case &c : cases)
    {
        CommandRunner runner;
        Error e;
        EXPECT_EQ(runner.Run(c.line, &e), c.code) << c.line;
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(runner.Wait(), 0); // nothing left to wait for
    }
}

// ReadLine returns the length with the newline counted. A last line without one, "three", is given
// one; after the end each call yields "\n" and 1. The third result is a real empty line and looks
// just like the fifth and sixth, so the text alone cannot tell a caller that the output has ended.
TEST_F(PipedCommandTest, ReadLineGivesLinesThenANewlineAlone)
{
    PipedCommand cmd;
    Error e;
    CommandArgs args;
    Add(args, {"printf", "one\\ntwo\\n\\nthree"});
    cmd.Start(args, PipedCommand::START_HIDDEN, &e);
    ASSERT_FALSE(e.Test());
    const char *expected[] = {"one\n", "two\n", "\n", "three\n", "\n", "\n"};
    StrBuf line;
    for (const char *want : expected)
    {
        EXPECT_EQ(cmd.ReadLine(line, &e), static_cast<int>(std::strlen(want)));
        EXPECT_EQ(Text(line), want);
    }
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(cmd.OutputDescriptor(), -1);
    EXPECT_EQ(cmd.Wait(), 0);
}

// ReadLine may take more from the pipe than the line it returns. Exchange has to deliver that
// surplus before it reads on, or "second" would be lost; "first" has been handed out already and
// must not come again.
TEST_F(PipedCommandTest, LinesReadAheadComeFirstInExchange)
{
    PipedCommand cmd;
    Error e;
    CommandArgs args;
    Add(args, {"printf", "first\\nsecond\\nthird\\n"});
    cmd.Start(args, PipedCommand::START_HIDDEN, &e);
    StrBuf line;
    cmd.ReadLine(line, &e);
    EXPECT_EQ(Text(line), "first\n");
    StrBuf out;
    EXPECT_EQ(cmd.Exchange(StrRef(""), out, &e), 0);
    EXPECT_EQ(Text(out), "second\nthird");
}

// The conversation works in turns because cat passes on each block as soon as it has read it. With
// a child that holds its output back until its input ends, ReadLine would wait here forever.
TEST_F(PipedCommandTest, InteractiveWriteAndReadLine)
{
    PipedCommand cmd;
    Error e;
    cmd.Start("cat", PipedCommand::START_HIDDEN, &e);
    StrBuf line;
    for (const char *text : {"ping\n", "pong\n"})
    {
        cmd.Write(StrRef(text), &e);
        cmd.ReadLine(line, &e);
        EXPECT_EQ(Text(line), text);
    }
    // Closing the input is what lets cat finish. The refused write afterwards does not disturb the
    // child, whose exit code is still 0.
    cmd.CloseInput();
    cmd.Write(StrRef("late"), &e);
    EXPECT_TRUE(e.Test()); // a closed input is a write failure
    EXPECT_EQ(cmd.Wait(), 0);
}

TEST_F(PipedCommandTest, StartFlags)
{
    {
        // 8: standard error is ours, the pipe carries output only.
        PipedCommand cmd;
        Error e;
        StrBuf out;
        CommandArgs args;
        Add(args, {"sh", "-c", "echo out; echo err-to-parent >&2"});
        // Without START_ERROR_TO_US the second line would join the output, as the RunTable row
        // with "err" shows.
        cmd.Start(args, PipedCommand::START_HIDDEN | PipedCommand::START_ERROR_TO_US, &e);
        EXPECT_EQ(cmd.Exchange(StrRef(""), out, &e), 0);
        EXPECT_EQ(Text(out), "out");
    }
    {
        // 4: no output pipe at all.
        PipedCommand cmd;
        Error e;
        StrBuf out;
        cmd.Start("true", PipedCommand::START_HIDDEN | PipedCommand::START_NO_OUTPUT, &e);
        EXPECT_EQ(cmd.OutputDescriptor(), -1);
        EXPECT_GE(cmd.InputDescriptor(), 0);
        // With no output pipe, Exchange has nothing to read; it still closes the input, waits, and
        // returns the exit code with an empty text.
        EXPECT_EQ(cmd.Exchange(StrRef(""), out, &e), 0);
        EXPECT_EQ(Text(out), "");
    }
    {
        // Without 2 the child leads a session of its own; with 2 it stays in ours.
        struct Case
        {
            int flags;
            const char *output;
        };
        // A process leads its session exactly when the session id equals its own process id, so
        // the printed word shows which way the flag took effect.
        const Case cases[] = {{0, "True"}, {PipedCommand::START_HIDDEN, "False"}};
        for (const Case &c : cases)
        {
            PipedCommand cmd;
            Error e;
            StrBuf out;
            CommandArgs args;
            Add(args, {"python3", "-c", "import os; print(os.getsid(0) == os.getpid())"});
            cmd.Start(args, c.flags, &e);
            EXPECT_EQ(cmd.Exchange(StrRef(""), out, &e), 0);
            EXPECT_EQ(Text(out), c.output) << c.flags;
        }
    }
}

// With an array passed to Start, the pipe ends go to the caller: fds[0] reads the child's output
// and fds[1] writes its input. The object keeps no input descriptor and the test closes both ends.
// Closing fds[1] has to come before Wait, because cat ends only when its input does.
TEST_F(PipedCommandTest, CallersPairBelongsToTheCaller)
{
    PipedCommand cmd;
    Error e;
    int fds[2] = {-1, -1};
    cmd.Start("cat", PipedCommand::START_HIDDEN, fds, &e);
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
    EXPECT_EQ(cmd.InputDescriptor(), -1);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);
    char buf[8] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 3);
    close(fds[0]);
    EXPECT_EQ(cmd.Wait(), 0);
}

// PollExit reports whether the child has ended and leaves its exit code for Wait. It is true as
// well when there is no process, so true alone does not mean that a code is still to be collected.
TEST_F(PipedCommandTest, PollExitTerminateAndSignals)
{
    PipedCommand cmd;
    Error e;
    cmd.Start("cat", PipedCommand::START_HIDDEN, &e);
    EXPECT_FALSE(cmd.PollExit(100)); // still reading its input
    cmd.CloseInput();
    bool ended = false;
    // The number of polls is bounded, so a child that never ends fails the check below instead of
    // blocking the test.
    for (int i = 0; i < 600 && !ended; ++i)
        ended = cmd.PollExit(100);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(cmd.PollExit(0)); // not collected by polling
    EXPECT_EQ(cmd.Wait(), 0);
    EXPECT_TRUE(cmd.PollExit(0)); // no process

    PipedCommand sleeper;
    sleeper.Start("sleep 60", PipedCommand::START_HIDDEN, &e);
    sleeper.Terminate();
    // A child ended through Terminate reports 1, unlike the shell in RunnerExitCodes, whose death
    // by signal gives 128 plus the number.
    EXPECT_EQ(sleeper.Wait(), 1);

    // The child starts with SIGINT unblocked and SIGPIPE at its default,
    // whatever this process does with them.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigset_t old;
    // Blocked and ignored signals are inherited through fork and exec. With SIGINT blocked here
    // and SIGPIPE ignored by SetUp, the probe can show neither only if starting a child resets
    // both.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    PipedCommand probe;
    StrBuf out;
    CommandArgs args;
    // /proc/self is the process that opens it, so grep prints its own signal masks.
    Add(args, {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    EXPECT_EQ(probe.Run(args, StrRef(""), out, &e), 0);
    // The old mask comes back before the ASSERT below, which may leave the test early and would
    // otherwise keep SIGINT blocked.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Starting with all bits set means that a value that was not parsed cannot pass for a clear
    // mask.
    unsigned long long blocked = ~0ull;
    unsigned long long ignored = ~0ull;
    ASSERT_EQ(sscanf(out.Text(), "SigBlk: %llx\nSigIgn: %llx", &blocked, &ignored), 2)
        << out.Text();
    // Signal n is bit n - 1 of the mask: SIGINT is 2, so its bit is 0x2, and SIGPIPE is 13, which
    // gives 0x1000.
    EXPECT_EQ(blocked & (1ull << (SIGINT - 1)), 0u);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

// A true result goes together with a set error. The text must begin with "start: " and the refused
// argument, so the user sees which address was not opened.
TEST_F(PipedCommandTest, ShellOpenRefusesWhatIsNotAnAddress)
{
    CommandRunner runner;
    Error e;
    EXPECT_TRUE(runner.ShellOpen("file:///etc/passwd", &e));
    StrBuf text;
    e.Fmt(&text);
    EXPECT_EQ(Text(text).rfind("start: file:///etc/passwd: ", 0), 0u) << text.Text();
}

} // namespace

} // namespace pipedcommand_test
