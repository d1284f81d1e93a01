// FileIO's renaming and deleting: a rename replaces its target in one step
// and never deletes it first, the two overlapping cases (x to x/y and d/f
// to d) end with the file in place, and a move between file systems copies
// and then deletes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "filetree_fixture.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/platform/filedirs.h"

namespace fileiorename_test
{

using namespace FileTreeTest;

namespace
{

std::vector<std::string> Names(const std::string &dir)
{
    std::vector<std::string> names;
    Platform::ReadDirectory(dir.c_str(), &names);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Mode(const std::string &path)
{
    const std::string s = StatModeAndTime(path);
    return s.substr(0, s.find(' '));
}

class FileIORename : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }

    // Renames from to to with the permission perm; the error text.
    std::string Rename(const std::string &from, const std::string &to,
                       FilePermission perm = PERM_READWRITE)
    {
        auto source = Named(FTY_BINARY, from);
        auto target = Named(FTY_BINARY, to);
        source->SetPerm(perm);
        source->MarkDeleteOnClose();
        Error e;
        source->Rename(target.get(), &e);
        if (e.Test())
        {
            source->KeepOnClose(); // the failed source stays for the checks
        }
        else
        {
            EXPECT_FALSE(source->IsDeleteOnClose()); // it lives on at to
        }
        return Text(e);
    }

