// StandardErrorCapture: what the process writes to file descriptor 2 while
// a capture lives is handed back by take (stdio's and write(2)'s alike, cut
// at the bound), and standard error is back where it was afterwards.
// GoogleTest's own capture of standard error is the outer witness.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/platform/standarderrorcapture.h"

namespace standarderrorcapture_test
{

TEST(StandardErrorCapture, HoldsBackWhatIsWrittenUntilTaken)
{
    struct Case
    {
        const char *name;
        size_t mostBytes;
        const char *taken;
    } const cases[] = {
        {"whole", 1000, "libpng error: Read Error\nraw\n"},
        {"cut at the bound", 10, "libpng err"},
        {"nothing kept", 0, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::string taken;
        {
            Platform::StandardErrorCapture capture;
            std::fprintf(stderr, "libpng error: %s\n", "Read Error");
            ASSERT_EQ(write(2, "raw\n", 4), 4);
            taken = capture.take(c.mostBytes);
            EXPECT_EQ(capture.take(c.mostBytes), "");
            std::fprintf(stderr, "after\n");
        }
        std::fprintf(stderr, "outside\n");
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\noutside\n");
    }
}

TEST(StandardErrorCapture, ACaptureNeverTakenLosesItsTextAndGivesStandardErrorBack)
{
    testing::internal::CaptureStderr();
    {
        Platform::StandardErrorCapture capture;
        std::fprintf(stderr, "held\n");
    }
    std::fprintf(stderr, "outside\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "outside\n");
}

} // namespace standarderrorcapture_test
