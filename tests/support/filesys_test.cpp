// The shared operations of FileSys: the factory and the type word's
// fields, permission modes, temporary names in a private folder, lock
// files, path containment, line reads, content sniffing, digests against
// md5sum, sha256sum and git, copying and comparing, whole-file reads and
// writes, and the owner-only check.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "filetree_fixture.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/hostinfo.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace filesys_test
{

using namespace FileTreeTest;

namespace
{

// Makes a binary file object for the path without opening it; the caller owns it. Tests that let
// the object choose its own temporary name pass an empty path.
std::unique_ptr<FileSys> Binary(const std::string &path)
{
    std::unique_ptr<FileSys> f = FileSys::CreateUnique(FTY_BINARY);
    f->Set(StrRef(path.c_str()));
    f->SetPerm(PERM_READWRITE);
    return f;
}

std::string Upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The status, time and delete operations of the path, which the tests below
// lean on: one that fails is those tests' failure, never a reason to skip.
bool PathOperationsBuilt()
{
    // Uses its own scratch directory, so the answer does not depend on files of the calling test.
    ScratchDir probe;
    return probe.Ok() && FileSys::FileExists(probe.Root().c_str()) == 1;
}

// A macro and not a function, because a failed ASSERT returns from the function it stands in, and
// here that must be the test itself.
#define REQUIRE_PATH_OPERATIONS()                                                                  \
    ASSERT_TRUE(PathOperationsBuilt()) << "the file status operations do not work"

// Points TMPDIR somewhere for one test.
class TemporaryBase
{
public:
    explicit TemporaryBase(const std::string &dir)
    {
        // The text is copied before setenv runs, since changing the variable may invalidate the
        // pointer from getenv. hadOld keeps "unset" apart from "set to an empty string", so the
        // destructor can restore either state.
        const char *old = std::getenv("TMPDIR");
        if (old) saved = old, hadOld = true;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TemporaryBase()
    {
        if (hadOld)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string saved;
    bool hadOld = false;
};

// The factory and the fields of the type word.

struct FactoryCase
{
    FileSysType type;
    const char *expected; // class name, or "none"
};

// dynamic_cast also succeeds for a base class, so FileIOBinary is asked after the compress,
// directory and resource classes. Asked first, it would hide any of them that derives from it.
const char *ClassOf(FileSys *f)
{
    if (!f) return "none";
    if (dynamic_cast<FileIOCompress *>(f)) return "FileIOCompress";
    if (dynamic_cast<FileIODir *>(f)) return "FileIODir";
    if (dynamic_cast<FileIOResource *>(f)) return "FileIOResource";
    if (dynamic_cast<FileIOBinary *>(f)) return "FileIOBinary";
    if (dynamic_cast<FileIOEmpty *>(f)) return "FileIOEmpty";
    return "other";
}

TEST(FileSysFactory, KindsWithoutAClassGiveNone)
{
    // A kind without a class must give null and not some default object, so callers of Create have
    // to check the result.
    for (FileSysType kind : {0u, 3u, 4u, 8u, 9u, 10u, 13u, 16u})
        EXPECT_EQ(FileSys::Create(kind), nullptr) << kind;
    for (FileSysType kind = 18; kind <= 31; ++kind)
        EXPECT_EQ(FileSys::Create(kind), nullptr) << kind;
    // The AppleDouble bit goes only with text and binary.
    for (FileSysType kind : {0u, 5u, 6u, 7u, 11u, 12u, 14u, 15u, 17u})
        EXPECT_EQ(FileSys::Create(kind | FTY_M_APPLE), nullptr) << kind;
}

TEST(FileSysFactory, BinaryKindsGiveTheirClassesWithTheWholeWord)
{
    // 0x0C02 joins the bits of 0x0802 and 0x0402, and either bit alone already selects the
    // compressing class. 0x3122 ends in kind 2 like the first case, and its other bits leave the
    // class unchanged.
    const FactoryCase cases[] = {
        {0x0002, "FileIOBinary"},
        {0x0802, "FileIOCompress"},
        {0x0402, "FileIOCompress"},
        {0x0C02, "FileIOCompress"},
        {0x3122, "FileIOBinary"}, // line field and modifiers do not
                                  // choose
        {0x0005, "FileIODir"},
        {0x0007, "FileIOResource"},
        {0x000B, "FileIOEmpty"},
    };
    for (const FactoryCase &c : cases)
    {
        std::unique_ptr<FileSys> f = FileSys::CreateUnique(c.type);
        EXPECT_STREQ(ClassOf(f.get()), c.expected) << std::hex << c.type;
        // A failed EXPECT does not stop the test, so a null object has to be kept from the call
        // below.
        if (f)
        {
            EXPECT_EQ(f->GetType(), c.type);
        }
    }
}

TEST(FileSysFactory, LineFieldGivesTheLineType)
{
    // The field is given alone and joined with FTY_TEXT in the loop. The raw values 0x5000 and
    // 0xF000 both have to read as CRLF.
    const struct
    {
        FileSysType field;
        int lineType;
    } cases[] = {
        {FTY_L_LOCAL, LT_LF}, // the local line end here is LF
        {FTY_L_LF, LT_LF},     {FTY_L_CR, LT_CR},
        {FTY_L_CRLF, LT_CRLF}, {FTY_L_LF_ANYREAD, LT_LF_ANYREAD},
        {0x5000, LT_CRLF},     {0xF000, LT_CRLF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSys::LineTypeOf(c.field | FTY_TEXT), c.lineType) << std::hex << c.field;
}

// Makes PermissionMode callable from a test and sets the type word directly instead of going
// through the factory, so the same permission can be tried with and without FTY_M_EXEC.
class PermissionProbe : public FileIOBinary
{
public:
    explicit PermissionProbe(FileSysType t) { type = t; }
    int ModeOf(FilePermission p) const { return PermissionMode(p); }
};

TEST(FileSysPermissions, EachPermissionGivesItsModeBits)
{
    // The exec modifier adds owner execute to the general permissions, as in 0600 to 0700, and to
    // PERM_OWNER_READ. PERM_OWNER_READWRITE stays 0600 with it. The number 9 gets the same bits as
    // PERM_READWRITE.
    const struct
    {
        int perm;
        int plain;
        int exec; // with FTY_M_EXEC
    } cases[] = {
        {PERM_READONLY, 0400, 0500},
        {PERM_READWRITE, 0600, 0700},
        {PERM_OWNER_READ, 0400, 0500},
        {PERM_OWNER_READEXEC, 0500, 0500},
        {PERM_OWNER_READWRITE, 0600, 0600},
        {PERM_OWNER_ALL, 0700, 0700},
        {9, 0600, 0700},
    };
    PermissionProbe plain(FTY_BINARY), exec(FTY_BINARY | FTY_M_EXEC);
    for (const auto &c : cases)
    {
        EXPECT_EQ(plain.ModeOf(static_cast<FilePermission>(c.perm)), c.plain) << c.perm;
        EXPECT_EQ(exec.ModeOf(static_cast<FilePermission>(c.perm)), c.exec) << c.perm;
    }
}

TEST(FileSysNames, RelativePathsAndWritablePermissions)
{
    // Backslash roots and drive letters count as absolute on this platform too. A colon needs a
    // letter in front of it, so ":a" is relative, and so is the empty path.
    const struct
    {
        const char *path;
        int relative;
    } cases[] = {
        {"", 1}, {"a/b", 1}, {"./a", 1}, {"/a", 0}, {"\\a", 0}, {"C:\\a", 0}, {"c:", 0}, {":a", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSys::IsRelativePath(c.path), c.relative) << c.path;
    EXPECT_EQ(FileSys::IsWritablePerm("rw"), 1);
    EXPECT_EQ(FileSys::IsWritablePerm("r"), 0);
    // The whole text has to match, so a trailing space makes the permission not writable.
    EXPECT_EQ(FileSys::IsWritablePerm("rw "), 0);
}

TEST(FileSysNames, SetReportsPathsLongerThanTheSystemTakes)
{
    auto f = FileSys::CreateUnique(FTY_BINARY);
    // These lengths lie on either side of the limit. Set only measures and stores the path; no
    // file is made, so it does not matter that a single name this long could not exist.
    std::string longest(4095, 'a'), tooLong(4096, 'a');
    Error e;
    f->Set(StrRef(longest.c_str()), &e);
    EXPECT_FALSE(e.Test());
    f->Set(StrRef(tooLong.c_str()), &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(Text(e), "Filename '" + tooLong +
                           "' is length 4096 which exceeds the internal length limit of 4095.");
    EXPECT_EQ(f->Path()->Length(), 4096u); // named in every case
}

// Temporary names.

TEST(FileSysTemporary, NamesAreUnpredictable)
{
    // Apart from the digits, the pattern below takes 1 + 1 + 16 + 4 characters and a terminator,
    // 23 in all, so 64 bytes leave room for 41 digits.
    char a[64], b[64];
    FileSys::TempName(a);
    FileSys::TempName(b);
    std::regex shape("t[0-9]+t[0-9a-f]{16}\\.tmp");
    EXPECT_TRUE(std::regex_match(a, shape)) << a;
    EXPECT_STRNE(a, b);
}

TEST(FileSysTemporary, MakeTempPathUsesAPrivateFolderAndCreatesExclusively)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // Declared after the scratch directory and so destroyed before it: TMPDIR points elsewhere
    // again by the time the directory goes.
    TemporaryBase base(s.Root());
    const std::string folder = s.Path("quarnel-" + std::to_string(::geteuid()));

    auto f = Binary("");
    f->MakeTempPath();
    std::string name = f->Path()->Text();
    // rfind with position 0 looks only at the start of the string, so a result of 0 means "begins
    // with".
    ASSERT_EQ(name.rfind(folder + "/t", 0), 0u) << name;
    EXPECT_EQ(ModeOf(folder), 0700u);
    // MakeTempPath creates the folder but only chooses the file name. The gap between choosing and
    // opening is what the next steps fill with a planted file.
    EXPECT_FALSE(Exists(name));

    // Something planted under the name after it was chosen is never
    // taken over, followed or deleted.
    ASSERT_TRUE(WriteFile(name, "planted", 0600));
    // With this mark, an object that believed the file to be its own would delete it when
    // destroyed. The reset below runs the destructor, and the planted content must survive it.
    f->MarkDeleteOnClose();
    Error e;
    f->Open(FOM_WRITE, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(f->OpenWasRefused(), 1);
    f.reset();
    EXPECT_EQ(ReadFile(name), "planted");

    auto g = Binary("");
    g->MakeTempPath();
    std::string linkName = g->Path()->Text();
    // The link dangles. An ordinary creating open would follow it and make "elsewhere"; an
    // exclusive one refuses the name because the link itself exists.
    ASSERT_EQ(::symlink(s.Path("elsewhere").c_str(), linkName.c_str()), 0);
    Error le;
    g->Open(FOM_WRITE, &le);
    EXPECT_TRUE(le.Test());
    EXPECT_FALSE(Exists(s.Path("elsewhere")));

    // A free name is created, and the object may write it again later.
    auto h = Binary("");
    h->MakeTempPath();
    Error he;
    h->Open(FOM_WRITE, &he);
    h->Write("one", 3, &he);
    h->Close(&he);
    // The file now exists because this object made it, so the second open must not insist on
    // creating it anew. One Error runs through both rounds and is checked once at the end.
    h->Open(FOM_WRITE, &he);
    h->Write("two", 3, &he);
    h->Close(&he);
    EXPECT_FALSE(he.Test()) << Text(he);
    EXPECT_EQ(ReadFile(h->Path()->Text()), "two");
}

TEST(FileSysTemporary, AFolderOpenToOthersIsPassedOver)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    TemporaryBase base(s.Root());
    const std::string expected = s.Path("quarnel-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask, so the open permissions are set with a separate
    // chmod.
    ASSERT_EQ(::chmod(expected.c_str(), 0777), 0);

    auto f = Binary("");
    f->MakeTempPath();
    std::string name = f->Path()->Text();
    ASSERT_FALSE(name.empty());
    // The slash matters: the replacement folder's name also begins with the expected one, followed
    // by "-". Comparing without the slash would take that sibling for the rejected folder.
    EXPECT_NE(name.rfind(expected + "/", 0), 0u) << name;
    std::string folder = name.substr(0, name.rfind('/'));
    EXPECT_EQ(folder.rfind(expected + "-", 0), 0u) << folder;
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(expected), 0777u) << "the other folder was changed";
}

TEST(FileSysTemporary, MakeTempPathBesideNamesAFreeFileInThatDirectory)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    auto f = Binary("");
    // settings.txt does not exist and need not; its path only tells in which directory the new
    // name belongs.
    f->MakeTempPathBeside(s.Path("settings.txt").c_str());
    std::string name = f->Path()->Text();
    EXPECT_EQ(name.rfind(s.Root() + "/t", 0), 0u) << name;
    EXPECT_FALSE(Exists(name));
}

// Lock files.

TEST(FileSysLock, OneTryFailsAtOnce)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // Taken before SetLevels, while the settings are still untouched.
    Tunables::Snapshot saved;
    Debug::SetLevels("filesys.locktry=1");
    auto f = Binary(s.Path("data"));
    Error e;
    // Nobody holds the lock, and still the single try is used up without success. A limit of 1
    // therefore tests the giving up without a rival, and no lock file may be left.
    FileSys *lock = f->CreateLock(&e);
    EXPECT_EQ(lock, nullptr);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(Text(e), "Too many trys to get lock " + s.Path("data") + ".lck.");
    EXPECT_FALSE(Exists(s.Path("data.lck")));
}

TEST(FileSysLock, HeldLockKeepsOthersOutAndGoesWithItsObject)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    Tunables::Snapshot saved;
    // Two is the smallest limit that can succeed, as one try fails even on a free lock.
    Debug::SetLevels("filesys.locktry=2");
    auto f = Binary(s.Path("data"));
    Error e;
    FileSys *lock = f->CreateLock(&e);
    ASSERT_NE(lock, nullptr) << Text(e);
    EXPECT_TRUE(Exists(s.Path("data.lck")));

    Error second;
    // The lock shuts out even the object that made it. Giving up must also leave the existing lock
    // file alone, because it belongs to the first caller.
    EXPECT_EQ(f->CreateLock(&second), nullptr);
    EXPECT_EQ(Text(second), "Too many trys to get lock " + s.Path("data") + ".lck.");
    EXPECT_TRUE(Exists(s.Path("data.lck"))) << "the other's lock was taken away";

    // The caller owns the returned object, and destroying it removes the lock file. The macro
    // comes after this line because a failure there returns from the test and would leak the lock.
    delete lock;
    REQUIRE_PATH_OPERATIONS();
    EXPECT_FALSE(Exists(s.Path("data.lck")));
}

TEST(FileSysLock, StaleLockIsTakenOver)
{
    REQUIRE_PATH_OPERATIONS();
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("data.lck"), "", 0600));
    // Both times are set 1000 seconds back, which is old enough to count as abandoned.
    struct utimbuf old = {::time(nullptr) - 1000, ::time(nullptr) - 1000};
    ASSERT_EQ(::utime(s.Path("data.lck").c_str(), &old), 0);
    auto f = Binary(s.Path("data"));
    Error e;
    std::unique_ptr<FileSys> lock(f->CreateLock(&e));
    ASSERT_NE(lock, nullptr) << Text(e);
    struct stat st;
    ASSERT_EQ(::stat(s.Path("data.lck").c_str(), &st), 0);
    // The margin of 100 seconds lies far from the 1000 set above, so it passes only if the lock
    // file was made anew or its time renewed, and a slow run does not disturb it.
    EXPECT_GT(st.st_mtime, ::time(nullptr) - 100);
}

TEST(FileSysLock, AnUnwritableDirectoryIsUnrecoverable)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // The directory does not exist, so trying again could not help. The expected text is the open
    // error and not the one about too many tries.
    auto f = Binary(s.Path("missing/data"));
    Error e;
    EXPECT_EQ(f->CreateLock(&e), nullptr);
    const std::string lockPath = s.Path("missing/data.lck");
    // Only the beginning is compared, because what follows the last colon is the reason for the
    // failed open.
    EXPECT_EQ(Text(e).rfind("Unrecoverable lock error '" + lockPath +
                                "' (open for write: " + lockPath + ": ",
                            0),
              0u)
        << Text(e);
}

