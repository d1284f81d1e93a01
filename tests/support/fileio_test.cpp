// Binary file I/O: the open modes, exclusive creation and keep-on-close, the
// path "-", the size hint, the text-mode handle's CR LF translation and
// Ctrl-Z removal, seeking, truncation, attached digests, and failures that
// must be reported rather than lost.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "filetree_fixture.h"
#include "support/error.h"
#include "support/filehandle.h"
#include "support/fileio.h"
#include "support/md5.h"

namespace fileio_test
{

using namespace FileTreeTest;

namespace
{

// The object comes back named but not opened, so a test can still set a size hint, a digest or
// other permissions before Open. The unique_ptr owns it, and leaving a scope destroys it, which
// the exclusive-create test relies on.
std::unique_ptr<FileSys> Binary(const std::string &path, FileSysType type = FTY_BINARY)
{
    std::unique_ptr<FileSys> f = FileSys::CreateUnique(type);
    f->Set(StrRef(path.c_str()));
    f->SetPerm(PERM_READWRITE); // so the tests may write the file again
    return f;
}

// Stops at the first Read that gives 0 or less, so a failed read ends the loop just as the end of
// the file does. Callers must look at e, or compare the whole text, to tell the two apart.
std::string ReadThrough(FileSys *f, Error *e)
{
    std::string out;
    char buf[1000];
    int n;
    while ((n = f->Read(buf, sizeof buf, e)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(FileIOBinary, OpenModesOnMissingAndExistingFiles)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());

    Error e;
    auto missing = Binary(s.Path("missing"));
    missing->Open(FOM_READ, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_NE(Text(e).find("open for read: " + s.Path("missing") + ": "), std::string::npos)
        << Text(e);
    // An ordinary failure to open does not count as a refusal; the exclusive-create test expects 1
    // here when the name is already taken.
    EXPECT_EQ(missing->OpenWasRefused(), 0);

    // The same Error serves the rest of the test, so the expected failure has to be cleared or the
    // later checks would still see it.
    e.Clear();
    auto created = Binary(s.Path("new"));
    created->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    created->Write("hello", 5, &e);
    created->Close(&e);
    EXPECT_EQ(ReadFile(s.Path("new")), "hello");

    // Read and write creates when missing and never truncates.
    auto rw = Binary(s.Path("new"));
    rw->Open(FOM_RW, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Writing starts at offset 0 and replaces just two of the five bytes, so "hello" becomes
    // "abllo". A truncating open would leave "ab".
    rw->Write("ab", 2, &e);
    rw->Close(&e);
    EXPECT_EQ(ReadFile(s.Path("new")), "abllo");

    auto rwNew = Binary(s.Path("rwnew"));
    rwNew->Open(FOM_RW, &e);
    rwNew->Close(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(Exists(s.Path("rwnew")));

    // Writing truncates what was there.
    auto again = Binary(s.Path("new"));
    again->Open(FOM_WRITE, &e);
    again->Write("x", 1, &e);
    again->Close(&e);
    EXPECT_EQ(ReadFile(s.Path("new")), "x");
}

TEST(FileIOBinary, ExclusiveCreateNeverTakesOrDeletesSomeoneElsesFile)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("theirs"), "precious", 0600));
    // The link dangles, since nothing creates "target". An open that followed it would create that
    // file, which the check after the loop would notice.
    ASSERT_EQ(::symlink(s.Path("target").c_str(), s.Path("link").c_str()), 0);

    for (const char *name : {"theirs", "link"})
    {
        SCOPED_TRACE(name);
        {
            auto f = Binary(s.Path(name), FTY_BINARY | FTY_M_EXCL);
            // Marked before Open, so the refusal itself has to drop the mark. If it stayed set,
            // closing or destroying the object could delete a file that this object did not
            // create.
            f->MarkDeleteOnClose();
            Error e;
            f->Open(FOM_WRITE, &e);
            EXPECT_TRUE(e.Test());
            EXPECT_NE(Text(e).find("open for write: "), std::string::npos) << Text(e);
            EXPECT_EQ(f->OpenWasRefused(), 1);
            EXPECT_EQ(f->IsDeleteOnClose(), 0);
        } // the destructor must leave the file alone
        EXPECT_TRUE(Exists(s.Path(name)));
    }
    EXPECT_EQ(ReadFile(s.Path("theirs")), "precious");
    EXPECT_FALSE(Exists(s.Path("target"))) << "the link was followed";

    // A name that is free is created.
    auto fresh = Binary(s.Path("fresh"), FTY_BINARY | FTY_M_EXCL);
    Error e;
    fresh->Open(FOM_WRITE, &e);
    fresh->Write("mine", 4, &e);
    fresh->Close(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(ReadFile(s.Path("fresh")), "mine");
}

// Runs body with descriptor fd pointing at file, then puts fd back.
template <typename Body>
void WithDescriptorOn(int fd, const std::string &file, int flags, Body body)
{
    // Text already waiting in the C library's buffer belongs to the old descriptor. Without this
    // flush it would come out later, in the replacement file.
    std::fflush(stdout);
    int saved = ::dup(fd);
    int replacement = ::open(file.c_str(), flags, 0600);
    ASSERT_GE(replacement, 0);
    ::dup2(replacement, fd);
    ::close(replacement);
    // An ASSERT that fails inside body returns from the lambda alone, so the descriptor is still
    // put back afterwards.
    body();
    // What body left in the buffer must reach the replacement file before the old descriptor
    // returns.
    std::fflush(stdout);
    ::dup2(saved, fd);
    ::close(saved);
}

TEST(FileIOBinary, DashIsStandardOutputFlushedFirstAndLeftOpen)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string out = s.Path("stdout");
    WithDescriptorOn(1, out, O_WRONLY | O_CREAT | O_TRUNC,
                     [&]
                     {
                         // The file has to push these bytes out before its own. If they stayed
                         // buffered until the last flush in WithDescriptorOn, they would land
                         // behind "after" and the comparison would fail.
                         std::fputs("before,", stdout); // still in the C library's buffer
                         auto f = Binary("-");
                         Error e;
                         f->Open(FOM_WRITE, &e);
                         f->Write("through the file,", 17, &e);
                         f->Close(&e);
                         EXPECT_FALSE(e.Test()) << Text(e);
                         // A raw write bypasses the C library's buffer and succeeds only while
                         // descriptor 1 is still open, so it shows that Close left it alone.
                         EXPECT_EQ(::write(1, "after", 5), 5) << "standard output was closed";
                     });
    EXPECT_EQ(ReadFile(out), "before,through the file,after");
}

TEST(FileIOBinary, DashIsStandardInputForReading)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("stdin"), "from standard input", 0600));
    WithDescriptorOn(0, s.Path("stdin"), O_RDONLY,
                     [&]
                     {
                         auto f = Binary("-");
                         Error e;
                         f->Open(FOM_READ, &e);
                         EXPECT_EQ(ReadThrough(f.get(), &e), "from standard input");
                         f->Close(&e);
                         EXPECT_FALSE(e.Test()) << Text(e);
                         // fcntl gives -1 for a closed descriptor, so any other answer means that
                         // Close kept standard input open.
                         EXPECT_NE(::fcntl(0, F_GETFD), -1) << "standard input was closed";
                     });
}

