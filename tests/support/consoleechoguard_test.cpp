// The console echo guard on a pseudo-terminal: echo is off
// while the guard lives and back afterwards, also when an interrupt cuts the
// guard's life short.  Each case runs in a child with the terminal as its
// standard input, so the developer's own terminal is never touched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "support/consoleechoguard.h"
#include "support/interrupthandler.h"

namespace consoleechoguard_test
{

namespace
{

using testing::StrEq;

// Makes a new pseudo-terminal the standard input; false on failure.
bool TerminalAsStandardInput()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char *name = ptsname(master);
    int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0 || dup2(slave, 0) < 0) return false;
    // The master stays open for the life of the child.
    return true;
}

bool EchoIsOn()
{
    struct termios mode;
    return tcgetattr(0, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
}

void ReportEcho(void *)
{
    std::fputs(EchoIsOn() ? "on;" : "off;", stderr);
}

class ConsoleEchoGuardTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleEchoGuardTest, EchoIsOffWhileTheGuardLivesAndOnAfterwards)
{
    EXPECT_EXIT(
        {
            if (!TerminalAsStandardInput()) _exit(4);
            std::fflush(stdout);
            dup2(2, 1); // the newline the guard writes becomes visible
            ReportEcho(nullptr);
            {
                ConsoleEchoGuard guard;
                ReportEcho(nullptr);
                std::fputs(guard.IsRegistered() ? "registered;" : "unregistered;", stderr);
            }
            ReportEcho(nullptr);
            std::fflush(nullptr);
            _exit(0);
        },
        testing::ExitedWithCode(0), StrEq("on;off;registered;\non;"));
}

TEST_F(ConsoleEchoGuardTest, AnInterruptRestoresTheEcho)
{
    EXPECT_EXIT(
        {
            signal(SIGINT, SIG_DFL);
            if (!TerminalAsStandardInput()) _exit(4);
            InterruptHandler::Install();
            // Older than the guard's clean-up, so it runs after it.
            InterruptHandler::AddCleanup(ReportEcho, nullptr);
            new ConsoleEchoGuard; // cut short by the interrupt
            ReportEcho(nullptr);
            kill(getpid(), SIGINT);
            for (int i = 0; i < 1000; ++i)
                usleep(10000);
            _exit(3);
        },
        testing::ExitedWithCode(255), StrEq("off;on;"));
}

TEST_F(ConsoleEchoGuardTest, ADirectInterruptThenTheDestructorRestoreOnce)
{
    EXPECT_EXIT(
        {
            if (!TerminalAsStandardInput()) _exit(4);
            {
                ConsoleEchoGuard guard;
                InterruptHandler::Interrupt();
                std::fputs(guard.IsRegistered() ? "registered;" : "unregistered;", stderr);
                ReportEcho(nullptr);
            }
            ReportEcho(nullptr);
            // The guard's registration went with it: nothing dangles.
            InterruptHandler::Interrupt();
            _exit(0);
        },
        testing::ExitedWithCode(0), StrEq("unregistered;on;on;"));
}

TEST_F(ConsoleEchoGuardTest, WithoutATerminalNothingChanges)
{
    EXPECT_EXIT(
        {
            int null = open("/dev/null", O_RDONLY);
            if (null < 0 || dup2(null, 0) < 0) _exit(4);
            std::fflush(stdout);
            dup2(2, 1);
            {
                ConsoleEchoGuard guard;
                std::fputs("guarded;", stderr);
            }
            std::fflush(nullptr);
            _exit(0);
        },
        testing::ExitedWithCode(0), StrEq("guarded;\n"));
}

} // namespace

} // namespace consoleechoguard_test
