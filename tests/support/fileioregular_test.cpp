// Platform::OpenRegularFile: an input is opened only as a regular file,
// never through a final link and never waiting on a FIFO (a FIFO without a
// writer would hold a blocking open for ever, so that row hangs the test if
// the open blocks). Platform::OpenOwnFile: a file of the program's own (a
// log, a lock) is opened or made only as a regular file of this user, and
// whatever else is at its name is named, never written through. The files
// are made with the system calls directly.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

TEST(FileIORegular, AnOwnFileIsOpenedOrMadeAndAnythingElseNamed)
{
    using Platform::OwnFileOpen;
    ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(WriteFile(scratch.Path("plain"), "old\n"));
    ASSERT_TRUE(WriteFile(scratch.Path("victim"), "keep\n"));
    ASSERT_TRUE(MakeSymlink(scratch.Path("victim"), scratch.Path("link")));
    ASSERT_TRUE(MakeSymlink(scratch.Path("made-through-link"), scratch.Path("dangling")));
    ASSERT_TRUE(MakeDir(scratch.Path("folder")));
    ASSERT_EQ(::mkfifo(scratch.Path("fifo").c_str(), 0600), 0);
    // A FIFO with a reader would take a writer: it is refused all the same.
    ASSERT_EQ(::mkfifo(scratch.Path("read-fifo").c_str(), 0600), 0);
    const int reader = ::open(scratch.Path("read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = scratch.Path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Only root gives a file away.
    const bool root = ::geteuid() == 0;
    if (root)
    {
        ASSERT_TRUE(WriteFile(scratch.Path("others"), "theirs\n"));
        ASSERT_EQ(::chown(scratch.Path("others").c_str(), 65534, 65534), 0);
    }

    const struct
    {
        const char *what;
        std::string path;
        bool create;
        OwnFileOpen verdict;
    } cases[] = {
        {"an own file", scratch.Path("plain"), true, OwnFileOpen::Opened},
        {"a new file", scratch.Path("new"), true, OwnFileOpen::Opened},
        {"missing, not to be made", scratch.Path("none"), false, OwnFileOpen::Failed},
        {"a link to a file", scratch.Path("link"), true, OwnFileOpen::SymbolicLink},
        {"a dangling link", scratch.Path("dangling"), true, OwnFileOpen::SymbolicLink},
        {"a folder", scratch.Path("folder"), true, OwnFileOpen::Directory},
        {"a FIFO without a reader", scratch.Path("fifo"), true, OwnFileOpen::Fifo},
        {"a FIFO with a reader", scratch.Path("read-fifo"), true, OwnFileOpen::Fifo},
        {"a socket", socketPath, true, OwnFileOpen::Socket},
        {"a device", "/dev/null", true, OwnFileOpen::Device},
        {"another user's file", scratch.Path("others"), true, OwnFileOpen::OtherOwner},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.verdict == OwnFileOpen::OtherOwner && !root) continue;
        Platform::OpenRequest request;
        request.access = 1;
        request.create = c.create;
        request.append = true;
        int fd = 42;
        unsigned owner = 1;
        EXPECT_EQ(Platform::OpenOwnFile(c.path.c_str(), request, &fd, &owner), c.verdict);
        if (c.verdict != OwnFileOpen::Opened)
        {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(owner, ::geteuid());
        // Blocking again, and appending.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(Platform::WriteFile(fd, "new\n", 4), 4);
        EXPECT_EQ(Platform::CloseFile(fd), 0);
    }
    EXPECT_EQ(ReadFile(scratch.Path("plain")), "old\nnew\n");
    EXPECT_EQ(ReadFile(scratch.Path("new")), "new\n");
    struct stat made = {};
    ASSERT_EQ(::stat(scratch.Path("new").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(scratch.Path("victim")), "keep\n");
    struct stat through = {};
    EXPECT_NE(::lstat(scratch.Path("made-through-link").c_str(), &through), 0);
    if (root)
    {
        EXPECT_EQ(ReadFile(scratch.Path("others")), "theirs\n");
    }
    ::close(reader);
    ::close(listener);
}

} // namespace fileioregular_test