// Containment.

TEST(FileSysInsidePaths, ListsDotsAndRelativePaths)
{
    // The current directory as the host facts give it (PWD wins).
    StrBuf cwd;
    HostInfo::GetCwd(cwd);
    // An empty directory would turn the list of the "sub/f" case into "no limit", and the case
    // would pass without showing anything.
    ASSERT_GT(cwd.Length(), 0u);
    const std::string here = cwd.Text();
    // Once there is a list, a ".." component is refused and not folded away: "/w/a\..\b" would
    // fold to "/w/b", inside "/w", yet the answer is 0. Backslashes separate components for this
    // purpose. A match has to end at a component, so "/wx/y" is not inside "/w", while "/w" itself
    // is. Relative paths and relative list entries both start from the current directory.
    const struct
    {
        std::string path;
        std::string list;
        int inside;
    } cases[] = {
        {"/anything", "", 1},
        {"/w/../etc/passwd", "", 1}, // no list, no limit
        {"/w/../etc/passwd", "/w", 0},
        {"/w/..", "/w", 0},
        {"../w/x", "/", 0},
        {"/w/a\\..\\b", "/w", 0},
        {"/w/..x/y", "/w", 1}, // a name that starts with two dots
        {"/w/x", "/v;/w", 1},
        {"/w/x", ";;/w;", 1},
        {"/wx/y", "/w", 0},
        {"/w", "/w", 1},
        {"sub/f", here, 1},
        {"sub/f", "/nowhere", 0},
        {here + "/sub/f", "./sub", 1},
        {here + "/other/f", "./sub", 0},
        {here + "/f", ".", 1},
    };
    for (const auto &c : cases)
    {
        auto f = Binary(c.path);
        EXPECT_EQ(f->IsInsidePaths(StrRef(c.list.c_str())), c.inside) << c.path << " in " << c.list;
    }
}

