// The platform layer's longest file name of a directory's file system,
// checked against getconf(1) on the file systems every Linux machine has.

#include <gtest/gtest.h>

#include <limits.h>

#include <cstdio>
#include <string>

#include "support/platform/filedirs.h"

namespace filedirs_test
{

namespace
{

// The oracle: "getconf NAME_MAX DIR"; -1 when it gives no number.
long GetconfNameMax(const std::string &directory)
{
    const std::string command = "getconf NAME_MAX '" + directory + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long value = -1;
    if (std::fscanf(pipe, "%ld", &value) != 1) value = -1;
    pclose(pipe);
    return value;
}

TEST(LongestNameIn, AnswersAsGetconfDoes)
{
    const char *const directories[] = {"/", "/tmp", "/proc", "/dev"};
    for (const char *directory : directories)
    {
        SCOPED_TRACE(directory);
        const long expected = GetconfNameMax(directory);
        ASSERT_GT(expected, 0);
        EXPECT_EQ(Platform::LongestNameIn(directory), expected);
    }
}

TEST(LongestNameIn, ADirectoryThatIsNotThereGetsTheUsualLimit)
{
    EXPECT_EQ(Platform::LongestNameIn("/nonexistent-directory/below"), long(NAME_MAX));
    EXPECT_EQ(Platform::LongestNameIn(""), long(NAME_MAX));
}

} // namespace

} // namespace filedirs_test
