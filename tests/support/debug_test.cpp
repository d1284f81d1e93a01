// Trace output: Debug::Printf writes to standard output and
// leaves errno alone; Debug::PrintPrefix writes the time and the thread.

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

#include "support/debug.h"
#include "support/procinfo.h"
#include "support/tunables.h"

namespace debug_test
{

namespace
{

// Checks what the trace calls print by capturing standard output, making the calls and comparing
// the captured text. The errno test plants a value before each call and reads it back afterwards,
// and the prefix test matches a pattern first and then checks ranges. The last test raises the net
// level step by step until a guarded trace appears. A capture has to be ended before the next one
// starts, because gtest allows only one at a time.
TEST(Debug, PrintfWritesToStandardOutput)
{
    testing::internal::CaptureStdout();
    Debug::Printf("%s %d %05.1f|%c\n", "text", -42, 3.14159, 'x');
    Debug::Printf("no arguments\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "text -42 003.1|x\nno arguments\n");
}

TEST(Debug, PrintfLeavesErrnoAlone)
{
    testing::internal::CaptureStdout();
    errno = EACCES;
    Debug::Printf("%d\n", 1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    Debug::Printf("%s\n", "two");
    EXPECT_EQ(errno, 0);
    errno = ENOENT;
    Debug::PrintPrefix();
    EXPECT_EQ(errno, ENOENT);
    testing::internal::GetCapturedStdout();
}

TEST(Debug, PrintPrefixShowsTheLocalTimeAndTheThread)
{
    testing::internal::CaptureStdout();
    Debug::PrintPrefix();
    std::string prefix = testing::internal::GetCapturedStdout();
    const std::regex form(
        "(\\d{4})/(\\d\\d)/(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) (\\d{9}) pid (\\d+): ");
    std::smatch m;
    // An assertion, because the groups read below exist only after a match.
    ASSERT_TRUE(std::regex_match(prefix, m, form)) << prefix;
    EXPECT_GE(std::stoi(m[1]), 2024);
    EXPECT_GE(std::stoi(m[2]), 1);
    EXPECT_LE(std::stoi(m[2]), 12);
    EXPECT_LE(std::stoi(m[4]), 23);
    // The nine digits count nanoseconds: 123000000 passes, 123456000 fails.
    EXPECT_EQ(std::stoi(m[7]) % 1000000, 0) << "millisecond resolution";
    EXPECT_EQ(std::stoi(m[8]), CurrentThreadId());
}

TEST(Debug, TracesAreGuardedByTheirCategory)
{
    // The pattern every part of the library follows.
    Tunables::Snapshot snapshot;
    auto trace = []
    {
        if (Tunables::Get(DT_NET) >= 2) Debug::Printf("net trace\n");
    };
    testing::internal::CaptureStdout();
    trace();
    Debug::SetLevels("net=1");
    trace();
    Debug::SetLevels("net=2");
    trace();
    // Only the third call reaches level 2, so the line appears once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "net trace\n");
}

} // namespace

} // namespace debug_test
