// Console prompts and the text progress on a pseudo-terminal: a child
// program (consolechild.cpp) runs the behaviour on a terminal that
// ptydriver.py makes with python3's pty support and types into.  Typed
// answers are echoed for a plain prompt and not for a hidden one; the echo
// comes back after a hidden prompt, also when Ctrl-C ends the program
// during it; the progress reaches the terminal byte for byte as drawn.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testserver/testserver.h"

namespace consolepty_test
{

namespace
{

struct PtyRun
{
    int status = -1;        // the driver's exit status
    std::string exit;       // the child's: a number, or "timeout"
    std::vector<bool> echo; // recorded echo states
    bool finalEcho = false; // echo after the child ended
    std::string output;     // everything the terminal showed
    std::string transcript; // the driver's own output, for messages
};

std::string Unhex(const std::string &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ShellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

PtyRun RunOnTerminal(const std::string &steps, const std::vector<std::string> &args)
{
    std::string command =
        ShellQuoted(testserver::Python()) + " " +
        ShellQuoted(std::string(QUARNEL_SOURCE_DIR) + "/tests/client/ptydriver.py") + " " +
        ShellQuoted(QUARNEL_CONSOLE_CHILD) + " " + ShellQuoted(steps);
    for (const std::string &a : args)
        command += " " + ShellQuoted(a);
    command += " 2>&1";
    PtyRun run;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return run;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), p)) > 0)
        run.transcript.append(block, n);
    const int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream lines(run.transcript);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("echo ", 0) == 0) run.echo.push_back(line == "echo on");
        if (line.rfind("exit ", 0) == 0) run.exit = line.substr(5);
        if (line.rfind("final ", 0) == 0) run.finalEcho = line == "final on";
        if (line.rfind("output ", 0) == 0) run.output = Unhex(line.substr(7));
    }
    return run;
}

} // namespace

TEST(ConsolePtyTest, PlainPromptEchoesTheAnswer)
{
    PtyRun run = RunOnTerminal(R"([["expect", "Say: "], ["echo"], ["send", "yes it is\n"]])",
                               {"prompt", "0", "Say: "});
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.exit, "0");
    EXPECT_EQ(run.echo, std::vector<bool>{true});
    EXPECT_EQ(run.output, "Say: yes it is\nanswer[yes it is]\n");
    EXPECT_TRUE(run.finalEcho);
}

TEST(ConsolePtyTest, HiddenPromptTurnsEchoOffAndBack)
{
    PtyRun run = RunOnTerminal(
        R"([["expect", "Password: "], ["waitecho", "off"], ["send", "s3cret\n"],
            ["expect", "answer["], ["waitecho", "on"]])",
        {"prompt", "1", "Password: "});
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.exit, "0");
    // The answer is never shown; the newline the user typed is replaced by
    // the one the prompt writes when it gives the echo back.
    EXPECT_EQ(run.output, "Password: \nanswer[s3cret]\n");
    EXPECT_TRUE(run.finalEcho);
}

TEST(ConsolePtyTest, InterruptDuringAHiddenPromptRestoresTheEcho)
{
    PtyRun run = RunOnTerminal(R"([["expect", "Password: "], ["waitecho", "off"], ["echo"],
                                   ["send", "half"], ["intr"]])",
                               {"prompt", "1", "Password: "});
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.echo, std::vector<bool>{false});
    // An interrupt ends the program with -1.
    EXPECT_EQ(run.exit, "255");
    EXPECT_TRUE(run.finalEcho);
    EXPECT_EQ(run.output.find("half"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("answer["), std::string::npos) << run.output;
}

TEST(ConsolePtyTest, EndOfInputFailsThePrompt)
{
    // Ctrl-D on an empty line is the end of the terminal's input.
    PtyRun run =
        RunOnTerminal(R"([["expect", "Say: "], ["send", "\u0004"]])", {"prompt", "0", "Say: "});
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.output, "Say: error[EOF reading terminal.]\n");
}

TEST(ConsolePtyTest, TextProgressReachesTheTerminalAsDrawn)
{
    PtyRun run = RunOnTerminal("[]", {"progress"});
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.exit, "0");
    EXPECT_EQ(run.output, "Sending 25% |\b\b\b\b\b50% /\bfinishing\nsecond=null\n");
}

} // namespace consolepty_test
