// Platform::OpenRegularFile: an input is opened only as a regular file,
// never through a final link and never waiting on a FIFO (a FIFO without a
// writer would hold a blocking open for ever, so that row hangs the test if
// the open blocks). The files are made with the system calls directly.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "filetree_fixture.h"
#include "support/platform/fileio.h"

namespace fileioregular_test
{

using namespace FileTreeTest;
using Platform::RegularFileOpen;

TEST(FileIORegular, OnlyARegularFileIsOpened)
{
    ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(WriteFile(scratch.Path("plain"), "plain bytes"));
    ASSERT_TRUE(MakeSymlink(scratch.Path("plain"), scratch.Path("link")));
    ASSERT_TRUE(MakeSymlink(scratch.Path("none"), scratch.Path("dangling")));
    ASSERT_TRUE(MakeDir(scratch.Path("folder")));
    ASSERT_EQ(::mkfifo(scratch.Path("fifo").c_str(), 0600), 0);

    struct Case
    {
        const char *what;
        std::string path;
        RegularFileOpen verdict;
    } cases[] = {
        {"regular file", scratch.Path("plain"), RegularFileOpen::Opened},
        {"missing", scratch.Path("none"), RegularFileOpen::Missing},
        {"link to a regular file", scratch.Path("link"), RegularFileOpen::SymbolicLink},
        {"dangling link", scratch.Path("dangling"), RegularFileOpen::SymbolicLink},
        {"directory", scratch.Path("folder"), RegularFileOpen::NotRegular},
        {"FIFO without a writer", scratch.Path("fifo"), RegularFileOpen::NotRegular},
        {"device", "/dev/zero", RegularFileOpen::NotRegular},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        int fd = 42;
        EXPECT_EQ(Platform::OpenRegularFile(c.path.c_str(), &fd), c.verdict);
        if (c.verdict != RegularFileOpen::Opened)
        {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        // Blocking again, and read from the start.
        char buf[32] = {};
        EXPECT_EQ(Platform::ReadFile(fd, buf, sizeof buf), 11);
        EXPECT_EQ(std::string(buf), "plain bytes");
        EXPECT_EQ(Platform::CloseFile(fd), 0);
    }
}

} // namespace fileioregular_test
