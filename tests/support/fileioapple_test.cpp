// The AppleDouble file pair on disk: the data file "name" and the header
// file "%name", written from and read back as one AppleSingle stream.

#include <gtest/gtest.h>

#include <string>

#include "filetree_fixture.h"
#include "support/error.h"
#include "support/fileioapple.h"

namespace fileioapple_test
{

using namespace FileTreeTest;

namespace
{

// Builds the four bytes by hand, highest first, so the result does not depend on the machine's
// byte order: 0x00051607 becomes 00 05 16 07. Each cast keeps the low eight bits.
std::string U32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The fixed start of a stream is 26 bytes: magic, version, 16 zero bytes and a two-byte entry
// count. The count's high byte is fixed at 0, so count must stay below 256. Each entry that
// follows is three U32 values: id, offset and length.
std::string Head(uint32_t magic, int count)
{
    return U32(magic) + U32(0x00020000) + std::string(16, '\0') +
           std::string{0, static_cast<char>(count)};
}

std::string ReadStream(FileSys *f, Error *e)
{
    std::string out;
    // Five bytes at a time does not line up with the 26-byte head or the 12-byte entries, so Read
    // must resume in the middle of a field.
    char buf[5];
    int n;
    while ((n = f->Read(buf, sizeof buf, e)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

} // namespace

TEST(FileIOApple, FactoryGivesThePairForTextAndBinary)
{
    for (FileSysType t : {FTY_TEXT | FTY_M_APPLE, FTY_BINARY | FTY_M_APPLE})
    {
        std::unique_ptr<FileSys> f(FileSys::Create(t));
        EXPECT_NE(dynamic_cast<FileIOApple *>(f.get()), nullptr) << t;
    }
}

TEST(FileIOApple, HeaderNameHasPercentBeforeLastComponent)
{
    FileIOApple f;
    f.Set(StrRef("/d/sub/f.bin"));
    EXPECT_STREQ(f.HeaderPath().Text(), "/d/sub/%f.bin");
    f.Set(StrRef("plain"));
    EXPECT_STREQ(f.HeaderPath().Text(), "%plain");
}

TEST(FileIOApple, WritesAndReadsThePair)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // The head and two entries take 26 + 2 * 12 = 50 bytes, so "RSRC" lies at 50 and "hello" at 50
    // + 4 = 54.
    std::string single = Head(0x00051600, 2) + U32(2) + U32(50) + U32(4) + U32(1) + U32(54) +
                         U32(5) + "RSRC" + "hello";
    {
        std::unique_ptr<FileSys> f = Named(FTY_BINARY | FTY_M_APPLE, dir.Path("name"));
        Error e;
        f->Open(FOM_WRITE, &e);
        // Pieces of seven bytes cut across the parts. The one at offset 49 holds the last byte of
        // the entry table, all of "RSRC" and "he", so a single Write has to feed both files.
        for (size_t i = 0; i < single.size(); i += 7)
            f->Write(single.data() + i, static_cast<int>(std::min<size_t>(7, single.size() - i)),
                     &e);
        f->Close(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
    }
    EXPECT_EQ(ReadFile(dir.Path("name")), "hello");
    // The data entry is gone from the header file. With one entry left, the table ends at 26 + 12
    // = 38, so the offset of "RSRC" moves from 50 to 38.
    EXPECT_EQ(ReadFile(dir.Path("%name")),
              Head(0x00051607, 1) + U32(2) + U32(38) + U32(4) + "RSRC");

    // Reading adds the data file as entry 1, after the header's entries.
    std::unique_ptr<FileSys> f = Named(FTY_BINARY | FTY_M_APPLE, dir.Path("name"));
    Error e;
    f->Open(FOM_READ, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    std::string back = ReadStream(f.get(), &e);
    f->Close(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(back, single);
    EXPECT_NE(f->Stat(), 0);

    // Removing the object by its data name has to remove the header file too, or a stray "%name"
    // would remain.
    f->Unlink(&e);
    EXPECT_FALSE(Exists(dir.Path("name")));
    EXPECT_FALSE(Exists(dir.Path("%name")));
}

TEST(FileIOApple, MissingOrBadFilesGiveErrors)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // The two flags choose which file of the pair exists. The garbage header is 31 bytes, longer
    // than a 26-byte head, so its content is at fault and not its length. The short one promises
    // 10 bytes at offset 38 but holds two.
    struct Case
    {
        const char *name;
        bool header;
        std::string headerBytes;
        bool data;
        const char *expected;
    } cases[] = {
        {"no header", false, "", true, "Unable to read AppleDouble Header."},
        {"no data", true, Head(0x00051607, 0), false, "Unable to read AppleDouble Data."},
        {"bad header", true, "garbage garbage garbage garbage", true,
         "Bad AppleSingle/Double header."},
        {"short header", true, Head(0x00051607, 1) + U32(2) + U32(38) + U32(10) + "ab", true,
         "Premature end of AppleSingle/Double data."},
    };
    for (const Case &c : cases)
    {
        std::string base = dir.Path(c.name);
        std::string hdr = dir.Path(std::string("%") + c.name);
        if (c.header)
        {
            ASSERT_TRUE(WriteFile(hdr, c.headerBytes));
        }
        if (c.data)
        {
            ASSERT_TRUE(WriteFile(base, "data"));
        }
        std::unique_ptr<FileSys> f = Named(FTY_BINARY | FTY_M_APPLE, base);
        Error e;
        f->Open(FOM_READ, &e);
        // The fault must show at Open, before any data is asked for.
        ASSERT_TRUE(e.Test()) << c.name;
        EXPECT_NE(Text(e).find(c.expected), std::string::npos) << c.name << ": " << Text(e);
        char buf[8];
        EXPECT_EQ(f->Read(buf, sizeof buf, &e), 0);
    }
}

TEST(FileIOApple, RenameMovesBothFiles)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteFile(dir.Path("a"), "data"));
    ASSERT_TRUE(WriteFile(dir.Path("%a"), Head(0x00051607, 0)));
    std::unique_ptr<FileSys> f = Named(FTY_BINARY | FTY_M_APPLE, dir.Path("a"));
    // The target is a plain binary file, not a pair, so the name "%b" has to be worked out from
    // its path by the object being renamed.
    std::unique_ptr<FileSys> plain = Named(FTY_BINARY, dir.Path("b"));
    Error e;
    f->Rename(plain.get(), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(ReadFile(dir.Path("b")), "data");
    EXPECT_EQ(ReadFile(dir.Path("%b")), Head(0x00051607, 0));
    EXPECT_FALSE(Exists(dir.Path("a")));
    EXPECT_FALSE(Exists(dir.Path("%a")));
}

} // namespace fileioapple_test
