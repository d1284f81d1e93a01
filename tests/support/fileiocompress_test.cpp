// Compressed files: gzip files written and read against the gzip program,
// gzip streams of plain files, truncated data, forward seeks that land
// exactly on their target, and the cached stream size.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filetree_fixture.h"
#include "support/error.h"
#include "support/fileio.h"

namespace fileiocompress_test
{

using namespace FileTreeTest;

namespace
{

// The two types mirror each other: with gzipFile the disk holds gzip data and callers see plain
// bytes, with gzipStream the disk holds plain bytes and callers see gzip data.
const FileSysType gzipFile = FTY_BINARY | FTY_C_GZIP_FILE;
const FileSysType gzipStream = FTY_BINARY | FTY_C_GZIP_STREAM;

// Returns an unopened object with path and permission set, or null when Create gives some other
// class. In that case the object is deleted here, since the failed cast leaves nothing else owning
// it.
std::unique_ptr<FileIOCompress> Compressed(const std::string &path, FileSysType type)
{
    FileSys *f = FileSys::Create(type);
    auto *c = dynamic_cast<FileIOCompress *>(f);
    if (!c) delete f;
    std::unique_ptr<FileIOCompress> owned(c);
    if (owned)
    {
        owned->Set(StrRef(path.c_str()));
        owned->SetPerm(PERM_READWRITE);
    }
    return owned;
}

// Stops at the first Read that returns zero or less, so an error ends the loop just as the end of
// data does. The bytes got so far are returned either way, and the caller has to look at e to tell
// the two apart.
std::string ReadAllIn(FileSys *f, int piece, Error *e)
{
    std::string out;
    std::string buf(static_cast<size_t>(piece), '\0');
    int n;
    while ((n = f->Read(buf.data(), piece, e)) > 0)
        out.append(buf.data(), static_cast<size_t>(n));
    return out;
}

// The last piece is cut to what is left: 18 bytes in pieces of 4 go out as 4, 4, 4, 4 and 2. Empty
// data makes no Write call, and piece must not be 0 or the loop would never advance.
void WriteIn(FileSys *f, const std::string &data, size_t piece, Error *e)
{
    for (size_t at = 0; at < data.size(); at += piece)
        f->Write(data.data() + at, static_cast<int>(std::min(piece, data.size() - at)), e);
}

// Mixed content: long compressible runs and noise, several blocks long.
std::string Content()
{
    // 40 rounds of 5000 + 3000 characters give 320000 bytes.
    std::string s;
    for (int i = 0; i < 40; ++i)
    {
        s += std::string(5000, static_cast<char>('a' + i % 26));
        s += Noise(3000, static_cast<unsigned>(i));
    }
    return s;
}

TEST(FileIOCompress, GzipFileWrittenIsWhatGzipReads)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string data = Content();
    auto f = Compressed(s.Path("out.gz"), gzipFile);
    ASSERT_TRUE(f);
    Error e;
    f->Open(FOM_WRITE, &e);
    // 7777 does not divide 320000, so 41 full writes are followed by one of 1143 bytes.
    WriteIn(f.get(), data, 7777, &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);

    EXPECT_EQ(RunTool({"gzip", "-t", s.Path("out.gz")}).status, 0);
    ToolResult plain = RunTool({"gzip", "-dc", s.Path("out.gz")});
    ASSERT_EQ(plain.status, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 320000-byte strings.
    EXPECT_TRUE(plain.out == data) << "gzip -dc gave " << plain.out.size() << " bytes";
    EXPECT_LT(SizeOf(s.Path("out.gz")), static_cast<long long>(data.size()));

    // An empty gzip file is still a whole stream.
    auto empty = Compressed(s.Path("empty.gz"), gzipFile);
    empty->Open(FOM_WRITE, &e);
    empty->Close(&e);
    EXPECT_EQ(RunTool({"gzip", "-t", s.Path("empty.gz")}).status, 0);
}

TEST(FileIOCompress, GzipFileMadeByGzipReadsBackInAnyPieceSize)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string data = Content();
    ASSERT_TRUE(WriteFile(s.Path("plain"), data, 0600));
    // With -n the gzip header carries no file name or time. The other tests leave the option out,
    // so both kinds of header get read.
    ToolResult gz = RunTool({"gzip", "-c", "-n", s.Path("plain")});
    ASSERT_EQ(gz.status, 0);
    ASSERT_TRUE(WriteFile(s.Path("in.gz"), gz.out, 0600));