    ScratchDir scratch;
};

TEST_F(FileIORename, ReplacesAReadOnlyTargetAndAppliesThePermission)
{
    const std::string from = scratch.Path("from"), to = scratch.Path("to");
    ASSERT_TRUE(WriteFile(from, "new"));
    ASSERT_TRUE(WriteFile(to, "old"));
    chmod(to.c_str(), 0444);
    EXPECT_EQ(Rename(from, to, PERM_READONLY), "");
    EXPECT_EQ(ReadFile(to), "new");
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(Mode(to), "400");
    EXPECT_EQ(Names(scratch.Root()), (std::vector<std::string>{"to"}));
}

TEST_F(FileIORename, AFailedRenameLeavesTheTargetAsItWas)
{
    // Deleting the target first would lose it here.
    const std::string to = scratch.Path("to");
    ASSERT_TRUE(WriteFile(to, "precious"));
    chmod(to.c_str(), 0644);
    EXPECT_EQ(Rename(scratch.Path("missing"), to),
              "rename: failed to rename " + to + " after 1 attempts: No such file or directory");
    EXPECT_EQ(ReadFile(to), "precious");
    EXPECT_EQ(Mode(to), "644");

    // A file cannot replace a directory that holds something else.
    ASSERT_TRUE(WriteFile(scratch.Path("f"), "f"));
    ASSERT_TRUE(MakeDir(scratch.Path("d")));
    ASSERT_TRUE(WriteFile(scratch.Path("d/other"), "o"));
    EXPECT_NE(Rename(scratch.Path("f"), scratch.Path("d")), "");
    EXPECT_EQ(ReadFile(scratch.Path("f")), "f");
    EXPECT_EQ(ReadFile(scratch.Path("d/other")), "o");
}

TEST_F(FileIORename, ACaseOnlyRenameKeepsTheFile)
{
    ASSERT_TRUE(WriteFile(scratch.Path("A.txt"), "content"));
    EXPECT_EQ(Rename(scratch.Path("A.txt"), scratch.Path("a.txt")), "");
    EXPECT_EQ(Names(scratch.Root()), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(ReadFile(scratch.Path("a.txt")), "content");
}

TEST_F(FileIORename, OverlappingPathsEndWithTheFileInPlace)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> files; // made with the text "data"
        const char *from;
        const char *to;
        const char *error;            // after the scratch path, or "" for success
        std::vector<std::string> top; // the entries of the scratch folder after
    };
    const Case cases[] = {
        {"x to x/y", {"x"}, "x", "x/y", "", {"x"}},
        {"x to x/y/z", {"x"}, "x", "x/y/z", "", {"x"}},
        {"d/f to d", {"d/f"}, "d/f", "d", "", {"d"}},
        {"d/e/f to d", {"d/e/f"}, "d/e/f", "d", "", {"d"}},
        {"d/f to d, d not empty",
         {"d/f", "d/g"},
         "d/f",
         "d",
         "Rename failed, directory %s/d not empty.",
         {"d"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string &file : c.files)
        {
            auto f = Named(FTY_BINARY, dir.Path(file));
            Error e;
            f->MakeParentDirs(*f->Path(), &e);
            ASSERT_TRUE(WriteFile(dir.Path(file), "data"));
        }
        auto source = Named(FTY_BINARY, dir.Path(c.from));
        auto target = Named(FTY_BINARY, dir.Path(c.to));
        source->SetPerm(PERM_READWRITE);
        Error e;
        source->Rename(target.get(), &e);
        if (*c.error)
        {
            std::string expected = c.error;
            expected.replace(expected.find("%s"), 2, dir.Root());
            EXPECT_EQ(Text(e), expected);
            EXPECT_EQ(ReadFile(dir.Path(c.from)), "data");
        }
        else
        {
            EXPECT_EQ(Text(e), "");
            EXPECT_EQ(ReadFile(dir.Path(c.to)), "data");
        }
        EXPECT_EQ(Names(dir.Root()), c.top); // no temporary names left beside
    }
}

TEST_F(FileIORename, AFallbackThatCannotFinishPutsTheFileBack)
{
    // d is kept by the stop directory, so the file cannot take its place;
    // it goes back to d/f instead of staying under a temporary name.
    ASSERT_TRUE(MakeDir(scratch.Path("d")));
    ASSERT_TRUE(WriteFile(scratch.Path("d/f"), "data"));
    auto source = Named(FTY_BINARY, scratch.Path("d/f"));
    auto target = Named(FTY_BINARY, scratch.Path("d"));
    source->SetRmdirStop(StrRef(scratch.Path("d").c_str()));
    Error e;
    source->Rename(target.get(), &e);
    EXPECT_EQ(Text(e), "rename: failed to rename " + scratch.Path("d") +
                           " after 2 attempts: Is a directory");
    EXPECT_EQ(ReadFile(scratch.Path("d/f")), "data");
    EXPECT_EQ(Names(scratch.Root()), (std::vector<std::string>{"d"}));
}

TEST_F(FileIORename, BetweenFileSystemsTheFileIsCopiedThenDeleted)
{
    struct stat shm, here;
    if (stat("/dev/shm", &shm) != 0 || stat(scratch.Root().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string from = "/dev/shm/fileio-rename-" + std::to_string(getpid());
    ASSERT_TRUE(WriteFile(from, "across"));
    ASSERT_TRUE(WriteFile(scratch.Path("to"), "old"));
    EXPECT_EQ(Rename(from, scratch.Path("to")), "");
    EXPECT_EQ(ReadFile(scratch.Path("to")), "across");
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(Mode(scratch.Path("to")), "600");
}

TEST_F(FileIORename, UnlinkRemovesFilesAndLinksButNotWhatLinksPointAt)
{
    ASSERT_TRUE(WriteFile(scratch.Path("ro"), "x"));
    chmod(scratch.Path("ro").c_str(), 0444);
    ASSERT_TRUE(MakeDir(scratch.Path("dir")));
    ASSERT_TRUE(WriteFile(scratch.Path("dir/kept"), "k"));
    ASSERT_TRUE(MakeSymlink("dir", scratch.Path("link")));

    Error e;
    Named(FTY_BINARY, scratch.Path("ro"))->Unlink(&e);
    Named(FTY_BINARY, scratch.Path("link"))->Unlink(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(Names(scratch.Root()), (std::vector<std::string>{"dir"}));
    EXPECT_EQ(ReadFile(scratch.Path("dir/kept")), "k");

    // A failure is reported only into an Error that holds none yet.
    Named(FTY_BINARY, scratch.Path("gone"))->Unlink(nullptr);
    Named(FTY_BINARY, scratch.Path("gone"))->Unlink(&e);
    EXPECT_EQ(Text(e), "unlink: " + scratch.Path("gone") + ": No such file or directory");
    Named(FTY_BINARY, scratch.Path("dir"))->Unlink(&e);
    EXPECT_EQ(Text(e), "unlink: " + scratch.Path("gone") + ": No such file or directory");
    EXPECT_TRUE(IsDirectory(scratch.Path("dir")));
    Named(FTY_BINARY, "")->Unlink(&e); // nothing named, nothing done
}

} // namespace

} // namespace fileiorename_test