// Line reads.

TEST(FileSysReadLine, LineEndsEndOfFileAndTheSizeLimit)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    Tunables::Snapshot saved;
    // Makes the line limit 4096 bytes, so the line of 5000 arrives as 4096 and then 904.
    Debug::SetLevels("filesys.bufsize=4096");
    // The result is 1 when a newline ended the line, -1 when text came back without one, and 0
    // when nothing was left. A line cut at the limit also gives -1, so -1 alone does not mean the
    // end of the file.
    struct Expect
    {
        int result;
        std::string line;
    };
    const struct
    {
        const char *name;
        std::string content;
        std::vector<Expect> reads;
    } cases[] = {
        {"empty", "", {{0, ""}}},
        {"no newline", "abc", {{-1, "abc"}, {0, ""}}},
        {"two lines", "a\nb", {{1, "a"}, {-1, "b"}, {0, ""}}},
        {"empty lines", "\n\n", {{1, ""}, {1, ""}, {0, ""}}},
        {"CR stays", "a\r\n", {{1, "a\r"}, {0, ""}}},
        {"cut at the limit",
         std::string(5000, 'x') + "\n",
         {{-1, std::string(4096, 'x')}, {1, std::string(904, 'x')}, {0, ""}}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(s.Path("lines"), c.content, 0600));
        auto f = Binary(s.Path("lines"));
        Error e;
        f->Open(FOM_READ, &e);
        for (const Expect &x : c.reads)
        {
            StrBuf line;
            EXPECT_EQ(f->ReadLine(&line, &e), x.result);
            // Built from the length and not from the terminator, so stray bytes after the text
            // would be noticed. The terminator is checked separately below.
            EXPECT_EQ(std::string(line.Text(), line.Length()), x.line);
            EXPECT_EQ(line.Text()[line.Length()], '\0');
        }
        f->Close(&e);
        EXPECT_FALSE(e.Test()) << Text(e);
    }
}

