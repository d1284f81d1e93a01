// Tests of the Windows path syntax: the conversions to and from the slash
// form, joining, cutting the last component, containment, double-byte
// names, and odd input.  Drive and share detection is checked against
// python3's ntpath.splitdrive.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charset_fixture.h"
#include "support/charsetapi.h"
#include "support/clientcharset.h"
#include "support/pathnt.h"
#include "support/pathposix.h"

namespace pathnt_test
{

namespace
{

// The string is built from the counted length, not from the terminating zero, so the comparisons
// cover exactly the bytes the path says it holds. A wrong Length() shows up as a mismatch even
// when the text in front of the terminator looks right.
std::string Str(const StrPtr &s)
{
    return std::string(s.Text(), s.Length());
}

// A new PathNT takes its charset from the client setting, so this sets it explicitly and no test
// depends on that setting. The default, CS_NONE, makes each byte a character of its own. Tests
// with double-byte names must pass their charset, or a trail byte 0x5C counts as a separator.
PathNT MakePath(const char *text, int charset = CharSetApi::CS_NONE)
{
    PathNT p;
    p.SetCharSet(charset);
    p.Set(text);
    return p;
}

// SetSlashed puts one backslash between root and relative part, except after a root that is empty,
// is "null" or already ends in either kind of separator. Only slashes of the relative part are
// turned round: "C:/ws/" with "a/b" gives "C:/ws/a\b". An empty relative part still gets the
// separator, so "C:\ws" becomes "C:\ws\".
TEST(PathNT, SetSlashed)
{
    struct Case
    {
        const char *root, *relative, *expected;
    } cases[] = {
        {"C:\\ws", "a/b", "C:\\ws\\a\\b"},
        {"C:\\ws\\", "a/b", "C:\\ws\\a\\b"},
        {"C:/ws/", "a/b", "C:/ws/a\\b"}, // the root is taken as it is
        {"null", "a/b", "a\\b"},
        {"NULL", "a", "NULL\\a"}, // only the exact lower-case word
        {"nullx", "a", "nullx\\a"},
        {"", "a/b", "a\\b"},
        {"C:\\ws", "", "C:\\ws\\"},
        {"null", "", ""},
        {"\\", "a", "\\a"},
    };
    for (const Case &c : cases)
    {
        // Starting from a filled path shows that the call replaces the text instead of adding to
        // it.
        PathNT p = MakePath("old text");
        p.SetSlashed(StrRef(c.root), StrRef(c.relative));
        EXPECT_EQ(Str(p), c.expected) << c.root << " + " << c.relative;
        // Text() is also used as a C string, so a zero must follow the counted bytes after each
        // rewrite.
        EXPECT_EQ(p.Text()[p.Length()], 0);
    }
}

// The root matches with ASCII case and the kind of separator ignored, and must end at a component
// boundary: "c:\wsx" is not below "c:\ws" because an "x" follows the match. A root ending in a
// separator needs that separator in the path too, so "C:\Ws" fails under "c:\ws\". With "null" the
// whole path is appended behind a slash, "/C:/ws/f". A lone separator after the root appends
// nothing.
TEST(PathNT, GetSlashedAppendsThePartBelowRoot)
{
    struct Case
    {
        const char *path, *root;
        int result;
        const char *appended; // after the prefix "ws"
    } cases[] = {
        {"C:\\ws\\a\\b", "c:/WS", 1, "/a/b"},
        {"C:\\ws", "c:/WS", 1, ""},
        {"C:\\other", "c:/WS", 0, ""},
        {"C:\\ws\\f", "null", 1, "/C:/ws/f"},
        {"C:\\Ws\\a", "c:/ws", 1, "/a"},
        {"C:\\Ws\\a", "c:\\ws\\", 1, "/a"},
        {"C:\\Ws", "c:\\ws\\", 0, ""},
        {"c:\\wsx", "c:\\ws", 0, ""},
        {"c:\\wsx\\a", "c:\\ws", 0, ""},
        {"C:\\ws/a\\b", "C:\\ws", 1, "/a/b"},
        {"", "null", 1, ""},
        {"", "C:\\", 0, ""},
        {"", "", 1, ""},
        {"\\", "/", 1, ""},
        {"a", "", 0, ""},
        {"C:\\ws\\", "C:\\ws", 1, ""},
    };
    for (const Case &c : cases)
    {
        PathNT p = MakePath(c.path);
        // The prefix tells appending from overwriting, and in the rows with result 0 it shows that
        // a refused conversion leaves the target untouched.
        StrBuf target("ws");
        EXPECT_EQ(p.GetSlashed(StrRef(c.root), target), c.result) << c.path << " under " << c.root;
        EXPECT_EQ(Str(target), std::string("ws") + c.appended) << c.path << " under " << c.root;
        // The conversion writes to the target alone; the path keeps its own separators and case.
        EXPECT_EQ(Str(p), c.path);
    }
}

// This is the containment rule of GetSlashed without any output. An empty root holds the empty
// path and paths that begin with a separator, so "\x" is under it and "C:" is not. In the last row
// 0xE9 and 0xC9 differ by 0x20, just as "i" and "I" do, yet they must not fold.
TEST(PathNT, LiesUnder)
{
    struct Case
    {
        const char *path, *root;
        int result;
    } cases[] = {
        {"C:\\Ws\\a", "c:/ws", 1},
        {"C:\\Ws\\a", "c:\\ws\\", 1},
        {"C:\\Ws", "c:/ws", 1},
        {"C:\\Ws", "c:\\ws\\", 0},
        {"c:\\wsx", "c:\\ws", 0},
        {"C:\\WS\\A\\B", "c:\\ws\\a", 1},
        {"c:\\ws", "c:\\ws\\a", 0},
        {"d:\\ws\\a", "c:\\ws", 0},
        {"\\\\srv\\share\\x", "//SRV/share", 1},
        {"C:\\ws", "C:\\ws", 1},
        {"", "", 1},
        {"", "C:", 0},
        {"C:", "", 0},
        {"\\x", "", 1},
        {"C:\\\xe9", "c:\\\xc9", 0}, // bytes >= 128 exact
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakePath(c.path).LiesUnder(StrRef(c.root)), c.result)
            << c.path << " under " << c.root;
}

// Five bytes of the text are "c:\ws"; the "x" behind them is not part of the root. Reading on to
// the terminator would turn both results round: "C:\ws\a" would no longer match and "C:\wsx\a"
// would.
TEST(PathNT, LiesUnderReadsTheRootOnlyUpToItsLength)
{
    const char text[] = "c:\\wsx";
    EXPECT_EQ(MakePath("C:\\ws\\a").LiesUnder(StrRef(text, 5)), 1);
    EXPECT_EQ(MakePath("C:\\wsx\\a").LiesUnder(StrRef(text, 5)), 0);
}

// Leading "." and ".." components of the local path are used up against the root, each ".."
// cutting one component but never the drive or share. From "C:\ws\sub" four of them reach "C:\"
// after two, and the other two change nothing. A local path with one leading separator keeps just
// the root's drive, and one with its own drive and separator, or a share, replaces the root. For a
// matching drive such as "c:..\x" the result has the local spelling of the letter.
TEST(PathNT, Join)
{
    struct Case
    {
        const char *root, *local, *expected;
    } cases[] = {
        {"C:\\ws\\sub", "..\\x", "C:\\ws\\x"},
        {"C:\\ws\\sub", ".\\x", "C:\\ws\\sub\\x"},
        {"C:\\ws\\sub", "\\x", "C:\\x"},
        {"C:\\ws\\sub", "D:\\x", "D:\\x"},
        {"C:\\ws\\sub", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"C:\\ws\\sub", "", "C:\\ws\\sub"},
        {"C:\\ws\\sub", "..\\..\\..\\..\\x", "C:\\x"},
        {"C:\\ws\\sub", "..", "C:\\ws"},
        {"C:\\ws\\sub", "./../x", "C:\\ws\\x"},
        {"C:\\ws\\sub", "a\\..\\b", "C:\\ws\\sub\\a\\..\\b"}, // only leading ones resolve
        {"C:\\ws\\sub", "a/b", "C:\\ws\\sub\\a/b"},           // local text stays as given
        {"C:\\ws\\sub", "..x", "C:\\ws\\sub\\..x"},
        {"C:\\ws\\sub", ".x", "C:\\ws\\sub\\.x"},
        {"C:\\ws\\sub\\", "x", "C:\\ws\\sub\\x"},
        {"C:\\", "x", "C:\\x"},
        {"", "x", "x"},
        {"", "..\\x", "x"},
        {"\\\\srv\\share\\d", "..\\..\\x", "\\\\srv\\share\\x"},
        {"/ws", "a", "/ws\\a"},
        // A drive without a separator: resolved against a root on the same
        // drive, left for the system on any other.
        {"C:\\ws\\sub", "C:x", "C:\\ws\\sub\\x"},
        {"C:\\ws\\sub", "c:..\\x", "c:\\ws\\x"},
        {"C:\\ws\\sub", "C:", "C:\\ws\\sub"},
        {"C:\\ws\\sub", "D:x", "D:x"},
        {"C:\\ws\\sub", "D:", "D:"},
        {"\\ws", "D:x", "D:x"},
    };
    for (const Case &c : cases)
    {
        PathNT p = MakePath("old");
        p.Join(StrRef(c.root), StrRef(c.local));
        EXPECT_EQ(Str(p), c.expected) << c.root << " + " << c.local;
    }
}

// The cut comes at the last separator that has something behind it, so a trailing separator stays
// with its component: "a\b\" splits into "a" and "b\". The separator at the cut is dropped unless
// it belongs to the root, as in "C:\a", which leaves "C:\". When just a drive, share or root
// separator is left, the result is 0 and the path stays as it is.
TEST(PathNT, StripLast)
{
    struct Case
    {
        const char *path;
        int result;
        const char *stripped, *last;
    } cases[] = {
        {"C:\\a\\b", 1, "C:\\a", "b"},
        {"C:\\a", 1, "C:\\", "a"},
        {"C:\\", 0, "C:\\", ""},
        {"C:", 0, "C:", ""},
        {"C:a", 1, "C:", "a"},
        {"\\\\srv\\share\\d", 1, "\\\\srv\\share\\", "d"},
        {"\\\\srv\\share", 0, "\\\\srv\\share", ""},
        {"\\\\srv\\share\\", 0, "\\\\srv\\share\\", ""},
        {"\\\\srv", 0, "\\\\srv", ""},
        {"//srv/share/d/e", 1, "//srv/share/d", "e"},
        {"a\\b\\", 1, "a", "b\\"},
        {"C:\\a\\b\\", 1, "C:\\a", "b\\"},
        {"b\\", 1, "", "b\\"},
        {"a/b", 1, "a", "b"},
        {"a", 1, "", "a"},
        {"\\a", 1, "\\", "a"},
        {"", 0, "", ""},
        {"\\", 0, "\\", ""},
        {"/", 0, "/", ""},
        {"\\\\", 0, "\\\\", ""},
    };
    for (const Case &c : cases)
    {
        PathNT p = MakePath(c.path);
        // The old text proves that the output is emptied when nothing can be cut, so a caller
        // never sees the component of an earlier call.
        StrBuf last("previous");
        EXPECT_EQ(p.StripLast(&last), c.result) << c.path;
        EXPECT_EQ(Str(p), c.stripped) << c.path;
        EXPECT_EQ(Str(last), c.last) << c.path;
        EXPECT_EQ(p.Text()[p.Length()], 0);

        // The component is optional: with a null pointer the result and the remaining path must be
        // the same as above.
        PathNT q = MakePath(c.path);
        EXPECT_EQ(q.StripLast(nullptr), c.result) << c.path;
        EXPECT_EQ(Str(q), c.stripped) << c.path;
    }
}

// The root StripLast finds (what is left once nothing more can be cut) is
// the drive or share that ntpath.splitdrive finds, with the separator after
// it; and the first cut fails exactly when nothing follows that root.
TEST(PathNT, StripLastRootMatchesSplitDrive)
{
    // No input may contain a newline, since that byte separates them in the file the script reads.
    const std::vector<std::string> inputs = {
        "C:\\a\\b",
        "C:",
        "c:x",
        "C:\\",
        "C:/a/b",
        "::x",
        "1:\\x",
        "\\\\srv\\share\\d",
        "\\\\srv\\share\\",
        "\\\\srv\\share",
        "\\\\srv",
        "\\\\",
        "//srv/share/d/e",
        "\\\\\\x",
        "\\\\srv\\\\x",
        "\\\\srv/share\\x",
        "\\\\?\\C:\\x",
        "/a",
        "\\a",
        "a\\b",
        "",
        "a",
        "a\\\\b",
        "\\\\a\\b\\c\\d\\",
        "C:\\\\a",
        "//",
        "//srv",
        "x:y\\z\\",
    };
    CharsetTest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string input;
    for (const std::string &s : inputs)
        input += s + "\n";
    // Every input, the empty one included, ends in a newline. Splitting therefore yields one
    // surplus empty string at the end, which the script drops with [:-1], while the empty input
    // survives as an empty line.
    ASSERT_TRUE(CharsetTest::WriteFile(dir, "paths", input));
    ASSERT_TRUE(CharsetTest::WriteFile(dir, "roots", ""));
    // For each path the script prints the drive or share plus at most one separator, a tab, and 1
    // if that is the whole path. "C:\a\b" splits into "C:" and "\a\b", which prints root "C:\" and
    // 0. The raw string lets the backslash escapes reach Python unchanged.
    const char *script = R"PY(
import ntpath, sys
out = []
for p in sys.stdin.read().split('\n')[:-1]:
    d, rest = ntpath.splitdrive(p)
    root = d + (rest[0] if rest[:1] in ('\\', '/') and rest else '')
    out.append('%s\t%d' % (root, 1 if len(root) == len(p) else 0))
sys.stdout.write('\n'.join(out) + '\n')
)PY";
    ASSERT_TRUE(CharsetTest::Run({"python3", "-c", script}, dir.Path("paths"), dir.Path("roots")));
    const std::string roots = CharsetTest::ReadFile(dir.Path("roots"));