TEST(FileIOBinary, SizeHintGivesTheFinalSizeAtOnce)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    MD5 digest;
    auto f = Binary(s.Path("hinted"));
    // The hint has to be in place before Open, because the file is extended there: the size is
    // already 1000 before the first Write.
    f->SetSizeHint(1000);
    f->AttachDigest(&digest);
    Error e;
    f->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(SizeOf(s.Path("hinted")), 1000);
    // Extending the file must not move the write position, or "abc" would end up behind the zeros
    // instead of at the start.
    EXPECT_EQ(f->Position(), 0);
    f->Write("abc", 3, &e);
    f->Close(&e);
    std::string bytes = ReadFile(s.Path("hinted"));
    ASSERT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 3), "abc");
    // The three written bytes replace the first three of the 1000, and the remaining 997 read back
    // as zeros. Close does not cut the file down to what was written.
    EXPECT_EQ(bytes.substr(3), std::string(997, '\0'));
    // The extension is not content the caller wrote.
    EXPECT_EQ(digest.ByteCount(), 3u);

    // A file opened for read and write that is already larger keeps every byte.
    ASSERT_TRUE(WriteFile(s.Path("large"), std::string(2000, 'z'), 0600));
    auto rw = Binary(s.Path("large"));
    // Here the hint is smaller than the 2000 bytes present. Applying it as an exact size would cut
    // the file in half.
    rw->SetSizeHint(1000);
    rw->Open(FOM_RW, &e);
    rw->Close(&e);
    EXPECT_EQ(ReadFile(s.Path("large")), std::string(2000, 'z'));
}

