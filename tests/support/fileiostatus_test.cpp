// FileIO's status flags, times and permissions, with `stat -c '%a %Y'` as
// the oracle for what Chmod and ChmodTime leave on the disk.  The tests run
// as root in CI, so they check mode bits and never expect a refusal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "filetree_fixture.h"
#include "support/error.h"
#include "support/fileio.h"

namespace fileiostatus_test
{

using namespace FileTreeTest;

namespace
{

std::string Octal(unsigned mode)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%o", mode);
    return buf;
}

class FileIOStatus : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    ScratchDir scratch;
};

TEST_F(FileIOStatus, StatFlagsDescribeTheEntryAndALinksTarget)
{
    ASSERT_TRUE(WriteFile(scratch.Path("empty"), ""));
    ASSERT_TRUE(WriteFile(scratch.Path("readonly"), "x"));
    chmod(scratch.Path("readonly").c_str(), 0444);
    ASSERT_TRUE(WriteFile(scratch.Path("tool"), "#!/bin/sh\n"));
    chmod(scratch.Path("tool").c_str(), 0755);
    ASSERT_TRUE(MakeDir(scratch.Path("dir")));
    chmod(scratch.Path("dir").c_str(), 0755);
    ASSERT_TRUE(MakeSymlink("nowhere", scratch.Path("dangling")));
    ASSERT_TRUE(MakeSymlink("tool", scratch.Path("to-tool")));
    ASSERT_TRUE(MakeSymlink("dir", scratch.Path("to-dir")));
    ASSERT_TRUE(MakeSymlink("to-tool", scratch.Path("chain")));
    ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);

    struct Case
    {
        const char *name;
        int flags;
    };
    const Case cases[] = {
        {"missing", 0},
        {"empty", STAT_EXISTS | STAT_WRITABLE | STAT_EMPTY},
        {"readonly", STAT_EXISTS},
        {"tool", STAT_EXISTS | STAT_WRITABLE | STAT_EXECUTABLE},
        // A directory's search bit is its owner execute bit.
        {"dir", STAT_EXISTS | STAT_WRITABLE | STAT_EXECUTABLE | STAT_DIRECTORY | STAT_SPECIAL},
        {"dangling", STAT_SYMLINK},
        {"to-tool", STAT_SYMLINK | STAT_EXISTS | STAT_WRITABLE | STAT_EXECUTABLE},
        {"to-dir", STAT_SYMLINK | STAT_EXISTS | STAT_WRITABLE | STAT_EXECUTABLE | STAT_DIRECTORY |
                       STAT_SPECIAL},
        {"chain", STAT_SYMLINK | STAT_EXISTS | STAT_WRITABLE | STAT_EXECUTABLE},
        {"fifo", STAT_EXISTS | STAT_WRITABLE | STAT_SPECIAL | STAT_EMPTY},
        {"empty/below", 0},
    };
    for (const Case &c : cases)
    {
        auto f = Named(FTY_BINARY, scratch.Path(c.name));
        EXPECT_EQ(f->Stat(), c.flags) << c.name;
    }
    EXPECT_EQ(FileSys::FileExists(scratch.Path("dangling").c_str()), 0);
    EXPECT_EQ(FileSys::FileExists(scratch.Path("chain").c_str()), 1);
}

