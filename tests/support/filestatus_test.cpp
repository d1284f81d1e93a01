// The platform layer of file status, times, permissions, renaming and
// directories: checked against lstat and the stat program, and against
// python3 for the process umask.

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "filetree_fixture.h"
#include "support/platform/filedirs.h"
#include "support/platform/filestatus.h"

namespace filestatus_test
{

using namespace FileTreeTest;

namespace
{

// Gives each test a scratch directory of its own. Results of the platform layer are compared with
// what lstat, the stat program or the fixture's helpers say about the same paths, so a mistake in
// the layer cannot confirm itself.
class PlatformFileStatus : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    ScratchDir scratch;
};

// Uses lstat, so a link gives its own inode and not that of its target. A failed lookup gives 0.
ino_t InodeOf(const std::string &path)
{
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

TEST_F(PlatformFileStatus, StatFollowsLinksAndStatLinkDoesNot)
{
    const std::string file = scratch.Path("f");
    const std::string link = scratch.Path("l");
    ASSERT_TRUE(WriteFile(file, "12345"));
    // A relative target is resolved from the link's own directory, so "f" reaches the file
    // whatever the current directory is.
    ASSERT_TRUE(MakeSymlink("f", link));

    Platform::FileStatus st;
    ASSERT_EQ(Platform::StatPath(link.c_str(), &st), 0);
    EXPECT_EQ(st.kind, Platform::FileKind::Regular);
    // Five bytes is the size of the target; the link's own text, "f", is one byte long.
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(st.inode, InodeOf(file));

    ASSERT_EQ(Platform::StatLinkPath(link.c_str(), &st), 0);
    EXPECT_EQ(st.kind, Platform::FileKind::Symlink);
    EXPECT_EQ(st.inode, InodeOf(link));

    ASSERT_EQ(Platform::StatPath(scratch.Root().c_str(), &st), 0);
    EXPECT_EQ(st.kind, Platform::FileKind::Directory);

    ASSERT_EQ(Platform::StatPath("/dev/null", &st), 0);
    EXPECT_EQ(st.kind, Platform::FileKind::Other);

    EXPECT_EQ(Platform::StatPath(scratch.Path("missing").c_str(), &st), -1);
    EXPECT_TRUE(Platform::IsMissing(errno));
    // A path below a regular file fails with ENOTDIR and not ENOENT, and IsMissing has to accept
    // both.
    EXPECT_EQ(Platform::StatPath((file + "/below").c_str(), &st), -1);
    EXPECT_TRUE(Platform::IsMissing(errno));
}

TEST_F(PlatformFileStatus, PermissionsAndModificationTimeAsStatShowsThem)
{
    const std::string file = scratch.Path("f");
    ASSERT_TRUE(WriteFile(file, "x"));
    Platform::FileStatus before;
    ASSERT_EQ(Platform::StatPath(file.c_str(), &before), 0);

    ASSERT_EQ(Platform::SetPermissions(file.c_str(), 0751), 0);
    // The quarter second is not visible in the whole seconds compared next, so the nanoseconds are
    // checked through StatPath further down.
    ASSERT_EQ(Platform::SetModificationTime(file.c_str(), 1000000000, 250000000), 0);
    EXPECT_EQ(StatModeAndTime(file), "751 1000000000");

    Platform::FileStatus after;
    ASSERT_EQ(Platform::StatPath(file.c_str(), &after), 0);
    // The mode holds the permission bits alone; with the file type bits left in, it would not
    // equal 0751.
    EXPECT_EQ(after.mode, 0751u);
    EXPECT_EQ(after.modSeconds, 1000000000);
    EXPECT_EQ(after.modNanoseconds, 250000000);
    EXPECT_EQ(after.accessSeconds, before.accessSeconds); // left alone

    // A time before 1970 is a time too.
    ASSERT_EQ(Platform::SetModificationTime(file.c_str(), -86400, 0), 0);
    // Minus 86400 is one day before the epoch. The mode is still 751, so setting the time leaves
    // the permissions alone.
    EXPECT_EQ(StatModeAndTime(file), "751 -86400");

    // Nanoseconds run from 0 to 999999999, so this is the first value out of range.
    EXPECT_EQ(Platform::SetModificationTime(file.c_str(), 0, 1000000000), -1);
    EXPECT_EQ(Platform::SetPermissions(scratch.Path("missing").c_str(), 0600), -1);
    EXPECT_TRUE(Platform::IsMissing(errno));
}

TEST_F(PlatformFileStatus, UmaskIsWhatAChildProcessInherits)
{
    std::string out;
    // umask can be read only by setting it, and the child does so without touching this process.
    // With a umask of 022 both sides read "0o22".
    ASSERT_EQ(RunProgram({"python3", "-c", "import os; print(oct(os.umask(0)))"}, &out), 0);
    char expected[16];
    snprintf(expected, sizeof(expected), "0o%o\n", Platform::ProcessUmask());
    EXPECT_EQ(out, expected);
}

TEST_F(PlatformFileStatus, RenameReplacesTheTargetInPlace)
{
    const std::string from = scratch.Path("from");
    const std::string to = scratch.Path("to");
    const std::string oldTarget = scratch.Path("old-target");
    ASSERT_TRUE(WriteFile(from, "new"));
    ASSERT_TRUE(WriteFile(to, "old"));
    // A second hard link keeps the old target's inode reachable after the rename. If the new
    // content were written into that inode, it would show up under old-target.
    ASSERT_EQ(link(to.c_str(), oldTarget.c_str()), 0);
    const ino_t source = InodeOf(from);

    ASSERT_EQ(Platform::RenamePath(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(InodeOf(to), source); // the source's own inode, not a copy
    EXPECT_EQ(ReadFile(to), "new");
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadFile(oldTarget), "old"); // replaced, never rewritten
}

TEST_F(PlatformFileStatus, MoveByCopyKeepsModeTimeAndContent)
{
    // The copying move works within one file system too, so it is tested
    // here; /dev/shm, when it is another file system, shows the real case.
    struct Case
    {
        const char *name;
        std::string from;
    };
    const std::string to = scratch.Path("to");
    std::vector<Case> cases = {{"same file system", scratch.Path("from")}};
    struct stat shm, here;
    // The extra case is added only when /dev/shm is on another device than the scratch directory
    // and can be written. The process id in the name keeps parallel runs apart.
    if (stat("/dev/shm", &shm) == 0 && stat(scratch.Root().c_str(), &here) == 0 &&
        shm.st_dev != here.st_dev && access("/dev/shm", W_OK) == 0)
        cases.push_back({"/dev/shm", "/dev/shm/filetree-move-" + std::to_string(getpid())});

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(c.from, std::string(200000, 'q')));
        ASSERT_TRUE(WriteFile(to, "old"));
        ASSERT_EQ(Platform::SetPermissions(c.from.c_str(), 0640), 0);
        // The time is set after the content, because writing would move it to the present. A copy
        // that forgot to carry the time over would show the present too.
        ASSERT_EQ(Platform::SetModificationTime(c.from.c_str(), 1234567890, 0), 0);
        if (c.from.rfind("/dev/shm", 0) == 0)
        {
            // A plain rename must fail here and leave both files in place, since the move below
            // starts from them.
            EXPECT_EQ(Platform::RenamePath(c.from.c_str(), to.c_str()), -1);
            EXPECT_TRUE(Platform::IsCrossDevice(errno));
        }
        ASSERT_EQ(Platform::MoveAcrossFileSystems(c.from.c_str(), to.c_str()), 0);
        EXPECT_FALSE(Exists(c.from));
        EXPECT_EQ(ReadFile(to), std::string(200000, 'q'));
        EXPECT_EQ(StatModeAndTime(to), "640 1234567890");
    }

    // A link moves as a link; a directory is refused and left in place.
    ASSERT_TRUE(MakeSymlink("some/where", scratch.Path("link")));
    // The link's target does not exist, so a move that followed the link would have nothing to
    // copy.
    ASSERT_EQ(Platform::MoveAcrossFileSystems(scratch.Path("link").c_str(), to.c_str()), 0);
    EXPECT_TRUE(IsSymlink(to));
    ASSERT_TRUE(MakeDir(scratch.Path("dir")));
    // The refusal carries the same error as a rename between devices. The target must still be the
    // link moved just before.
    EXPECT_EQ(Platform::MoveAcrossFileSystems(scratch.Path("dir").c_str(), to.c_str()), -1);
    EXPECT_TRUE(Platform::IsCrossDevice(errno));
    EXPECT_TRUE(IsDirectory(scratch.Path("dir")));
    EXPECT_TRUE(IsSymlink(to));

    // Nothing of the scratch copies stays behind.
    std::vector<std::string> names;
    // "from" and "link" have moved away, so the directory and the last target are all that may be
    // listed.
    ASSERT_EQ(Platform::ReadDirectory(scratch.Root().c_str(), &names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "to"}));
}

