// Text files: line types on read and write, ReadLine, gzip text files,
// appends, and the Unicode classes.  Oracles: od -c for line ends, gzip for
// compressed files, iconv for UTF-16 and marked UTF-8, xxd for the marks.

#include "support/fileioappend.h"
#include "support/fileiobuffer.h"
#include "support/fileiounicode.h"
#include "support/fileioutf16.h"
#include "support/fileioutf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/charsetcvtutf.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace fileiotext_test
{

namespace
{

// Writes and reads text, append and Unicode files through FileSys objects and compares the raw
// bytes on disk with literals or with the output of shell tools. The helpers make a new object for
// each call, so what one writes reaches the next only through the disk. Tests that need a small
// buffer, a digest or a converter build the object themselves and set it up before Open. Much of
// the input is chosen so that a CR LF pair or a multibyte character is cut between two writes or
// two buffer fills, where translation is easiest to get wrong.
class TextFileTest : public SettingsTest
{
protected:
    // Only picks the class and names the path; nothing is opened, so the caller can still resize
    // the buffer or attach things.
    std::unique_ptr<FileSys> Make(FileSysType type, const std::string &name)
    {
        std::unique_ptr<FileSys> f = FileSys::CreateUnique(type);
        EXPECT_NE(f, nullptr);
        f->Set(StrRef(PathOf(name).c_str()));
        return f;
    }
    // Writes the text in one Write (or in pieces of `piece` bytes).
    void WriteText(FileSysType type, const std::string &name, const std::string &text,
                   size_t piece = 0)
    {
        auto f = Make(type, name);
        Error e;
        f->Open(FOM_WRITE, &e);
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on to its own checks.
        ASSERT_FALSE(e.Test());
        // 0 stands for one piece as long as the text. With empty text the loop does not run, and
        // the file is merely opened and closed.
        if (!piece) piece = text.size() ? text.size() : 1;
        for (size_t at = 0; at < text.size(); at += piece)
            f->Write(text.data() + at, static_cast<int>(std::min(piece, text.size() - at)), &e);
        f->Close(&e);
        ASSERT_FALSE(e.Test());
    }
    // Without an Error from the caller, failures go into a local one and are dropped, so they show
    // only in the text returned. Pass one where the failure itself matters. A bufferSize of 0
    // keeps the object's default.
    std::string ReadText(FileSysType type, const std::string &name, int bufferSize = 0,
                         Error *error = nullptr)
    {
        auto f = Make(type, name);
        if (bufferSize) f->ResizeBuffer(bufferSize);
        Error local;
        Error &e = error ? *error : local;
        f->Open(FOM_READ, &e);
        std::string out;
        char block[1000];
        for (;;)
        {
            int n = f->Read(block, sizeof block, &e);
            if (n <= 0) break;
            out.append(block, n);
        }
        f->Close(&e);
        return out;
    }
    std::string Od(const std::string &name)
    {
        // tr turns each run of blanks and newlines into one space, so the result does not depend
        // on od's column widths. The newline that ends od's output becomes the trailing space seen
        // in the expected strings.
        return Run("od -An -c " + PathOf(name) + " | tr -s ' \\n' ' '");
    }
};

// Serves both directions: the write table goes from memory to disk and back, the read table from
// disk to memory only. Both texts are C strings, so no case can hold a NUL byte.
struct LineCase
{
    const char *label;
    FileSysType lineEnds;
    const char *memory; // what the program writes
    const char *disk;   // what lands on disk
};

// Writing, and reading back what was written.
const LineCase writeCases[] = {
    {"crlf", FTY_L_CRLF, "a\nb\n", "a\r\nb\r\n"},
    {"cr", FTY_L_CR, "a\nb\n", "a\rb\r"},
    {"lf", FTY_L_LF, "a\nb\r\n", "a\nb\r\n"},
    {"anyread", FTY_L_LF_ANYREAD, "a\nb\n", "a\nb\n"},
    {"local is lf here", FTY_L_LOCAL, "a\nb\n", "a\nb\n"},
    {"unknown field", 0x5000, "a\nb\n", "a\r\nb\r\n"},
};

TEST_F(TextFileTest, LineTypesWriteAndReadBack)
{
    for (const LineCase &c : writeCases)
    {
        SCOPED_TRACE(c.label);
        // Each LF in memory becomes the type's line end. A type that does not translate stores CR
        // LF as it stands, as in the "lf" row, and a line-end field with no known meaning acts
        // like CRLF.
        WriteText(FTY_TEXT | c.lineEnds, "f", c.memory);
        EXPECT_EQ(ReadFile("f"), c.disk);
        EXPECT_EQ(ReadText(FTY_TEXT | c.lineEnds, "f"), c.memory);
        // One byte at a time: a CR LF pair split between writes.
        WriteText(FTY_TEXT | c.lineEnds, "g", c.memory, 1);
        EXPECT_EQ(ReadFile("g"), c.disk);
    }
    // The text has no final line end and none is added: 3 bytes in memory become 4 on disk.
    WriteText(FTY_TEXT | FTY_L_CRLF, "od", "a\nb");
    EXPECT_EQ(Od("od"), " a \\r \\n b ");
}

// Reading what some other program wrote.
const LineCase readCases[] = {
    {"crlf pair", FTY_L_CRLF, "a\nb", "a\r\nb"},
    {"crlf lone cr stays", FTY_L_CRLF, "a\rb", "a\rb"},
    {"crlf trailing cr", FTY_L_CRLF, "a\r", "a\r"},
    {"cr", FTY_L_CR, "a\nb", "a\rb"},
    {"cr keeps lf", FTY_L_CR, "a\n\nb", "a\r\nb"},
    {"anyread cr", FTY_L_LF_ANYREAD, "a\nb", "a\rb"},
    {"anyread crlf", FTY_L_LF_ANYREAD, "a\nb", "a\r\nb"},
    {"anyread mixed", FTY_L_LF_ANYREAD, "a\n\nb\n", "a\r\n\r\nb\n"},
    {"anyread cr then crlf", FTY_L_LF_ANYREAD, "a\n\nb", "a\r\r\nb"},
    {"lf", FTY_L_LF, "a\r\nb", "a\r\nb"},
};

TEST_F(TextFileTest, LineTypesRead)
{
    for (const LineCase &c : readCases)
    {
        SCOPED_TRACE(c.label);
        WriteFile("f", c.disk);
        // In "anyread cr then crlf", "a\r\r\nb" holds a lone CR and then a pair, which makes two
        // line ends and not three. With plain CR the LF of a pair is ordinary text, so "a\r\nb"
        // gives "a\n\nb".
        EXPECT_EQ(ReadText(FTY_TEXT | c.lineEnds, "f"), c.memory);
    }
}

TEST_F(TextFileTest, CarriageReturnAtEndOfOneFillAndLineFeedAtStartOfNext)
{
    // 4095 bytes and the CR fill the 4096-byte buffer exactly, so the LF arrives with the next
    // fill. The reader must remember the CR until then to join the two.
    const std::string head(4095, 'x');
    WriteFile("f", head + "\r\ny\r\n");
    for (FileSysType lineEnds : {FTY_L_CRLF, FTY_L_LF_ANYREAD})
    {
        SCOPED_TRACE(lineEnds);
        EXPECT_EQ(ReadText(FTY_TEXT | lineEnds, "f", 4096), head + "\ny\n");
        // ReadLine is tried on the same file as well as Read, since it has to find the split pair
        // too and must return neither half in the line.
        auto f = Make(FTY_TEXT | lineEnds, "f");
        f->ResizeBuffer(4096);
        Error e;
        f->Open(FOM_READ, &e);
        StrBuf line;
        EXPECT_EQ(f->ReadLine(&line, &e), 1);
        EXPECT_EQ(std::string(line.Text(), line.Length()), head);
        EXPECT_EQ(f->ReadLine(&line, &e), 1);
        EXPECT_EQ(line, StrRef("y"));
        EXPECT_EQ(f->ReadLine(&line, &e), 0);
        f->Close(&e);
        EXPECT_FALSE(e.Test());
    }
}

struct ReadLineCase
{
    const char *label;
    FileSysType lineEnds;
    const char *disk;
    std::vector<std::pair<int, std::string>> lines; // result and text, then 0
};

// ReadLine returns 1 for a line that had its line end, -1 for text that stopped without one, and 0
// when nothing is left, with the line emptied. The line end is never part of the text. Under CRLF
// a lone CR stays in the line, as in "b\rc", while under CR an LF ends a line as well, so
// "a\rb\nc\r\r" gives a, b, c and an empty line.
TEST_F(TextFileTest, ReadLine)
{
    const ReadLineCase cases[] = {
        {"empty", FTY_L_CRLF, "", {}},
        {"no line end", FTY_L_CRLF, "x", {{-1, "x"}}},
        {"crlf", FTY_L_CRLF, "a\r\nb\rc\nd", {{1, "a"}, {1, "b\rc"}, {-1, "d"}}},
        {"anyread", FTY_L_LF_ANYREAD, "a\r\nb\rc\n", {{1, "a"}, {1, "b"}, {1, "c"}}},
        {"cr", FTY_L_CR, "a\rb\nc\r\r", {{1, "a"}, {1, "b"}, {1, "c"}, {1, ""}}},
        {"lf", FTY_L_LF, "a\r\nb\n", {{1, "a\r"}, {1, "b"}}},
        {"utf8 unchanged", FTY_L_CRLF, "\xc3\xa9\r\n", {{1, "\xc3\xa9"}}},
    };
    for (const ReadLineCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteFile("f", c.disk);
        auto f = Make(FTY_TEXT | c.lineEnds, "f");
        Error e;
        f->Open(FOM_READ, &e);
        StrBuf line;
        for (const auto &[result, text] : c.lines)
        {
            EXPECT_EQ(f->ReadLine(&line, &e), result);
            EXPECT_EQ(std::string(line.Text(), line.Length()), text);
        }
        // One call past the last expected line proves that the table lists them all.
        EXPECT_EQ(f->ReadLine(&line, &e), 0);
        EXPECT_EQ(line.Length(), 0u);
        f->Close(&e);
        EXPECT_FALSE(e.Test());
    }
}

TEST_F(TextFileTest, LongLineIsCutAtTheBufferSize)
{
    WriteFile("f", std::string(5000, 'q') + "\nz");
    auto f = Make(FTY_TEXT | FTY_L_CRLF, "f");
    f->ResizeBuffer(4096);
    Error e;
    f->Open(FOM_READ, &e);
    StrBuf line;
    // The first call gives 4096 of the 5000 bytes and -1, as no line end was reached. The second
    // gives the other 904 and 1. A -1 therefore means either a cut line or the last line of a file
    // without a line end; only the next call tells which.
    EXPECT_EQ(f->ReadLine(&line, &e), -1);
    EXPECT_EQ(line.Length(), 4096u);
    EXPECT_EQ(f->ReadLine(&line, &e), 1);
    EXPECT_EQ(line.Length(), 904u);
    EXPECT_EQ(f->ReadLine(&line, &e), -1);
    EXPECT_EQ(line, StrRef("z"));
    f->Close(&e);
}

TEST_F(TextFileTest, LargeTextAcrossManyBuffers)
{
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "line " + std::to_string(i) + "\n";
    // 777 bytes do not match the line lengths, so writes end at many different places within a
    // line.
    WriteText(FTY_TEXT | FTY_L_CRLF, "f", text, 777);
    // Two counts are needed: grep shows that 30000 lines end in CR, and wc that there are no
    // further LFs beside them. The file comes to 348890 bytes, or about 85 fills of the 4096-byte
    // buffer used to read it back.
    EXPECT_EQ(Run("grep -c \"$(printf '\\r')$\" " + PathOf("f")), "30000");
    EXPECT_EQ(Run("wc -l < " + PathOf("f")), "30000");
    EXPECT_EQ(ReadText(FTY_TEXT | FTY_L_CRLF, "f", 4096), text);
}

TEST_F(TextFileTest, GzipTextFileIsCompressedBothWays)
{
    const FileSysType type = FTY_TEXT | FTY_C_GZIP_FILE | FTY_L_CRLF;
    WriteText(type, "f.gz", "one\ntwo\n");
    // The CRs appear after gzip -dc, so line ends are translated before the data is compressed.
    // Reading has to undo the two steps in the opposite order.
    EXPECT_EQ(Run("gzip -dc " + PathOf("f.gz") + " | od -An -c | tr -s ' \\n' ' '"),
              " o n e \\r \\n t w o \\r \\n ");
    Error e;
    EXPECT_EQ(ReadText(type, "f.gz", 0, &e), "one\ntwo\n");
    EXPECT_FALSE(e.Test());
}

TEST_F(TextFileTest, GzipStreamTextFile)
{
    // Writes take a gzip stream and store its text with the file's line
    // ends; reads give a gzip stream of the stored bytes, untranslated (line
    // ends cannot be translated inside compressed data).
    const FileSysType type = FTY_TEXT | FTY_C_GZIP_STREAM | FTY_L_CRLF;
    Run("printf 'one\\ntwo\\n' | gzip -c > " + PathOf("in.gz"));
    const std::string gz = ReadFile("in.gz");
    MD5 digest;
    {
        auto f = Make(type, "plain");
        // Attached before Open so that it sees the entire content.
        f->AttachDigest(&digest);
        Error e;
        f->Open(FOM_WRITE, &e);
        f->Write(gz.data(), static_cast<int>(gz.size()), &e);
        f->Close(&e);
        EXPECT_FALSE(e.Test());
    }
    EXPECT_EQ(ReadFile("plain"), "one\r\ntwo\r\n");
    StrBuf hex;
    Error digestError;
    // The digest must match the text with LF line ends: it is taken after the gzip stream is
    // unpacked but before the CRs go in. It therefore differs from an md5sum of the stored file.
    // The tr at the end of the command only matches the upper-case hex of Final.
    digest.Final(hex, &digestError);
    EXPECT_EQ(std::string(hex.Text()),
              Run("printf 'one\\ntwo\\n' | md5sum | cut -c1-32 | tr a-f A-F"));

    // The string holds compressed bytes, NULs included, and goes to disk unchanged for gzip to
    // judge.
    WriteFile("out.gz", ReadText(type, "plain"));
    EXPECT_EQ(Run("gzip -dc " + PathOf("out.gz") + " | od -An -c | tr -s ' \\n' ' '"),
              " o n e \\r \\n t w o \\r \\n ");
}

TEST_F(TextFileTest, PositionCountsBufferedBytes)
{
    auto f = Make(FTY_TEXT | FTY_L_CRLF, "f");
    Error e;
    f->Open(FOM_WRITE, &e);
    f->Write("a\nb", 3, &e);
    // Three bytes were written but the position is 4, because the LF is stored as CR LF. Positions
    // count bytes as stored, even while they are still in the buffer.
    EXPECT_EQ(f->Position(), 4);
    // Offset 1 is the CR, so the X replaces it and "a\r\nb" becomes "aX\nb". Seeking goes by
    // stored bytes and can land inside a line end.
    f->Seek(1, &e);
    f->Write("X", 1, &e);
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("f"), "aX\nb");

    f->Open(FOM_READ, &e);
    char two[2];
    EXPECT_EQ(f->Read(two, 2, &e), 2);
    // Counts what the caller has been given, not how far the buffer has read ahead.
    EXPECT_EQ(f->Position(), 2);
    f->Seek(3, &e);
    // Only one byte lies past offset 3 in this 4-byte file, so a request for two returns 1.
    EXPECT_EQ(f->Read(two, 2, &e), 1);
    EXPECT_EQ(two[0], 'b');
    f->Close(&e);
}

TEST_F(TextFileTest, AppendsLandWholeAtTheEnd)
{
    struct Case
    {
        const char *label;
        FileSysType lineEnds;
        FileOpenMode mode;
        const char *disk;
    };
    const Case cases[] = {
        {"local", FTY_L_LOCAL, FOM_WRITE, "old\none\ntwo\n"},
        {"crlf", FTY_L_CRLF, FOM_WRITE, "old\none\r\ntwo\r\n"},
        {"crlf untranslated", FTY_L_CRLF, FOM_UWRITE, "old\none\ntwo\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteFile("log", "old\n");
        // Each piece gets its own object and its own Open, so the second must find the end of the
        // file anew and leave the first intact.
        for (const char *piece : {"one\n", "two\n"})
        {
            auto f = Make(FTY_APPEND | c.lineEnds, "log");
            Error e;
            // The open mode matters as well as the type: FOM_UWRITE stores the LFs untouched
            // although the type says CRLF. The "old" line keeps its LF in each case, as existing
            // content is not rewritten.
            f->Open(c.mode, &e);
            f->Write(piece, static_cast<int>(std::strlen(piece)), &e);
            f->Close(&e);
            EXPECT_FALSE(e.Test());
        }
        EXPECT_EQ(ReadFile("log"), c.disk);
        // The size is asked of an object that was never opened. It is in stored bytes: 14 in the
        // CRLF row, 12 in the others.
        EXPECT_EQ(Make(FTY_APPEND, "log")->FileSize(), static_cast<int64_t>(std::strlen(c.disk)));
    }
}

TEST_F(TextFileTest, AppendRenameKeepsTheNameAndEmptiesIt)
{
    WriteFile("log", "first\nsecond\n");
    auto log = Make(FTY_APPEND, "log");
    auto target = Make(FTY_TEXT, "log.1");
    Error e;
    log->Rename(target.get(), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("log"), "");
    EXPECT_EQ(ReadFile("log.1"), "first\nsecond\n");
    // The renamed file has lost its write bits for owner, group and others.
    EXPECT_EQ(ModeOf("log.1") & 0222, 0);

    // Appending goes on into the emptied file.
    log->Open(FOM_WRITE, &e);
    // The same object is used again after Rename, so it must still name "log" and not the target.
    log->Write("third\n", 6, &e);
    log->Close(&e);
    EXPECT_EQ(ReadFile("log"), "third\n");
}

TEST_F(TextFileTest, AppendRenameWaitsForTheLock)
{
    // Another holder of the append lock (an open file description of our
    // own) appends while Rename runs: Rename must wait for it, so the
    // append ends up in the target and nothing is lost.  The pause only
    // gives a rename that did not wait the chance to show it.
    WriteFile("log", "first\n");
    const int fd = ::open(PathOf("log").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Zeroing matters: open file description locks require l_pid to be 0.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // One byte far past any real content serves as the lock, so it covers none of the data. It has
    // to overlap what Rename locks, or there would be nothing to wait for.
    lock.l_start = INT64_MAX - 1;
    lock.l_len = 1;
    // A lock tied to the open file description conflicts with other descriptions in the same
    // process. An ordinary fcntl lock belongs to the process and would not hold back a thread of
    // this one.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);

    auto log = Make(FTY_APPEND, "log");
    auto target = Make(FTY_TEXT, "log.1");
    Error e;
    // The thread uses log, target and e by reference, so the test leaves them alone until the
    // join.
    std::thread renamer([&] { log->Rename(target.get(), &e); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Written while the lock is still held. It must turn up in log.1, which it would not if Rename
    // had already copied the content.
    ASSERT_EQ(::write(fd, "late\n", 5), 5);
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &lock);
    // Joined before e and the files are examined, since Rename may finish only after the unlock.
    renamer.join();
    ::close(fd);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("log.1"), "first\nlate\n");
    EXPECT_EQ(ReadFile("log"), "");
}

TEST_F(TextFileTest, Utf16FilesAgainstIconv)
{
    std::string text;
    // Each line mixes character sizes: é is 2 bytes in UTF-8, the euro sign 3 and the emoji 4. In
    // UTF-16 the first two are one unit each and the emoji is a surrogate pair, so a flush may
    // also fall between its halves.
    for (int i = 0; i < 5000; ++i)
        text += "r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 " + std::to_string(i) + "\n";
    // Pieces of 7 bytes cut characters between writes; the small buffer
    // cuts them between flushes.
    {
        auto f = Make(FTY_UTF16, "u16");
        f->ResizeBuffer(4096);
        Error e;
        f->Open(FOM_WRITE, &e);
        for (size_t at = 0; at < text.size(); at += 7)
            f->Write(text.data() + at, static_cast<int>(std::min<size_t>(7, text.size() - at)), &e);
        f->Close(&e);
        ASSERT_FALSE(e.Test());
    }
    // The mark in little-endian order, which also tells iconv the byte order in the next check.
    EXPECT_EQ(Run("xxd -p -l 2 " + PathOf("u16")), "fffe");
    WriteFile("expected", text);
    // cmp prints nothing when the files agree, so the echo supplies a word to compare. The mark
    // does not appear in iconv's output.
    EXPECT_EQ(Run("iconv -f UTF-16 -t UTF-8 " + PathOf("u16") + " | cmp - " + PathOf("expected") +
                  " && echo same"),
              "same");
    Error e;
    EXPECT_EQ(ReadText(FTY_UTF16, "u16", 4096, &e), text);
    EXPECT_FALSE(e.Test());

    // A file iconv wrote (mark and little-endian units) reads back too.
    Run("printf 'a\\303\\251\\nb\\n' | iconv -f UTF-8 -t UTF-16LE > " + PathOf("le") +
        "; printf '\\377\\376' | cat - " + PathOf("le") + " > " + PathOf("marked"));
    EXPECT_EQ(ReadText(FTY_UTF16, "marked"), "a\xc3\xa9\nb\n");
    // No file "x" is written here: the character set follows from the type alone.
    auto f = Make(FTY_UTF16, "x");
    EXPECT_EQ(f->GetContentCharSet(), CharSetApi::CS_UTF16);
}

TEST_F(TextFileTest, Utf8FilesAndTheirMark)
{
    Tunables::Snapshot keep;
    const std::string text = "gr\xc3\xbc\xc3\x9f\n\xe2\x82\xac\n";
    WriteText(FTY_UTF8, "marked", text);
    EXPECT_EQ(Run("xxd -p -l 3 " + PathOf("marked")), "efbbbf");
    // iconv keeps the mark as U+FEFF; past it is the text itself.
    EXPECT_EQ(Run("iconv -f UTF-8 -t UTF-16LE " + PathOf("marked") + " | xxd -p -l 2"), "fffe");
    // Output starts at the fourth byte, just behind the three bytes of the mark, and the rest is
    // the text byte for byte.
    EXPECT_EQ(Run("tail -c +4 " + PathOf("marked") + " | xxd -p"), "6772c3bcc39f0ae282ac0a");
    // The mark is dropped on reading, so the caller gets back what was written.
    EXPECT_EQ(ReadText(FTY_UTF8, "marked"), text);
    EXPECT_EQ(Make(FTY_UTF8, "marked")->GetContentCharSet(), CharSetApi::CS_UTF8_BOM);

    for (const char *setting : {"filesys.utf8bom=0", "filesys.utf8bom=2"})
    {
        SCOPED_TRACE(setting);
        // Set before the objects are made. With either value no mark is written and the reported
        // character set changes to match.
        Debug::SetLevels(setting);
        WriteText(FTY_UTF8, "plain", text);
        EXPECT_EQ(ReadFile("plain"), text);
        EXPECT_EQ(Make(FTY_UTF8, "plain")->GetContentCharSet(), CharSetApi::CS_UTF8);
    }
}

TEST_F(TextFileTest, InvalidUtf8IsReportedWithItsLine)
{
    WriteFile("bad", "one\ntwo\nth\xff"
                     "ree\n");
    Error e;
    ReadText(FTY_UTF8, "bad", 0, &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::TranslationFileContentFailedNear));
    StrBuf text;
    e.Fmt(text);
    EXPECT_NE(std::string(text.Text()).find("near line 3 file " + PathOf("bad")), std::string::npos)
        << text.Text();
}

TEST_F(TextFileTest, UnicodeWriteFailuresAreNeverSilent)
{
    struct Case
    {
        const char *label;
        std::string text;
        std::string kept; // what reaches the disk, as UTF-16LE code units
    };
    // The first literal is split because a hex escape would otherwise take in the c and d that
    // follow. The expected bytes need an explicit length of 4, as "a" and "b" each carry a NUL in
    // UTF-16LE. In both cases the good characters before the fault are kept.
    const Case cases[] = {
        {"invalid byte",
         std::string("ab\xff"
                     "cd"),
         std::string("a\0b\0", 4)},
        {"cut at the end", std::string("ab\xc3"), std::string("a\0b\0", 4)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Declared before the file object, so it is destroyed after it and the pointer stays valid
        // throughout.
        CharSetCvtUTF816 cvt(-1, 0);
        auto f = Make(FTY_UNICODE, "u");
        Error e;
        f->SetContentConverter(&cvt);
        f->Open(FOM_WRITE, &e);
        f->Write(c.text.data(), static_cast<int>(c.text.size()), &e);
        // In the second case \xc3 begins a two-byte character that never comes. Only at Close is
        // it certain that no more bytes follow, so the error is checked after it.
        f->Close(&e);
        EXPECT_GE(e.GetSeverity(), E_WARN);
        EXPECT_TRUE(e.CheckId(MsgSupp::TranslationFileContentFailedNear));
        EXPECT_EQ(ReadFile("u"), c.kept);
    }

    // A character cut between two writes is completed, not lost.
    CharSetCvtUTF816 cvt(-1, 0);
    auto f = Make(FTY_UNICODE, "v");
    Error e;
    f->SetContentConverter(&cvt);
    f->Open(FOM_WRITE, &e);
    // Half a character is no error yet. The byte must be held until \xa9 completes it, and é then
    // reaches the disk as a single unit.
    f->Write("\xc3", 1, &e);
    f->Write("\xa9", 1, &e);
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Run("iconv -f UTF-16LE -t UTF-8 " + PathOf("v") + " | xxd -p"), "c3a9");
}

} // namespace

} // namespace fileiotext_test