    // From one byte per call up to a buffer larger than the whole 320000 bytes.
    for (int piece : {1, 7, 4096, 65536, 1000000})
    {
        SCOPED_TRACE(piece);
        auto f = Compressed(s.Path("in.gz"), gzipFile);
        Error e;
        f->Open(FOM_READ, &e);
        std::string got = ReadAllIn(f.get(), piece, &e);
        EXPECT_FALSE(e.Test()) << Text(e);
        EXPECT_TRUE(got == data) << got.size() << " bytes of " << data.size();
        // Position counts the plain bytes handed out, not the compressed bytes taken from the
        // file.
        EXPECT_EQ(f->Position(), static_cast<int64_t>(data.size()));
        // After the end, reads keep giving nothing.
        char c;
        EXPECT_EQ(f->Read(&c, 1, &e), 0);
        EXPECT_FALSE(e.Test()) << Text(e);
        f->Close(&e);
    }
}

TEST(FileIOCompress, TruncatedGzipDataIsAnUnexpectedEnd)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("plain"), Content(), 0600));
    ToolResult gz = RunTool({"gzip", "-c", s.Path("plain")});
    ASSERT_EQ(gz.status, 0);
    // Half of the data keeps the gzip header but loses the end of the stream, so the failure comes
    // while reading the content.
    ASSERT_TRUE(WriteFile(s.Path("cut.gz"), gz.out.substr(0, gz.out.size() / 2), 0600));

    auto f = Compressed(s.Path("cut.gz"), gzipFile);
    Error e;
    f->Open(FOM_READ, &e);
    ReadAllIn(f.get(), 65536, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_NE(Text(e).find("Unexpected end of file"), std::string::npos) << Text(e);
    f->Close(&e);

    // StreamSize takes no Error, so -1 is the only sign that the size could not be worked out.
    EXPECT_EQ(f->StreamSize(), -1);
}

TEST(FileIOCompress, GzipStreamOfAPlainFileBothWays)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string data = Content();
    ASSERT_TRUE(WriteFile(s.Path("plain"), data, 0600));

    // Reading gives a gzip stream of the plain file.
    auto r = Compressed(s.Path("plain"), gzipStream);
    Error e;
    r->Open(FOM_READ, &e);
    std::string stream = ReadAllIn(r.get(), 5000, &e);
    r->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    ASSERT_TRUE(WriteFile(s.Path("stream.gz"), stream, 0600));
    EXPECT_EQ(RunTool({"gzip", "-t", s.Path("stream.gz")}).status, 0);
    EXPECT_TRUE(RunTool({"gzip", "-dc", s.Path("stream.gz")}).out == data);
    // For this type the stream is the gzip data, so the size expected is that of the compressed
    // bytes read above, not that of the plain file.
    EXPECT_EQ(r->StreamSize(), static_cast<int64_t>(stream.size()));

    // Writing takes a gzip stream and stores the plain bytes.
    ToolResult gz = RunTool({"gzip", "-c", s.Path("plain")});
    ASSERT_EQ(gz.status, 0);
    auto w = Compressed(s.Path("stored"), gzipStream);
    w->Open(FOM_WRITE, &e);
    // Pieces of 333 bytes split the gzip data at arbitrary points, so decompression has to carry
    // its state from one Write to the next.
    WriteIn(w.get(), gz.out, 333, &e);
    w->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(ReadFile(s.Path("stored")) == data);
}