TEST_F(PlatformFileStatus, DirectoriesAreListedMadeAndRemoved)
{
    const std::string dir = scratch.Path("d");
    ASSERT_EQ(Platform::MakeDirectory(dir.c_str()), 0);
    EXPECT_EQ(Platform::MakeDirectory(dir.c_str()), -1);
    EXPECT_TRUE(Platform::IsExists(errno));
    ASSERT_TRUE(WriteFile(dir + "/a", ""));
    ASSERT_TRUE(MakeDir(dir + "/.b"));
    // A dangling link must still be listed, and later removed by its own name.
    ASSERT_TRUE(MakeSymlink("nowhere", dir + "/c"));

    std::vector<std::string> names;
    ASSERT_EQ(Platform::ReadDirectory(dir.c_str(), &names), 0);
    // The dot sorts before letters, so ".b" comes first. The exact list also shows that "." and
    // ".." are left out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".b", "a", "c"}));

    // A directory with entries must stay whole, so the entries are removed one by one before the
    // directory can go.
    EXPECT_EQ(Platform::RemoveDirectory(dir.c_str()), -1); // not empty
    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_EQ(Platform::RemoveFile((dir + "/.b").c_str()), -1); // not for directories
    EXPECT_EQ(Platform::RemoveDirectory((dir + "/.b").c_str()), 0);
    EXPECT_EQ(Platform::RemoveFile((dir + "/c").c_str()), 0);
    EXPECT_EQ(Platform::RemoveFile((dir + "/a").c_str()), 0);
    EXPECT_EQ(Platform::RemoveDirectory(dir.c_str()), 0);
    EXPECT_FALSE(Exists(dir));

    // The vector still holds the earlier listing; it is emptied so that the last check shows a
    // failed read adds nothing.
    names.clear();
    EXPECT_EQ(Platform::ReadDirectory(dir.c_str(), &names), -1);
    EXPECT_TRUE(Platform::IsMissing(errno));
    EXPECT_TRUE(names.empty());
}

TEST_F(PlatformFileStatus, CurrentDirectoryIsTheOneChdirChose)
{
    // The current directory belongs to the whole process. It is put back at the end so that later
    // tests do not run inside a scratch directory that has been removed.
    std::string saved;
    ASSERT_EQ(Platform::CurrentDirectory(&saved), 0);
    ASSERT_EQ(chdir(scratch.Root().c_str()), 0);
    std::string now;
    EXPECT_EQ(Platform::CurrentDirectory(&now), 0);
    // The scratch path may pass through links, while the system reports the directory with links
    // resolved, so the expected value is resolved as well. realpath allocates the result, which is
    // freed here.
    char *real = realpath(scratch.Root().c_str(), nullptr);
    EXPECT_EQ(now, real);
    free(real);
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

} // namespace

} // namespace filestatus_test