// Content sniffing.

struct SniffCase
{
    // One file content with the settings it is judged under. content is a std::string because
    // several cases contain NUL bytes; a null setting leaves the tunables as they are.
    const char *name;
    std::string content;
    int charset;         // contentCharSet
    const char *setting; // tunable text, or null
    FileSysType expected;
};

TEST(FileSysCheckType, ContentDecidesTheType)
{
    REQUIRE_PATH_OPERATIONS();
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // FF FE is the little-endian byte order mark, and each ASCII letter is followed by a zero
    // byte. The 25 characters make 2 + 50 = 52 bytes.
    std::string utf16Text = "\xFF\xFE";
    for (char c : std::string("hello world, this is text"))
        utf16Text += std::string(1, c) + '\0';
    // Eighty letters in the same encoding but without any white space, 162 bytes in all. This is
    // what separates the last two cases: the form is the same, but the result is binary.
    std::string utf16Dense = "\xFF\xFE";
    for (int i = 0; i < 80; ++i)
        utf16Dense += std::string(1, static_cast<char>('a' + i % 26)) + '\0';
    const std::string bom = "\xEF\xBB\xBF";
    // Many cases come in pairs that differ in one respect: the GIF mark counts only when
    // unprintable bytes follow, and three bytes of gzip are binary but not precompressed. With
    // detectutf8=0 the character set decides what a BOM file is. When adding cases, give the
    // length for content with NUL bytes, and let no hex digit follow a \x escape directly, as the
    // escape would swallow it.
    const SniffCase cases[] = {
        {"plain text", "hello\nworld\n", 0, nullptr, FTY_TEXT},
        {"four bytes are not a PDF", "%PDF", 0, nullptr, FTY_TEXT},
        {"PDF mark", "%PDF-1.4 printable text only\n", 0, nullptr, FTY_BINARY},
        {"NUL byte", std::string("ab\0cd", 5), 0, nullptr, FTY_BINARY},
        {"GIF", "GIF89a\x01\x02 and more", 0, nullptr, FTY_BINARY | FTY_C_PRECOMPRESSED},
        {"printable text after a signature", "GIF89a is text", 0, nullptr, FTY_TEXT},
        {"zip", "PK\x03\x04rest", 0, nullptr, FTY_BINARY | FTY_C_PRECOMPRESSED},
        {"gzip", std::string("\x1F\x8B\x08\0\0\0", 6), 0, nullptr,
         FTY_BINARY | FTY_C_PRECOMPRESSED},
        {"short gzip", "\x1F\x8B\x08", 0, nullptr, FTY_BINARY},
        {"BOM with a control byte", bom + "a\x01z", 0, nullptr, FTY_BINARY},
        {"BOM, client none", bom + "h\xC3\xA9llo", 0, nullptr, FTY_UTF8},
        {"BOM, client utf8", bom + "h\xC3\xA9llo", 1, nullptr, FTY_UTF8},
        {"BOM, client iso8859-1", bom + "h\xC3\xA9llo", 2, nullptr, FTY_UTF8},
        {"BOM, client utf16", bom + "h\xC3\xA9llo", 17, nullptr, FTY_UTF8},
        {"BOM, detection off", bom + "h\xC3\xA9llo", 0, "filesys.detectutf8=0", FTY_TEXT},
        {"BOM, detection off, utf8", bom + "h\xC3\xA9llo", 1, "filesys.detectutf8=0", FTY_UNICODE},
        {"BOM, detection off, utf8-bom", bom + "h\xC3\xA9llo", 18, "filesys.detectutf8=0",
         FTY_UNICODE},
        {"utf8 text", "h\xC3\xA9llo w\xC3\xB6rld\n", 1, nullptr, FTY_UNICODE},
        {"utf8 text, unicode off", "h\xC3\xA9llo\n", 1, "filesys.detectunicode=0", FTY_TEXT},
        {"invalid utf8", "h\xE9llo\n", 1, nullptr, FTY_TEXT},
        {"utf8 text, detection 1", "h\xC3\xA9llo\n", 1, "filesys.detectutf8=1", FTY_UTF8},
        {"FF FE then a zero word", std::string("\xFF\xFE\0\0ab", 6), 0, nullptr, FTY_BINARY},
        {"UTF-16 text", utf16Text, 0, nullptr, FTY_UTF16},
        {"UTF-16 without white space", utf16Dense, 0, nullptr, FTY_BINARY},
    };
    for (const SniffCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that its scope is one case; the detection settings of one
        // case must not reach the next.
        Tunables::Snapshot saved;
        if (c.setting) Debug::SetLevels(c.setting);
        ASSERT_TRUE(WriteFile(s.Path("f"), c.content, 0600));
        auto f = Binary(s.Path("f"));
        f->SetContentCharSet(c.charset);
        EXPECT_EQ(f->CheckType(), c.expected) << std::hex << f->CheckType();
    }
}