    size_t at = 0;
    for (const std::string &s : inputs)
    {
        const size_t nl = roots.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        const std::string line = roots.substr(at, nl - at);
        at = nl + 1;
        // The flag is the last field, so searching from the end finds its tab whatever the root
        // contains.
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string expectedRoot = line.substr(0, tab);
        const bool nothingToCut = line.substr(tab + 1) == "1";

        PathNT p = MakePath(s.c_str());
        EXPECT_EQ(p.StripLast(nullptr), nothingToCut ? 0 : 1) << s;
        // Cutting until StripLast refuses leaves the root. The limit of 100 is far above the depth
        // of these inputs; it makes a StripLast that never returns 0 fail the comparison below
        // instead of hanging the test.
        for (int i = 0; i < 100 && p.StripLast(nullptr); ++i)
        {
        }
        EXPECT_EQ(Str(p), expectedRoot) << s;
    }
    // Nothing may be left over: the script answered with exactly one line per input, so no root
    // was compared with the wrong path.
    EXPECT_EQ(at, roots.size());
}

// 0x95 0x5C is one Shift-JIS character; 0x81 0x5C one in the stepping of
// CP949 and CP936.  None of them holds a separator.
TEST(PathNT, DoubleByteTrailBackslashIsNotASeparator)
{
    struct Case
    {
        const char *name;
        int charset;
        const char *character;
    } cases[] = {
        {"Shift-JIS", CharSetApi::CS_SHIFTJIS, "\x95\x5C"},
        {"CP949", CharSetApi::CS_CP949, "\x81\x5C"},
        {"CP936", CharSetApi::CS_CP936, "\x81\x5C"},
    };
    for (const Case &c : cases)
    {
        const std::string ch = c.character;
        const std::string dir = "C:\\ws\\" + ch;

        PathNT p = MakePath(dir.c_str(), c.charset);
        StrBuf last;
        EXPECT_EQ(p.StripLast(&last), 1) << c.name;
        EXPECT_EQ(Str(p), "C:\\ws") << c.name;
        EXPECT_EQ(Str(last), ch) << c.name;

        // Here the character stands in the middle of the path. A conversion byte by byte would
        // turn its 0x5C into a slash and break the name, so the character must come out unchanged
        // between the two real separators.
        PathNT file = MakePath((dir + "\\f").c_str(), c.charset);
        StrBuf target;
        EXPECT_EQ(file.GetSlashed(StrRef("C:\\ws"), target), 1) << c.name;
        EXPECT_EQ(Str(target), "/" + ch + "/f") << c.name;

        // The root ends inside the character, so the path is not under it.
        const std::string lead = "C:\\ws\\" + ch.substr(0, 1);
        EXPECT_EQ(MakePath((dir + "\\f").c_str(), c.charset).LiesUnder(StrRef(lead.c_str())), 0)
            << c.name;

        PathNT joined = MakePath("", c.charset);
        joined.SetSlashed(StrRef(dir.c_str()), StrRef("a"));
        EXPECT_EQ(Str(joined), dir + "\\a") << c.name; // the name does not end with "\"

        // The ".." has to take the two-byte name off as one component. The text left by SetSlashed
        // plays no part, because Join starts from its root operand.
        joined.Join(StrRef(dir.c_str()), StrRef("..\\x"));
        EXPECT_EQ(Str(joined), "C:\\ws\\x") << c.name;
    }

    // Byte by byte the same text does split: the charset is what protects it.
    PathNT bytes = MakePath("C:\\ws\\\x95\x5C"
                            "f");
    // The literal above is in two pieces because an "f" directly after \x5C would be read as a
    // further hex digit.
    StrBuf last;
    EXPECT_EQ(bytes.StripLast(&last), 1);
    EXPECT_EQ(Str(last), "f");
}

// Comparison has to step by character. Alone, 0x41 and 0x61 are "A" and "a"; as trail bytes they
// pick different characters, and folding them would place a path under a directory with another
// name.
TEST(PathNT, TrailBytesDoNotFoldAsLetters)
{
    // 0x83 0x41 and 0x83 0x61 are two different Shift-JIS characters.
    EXPECT_EQ(
        MakePath("C:\\\x83\x41\\f", CharSetApi::CS_SHIFTJIS).LiesUnder(StrRef("c:\\\x83\x61")), 0);
    EXPECT_EQ(
        MakePath("C:\\\x83\x41\\f", CharSetApi::CS_SHIFTJIS).LiesUnder(StrRef("c:\\\x83\x41")), 1);
    // Byte by byte they are an unknown byte and a letter, and the letter folds.
    EXPECT_EQ(MakePath("C:\\\x83\x41\\f").LiesUnder(StrRef("c:\\\x83\x61")), 1);
}

TEST(PathNT, CharsetComesFromTheClientSetting)
{
    // The charset is read when a path is constructed and then belongs to that object, so p keeps
    // Shift-JIS after the setting changes. The setting goes to CS_NONE at once, so tests that run
    // later do not inherit Shift-JIS.
    SetClientCharSet(CharSetApi::CS_SHIFTJIS);
    PathNT p;
    SetClientCharSet(CharSetApi::CS_NONE);
    EXPECT_EQ(p.GetCharSet(), CharSetApi::CS_SHIFTJIS);
    EXPECT_EQ(PathNT().GetCharSet(), CharSetApi::CS_NONE);
    p.SetCharSet(CharSetApi::CS_UTF8);
    EXPECT_EQ(p.GetCharSet(), CharSetApi::CS_UTF8);
    EXPECT_STREQ(PathNT::PlatformName(), "NT");
}

// Arguments that are the path's own text, or its target.
TEST(PathNT, OperandsMayBeThePathItself)
{
    // In these calls an operand's text is the very buffer being rewritten. The result must be as
    // if the operand had been copied before the first write; otherwise the method would read bytes
    // it has already changed or storage it has replaced.
    PathNT p = MakePath("C:\\ws");
    p.SetSlashed(p, StrRef("a/b"));
    EXPECT_EQ(Str(p), "C:\\ws\\a\\b");
    p.Join(p, StrRef("..\\c"));
    EXPECT_EQ(Str(p), "C:\\ws\\a\\c");
    // The local operand is p itself and has its own drive, so it wins over "D:\r" and p comes out
    // unchanged.
    p.Join(StrRef("D:\\r"), p);
    EXPECT_EQ(Str(p), "C:\\ws\\a\\c");
    p.SetSlashed(StrRef("null"), p);
    EXPECT_EQ(Str(p), "C:\\ws\\a\\c");
    // As its own target the path grows by the converted part: "/a/c" is added behind "C:\ws\a\c".
    // Root and path must be read before the append moves the text.
    EXPECT_EQ(p.GetSlashed(StrRef("C:\\ws"), p), 1);
    EXPECT_EQ(Str(p), "C:\\ws\\a\\c/a/c");
    PathNT q = MakePath("C:\\a\\b");
    // The object is both the path being cut and the place for the component; the component is what
    // remains.
    EXPECT_EQ(q.StripLast(&q), 1);
    EXPECT_EQ(Str(q), "b");
}

// Lone separators, unfinished double-byte characters at the end, NUL-free
// odd bytes and very long names go through every operation without reading
// or writing outside the text (the sanitizers watch).
TEST(PathNT, OddInputStaysInBounds)
{
    // 70000 bytes are more than a 16-bit length can count, whose limit is 65535.
    const std::string longName(70000, 'n');
    // Several texts end in the middle of a character: 0x95 and 0xFC are Shift-JIS lead bytes
    // without a trail byte, and E3 81 is a UTF-8 sequence short of its third byte. Stepping by the
    // full character width there would pass the terminator.
    const std::vector<std::string> texts = {
        "",
        "\\",
        "/",
        "\\\\",
        "//",
        ":",
        "C:",
        "\\\\\\",
        "\x95",
        "C:\\\x95",
        "\xE3\x81",
        "a\\\xFC",
        longName,
        "C:\\" + longName + "\\" + longName,
        "\\\\" + longName,
    };
    const int charsets[] = {CharSetApi::CS_NONE, CharSetApi::CS_UTF8, CharSetApi::CS_SHIFTJIS};
    for (int charset : charsets)
        for (const std::string &a : texts)
            for (const std::string &b :
                 {std::string(""), std::string("\\"), std::string("\x95"), longName})
            {
                // The return values are ignored because the calls themselves are the test. The
                // second Join decides which text the cuts below start from.
                PathNT p = MakePath(a.c_str(), charset);
                StrBuf target;
                p.GetSlashed(StrRef(b.c_str()), target);
                p.LiesUnder(StrRef(b.c_str()));
                p.SetSlashed(StrRef(a.c_str()), StrRef(b.c_str()));
                p.Join(StrRef(a.c_str()), StrRef(b.c_str()));
                p.Join(StrRef(b.c_str()), StrRef(a.c_str()));
                for (int i = 0; i < 8 && p.StripLast(&target); ++i)
                {
                }
                EXPECT_EQ(p.Text()[p.Length()], 0);
            }

    PathNT deep = MakePath(("C:\\" + longName + "\\x").c_str());
    StrBuf last;
    EXPECT_EQ(deep.StripLast(&last), 1);
    EXPECT_EQ(Str(last), "x");
    // What remains is "C:\" and the long name, 70003 bytes; the separator before "x" goes with the
    // cut because it is not part of the root.
    EXPECT_EQ(deep.Length(), 3 + longName.size());
}

// The factory picks the syntax of the platform the program runs on, here PathPosix. A PathNT is
// therefore constructed directly in these tests, which works on any platform.
TEST(PathSys, CreateGivesThePosixSyntaxHere)
{
    // Create returns a bare pointer that the caller owns, so it goes straight into a unique_ptr;
    // CreateUnique hands over the same ownership by type.
    std::unique_ptr<PathSys> p(PathSys::Create());
    EXPECT_NE(dynamic_cast<PathPosix *>(p.get()), nullptr);
    EXPECT_EQ(p->Length(), 0u);
    std::unique_ptr<PathSys> q = PathSys::CreateUnique();
    EXPECT_NE(dynamic_cast<PathPosix *>(q.get()), nullptr);
    EXPECT_STREQ(PathSys::PlatformName(), "UNIX");

    *q = "/ws";
    // Called through the base class, Join must still reach the POSIX version, and it must accept
    // the path itself as root there too.
    q->Join(*q, StrRef("a"));
    EXPECT_EQ(Str(*q), "/ws/a");
}

} // namespace

} // namespace pathnt_test