TEST(FileIOBinary, CloseAfterWritingAppliesTimeThenPermission)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    struct
    {
        FileSysType type;
        FilePermission perm;
        unsigned mode; // before the umask
    } cases[] = {
        {FTY_BINARY, PERM_READONLY, 0400},
        {FTY_BINARY, PERM_READWRITE, 0600},
        {FTY_BINARY | FTY_M_EXEC, PERM_READWRITE, 0700},
        {FTY_BINARY | FTY_M_EXEC, PERM_OWNER_READEXEC, 0500},
    };
    // The umask can only be read by setting it, so it is set to 0 for a moment and restored on the
    // next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const auto &c : cases)
    {
        // Every pass writes the same path, so the chmod at the end of the loop gives write
        // permission back. Without it the file left at 0400 by the first case could not be opened
        // for writing by an ordinary user.
        auto f = Binary(s.Path("timed"), c.type);
        f->SetPerm(c.perm);
        f->SetModTime(1000000000);
        Error e;
        f->Open(FOM_WRITE, &e);
        f->Write("x", 1, &e);
        f->Close(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        struct stat st;
        ASSERT_EQ(::stat(s.Path("timed").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000);
        // The 0777 mask drops the file type bits from st_mode. The expected modes hold owner bits
        // alone, so with a umask of 022, for example, 0600 stays 0600.
        EXPECT_EQ(st.st_mode & 0777, c.mode & ~mask) << std::oct << c.mode;
        ::chmod(s.Path("timed").c_str(), 0600);
    }

    // Reading leaves both alone.
    ASSERT_EQ(::chmod(s.Path("timed").c_str(), 0644), 0);
    auto r = Binary(s.Path("timed"));
    r->SetPerm(PERM_READONLY);
    r->SetModTime(5);
    Error e;
    r->Open(FOM_READ, &e);
    r->Close(&e);
    // Had Close applied PERM_READONLY after a plain read, the mode would now be 0400, as in the
    // first case above.
    EXPECT_EQ(ModeOf(s.Path("timed")), 0644u);
}

TEST(FileIOBinary, SeekPositionSizeAndTruncate)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("f"), "0123456789", 0600));
    auto f = Binary(s.Path("f"));
    Error e;
    f->Open(FOM_READ, &e);
    char buf[4] = {};
    EXPECT_EQ(f->Read(buf, 3, &e), 3);
    EXPECT_EQ(f->Position(), 3);
    f->Seek(7, &e);
    EXPECT_EQ(f->Position(), 7);
    // Four bytes are asked for at offset 7 of a ten-byte file, so the read gives the three that
    // are left. A short count is not an error.
    EXPECT_EQ(f->Read(buf, 4, &e), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f->FileSize(), 10);
    int64_t size = 0;
    f->QuerySize(&size);
    EXPECT_EQ(size, 10);
    f->Close(&e);
    EXPECT_FALSE(e.Test()) << Text(e);

    // Truncate works on the path here, as the file was closed above. The form with a length keeps
    // that many bytes, and the one without empties the file.
    f->Truncate(4, &e);
    EXPECT_EQ(ReadFile(s.Path("f")), "0123");
    f->Truncate(&e);
    EXPECT_EQ(SizeOf(s.Path("f")), 0);
    EXPECT_FALSE(e.Test()) << Text(e);

    // Truncating a missing file does nothing and reports nothing.
    auto missing = Binary(s.Path("missing"));
    missing->Truncate(&e);
    missing->Truncate(3, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(Exists(s.Path("missing")));
    // A size of -1 tells a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(missing->FileSize(), -1);
}

