// FileIOSymlink and the link tests, with readlink as the oracle; and the
// extended attributes of FileIO, with python3's os.getxattr / os.setxattr.

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "filetree_fixture.h"
#include "support/error.h"
#include "support/fileiosymlink.h"
#include "support/platform/xattr.h"
#include "support/strbufdict.h"

namespace fileiosymlink_test
{

using namespace FileTreeTest;

namespace
{

// Checks symbolic links and extended attributes through FileSys objects, inside a scratch
// directory that belongs to one test at a time. Link tests write a path as if it were file
// content, read it back the same way, and ask readlink or stat what is really on the disk.
// Attribute tests use a derived fixture that first probes whether the file system keeps user
// attributes, and they swap values with python3 in both directions. Messages are compared in full,
// so their wording is pinned too. One Error often collects the result of several calls, and a
// fresh one is taken where an expected failure must stand alone.
class FileIOLinks : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    ScratchDir scratch;
};

// Failures stay in e for the caller to examine. A failed Open leaves e set, so the loop reads
// nothing, and Close is still called.
std::string ReadAllOf(FileSys *f, Error *e)
{
    std::string out;
    f->Open(FOM_READ, e);
    char buf[3]; // small blocks walk the read offset
    int n;
    // At most 3 bytes come back per call, so the 8 bytes of "dir/sub\n" need at least three reads
    // before the one that returns 0.
    while (!e->Test() && (n = f->Read(buf, sizeof(buf), e)) > 0)
        out.append(buf, static_cast<size_t>(n));
    f->Close(e);
    return out;
}

TEST_F(FileIOLinks, ALinkWrittenAsTextReadsBackAsText)
{
    struct Case
    {
        const char *name;
        std::string written;
        // The bare target as the link stores it. The newline is added in the comparisons, since
        // both readlink's output and our own Read end the text with one.
        std::string linkText;
    };
    const Case cases[] = {
        {"relative with newline", "dir/sub\n", "dir/sub"},
        {"cut at the first newline", "a/b\nrest\n", "a/b"},
        {"no newline", "/abs/target", "/abs/target"},
        {"non-ASCII bytes", "caf\xc3\xa9\n", "caf\xc3\xa9"},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new name, because writing over an existing link fails. The first one,
        // link0, is used again below to show just that.
        const std::string path = scratch.Path("link" + std::to_string(n++));
        auto f = Named(FTY_SYMLINK, path);
        // The link type must yield the link class; a plain file object would follow the link or
        // create a regular file.
        ASSERT_NE(dynamic_cast<FileIOSymlink *>(f.get()), nullptr);
        Error e;
        f->Open(FOM_WRITE, &e);
        // The text is split in half, so the target has to be gathered across writes. "dir/sub\n"
        // goes in as "dir/" and "sub\n"; "a/b\nrest\n" as "a/b\n" and "rest\n", where the second
        // write lies wholly behind the newline and must add nothing.
        f->Write(c.written.data(), static_cast<int>(c.written.size() / 2), &e);
        f->Write(c.written.data() + c.written.size() / 2,
                 static_cast<int>(c.written.size() - c.written.size() / 2), &e);
        f->Close(&e);
        EXPECT_FALSE(e.Test()) << Text(e);
        std::string oracle;
        ASSERT_EQ(RunProgram({"readlink", path}, &oracle), 0);
        EXPECT_EQ(oracle, c.linkText + "\n");
        EXPECT_EQ(ReadAllOf(f.get(), &e), c.linkText + "\n");
        EXPECT_FALSE(e.Test()) << Text(e);
        // Only the link bit is compared, because the other flags depend on whether the target
        // happens to exist on this machine.
        EXPECT_EQ(f->Stat() & STAT_SYMLINK, STAT_SYMLINK);
    }

    // An existing name is never replaced; a non-link cannot be read as one.
    auto f = Named(FTY_SYMLINK, scratch.Path("link0"));
    Error e;
    f->Open(FOM_WRITE, &e);
    f->Write("other\n", 6, &e);
    // The error is examined only after Close, so the test does not pin which of the three calls
    // reports it.
    f->Close(&e);
    EXPECT_EQ(Text(e), "symlink: " + scratch.Path("link0") + ": File exists");
    ASSERT_TRUE(WriteFile(scratch.Path("plain"), "x"));
    Error e2;
    // The temporary object lives until the end of the statement, so the raw pointer stays valid
    // for the whole read.
    ReadAllOf(Named(FTY_SYMLINK, scratch.Path("plain")).get(), &e2);
    EXPECT_EQ(Text(e2), "readlink: " + scratch.Path("plain") + ": Invalid argument");
}

TEST_F(FileIOLinks, IsSymlinkTellsLinksFromEverythingElse)
{
    ASSERT_TRUE(MakeDir(scratch.Path("dir")));
    ASSERT_TRUE(WriteFile(scratch.Path("file"), ""));
    ASSERT_TRUE(MakeSymlink("dir", scratch.Path("to-dir")));
    ASSERT_TRUE(MakeSymlink("file", scratch.Path("to-file")));
    ASSERT_TRUE(MakeSymlink("nowhere", scratch.Path("dangling")));
    struct Case
    {
        const char *name;
        int result;
        // Speaks of a link's target only: "to-dir" gives 1, but the real directory "dir" gives 0
        // along with the result 0.
        int isDirectory;
    };
    const Case cases[] = {
        {"to-dir", 1, 1}, {"to-file", 1, 0}, {"dangling", 1, 0},
        {"dir", 0, 0},    {"file", 0, 0},    {"missing", -1, 7},
    };
    for (const Case &c : cases)
    {
        // 7 is neither yes nor no. For "missing" it must still be there afterwards, which shows
        // that a failed lookup leaves the caller's variable alone.
        int isDirectory = 7;
        EXPECT_EQ(IsSymlink(StrRef(scratch.Path(c.name).c_str()), &isDirectory, 0, 0), c.result)
            << c.name;
        EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
    }
    EXPECT_EQ(SymlinksSupported(), 1);
}

TEST_F(FileIOLinks, ALinksTargetKeepsItsModeAndTimes)
{
    const std::string file = scratch.Path("file");
    ASSERT_TRUE(WriteFile(file, "x"));
    chmod(file.c_str(), 0644);
    auto setTime = Named(FTY_BINARY, file);
    Error e;
    // The time is set through a plain file object, as the link object used below must not be able
    // to change it.
    setTime->ChmodTime(static_cast<int64_t>(1400000000), &e);
    ASSERT_TRUE(MakeSymlink("file", scratch.Path("link")));

    auto link = Named(FTY_SYMLINK, scratch.Path("link"));
    // If any of these five calls followed the link, the file would show it: mode 444, time 1000 or
    // no content. They must also report no error.
    link->Chmod(PERM_READONLY, &e);
    link->ChmodTime(static_cast<int64_t>(1000), &e);
    link->ChmodTime(PreciseDateTime(1000, 0), &e);
    link->Truncate(&e);
    link->Truncate(static_cast<int64_t>(0), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(StatModeAndTime(file), "644 1400000000");
    EXPECT_EQ(ReadFile(file), "x");
    // Reading differs from setting: the time reported for a link is that of its target.
    EXPECT_EQ(link->StatModeTime(), 1400000000);

    // A link that leads nowhere has the time 0, not "unknown".
    auto dangling = Named(FTY_SYMLINK, scratch.Path("dangling"));
    ASSERT_TRUE(MakeSymlink("nowhere", scratch.Path("dangling")));
    EXPECT_EQ(dangling->StatModeTime(), 0);
    EXPECT_EQ(dangling->StatAccessTime(), 0);

    // Renaming moves the link itself.
    auto target = Named(FTY_SYMLINK, scratch.Path("moved"));
    // Had the rename followed the link, "file" would have gone and the read of its content below
    // would fail.
    link->Rename(target.get(), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(IsSymlink(scratch.Path("moved")));
    EXPECT_EQ(ReadFile(file), "x");
}

class FileIOAttributes : public FileIOLinks
{
protected:
    void SetUp() override
    {
        FileIOLinks::SetUp();
        file = scratch.Path("f");
        ASSERT_TRUE(WriteFile(file, ""));
        // Setting a real attribute is the probe. errno is read straight after the failed call,
        // before anything else can change it. A failure for another reason does not skip, so the
        // tests still run and show it.
        if (Platform::SetUserAttribute(file.c_str(), "probe", "1", 1) != 0)
        {
            if (Platform::IsAttributesUnsupported(errno))
                GTEST_SKIP() << "the scratch file system keeps no user attributes";
        }
        // The probe must not stay behind, since the first check expects a file with no attributes
        // at all.
        Platform::RemoveUserAttribute(file.c_str(), "probe");
    }
    std::string file;
};

TEST_F(FileIOAttributes, AttributesRoundTripThroughTheUserNamespace)
{
    auto f = Named(FTY_BINARY, file);
    Error e;
    StrBufDict none;
    f->GetExtendedAttributes(&none, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(none.VarCount(), 0);

    StrRef blue("blue");
    // Callers give the bare name; on the disk it is "user.colour", which is how python3 has to ask
    // for it.
    f->SetExtendedAttribute(StrRef("colour"), &blue, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    std::string out;
    ASSERT_EQ(
        RunProgram({"python3", "-c",
                    "import os,sys; print(os.getxattr(sys.argv[1], 'user.colour').decode())", file},
                   &out),
        0);
    EXPECT_EQ(out, "blue\n");
    // These two are written from outside, so that reading is tested on attributes our own setter
    // never touched.
    ASSERT_EQ(RunProgram({"python3", "-c",
                          "import os,sys; os.setxattr(sys.argv[1], 'user.size', b'large');"
                          "os.setxattr(sys.argv[1], 'user.empty', b'')",
                          file},
                         nullptr),
              0);

    StrBufDict attrs;
    f->GetExtendedAttributes(&attrs, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(attrs.VarCount(), 2); // the empty one does not count
    ASSERT_NE(attrs.GetVar("colour"), nullptr);
    EXPECT_STREQ(attrs.GetVar("colour")->Text(), "blue");
    ASSERT_NE(attrs.GetVar("size"), nullptr);
    EXPECT_STREQ(attrs.GetVar("size")->Text(), "large");

    StrBuf value;
    f->GetExtendedAttribute(StrRef("size"), &value, &e);
    EXPECT_STREQ(value.Text(), "large");

    // No value removes the attribute; asking for it then is an error.
    f->SetExtendedAttribute(StrRef("size"), nullptr, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    f->GetExtendedAttribute(StrRef("size"), &value, &e);
    // value still held "large" from the earlier call, so length 0 shows that a failed lookup
    // empties it.
    EXPECT_EQ(value.Length(), 0u);
    EXPECT_EQ(Text(e), "Required parameter 'size' not set!");

    // e already holds the failure above; new Errors keep each of the next messages on its own.
    Error e2;
    auto missing = Named(FTY_BINARY, scratch.Path("missing"));
    missing->GetExtendedAttributes(&attrs, &e2);
    EXPECT_EQ(Text(e2),
              "GetExtendedAttributes: " + scratch.Path("missing") + ": No such file or directory");
    Error e3;
    missing->SetExtendedAttribute(StrRef("colour"), &blue, &e3);
    EXPECT_EQ(Text(e3),
              "SetExtendedAttribute: " + scratch.Path("missing") + ": No such file or directory");
}

} // namespace

} // namespace fileiosymlink_test