TEST(FileSysCheckType, StatusDecidesBeforeContent)
{
    REQUIRE_PATH_OPERATIONS();
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("empty"), "", 0600));
    ASSERT_EQ(::mkdir(s.Path("dir").c_str(), 0700), 0);
    // The link leads to an existing empty file, so an answer of FTY_EMPTY would show that the link
    // had been followed.
    ASSERT_EQ(::symlink("empty", s.Path("link").c_str()), 0);
    // Opening a fifo for reading waits for a writer, and there is none. CheckType has to decide
    // from the status, or this test would hang.
    ASSERT_EQ(::mkfifo(s.Path("fifo").c_str(), 0600), 0);
    // The same kind of GIF content is precompressed in the test above. Here the execute bits take
    // that flag away and add FTY_M_EXEC.
    ASSERT_TRUE(WriteFile(s.Path("tool"), "GIF89a\x01\x02 executable", 0600));
    ASSERT_EQ(::chmod(s.Path("tool").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(s.Path("script"), "#!/bin/sh\necho hi\n", 0600));
    ASSERT_EQ(::chmod(s.Path("script").c_str(), 0755), 0);
    const struct
    {
        const char *name;
        FileSysType expected;
    } cases[] = {
        {"missing", FTY_MISSING},
        {"empty", FTY_EMPTY},
        {"dir", FTY_DIRECTORY},
        {"link", FTY_SYMLINK},
        {"fifo", FTY_SPECIAL},
        {"tool", FTY_BINARY | FTY_M_EXEC}, // never precompressed when executable
        {"script", FTY_TEXT | FTY_M_EXEC},
    };
    for (const auto &c : cases)
    {
        auto f = Binary(s.Path(c.name));
        f->SetContentCharSet(0);
        EXPECT_EQ(f->CheckType(), c.expected) << c.name;
    }
}

