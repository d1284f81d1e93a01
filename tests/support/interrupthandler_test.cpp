// The interrupt handler: clean-ups run newest first when SIGINT
// arrives, on the interrupt thread, and the process then ends with status -1
// (255).  Every case that interrupts runs in a child process: a "threadsafe"
// death test re-executes this program, so the child starts with no threads
// and installs the handler itself.  Clean-ups report on standard error,
// which the death test compares.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "support/interrupthandler.h"

namespace interrupthandler_test
{

namespace
{

using testing::StrEq;

// Clean-up whose data is the text to print, so the output shows which registrations ran and in
// what order.
void Write(void *data)
{
    std::fputs(static_cast<const char *>(data), stderr);
}

// Two clean-ups told apart by their callback, for one data pointer.
char token;
// This and WriteSecond are registered with the same pointer, so the text printed tells which of
// the two registrations is left. The comparison also shows that the registered pointer reaches the
// callback.
void WriteFirst(void *data)
{
    std::fputs(data == &token ? "first;" : "wrong data;", stderr);
}
void WriteSecond(void *data)
{
    std::fputs(data == &token ? "second;" : "wrong data;", stderr);
}

// Samples the flag while the clean-ups are running; the data pointer is not used.
void WriteInterrupted(void *)
{
    std::fputs(InterruptHandler::IsInterrupted() ? "interrupted;" : "not interrupted;", stderr);
}

// A start state that does not depend on what the test runner passed down.
void DefaultSignalState()
{
    // An ignored signal and a blocked signal both carry over into a re-executed program, so the
    // disposition and the mask are reset. This must come before Install, which respects a handler
    // that is already in place.
    signal(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Interrupts this process and waits for the interrupt thread to end it.
[[noreturn]] void InterruptAndWait()
{
    // The signal is handled on another thread, so this one has to stay alive meanwhile. It waits
    // up to about ten seconds, 1000 times 10 ms, then ends with status 3, which no test here
    // expects.
    kill(getpid(), SIGINT);
    for (int i = 0; i < 1000; ++i)
        usleep(10000);
    std::fputs("still running;", stderr);
    _exit(3);
}

// Sets the death test style before each test body, because the child must start by running the
// program again and not as a plain fork.
class InterruptHandlerTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The texts name the order of registration, so the expected output is that order reversed. The
// const_cast is needed because the data parameter is a plain void pointer; Write does not modify
// the text.
TEST_F(InterruptHandlerTest, InterruptRunsCleanupsNewestFirstAndExits255)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(Write, const_cast<char *>("oldest;"));
            InterruptHandler::AddCleanup(Write, const_cast<char *>("middle;"));
            InterruptHandler::AddCleanup(Write, const_cast<char *>("newest;"));
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("newest;middle;oldest;"));
}

// "early;" would appear if the flag were set before the signal came, so the exact match covers
// both states.
TEST_F(InterruptHandlerTest, CleanupsSeeTheProcessInterrupted)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            if (InterruptHandler::IsInterrupted()) std::fputs("early;", stderr);
            InterruptHandler::AddCleanup(WriteInterrupted, nullptr);
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("interrupted;"));
}

// Removal goes by the data pointer alone and takes one entry, the one added last. WriteSecond is
// gone and WriteFirst still runs.
TEST_F(InterruptHandlerTest, RemoveCleanupOfATwiceRegisteredPointerRemovesOnlyTheNewest)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(WriteFirst, &token);
            InterruptHandler::AddCleanup(WriteSecond, &token);
            InterruptHandler::RemoveCleanup(&token);
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("first;"));
}

// Neither the address of a local variable nor null was registered, so both calls must leave the
// entry for token alone.
TEST_F(InterruptHandlerTest, RemoveCleanupOfAnUnknownPointerRemovesNothing)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            char other;
            InterruptHandler::AddCleanup(WriteFirst, &token);
            InterruptHandler::RemoveCleanup(&other);
            InterruptHandler::RemoveCleanup(nullptr);
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("first;"));
}

// Disable silences the clean-ups but does not give SIGINT back to the system: the child still
// exits with 255 and is not killed by the signal. The registration after Disable must stay silent
// too.
TEST_F(InterruptHandlerTest, AfterDisableAnInterruptRunsNoCleanupAndStillExits255)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(Write, const_cast<char *>("registered before;"));
            InterruptHandler::Disable();
            if (!InterruptHandler::IsDisabled()) std::fputs("not disabled;", stderr);
            InterruptHandler::AddCleanup(Write, const_cast<char *>("registered after;"));
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq(""));
}

// "while disabled;" must be missing even after Enable, so the registration is dropped and not held
// back. The one made before Disable survives the pair of calls.
TEST_F(InterruptHandlerTest, AddCleanupWhileDisabledIsIgnored)
{
    // Enable makes the effect of the ignored registration visible.
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(Write, const_cast<char *>("before;"));
            InterruptHandler::Disable();
            InterruptHandler::AddCleanup(Write, const_cast<char *>("while disabled;"));
            InterruptHandler::Enable();
            if (InterruptHandler::IsDisabled()) std::fputs("still disabled;", stderr);
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("before;"));
}

// Unlike AddCleanup, RemoveCleanup takes effect while disabled, so an object can withdraw its
// pointer at that time before it is destroyed.
TEST_F(InterruptHandlerTest, RemoveCleanupWorksWhileDisabled)
{
    // A registration removed while disabled must not be called after
    // Enable (its object may be gone).
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(WriteFirst, &token);
            InterruptHandler::Disable();
            InterruptHandler::RemoveCleanup(&token);
            InterruptHandler::Enable();
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq(""));
}

