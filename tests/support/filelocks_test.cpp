// Byte-range locks, in the platform layer and through LockRange on a
// handle: locks belong to the open file, so two opens in one process
// exclude each other, and a python3 child that holds the same byte through
// F_OFD_SETLKW makes our trying kinds fail at once.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "filetree_fixture.h"
#include "support/filehandle.h"
#include "support/platform/filelocks.h"

extern char **environ;

namespace filelocks_test
{

using namespace FileTreeTest;

namespace
{

// Takes the lock byte in a python3 child and reports "locked" on its
// standard output; the child ends, releasing the lock, when its standard
// input is closed.  The child's answer to "try" is its own non-blocking
// attempt: "got" or "busy".
const char lockHolder[] = R"(
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
kind = fcntl.F_WRLCK if sys.argv[2] == 'exclusive' else fcntl.F_RDLCK
offset = int(sys.argv[3])
def lock(cmd, kind):
    fcntl.fcntl(fd, cmd, struct.pack('hhxxxxqqixxxx', kind, os.SEEK_SET, offset, 1, 0))
if sys.argv[4] == 'hold':
    lock(fcntl.F_OFD_SETLKW, kind)
    print('locked', flush=True)
else:
    try:
        lock(fcntl.F_OFD_SETLK, kind)
        print('got', flush=True)
    except OSError:
        print('busy', flush=True)
sys.stdin.read()
)";

class LockChild
{
public:
    LockChild(const std::string &path, const char *kind, const char *what)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string offset = std::to_string(Platform::LockOffset);
        const char *argv[] = {"python3", "-c",           lockHolder, path.c_str(),
                              kind,      offset.c_str(), what,       nullptr};
        if (posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char **>(argv), environ) !=
            0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild = in[1];
        fromChild = out[0];
    }

    ~LockChild() { Finish(); }

    // The child's one-line report.
    std::string Report()
    {
        std::string line;
        char c;
        while (read(fromChild, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Closes the child's input and waits for it; its lock goes with it.
    void Finish()
    {
        if (toChild >= 0) close(toChild);
        if (fromChild >= 0) close(fromChild);
        toChild = fromChild = -1;
        if (pid > 0)
        {
            int status;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

class PlatformFileLocks : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        path = scratch.Path("locked");
        ASSERT_TRUE(WriteFile(path, "data"));
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        if (fd >= 0) close(fd);
    }
    ScratchDir scratch;
    std::string path;
    int fd = -1;
};

TEST_F(PlatformFileLocks, TwoOpensOfOneFileExcludeEachOther)
{
    int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(Platform::LockByte(fd, Platform::LockExclusiveTry), 0);
    EXPECT_EQ(Platform::LockByte(other, Platform::LockSharedTry), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
    EXPECT_TRUE(Platform::IsLockTaken(errno));
    EXPECT_EQ(Platform::LockByte(other, Platform::LockExclusiveTry), -1);

    // Closing a third descriptor of the file keeps our lock (a per-process
    // record lock would be gone now).
    close(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(Platform::LockByte(other, Platform::LockExclusiveTry), -1);

    ASSERT_EQ(Platform::LockByte(fd, Platform::LockUnlock), 0);
    EXPECT_EQ(Platform::LockByte(other, Platform::LockSharedTry), 0);
    EXPECT_EQ(Platform::LockByte(fd, Platform::LockSharedTry), 0); // shared with shared
    EXPECT_EQ(Platform::LockByte(fd, Platform::LockExclusiveTry), -1);
    close(other);
    EXPECT_EQ(Platform::LockByte(fd, Platform::LockExclusiveWait), 0);

    EXPECT_EQ(Platform::LockByte(fd, 5), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(Platform::IsLockTaken(errno));
    EXPECT_EQ(Platform::LockByte(fd, -1), -1);
}

TEST_F(PlatformFileLocks, AnotherProcessHoldingTheByteMakesTryingKindsFail)
{
    {
        LockChild holder(path, "exclusive", "hold");
        ASSERT_EQ(holder.Report(), "locked");
        EXPECT_EQ(Platform::LockByte(fd, Platform::LockSharedTry), -1);
        EXPECT_EQ(Platform::LockByte(fd, Platform::LockExclusiveTry), -1);
    }
    {
        LockChild holder(path, "shared", "hold");
        ASSERT_EQ(holder.Report(), "locked");
        EXPECT_EQ(Platform::LockByte(fd, Platform::LockExclusiveTry), -1);
        EXPECT_EQ(Platform::LockByte(fd, Platform::LockSharedTry), 0);
        ASSERT_EQ(Platform::LockByte(fd, Platform::LockUnlock), 0);
    }
    // Once the holder is gone the waiting kind is granted, and the byte is
    // then really ours: another process cannot take it.
    ASSERT_EQ(Platform::LockByte(fd, Platform::LockExclusiveWait), 0);
    LockChild prober(path, "shared", "try");
    EXPECT_EQ(prober.Report(), "busy");
    prober.Finish();
    ASSERT_EQ(Platform::LockByte(fd, Platform::LockUnlock), 0);
    LockChild second(path, "exclusive", "try");
    EXPECT_EQ(second.Report(), "got");
}

TEST_F(PlatformFileLocks, TheLockByteLeavesTheDataFree)
{
    ASSERT_EQ(Platform::LockByte(fd, Platform::LockExclusiveWait), 0);
    LockChild prober(path, "exclusive", "try");
    // The data bytes stay free for another open while the lock byte is
    // taken, as the child finds it.
    int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1 << 20;
    EXPECT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
    close(other);
    EXPECT_EQ(prober.Report(), "busy");
}

// The same byte through the handle layer, which the appending files use.
class FileIOLocks : public PlatformFileLocks
{
};

TEST_F(FileIOLocks, LockRangeOnAHandleFailsAtOnceWhileAnotherProcessHoldsTheByte)
{
    HandleRecord *record = OpenFileHandle(StrRef(path.c_str()), OF_RDWR | OF_BINARY, 0600, 0, 0);
    ASSERT_NE(record, nullptr);
    {
        LockChild holder(path, "exclusive", "hold");
        ASSERT_EQ(holder.Report(), "locked");
        EXPECT_EQ(LockRange(record, 3), -1);
        EXPECT_EQ(LockRange(record, 4), -1);
        EXPECT_EQ(record->recordFlags & HR_LOCKED, 0);
    }
    ASSERT_EQ(LockRange(record, 2), 0);
    EXPECT_EQ(record->recordFlags & HR_LOCKED, HR_LOCKED);
    EXPECT_EQ(record->lockType, 2);
    {
        LockChild prober(path, "shared", "try");
        EXPECT_EQ(prober.Report(), "busy");
    }
    ASSERT_EQ(LockRange(record, 0), 0);
    EXPECT_EQ(record->recordFlags & HR_LOCKED, 0);
    {
        LockChild prober(path, "exclusive", "try");
        EXPECT_EQ(prober.Report(), "got");
    }
    EXPECT_EQ(LockRange(record, 5), -1);
    EXPECT_EQ(LockRange(record, -1), -1);
    EXPECT_EQ(LockRange(nullptr, 2), -1);
    CloseFileHandle(record);
}

} // namespace

} // namespace filelocks_test