TEST(FileIOBinary, AttachedDigestSeesEveryByteReadOrWritten)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string data = Noise(300000);
    MD5 written;
    auto f = Binary(s.Path("d"));
    f->AttachDigest(&written);
    Error e;
    f->Open(FOM_WRITE, &e);
    // The 300000 bytes go out as four writes of 70000 and a last one of 20000, so the digest has
    // to carry its state across calls and a shorter final piece.
    for (size_t at = 0; at < data.size(); at += 70000)
        f->Write(data.data() + at, static_cast<int>(std::min<size_t>(70000, data.size() - at)), &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    StrBuf hex;
    written.Final(hex, &e);

    // md5sum reads the finished file from disk, so a match shows both that the bytes arrived and
    // that the digest saw the same ones.
    ToolResult oracle = RunTool({"md5sum", s.Path("d")});
    ASSERT_EQ(oracle.status, 0);
    std::string expected = FirstWord(oracle.out);
    // md5sum prints lower-case digits while Final gives upper-case ones, so the oracle's text is
    // converted before comparing.
    for (char &c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(hex.Text()), expected);

    MD5 read;
    auto r = Binary(s.Path("d"));
    r->AttachDigest(&read);
    r->Open(FOM_READ, &e);
    // ReadThrough asks for 1000 bytes at a time, so the digest is now fed in pieces of another
    // size than when writing, and must still come out the same.
    EXPECT_EQ(ReadThrough(r.get(), &e), data);
    r->Close(&e);
    StrBuf readHex;
    read.Final(readHex, &e);
    EXPECT_EQ(std::string(readHex.Text()), expected);
}