TEST(FileIOCompress, SeekLandsExactlyOnItsTarget)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    std::string data;
    // Neighbouring characters differ, so a landing one byte off shows in the text: index 100 gives
    // '3' (0 + 10 % 7) and index 101 gives '4'.
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>('0' + i % 10 + (i / 10) % 7);
    ASSERT_TRUE(WriteFile(s.Path("plain"), data, 0600));
    ToolResult gz = RunTool({"gzip", "-c", s.Path("plain")});
    ASSERT_TRUE(WriteFile(s.Path("d.gz"), gz.out, 0600));

    auto f = Compressed(s.Path("d.gz"), gzipFile);
    Error e;
    f->Open(FOM_READ, &e);
    char buf[16];
    // Reading first makes the seek start from position 10, so reaching 100 means skipping 90
    // bytes; a seek that skipped 100 would land on 110.
    ASSERT_EQ(f->Read(buf, 10, &e), 10);
    f->Seek(100, &e);
    EXPECT_EQ(f->Position(), 100);
    ASSERT_EQ(f->Read(buf, 5, &e), 5);
    EXPECT_EQ(std::string(buf, 5), data.substr(100, 5));

    // Across several blocks.
    f->Seek(150001, &e);
    ASSERT_EQ(f->Read(buf, 16, &e), 16);
    EXPECT_EQ(std::string(buf, 16), data.substr(150001, 16));

    // Backwards cannot be done and changes nothing.
    f->Seek(50, &e);
    // 150001 plus the 16 bytes just read. The refused seek sets no error either, as the check at
    // the end of the test shows.
    EXPECT_EQ(f->Position(), 150017);

    // Past the end stops at the end.
    f->Seek(10000000, &e);
    EXPECT_EQ(f->Position(), static_cast<int64_t>(data.size()));
    EXPECT_FALSE(e.Test()) << Text(e);
    f->Close(&e);
}

TEST(FileIOCompress, StreamSizeIsTheUncompressedSizeWorkedOutOnce)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string data = Content();
    ASSERT_TRUE(WriteFile(s.Path("plain"), data, 0600));
    ASSERT_TRUE(WriteFile(s.Path("d.gz"), RunTool({"gzip", "-c", s.Path("plain")}).out, 0600));

    auto f = Compressed(s.Path("d.gz"), gzipFile);
    // The object was never opened by the test; StreamSize finds the answer from the path alone.
    EXPECT_EQ(f->StreamSize(), static_cast<int64_t>(data.size()));
    // Another file under the name: the cached answer stays.
    ASSERT_TRUE(WriteFile(s.Path("short"), "short", 0600));
    ASSERT_TRUE(WriteFile(s.Path("d.gz"), RunTool({"gzip", "-c", s.Path("short")}).out, 0600));
    EXPECT_EQ(f->StreamSize(), static_cast<int64_t>(data.size()));
    auto fresh = Compressed(s.Path("d.gz"), gzipFile);
    EXPECT_EQ(fresh->StreamSize(), 5);

    auto missing = Compressed(s.Path("missing.gz"), gzipFile);
    EXPECT_EQ(missing->StreamSize(), -1);
}

TEST(FileIOCompress, PrecompressedContentPassesUnchanged)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // The text begins with the two bytes that mark gzip data but is no valid stream, so trying to
    // decompress it would fail. The space after \x8B also ends the hex escape.
    const std::string data = "\x1F\x8B not really gzip";
    auto w = Compressed(s.Path("p"), FTY_BINARY | FTY_C_PRECOMPRESSED);
    ASSERT_TRUE(w);
    Error e;
    w->Open(FOM_WRITE, &e);
    WriteIn(w.get(), data, 4, &e);
    w->Close(&e);
    EXPECT_EQ(ReadFile(s.Path("p")), data);
    // The same object is opened again after Close, this time for reading.
    w->Open(FOM_READ, &e);
    EXPECT_EQ(ReadAllIn(w.get(), 100, &e), data);
    w->Close(&e);
    EXPECT_EQ(w->StreamSize(), static_cast<int64_t>(data.size()));
    EXPECT_FALSE(e.Test()) << Text(e);
}

} // namespace

} // namespace fileiocompress_test
