// The directory operations of the file objects: listing, making parents,
// removing a tree without following its links, and removing empty parents
// up to the stop directory or the current directory.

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
#include "support/strarray.h"

namespace fileiodir_test
{

using namespace FileTreeTest;

namespace
{

std::unique_ptr<FileSys> Named(const std::string &path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
    f->Set(StrRef(path.c_str()));
    return f;
}

class FileIODirectories : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    ScratchDir scratch;
};

TEST_F(FileIODirectories, ListingGivesTheNamesInByteOrder)
{
    for (const char *name : {"b", "A", ".hidden", "a"})
        ASSERT_TRUE(WriteFile(scratch.Path(name), ""));
    ASSERT_TRUE(MakeDir(scratch.Path("sub")));
    Error e;
    std::unique_ptr<StrArray> list(Named(scratch.Root())->ListDirectory(&e));
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i)
        names.push_back(list->Get(i)->Text());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A", "a", "b", "sub"}));

    // What cannot be listed lists as empty, without an error.
    list.reset(Named(scratch.Path("missing"))->ListDirectory(&e));
    EXPECT_EQ(list->Count(), 0);
    list.reset(Named(scratch.Path("a"))->ListDirectory(&e));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(e.Test());
}

TEST_F(FileIODirectories, MakeParentDirsMakesEveryDirectoryAboveThePath)
{
    auto f = Named(scratch.Path("x"));
    Error e;
    f->MakeParentDirs(StrRef(scratch.Path("a/b/c.txt").c_str()), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(IsDirectory(scratch.Path("a")));
    EXPECT_TRUE(IsDirectory(scratch.Path("a/b")));
    EXPECT_FALSE(Exists(scratch.Path("a/b/c.txt")));
    f->MakeParentDirs(StrRef(scratch.Path("a/b/c.txt").c_str()), &e); // all there
    EXPECT_FALSE(e.Test()) << Text(e);

    // A link among the parents is taken as it is, never replaced.
    ASSERT_TRUE(MakeSymlink("a", scratch.Path("via")));
    f->MakeParentDirs(StrRef(scratch.Path("via/b/d/e").c_str()), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(IsSymlink(scratch.Path("via")));
    EXPECT_TRUE(IsDirectory(scratch.Path("a/b/d")));

    // A file where a directory is needed.
    ASSERT_TRUE(WriteFile(scratch.Path("file"), ""));
    f->MakeParentDirs(StrRef(scratch.Path("file/x/y").c_str()), &e);
    EXPECT_EQ(Text(e), "mkdir: " + scratch.Path("file/x") + ": Not a directory");
}

TEST_F(FileIODirectories, RemoveTreeRemovesLinksAndNeverWhatTheyPointAt)
{
    ScratchDir outside;
    ASSERT_TRUE(outside.Ok());
    ASSERT_TRUE(MakeDir(outside.Path("dir")));
    ASSERT_TRUE(WriteFile(outside.Path("dir/keep"), "k"));
    ASSERT_TRUE(WriteFile(outside.Path("file"), "f"));

    const std::string tree = scratch.Path("tree");
    ASSERT_TRUE(MakeDir(tree));
    ASSERT_TRUE(MakeDir(tree + "/sub"));
    ASSERT_TRUE(MakeDir(tree + "/sub/deeper"));
    ASSERT_TRUE(WriteFile(tree + "/sub/deeper/f", "x"));
    ASSERT_TRUE(WriteFile(tree + "/top", "x"));
    chmod((tree + "/top").c_str(), 0444);
    ASSERT_TRUE(MakeSymlink(outside.Path("dir"), tree + "/to-dir"));
    ASSERT_TRUE(MakeSymlink(outside.Path("file"), tree + "/sub/to-file"));
    ASSERT_TRUE(MakeSymlink("nowhere", tree + "/dangling"));
    chmod((tree + "/sub").c_str(), 0500); // read-only directories go too

    Error e;
    Named(tree)->RemoveTree(tree.c_str(), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadFile(outside.Path("dir/keep")), "k");
    EXPECT_EQ(ReadFile(outside.Path("file")), "f");

    // Named by a link, the tree is the link alone.
    ASSERT_TRUE(MakeSymlink(outside.Path("dir"), scratch.Path("link")));
    Named(scratch.Path("link"))->RemoveTree(scratch.Path("link").c_str(), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(Exists(scratch.Path("link")));
    EXPECT_EQ(ReadFile(outside.Path("dir/keep")), "k");

    // Nothing there is nothing to do; a directory object marked for
    // deletion takes its tree with it.
    Named(scratch.Path("missing"))->RemoveTree(scratch.Path("missing").c_str(), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    ASSERT_TRUE(MakeDir(scratch.Path("temp")));
    ASSERT_TRUE(WriteFile(scratch.Path("temp/f"), ""));
    {
        std::unique_ptr<FileSys> dir(FileSys::Create(FTY_DIRECTORY));
        dir->Set(StrRef(scratch.Path("temp").c_str()));
        dir->MarkDeleteOnClose();
    }
    EXPECT_FALSE(Exists(scratch.Path("temp")));
}

TEST_F(FileIODirectories, RemoveEmptyParentsStopsWhereItMust)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> extraFiles; // besides the chain a/b/c
        const char *stop;                    // rmdirStop below the scratch folder
        const char *cwd;                     // with preserveCwd, or null
        bool cIsLink;                        // c is a link to a directory
        const char *firstLeft;               // the deepest directory still there, "" for none
    };
    const Case cases[] = {
        {"all empty up to the stop", {}, "", nullptr, false, ""},
        {"rmdirStop", {}, "a", nullptr, false, "a"},
        {"rmdirStop in another spelling", {}, "a/./", nullptr, false, "a"},
        {"current directory", {}, "", "a/b", false, "a/b"},
        {"only .DS_Store", {"a/b/c/.DS_Store"}, "", nullptr, false, ""},
        {".DS_Store and more", {"a/b/c/.DS_Store", "a/b/c/x"}, "", nullptr, false, "a/b/c"},
        {"content higher up", {"a/x"}, "", nullptr, false, "a"},
        {"a link among the parents", {}, "", nullptr, true, "a/b/c"},
    };
    std::string saved;
    ASSERT_EQ(Platform::CurrentDirectory(&saved), 0);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_TRUE(MakeDir(dir.Path("a")));
        ASSERT_TRUE(MakeDir(dir.Path("a/b")));
        if (c.cIsLink)
        {
            ASSERT_TRUE(MakeDir(dir.Path("real")));
            ASSERT_TRUE(MakeSymlink(dir.Path("real"), dir.Path("a/b/c")));
        }
        else
        {
            ASSERT_TRUE(MakeDir(dir.Path("a/b/c")));
        }
        for (const std::string &f : c.extraFiles)
            ASSERT_TRUE(WriteFile(dir.Path(f), ""));

        auto f = Named(dir.Path("a/b/c/file"));
        // Without a stop of its own the walk would go on above the scratch
        // folder, so the folder itself is the stop where none is asked.
        f->SetRmdirStop(StrRef(*c.stop ? dir.Path(c.stop).c_str() : dir.Root().c_str()));
        if (c.cwd)
        {
            f->SetPreserveCwd(1);
            ASSERT_EQ(chdir(dir.Path(c.cwd).c_str()), 0);
        }
        Error e;
        f->RemoveEmptyParents(*f->Path(), &e);
        if (c.cwd)
        {
            ASSERT_EQ(chdir(saved.c_str()), 0);
        }
        EXPECT_FALSE(e.Test()) << Text(e);

        const std::string chain[] = {"a/b/c", "a/b", "a"};
        for (const std::string &d : chain)
        {
            const bool expected = *c.firstLeft && std::string(c.firstLeft).size() >= d.size();
            EXPECT_EQ(Exists(dir.Path(d)), expected) << d;
        }
        EXPECT_TRUE(IsDirectory(dir.Root()));
        if (c.cIsLink)
        {
            EXPECT_TRUE(IsDirectory(dir.Path("real")));
        }
    }
}

TEST_F(FileIODirectories, TheCurrentDirectoryIsKeptWhateverItsSpelling)
{
    ASSERT_TRUE(MakeDir(scratch.Path("w")));
    ASSERT_TRUE(MakeDir(scratch.Path("w/x")));
    std::string saved;
    ASSERT_EQ(Platform::CurrentDirectory(&saved), 0);
    ASSERT_EQ(chdir(scratch.Path("w").c_str()), 0);
    auto f = Named("../w/x/file");
    f->SetPreserveCwd(1);
    Error e;
    f->RemoveEmptyParents(*f->Path(), &e);
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(Exists(scratch.Path("w/x")));
    EXPECT_TRUE(IsDirectory(scratch.Path("w")));
}

} // namespace

} // namespace fileiodir_test