// Digests.

TEST(FileSysDigest, DigestsMatchTheTools)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const struct
    {
        const char *name;
        std::string content;
    } files[] = {
        {"empty", ""},
        {"small", "hello world\n"},
        {"large", Noise(200000)},
    };
    for (const auto &file : files)
    {
        SCOPED_TRACE(file.name);
        const std::string path = s.Path(file.name);
        ASSERT_TRUE(WriteFile(path, file.content, 0600));
        auto f = Binary(path);
        Error e;
        // The same object computes the four digests one after another, so each call has to start
        // from the beginning of the file and leave it ready for the next.
        StrBuf md5, counted, sized, sha256;
        f->Digest(DIGEST_MD5, &md5, &e);
        f->Digest(DIGEST_GIT_COUNTED, &counted, &e);
        f->Digest(DIGEST_GIT_SIZED, &sized, &e);
        f->Digest(DIGEST_SHA256, &sha256, &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        // The MD5 digest is in upper case while md5sum prints lower case. The git and SHA-256
        // digests below are compared as they are.
        EXPECT_EQ(std::string(md5.Text()), Upper(FirstWord(RunTool({"md5sum", path}).out)));
        std::string git = FirstWord(RunTool({"git", "hash-object", path}).out);
        // Shows that git really ran and printed a full SHA-1 in hex before its answer is used. The
        // counted and sized kinds must then agree with it and so with each other.
        ASSERT_EQ(git.size(), 40u);
        EXPECT_EQ(std::string(counted.Text()), git);
        EXPECT_EQ(std::string(sized.Text()), git);
        EXPECT_EQ(std::string(sha256.Text()), FirstWord(RunTool({"sha256sum", path}).out));
    }
}

TEST(FileSysDigest, EmptyGitBlobIsTheHashOfItsHeader)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("empty"), "", 0600));
    // Git hashes a header and then the content. For an empty file that leaves the header alone:
    // "blob", a space, "0" and a NUL, 4 + 1 + 1 + 1 = 7 bytes.
    ASSERT_TRUE(WriteFile(s.Path("header"), std::string("blob 0\0", 7), 0600));
    auto f = Binary(s.Path("empty"));
    Error e;
    StrBuf hex;
    f->Digest(DIGEST_GIT_COUNTED, &hex, &e);
    EXPECT_EQ(std::string(hex.Text()), FirstWord(RunTool({"sha1sum", s.Path("header")}).out));
}