TEST_F(FileIOStatus, ChmodAppliesThePermissionModeLessTheUmask)
{
    struct Case
    {
        const char *name;
        FileSysType type;
        FilePermission perm;
        unsigned mode;
    };
    const Case cases[] = {
        {"read-only", FTY_BINARY, PERM_READONLY, 0400},
        {"read-write", FTY_BINARY, PERM_READWRITE, 0600},
        {"read-write executable", FTY_BINARY | FTY_M_EXEC, PERM_READWRITE, 0700},
        {"owner read", FTY_BINARY, PERM_OWNER_READ, 0400},
        {"owner read-exec", FTY_BINARY, PERM_OWNER_READEXEC, 0500},
        {"owner read-exec, exec type", FTY_BINARY | FTY_M_EXEC, PERM_OWNER_READEXEC, 0500},
        {"owner read-write", FTY_BINARY, PERM_OWNER_READWRITE, 0600},
        {"owner all", FTY_BINARY, PERM_OWNER_ALL, 0700},
        {"unknown value", FTY_BINARY | FTY_M_EXEC, static_cast<FilePermission>(9), 0700},
    };
    const std::string file = scratch.Path("f");
    ASSERT_TRUE(WriteFile(file, "x"));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        chmod(file.c_str(), 0777);
        auto f = Named(c.type, file);
        Error e;
        f->Chmod(c.perm, &e);
        EXPECT_FALSE(e.Test()) << Text(e);
        const unsigned expected = c.mode & ~static_cast<unsigned>(FileIO::Umask());
        EXPECT_EQ(StatModeAndTime(file).substr(0, StatModeAndTime(file).find(' ')),
                  Octal(expected));
    }

    // The umask is the one the process runs under.
    const mode_t now = umask(022);
    umask(now);
    EXPECT_EQ(FileIO::Umask(), static_cast<int>(now));

    // Through a link nothing changes: the link's target is not what was named.
    chmod(file.c_str(), 0644);
    ASSERT_TRUE(MakeSymlink("f", scratch.Path("link")));
    Error e;
    Named(FTY_BINARY, scratch.Path("link"))->Chmod(PERM_READONLY, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    Named(FTY_SYMLINK, file)->Chmod(PERM_READONLY, &e);
    EXPECT_EQ(StatModeAndTime(file).substr(0, 3), "644");

    // A missing file reports the system's words; without an Error it is quiet.
    Named(FTY_BINARY, scratch.Path("missing"))->Chmod(PERM_READWRITE, nullptr);
    Named(FTY_BINARY, scratch.Path("missing"))->Chmod(PERM_READWRITE, &e);
    EXPECT_EQ(Text(e), "chmod: " + scratch.Path("missing") + ": No such file or directory");
}

TEST_F(FileIOStatus, TimesAreSetAndReadInSecondsAndMilliseconds)
{
    const std::string file = scratch.Path("f");
    ASSERT_TRUE(WriteFile(file, "x"));
    chmod(file.c_str(), 0644);
    auto f = Named(FTY_BINARY, file);

    Error e;
    f->ChmodTime(static_cast<int64_t>(1500000000), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(StatModeAndTime(file), "644 1500000000");
    EXPECT_EQ(f->StatModeTime(), 1500000000);

    f->ChmodTime(PreciseDateTime(1600000000, 123456789), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(StatModeAndTime(file), "644 1600000000");
    std::string ns;
    RunProgram({"stat", "-c", "%y", file}, &ns);
    EXPECT_NE(ns.find(":40.123000000"), std::string::npos) << ns;
    const PreciseDateTime precise = f->StatModeTimePrecise();
    EXPECT_EQ(precise.Seconds(), 1600000000);
    EXPECT_EQ(precise.Nanoseconds(), 123000000);

    // The modification time given beforehand, and nothing when none is.
    f->SetModTime(1700000000);
    f->ChmodTime(&e);
    EXPECT_EQ(StatModeAndTime(file), "644 1700000000");
    f->SetModTime(0);
    f->ChmodTime(&e);
    EXPECT_EQ(StatModeAndTime(file), "644 1700000000");
    EXPECT_FALSE(e.Test()) << Text(e);

    // The access time is the file's own.
    struct stat sb;
    ASSERT_EQ(stat(file.c_str(), &sb), 0);
    EXPECT_EQ(f->StatAccessTime(), static_cast<int64_t>(sb.st_atime));

    // "Unknown" is not a time, and a missing file has none.
    f->ChmodTime(static_cast<int64_t>(-1), &e);
    EXPECT_EQ(Text(e), "utime: " + file + ": Invalid argument");
    auto missing = Named(FTY_BINARY, scratch.Path("missing"));
    EXPECT_EQ(missing->StatModeTime(), -1);
    EXPECT_EQ(missing->StatAccessTime(), -1);
    EXPECT_EQ(missing->StatModeTimePrecise().Seconds(), -1);
    Error e2;
    missing->ChmodTime(static_cast<int64_t>(5), &e2);
    EXPECT_EQ(Text(e2), "utime: " + scratch.Path("missing") + ": No such file or directory");

    EXPECT_EQ(f->OwnerId(), static_cast<int>(getuid()));
    EXPECT_EQ(missing->OwnerId(), 0);
}

TEST_F(FileIOStatus, PathsAreTakenAsTheyAre)
{
    // No long-path form and no flags, whatever the length.
    auto f = Named(FTY_BINARY, "/" + std::string(300, 'a'));
    EXPECT_EQ(f->PathFlags(), 0);
    Error e;
    f->SetAttributes(1, &e); // no hidden attribute here: nothing happens
    EXPECT_FALSE(e.Test());
}

} // namespace

} // namespace fileiostatus_test
