// Tests of the POSIX path syntax: "/" only, no drives or shares, names
// compared byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pathposix.h"

namespace pathposix_test
{

namespace
{

// The counted length decides what is compared, so bytes missing from or surplus to Length() are
// noticed.
std::string Str(const StrPtr &s)
{
    return std::string(s.Text(), s.Length());
}

PathPosix MakePath(const char *text)
{
    PathPosix p;
    p.Set(text);
    return p;
}

// A slash is inserted unless the root is empty, is "null" or already ends in one. "/ws" with an
// empty relative part still becomes "/ws/", and the relative text is copied without any
// conversion.
TEST(PathPosix, SetSlashed)
{
    struct Case
    {
        const char *root, *relative, *expected;
    } cases[] = {
        {"/ws", "a/b", "/ws/a/b"},   {"/ws/", "a/b", "/ws/a/b"}, {"null", "a/b", "a/b"},
        {"", "a/b", "a/b"},          {"/", "a", "/a"},           {"/ws", "", "/ws/"},
        {"/ws", "a\\b", "/ws/a\\b"}, // a backslash is an ordinary name byte here
    };
    for (const Case &c : cases)
    {
        PathPosix p = MakePath("old");
        p.SetSlashed(StrRef(c.root), StrRef(c.relative));
        EXPECT_EQ(Str(p), c.expected) << c.root << " + " << c.relative;
    }
}

// GetSlashed and LiesUnder must agree on containment, so one table serves both. The match has to
// end at a "/" or at the end of the path: "/wsx" is not under "/ws". The appended part begins with
// a single slash whether or not the root ends in one, so "/a" under "/" gives "/a". In the last
// row the names differ in one byte of a UTF-8 letter, and no folding makes them equal.
TEST(PathPosix, GetSlashedAndLiesUnder)
{
    struct Case
    {
        const char *path, *root;
        int result;
        const char *appended; // after the prefix "ws"
    } cases[] = {
        {"/ws/a/b", "/ws", 1, "/a/b"},
        {"/ws/a/b", "/ws/", 1, "/a/b"},
        {"/ws", "/ws", 1, ""},
        {"/ws", "/ws/", 0, ""},
        {"/wsx", "/ws", 0, ""},
        {"/WS/a", "/ws", 0, ""}, // byte-exact: case matters
        {"/other", "/ws", 0, ""},
        {"/ws/f", "null", 1, "/ws/f"},
        {"a/b", "null", 1, "/a/b"},
        {"/a", "/", 1, "/a"},
        {"/", "/", 1, ""},
        {"", "/", 0, ""},
        {"", "", 1, ""},
        {"/a", "", 1, "/a"},
        {"a", "", 0, ""},
        {"/ws\\a", "/ws", 0, ""}, // "\" does not separate
        {"/w\xc3\xa9/a", "/w\xc3\x89", 0, ""},
    };
    for (const Case &c : cases)
    {
        PathPosix p = MakePath(c.path);
        StrBuf target("ws");
        EXPECT_EQ(p.GetSlashed(StrRef(c.root), target), c.result) << c.path << " under " << c.root;
        EXPECT_EQ(Str(target), std::string("ws") + c.appended) << c.path << " under " << c.root;
        // "null" stands for no root in GetSlashed. These rows say nothing about how LiesUnder
        // takes that word, so it is left out.
        if (std::string(c.root) != "null")
        {
            EXPECT_EQ(p.LiesUnder(StrRef(c.root)), c.result) << c.path << " under " << c.root;
        }
    }
}

// A local path that begins with "/" replaces the root completely. Otherwise each leading ".." cuts
// one component and stops at "/": from "/ws/sub" the first gives "/ws", the second "/", and the
// other two change nothing.
TEST(PathPosix, Join)
{
    struct Case
    {
        const char *root, *local, *expected;
    } cases[] = {
        {"/ws/sub", "x", "/ws/sub/x"},
        {"/ws/sub", "../x", "/ws/x"},
        {"/ws/sub", "./x", "/ws/sub/x"},
        {"/ws/sub", "/x", "/x"},
        {"/ws/sub", "", "/ws/sub"},
        {"/ws/sub", "..", "/ws"},
        {"/ws/sub", "../../../../x", "/x"},
        {"/ws/sub", "a/../b", "/ws/sub/a/../b"}, // only leading ones resolve
        {"/ws/sub", "..x", "/ws/sub/..x"},
        {"/ws/sub/", "x", "/ws/sub/x"},
        {"/ws/sub", "C:\\x", "/ws/sub/C:\\x"}, // no drives
        {"/", "x", "/x"},
        {"", "x", "x"},
        {"", "../x", "x"},
        {"/", "..", "/"},
    };
    for (const Case &c : cases)
    {
        PathPosix p = MakePath("old");
        p.Join(StrRef(c.root), StrRef(c.local));
        EXPECT_EQ(Str(p), c.expected) << c.root << " + " << c.local;
    }
}

// Leading slashes form the root and survive the cut, so "//a" leaves "//" while "//" alone cannot
// be cut. With no drives and no backslash separators, "C:" and "a\b" are plain names that are cut
// whole and leave an empty path.
TEST(PathPosix, StripLast)
{
    struct Case
    {
        const char *path;
        int result;
        const char *stripped, *last;
    } cases[] = {
        {"/a/b", 1, "/a", "b"}, {"/a", 1, "/", "a"},      {"/", 0, "/", ""},
        {"", 0, "", ""},        {"//", 0, "//", ""},      {"//a", 1, "//", "a"},
        {"a/b/", 1, "a", "b/"}, {"/a/b/", 1, "/a", "b/"}, {"a", 1, "", "a"},
        {"b/", 1, "", "b/"},    {"a\\b", 1, "", "a\\b"},  {"C:", 1, "", "C:"},
    };
    for (const Case &c : cases)
    {
        PathPosix p = MakePath(c.path);
        // The old text shows that the output is emptied when the result is 0.
        StrBuf last("previous");
        EXPECT_EQ(p.StripLast(&last), c.result) << c.path;
        EXPECT_EQ(Str(p), c.stripped) << c.path;
        EXPECT_EQ(Str(last), c.last) << c.path;
        EXPECT_EQ(p.Text()[p.Length()], 0);
    }
}

// Operands share the buffer that is being rewritten, so each method must finish reading them, or
// copy them, before it changes the text.
TEST(PathPosix, OperandsMayBeThePathItself)
{
    PathPosix p = MakePath("/ws");
    p.SetSlashed(p, StrRef("a/b"));
    EXPECT_EQ(Str(p), "/ws/a/b");
    p.Join(p, StrRef("../c"));
    EXPECT_EQ(Str(p), "/ws/a/c");
    p.Join(StrRef("/r"), p);
    EXPECT_EQ(Str(p), "/ws/a/c");
    // With the path as its own target, "/a/c" is appended to "/ws/a/c".
    EXPECT_EQ(p.GetSlashed(StrRef("/ws"), p), 1);
    EXPECT_EQ(Str(p), "/ws/a/c/a/c");
    PathPosix q = MakePath("/a/b");
    // The component overwrites the path it was cut from.
    EXPECT_EQ(q.StripLast(&q), 1);
    EXPECT_EQ(Str(q), "b");
    EXPECT_STREQ(PathPosix::PlatformName(), "UNIX");
}

TEST(PathPosix, OddInputStaysInBounds)
{
    const std::string longName(70000, 'n');
    // Each text is paired with each of the nine, itself included, so the largest join puts two
    // paths of 140002 bytes together.
    const std::vector<std::string> texts = {
        "", "/", "//", "///", ".", "..", "\xE3\x81", longName, "/" + longName + "/" + longName};
    for (const std::string &a : texts)
        for (const std::string &b : texts)
        {
            PathPosix p = MakePath(a.c_str());
            StrBuf target;
            p.GetSlashed(StrRef(b.c_str()), target);
            p.LiesUnder(StrRef(b.c_str()));
            p.SetSlashed(StrRef(a.c_str()), StrRef(b.c_str()));
            p.Join(StrRef(a.c_str()), StrRef(b.c_str()));
            // The limit keeps the test finite should a cut keep succeeding; fewer cuts are enough
            // for these texts.
            for (int i = 0; i < 8 && p.StripLast(&target); ++i)
            {
            }
            EXPECT_EQ(p.Text()[p.Length()], 0);
        }

    PathPosix deep = MakePath(("/" + longName + "/x").c_str());
    StrBuf last;
    EXPECT_EQ(deep.StripLast(&last), 1);
    EXPECT_EQ(Str(last), "x");
    // Comparing the whole text, not just its length, shows that the long name survived the cut
    // byte for byte.
    EXPECT_EQ(Str(deep), "/" + longName);
}

} // namespace

} // namespace pathposix_test