TEST(FileSysDigest, LinkDigestIsTheBlobOfItsText)
{
    REQUIRE_PATH_OPERATIONS();
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(::symlink("dir/target", s.Path("link").c_str()), 0);
    // The same ten bytes as the link's text, without a newline, which would change the hash. The
    // link dangles, so a digest that followed it would fail.
    ASSERT_TRUE(WriteFile(s.Path("text"), "dir/target", 0600));
    std::unique_ptr<FileSys> link = FileSys::CreateUnique(FTY_SYMLINK);
    ASSERT_TRUE(link);
    link->Set(StrRef(s.Path("link").c_str()));
    Error e;
    StrBuf hex;
    link->Digest(DIGEST_GIT_COUNTED, &hex, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(std::string(hex.Text()),
              FirstWord(RunTool({"git", "hash-object", "--stdin"}, s.Path("text")).out));
}

TEST(FileSysDigest, AFileThatCannotBeReadGetsNoDigest)
{
    for (DigestKind kind : {DIGEST_MD5, DIGEST_GIT_COUNTED, DIGEST_GIT_SIZED, DIGEST_SHA256})
    {
        auto f = Binary("/nonexistent/file");
        Error e;
        // The buffer starts with old text to show that a failure empties it; otherwise a caller
        // that missed the error could take the old text for a digest.
        StrBuf hex("stale");
        f->Digest(kind, &hex, &e);
        EXPECT_TRUE(e.Test()) << kind;
        EXPECT_EQ(hex.Length(), 0u) << kind << ": " << hex.Text();
    }
}

// Copying, comparing, whole-file reads and writes.

TEST(FileSysCompare, DifferencesEqualityAndErrorsAreThreeAnswers)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    Tunables::Snapshot saved;
    Debug::SetLevels("filesys.bufsize=4096");
    // With blocks of 4096 bytes this makes 12305 bytes: three full blocks and a tail of 17, so
    // both whole and partial reads are compared.
    const std::string base = Noise(3 * 4096 + 17);
    std::string lastByte = base;
    // Flipping the lowest bit makes the byte differ whatever value it had.
    lastByte.back() ^= 1;
    std::string atBlockEdge = base;
    // The first block holds indexes 0 to 4095, so index 4096 opens the second.
    atBlockEdge[4096] ^= 1;
    const struct
    {
        const char *name;
        std::string a, b;
        int expected;
    } cases[] = {
        {"equal", base, base, 0},
        {"both empty", "", "", 0},
        {"last byte", base, lastByte, 1},
        {"first byte of the second block", base, atBlockEdge, 1},
        {"one is a prefix", base, base.substr(0, 4096), 1},
        {"empty against text", "", "x", 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(s.Path("a"), c.a, 0600));
        ASSERT_TRUE(WriteFile(s.Path("b"), c.b, 0600));
        auto a = Binary(s.Path("a")), b = Binary(s.Path("b"));
        Error e;
        EXPECT_EQ(a->Compare(b.get(), &e), c.expected);
        // Asked both ways round, since in the prefix and empty cases either side may be the one
        // that ends first.
        EXPECT_EQ(b->Compare(a.get(), &e), c.expected);
        EXPECT_FALSE(e.Test()) << Text(e);
    }

    // File "a" is still there from the last case. Errors give -1, so a caller that tests only for
    // nonzero would mistake them for a difference. Each direction has its own Error, so that the
    // first failure cannot stand in for the second.
    auto a = Binary(s.Path("a")), missing = Binary(s.Path("missing"));
    Error e1, e2;
    EXPECT_EQ(a->Compare(missing.get(), &e1), -1);
    EXPECT_TRUE(e1.Test());
    EXPECT_EQ(missing->Compare(a.get(), &e2), -1);
    EXPECT_TRUE(e2.Test());
}