TEST(FileIOBinary, FailuresAreReportedNotLost)
{
    // A device that is always full: the write must fail loudly.
    auto full = Binary("/dev/full");
    Error e;
    // Opening the device succeeds; the failure comes with the data. The error must therefore be
    // raised by Write, which is checked before Close is called.
    full->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    full->Write("data", 4, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_NE(Text(e).find("write: /dev/full: "), std::string::npos) << Text(e);
    full->Close(&e);

    // Reading, writing and seeking a file that is not open.
    auto closed = Binary("/nonexistent/never-opened");
    // Each call gets its own Error, so a message left by one cannot satisfy the check for another.
    Error r, w, k;
    char buf[4];
    // The answer is -1 and not 0, because 0 would look like the end of an empty file.
    EXPECT_EQ(closed->Read(buf, 4, &r), -1);
    EXPECT_NE(Text(r).find("read: /nonexistent/never-opened"), std::string::npos) << Text(r);
    closed->Write("x", 1, &w);
    EXPECT_TRUE(w.Test());
    closed->Seek(3, &k);
    EXPECT_NE(Text(k).find("Seek: "), std::string::npos) << Text(k);
}

TEST(FileIOBinary, EmptyAndDirectoryClassesDoNoIO)
{
    auto empty = FileSys::CreateUnique(FTY_EMPTY);
    empty->Set(StrRef("/nonexistent/empty"));
    Error e;
    empty->Open(FOM_WRITE, &e);
    empty->Write("dropped", 7, &e);
    char buf[8];
    // Nothing that was written is kept, so reading finds the end at once, without an error.
    EXPECT_EQ(empty->Read(buf, 8, &e), 0);
    empty->Close(&e);
    EXPECT_EQ(empty->Stat(), STAT_EMPTY);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(Exists("/nonexistent/empty"));

    auto dir = FileSys::CreateUnique(FTY_DIRECTORY);
    dir->Set(StrRef("/nonexistent/dir"));
    dir->Open(FOM_READ, &e);
    EXPECT_EQ(dir->Read(buf, 8, &e), 0);
    dir->Close(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
}

// The text-mode handle, through the handle layer itself.

struct TextReadCase
{
    const char *name;
    // The exact bytes in the file, against expected, which is what the reader should see after
    // translation.
    std::string disk;
    int readSize; // bytes asked per read
    std::string expected;
};

TEST(FileHandleText, ReadTurnsCrLfIntoLfAndKeepsLoneCr)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // In the second case the first read covers "a" and CR, so the CR cannot be settled until the
    // next byte is known to be LF. In "CR CR LF" the first CR is followed by another CR and stays,
    // while the second joins the LF, giving "a\r\nb".
    const TextReadCase cases[] = {
        {"mixed", std::string("a\r\nb\rc"), 100, "a\nb\rc"},
        {"CR at the end of one read, LF in the next", "a\r\nb", 2, "a\nb"},
        {"one byte at a time", "x\r\n\r\ny\r", 1, "x\n\ny\r"},
        {"CR at the very end stays", "end\r", 100, "end\r"},
        {"CR CR LF", "a\r\r\nb", 100, "a\r\nb"},
    };
    for (const TextReadCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(s.Path("t"), c.disk, 0600));
        HandleRecord *h =
            OpenFileHandle(StrRef(s.Path("t").c_str()), OF_TEXT | OF_RDONLY, 0600, 0, 0);
        ASSERT_NE(h, nullptr);
        std::string got;
        char buf[100];
        int n;
        // A result of 0 ends the loop, so a read that has met nothing but an undecided CR must not
        // give 0 while data remains. The one-byte case would otherwise stop early.
        while ((n = ReadFileHandle(h, buf, c.readSize)) > 0)
            got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(CloseFileHandle(h), 0);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(FileHandleText, WriteTurnsLfIntoCrLfAndCountsTheCallersBytes)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    HandleRecord *h = OpenFileHandle(StrRef(s.Path("w").c_str()),
                                     OF_TEXT | OF_CREAT | OF_TRUNC | OF_WRONLY, 0600, 0, 0);
    ASSERT_NE(h, nullptr);
    // Four bytes reach the disk, but the result counts the three that were passed in. A caller
    // comparing it with its own length would otherwise see a false mismatch.
    EXPECT_EQ(WriteFileHandle(h, "a\nb", 3), 3);
    // More than one buffer of line ends.
    std::string lines(3 * FileSys::BufferSize(), '\n');
    // Each LF doubles in size, so three buffers of input become six of output, and the translation
    // has to continue correctly across buffer boundaries.
    EXPECT_EQ(WriteFileHandle(h, lines.data(), static_cast<int>(lines.size())),
              static_cast<int>(lines.size()));
    CloseFileHandle(h);
    std::string expected = "a\r\nb";
    for (size_t i = 0; i < lines.size(); ++i)
        expected += "\r\n";
    EXPECT_EQ(ReadFile(s.Path("w")), expected);
}

TEST(FileHandleText, ReadWriteOpenDropsATrailingCtrlZOnlyInTextMode)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("text"), "line\r\n\x1A", 0600));
    ASSERT_TRUE(WriteFile(s.Path("binary"), "line\r\n\x1A", 0600));
    ASSERT_TRUE(WriteFile(s.Path("empty"), "", 0600));

    // Opening and closing is enough: no read or write is made, so the open for read and write
    // itself drops the final 0x1A byte. The CR LF before it stays.
    HandleRecord *t = OpenFileHandle(StrRef(s.Path("text").c_str()), OF_TEXT | OF_RDWR, 0600, 0, 0);
    ASSERT_NE(t, nullptr);
    CloseFileHandle(t);
    EXPECT_EQ(ReadFile(s.Path("text")), "line\r\n");

    HandleRecord *b =
        OpenFileHandle(StrRef(s.Path("binary").c_str()), OF_BINARY | OF_RDWR, 0600, 0, 0);
    ASSERT_NE(b, nullptr);
    CloseFileHandle(b);
    EXPECT_EQ(ReadFile(s.Path("binary")), "line\r\n\x1A");

    // An empty file has no last byte to examine, so the search for Ctrl-Z must cope with size 0
    // and still open the file.
    HandleRecord *e =
        OpenFileHandle(StrRef(s.Path("empty").c_str()), OF_TEXT | OF_RDWR, 0600, 0, 0);
    ASSERT_NE(e, nullptr);
    CloseFileHandle(e);
    EXPECT_EQ(SizeOf(s.Path("empty")), 0);
}

TEST(FileHandle, TemporaryFilesGoAtCloseAndStandardDescriptorsStay)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    HandleRecord *h = OpenFileHandle(StrRef(s.Path("tmp").c_str()),
                                     OF_BINARY | OF_CREAT | OF_WRONLY | OF_TEMPORARY, 0600, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Exists(s.Path("tmp")));
    CloseFileHandle(h);
    EXPECT_FALSE(Exists(s.Path("tmp")));

    // Descriptors 0 to 2 are the standard ones, so 3 gives no handle.
    EXPECT_EQ(StdFileHandle(3, OF_BINARY), nullptr);
    HandleRecord *err = StdFileHandle(2, OF_BINARY);
    ASSERT_NE(err, nullptr);
    // This flag marks a handle on a standard descriptor. Closing such a handle must leave the
    // descriptor itself open, as the fcntl call below confirms.
    EXPECT_EQ(err->recordFlags & HR_STANDARD, HR_STANDARD);
    CloseFileHandle(err);
    EXPECT_NE(::fcntl(2, F_GETFD), -1);
}

} // namespace

} // namespace fileio_test