// The pause of 200 ms gives a wrongly delivered interrupt time to end the child before "survived;"
// is printed. The ignored signal is lost, not postponed, so the clean-up runs once, for the second
// interrupt.
TEST_F(InterruptHandlerTest, IgnoreInterruptsUntilCatchInterrupts)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(Write, const_cast<char *>("cleanup;"));
            InterruptHandler::IgnoreInterrupts();
            kill(getpid(), SIGINT);
            usleep(200000);
            std::fputs("survived;", stderr);
            InterruptHandler::CatchInterrupts();
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("survived;cleanup;"));
}

// Runs in signal context, so it uses write and _exit, which are allowed there, and not stdio. One
// is subtracted to leave out the terminating zero. Status 7 tells this exit from the 255 of the
// interrupt thread.
void OwnHandler(int)
{
    const char text[] = "own handler;";
    write(2, text, sizeof text - 1);
    _exit(7);
}

// The handler is set before Install, which must leave it in place. The registered clean-up
// therefore does not run and the child ends with 7.
TEST_F(InterruptHandlerTest, AnApplicationsOwnHandlerKeepsPriority)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            signal(SIGINT, OwnHandler);
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(Write, const_cast<char *>("cleanup;"));
            InterruptAndWait();
        },
        testing::ExitedWithCode(7), StrEq("own handler;"));
}

// CatchInterrupts must bring back what was active before IgnoreInterrupts. Falling back to the
// default would kill the child by the signal, and switching to the interrupt thread would give
// 255.
TEST_F(InterruptHandlerTest, IgnoreThenCatchReinstatesTheApplicationsHandler)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            signal(SIGINT, OwnHandler);
            InterruptHandler::Install();
            InterruptHandler::IgnoreInterrupts();
            kill(getpid(), SIGINT);
            std::fputs("ignored;", stderr);
            InterruptHandler::CatchInterrupts();
            InterruptAndWait();
        },
        testing::ExitedWithCode(7), StrEq("ignored;own handler;"));
}

// Sends a second SIGINT from within a clean-up, then waits two seconds. "not killed;" appears if
// the process outlives it.
void InterruptAgain(void *)
{
    std::fputs("cleanup;", stderr);
    kill(getpid(), SIGINT);
    usleep(2000000);
    std::fputs("not killed;", stderr);
}

// The child must die by the signal itself, which is a different result from exiting with a status.
// This lets a user break off a clean-up that hangs.
TEST_F(InterruptHandlerTest, ASecondInterruptDuringTheCleanupsGetsThePreviousDisposition)
{
    // The previous disposition was the default, which ends the process.
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(InterruptAgain, nullptr);
            InterruptAndWait();
        },
        testing::KilledBySignal(SIGINT), StrEq("cleanup;"));
}

void TryToChangeTheList(void *)
{
    // Inside a clean-up these are ignored instead of deadlocking.
    InterruptHandler::AddCleanup(Write, const_cast<char *>("added inside;"));
    // If this took effect, WriteFirst would not run afterwards and "first;" would be missing.
    InterruptHandler::RemoveCleanup(&token);
    std::fputs("changer;", stderr);
}

// TryToChangeTheList is registered last and so runs first, while the entry for token is still
// waiting. The output shows that this entry stays and that "added inside;" was not taken up.
TEST_F(InterruptHandlerTest, CleanupsCannotChangeTheList)
{
    EXPECT_EXIT(
        {
            DefaultSignalState();
            InterruptHandler::Install();
            InterruptHandler::AddCleanup(WriteFirst, &token);
            InterruptHandler::AddCleanup(TryToChangeTheList, nullptr);
            InterruptAndWait();
        },
        testing::ExitedWithCode(255), StrEq("changer;first;"));
}

// Called directly, without Install or a signal, Interrupt runs the clean-ups and returns. The
// entries stay registered, so the second call prints "b;a;" again, and IsInterrupted remains
// false.
TEST_F(InterruptHandlerTest, InterruptCalledDirectlyKeepsTheListAndTheProcess)
{
    EXPECT_EXIT(
        {
            InterruptHandler::AddCleanup(Write, const_cast<char *>("a;"));
            InterruptHandler::AddCleanup(Write, const_cast<char *>("b;"));
            InterruptHandler::Interrupt();
            InterruptHandler::Interrupt();
            if (InterruptHandler::IsInterrupted()) std::fputs("marked;", stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), StrEq("b;a;b;a;"));
}

TEST_F(InterruptHandlerTest, InstallIgnoresBrokenPipes)
{
    // With the default disposition, writing to a pipe without a reader would kill the child by
    // SIGPIPE. After Install the write returns -1 instead, and the child goes on to exit with 0.
    // Status 4 marks a pipe that could not be created.
    EXPECT_EXIT(
        {
            DefaultSignalState();
            signal(SIGPIPE, SIG_DFL);
            InterruptHandler::Install();
            InterruptHandler::Install(); // a second call does nothing
            int fds[2];
            if (pipe(fds) != 0) _exit(4);
            close(fds[0]);
            if (write(fds[1], "x", 1) < 0) std::fputs("EPIPE;", stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), StrEq("EPIPE;"));
}

} // namespace

} // namespace interrupthandler_test