TEST(FileSysWhole, CopyReadAndWriteWholeFiles)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    // The first part is 4 + 1 + 3 + 1 + 5 = 14 bytes with its two NULs, which shows that lengths
    // and not terminators rule the copy.
    const std::string data = std::string("with\0nul\0bytes", 14) + Noise(150000);

    auto w = Binary(s.Path("src"));
    Error e;
    w->WriteWhole(StrRef(data.data(), static_cast<unsigned>(data.size())), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Compared inside EXPECT_TRUE so that a failure does not print 150000 bytes of noise.
    EXPECT_TRUE(ReadFile(s.Path("src")) == data);

    auto src = Binary(s.Path("src")), dst = Binary(s.Path("dst"));
    src->Copy(dst.get(), PERM_READWRITE, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(ReadFile(s.Path("dst")) == data);
    EXPECT_EQ(dst->GetPerm(), PERM_READWRITE);
    REQUIRE_PATH_OPERATIONS();
    {
        // The umask can be read only by setting it, so it is put back at once. Created files get
        // their mode cut by it: with 022, 0600 stays 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(ModeOf(s.Path("dst")), 0600u & ~mask);
        auto readOnly = Binary(s.Path("ro"));
        src->Copy(readOnly.get(), PERM_OWNER_READ, &e);
        EXPECT_EQ(ModeOf(s.Path("ro")), 0400u & ~mask);
    }

    StrBuf whole;
    Binary(s.Path("dst"))->ReadWhole(&whole, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(std::string(whole.Text(), whole.Length()) == data);
    EXPECT_EQ(whole.Text()[whole.Length()], '\0');

    StrBuf none("old");
    // The Error was found clear just above, so the one tested next comes from this read.
    Binary(s.Path("missing"))->ReadWhole(&none, &e);
    EXPECT_TRUE(e.Test());
    Error copyError;
    // The source has to be opened before the target is emptied; in the other order the failed copy
    // would destroy dst.
    Binary(s.Path("missing"))->Copy(dst.get(), PERM_READWRITE, &copyError);
    EXPECT_TRUE(copyError.Test());
    EXPECT_TRUE(ReadFile(s.Path("dst")) == data) << "a failed copy touched the target";
}

// A file whose first chmod is refused, as one owned by another user is.
class RefusesFirstChmod : public FileIOBinary
{
public:
    RefusesFirstChmod() { type = FTY_BINARY; }
    void Chmod(FilePermission perm, Error *e) override
    {
        // The first call finds 1, is refused and leaves 0; later calls find 0 or less and go
        // through to the real chmod.
        if (refusals-- > 0)
        {
            // Any error serves to refuse; its text is not checked.
            e->Set(MsgSupp::RequiredParameterNotSet) << "chmod";
            return;
        }
        FileIOBinary::Chmod(perm, e);
    }
    int refusals = 1;
};

TEST(FileSysChmodByCopy, ARefusedChmodIsDoneByCopyingOverTheFile)
{
    REQUIRE_PATH_OPERATIONS();
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    const std::string data = Noise(100000);
    ASSERT_TRUE(WriteFile(s.Path("f"), data, 0600));
    // Starts from a mode other than the one asked for, so the 0400 found below must come from
    // ChmodByCopy.
    ASSERT_EQ(::chmod(s.Path("f").c_str(), 0644), 0);
    RefusesFirstChmod f;
    f.Set(StrRef(s.Path("f").c_str()));
    Error e;
    f.ChmodByCopy(PERM_READONLY, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(ModeOf(s.Path("f")), 0400u);
    EXPECT_TRUE(ReadFile(s.Path("f")) == data);
    // The -A option also lists names that begin with a dot, so a hidden temporary file would be
    // seen.
    EXPECT_EQ(RunTool({"ls", "-A", s.Root()}).out, "f\n") << "a temporary file was left";

    // When the copy cannot be made either, the error stays and nothing is left.
    RefusesFirstChmod missing;
    missing.Set(StrRef(s.Path("missing").c_str()));
    Error m;
    // The first chmod is refused as before, and then the copy fails because there is no file to
    // read.
    missing.ChmodByCopy(PERM_READONLY, &m);
    EXPECT_TRUE(m.Test());
    EXPECT_EQ(RunTool({"ls", "-A", s.Root()}).out, "f\n");
}

TEST(FileSysPrivate, OnlyTheOwnerMayHaveAnyBits)
{
    ScratchDir s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(WriteFile(s.Path("f"), "key", 0600));
    // A single bit for group or others is enough to fail, even the lone execute bit of 0601. The
    // owner's bits need not match the permission passed: 0400 and 0700 both pass against
    // PERM_OWNER_READWRITE.
    const struct
    {
        unsigned mode;
        bool isPrivate;
    } cases[] = {
        {0600, true},  {0400, true},  {0700, true},  {0640, false},
        {0604, false}, {0660, false}, {0601, false},
    };
    auto f = Binary(s.Path("f"));
    for (const auto &c : cases)
    {
        ASSERT_EQ(::chmod(s.Path("f").c_str(), c.mode), 0);
        // The same object is asked after each chmod, so the mode has to be read afresh on each
        // call.
        EXPECT_EQ(f->IsPrivate(PERM_OWNER_READWRITE), c.isPrivate) << std::oct << c.mode;
    }
    EXPECT_TRUE(Binary(s.Root())->IsPrivate(PERM_OWNER_ALL)); // the scratch folder is 0700
    // When the status cannot be read the answer is "not private".
    EXPECT_FALSE(Binary(s.Path("missing"))->IsPrivate(PERM_OWNER_READ));
}

} // namespace

} // namespace filesys_test

#undef REQUIRE_PATH_OPERATIONS
