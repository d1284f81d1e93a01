// Text rules of depot and local paths, with the Windows separator rules run
// through the separator argument.

#include <gtest/gtest.h>

#include "coreutil/pathutil.h"

namespace pathutil_test
{

namespace
{

// Passed as the separator argument, these select Windows or POSIX rules whatever platform the
// tests run on.
const QChar backslash(u'\\');
const QChar slash(u'/');

struct TextCase
{
    const char *input;
    const char *expected;
};

} // namespace

TEST(PathRules, Predicates)
{
    EXPECT_EQ(depotRootPath("depot"), "//depot/");
    EXPECT_TRUE(isDepotPath("//depot/a"));
    EXPECT_FALSE(isDepotPath("/depot/a"));
    EXPECT_TRUE(isDepotRootPath("//"));
    EXPECT_FALSE(isDepotRootPath("//depot"));
    // A local path is a non-empty one that does not start with two slashes.
    EXPECT_TRUE(isLocalPath("/home/a"));
    EXPECT_FALSE(isLocalPath(""));
    EXPECT_FALSE(isLocalPath("//depot"));

    // A drive root is one letter and a colon, with at most one backslash after it. A forward slash
    // or a digit in place of the letter does not qualify.
    EXPECT_TRUE(isDriveRoot("c:"));
    EXPECT_TRUE(isDriveRoot("C:\\"));
    EXPECT_FALSE(isDriveRoot("C:/"));
    EXPECT_FALSE(isDriveRoot("C:\\x"));
    EXPECT_FALSE(isDriveRoot("1:"));

    EXPECT_TRUE(isAllDrivesRoot("\\", backslash));
    EXPECT_FALSE(isAllDrivesRoot("/", slash)); // no list of drives here
    EXPECT_TRUE(isLocalRootPath("/", slash));
    EXPECT_TRUE(isLocalRootPath("\\", backslash));

    // Either kind of separator counts, but a double slash at the end does not, which keeps the
    // depot root from being taken for a path with a trailing separator.
    const struct
    {
        const char *path;
        bool expected;
    } separatorEnds[] = {{"", false},   {"a\\", true},        {"a/", true},
                         {"//", false}, {"//depot//", false}, {"a", false}};
    for (const auto &c : separatorEnds)
        EXPECT_EQ(endsWithSeparator(c.path), c.expected) << c.path;

    // A depot path gets a forward slash even when the local separator is a backslash.
    EXPECT_EQ(withTrailingSeparator("//depot", backslash), "//depot/");
    EXPECT_EQ(withTrailingSeparator("C:\\ws", backslash), "C:\\ws\\");
    EXPECT_EQ(withTrailingSeparator("/ws/", slash), "/ws/");
    EXPECT_EQ(withoutTrailingSeparator("//depot/a/"), "//depot/a");
    // The depot root stays whole, since cutting a slash would leave a text that is no longer a
    // depot path.
    EXPECT_EQ(withoutTrailingSeparator("//"), "//");
    EXPECT_TRUE(startsWithPrefix("abc", "ab"));
    // An empty prefix does not match here, unlike in QString::startsWith().
    EXPECT_FALSE(startsWithPrefix("abc", ""));
    EXPECT_FALSE(startsWithPrefix("", "a"));
}

TEST(PathRules, ComponentsAndExtensions)
{
    // The only dot belongs to a directory, so the name has no extension.
    EXPECT_EQ(extensionDotIndex("//depot/a.b/c"), -1);
    EXPECT_EQ(extensionDotIndex("//depot/a/c.txt"), 11);
    EXPECT_EQ(extensionDotIndex(".profile"), -1);
    EXPECT_EQ(extensionDotIndex("//depot/dir/.profile"), -1);
    // The dot at 12 opens the name and does not count, as with .profile; the one at 14 starts the
    // extension.
    EXPECT_EQ(extensionDotIndex("//depot/dir/.a.b"), 14);
    EXPECT_EQ(extensionDotIndex("C:\\a.b\\c", backslash), -1);
    EXPECT_EQ(extensionDotIndex("C:\\a/c.txt", backslash), 6);

    // A trailing separator stays with the component, so a directory gives dir/ and not an empty
    // text. Input without a name comes back as it is.
    const TextCase components[] = {{"//depot/dir/", "dir/"},
                                   {"//depot/dir/f.txt", "f.txt"},
                                   {"//", "//"},
                                   {"name", "name"},
                                   {"/", "/"},
                                   {"", ""}};
    for (const TextCase &c : components)
        EXPECT_EQ(lastPathComponent(c.input, slash), c.expected) << c.input;

    EXPECT_EQ(depotNameOf("//depot/a/b"), "depot");
    EXPECT_EQ(depotNameOf("//"), "");
    EXPECT_EQ(depotNameOf(""), "");
}

TEST(PathRules, SplitDepotPath)
{
    // The leading double slash is an element of its own. A trailing slash adds no element, but a
    // double slash further in leaves an empty one, so the number of elements is not simply the
    // number of names.
    const struct
    {
        const char *path;
        QStringList expected;
    } cases[] = {
        {"//depot/a/b.txt", {"//", "depot", "a", "b.txt"}},
        {"//depot/", {"//", "depot"}},
        {"a/b/", {"a", "b"}},
        {"a//b", {"a", "", "b"}},
        {"//", {"//"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitDepotPath(c.path), c.expected) << c.path;
}

TEST(PathRules, Parents)
{
    // A trailing slash does not count as a level. The root has an empty parent, which ends a walk
    // upwards.
    const TextCase depotParents[] = {
        {"//depot", "//"}, {"//depot/a", "//depot"}, {"//depot/a/", "//depot"}, {"//", ""}};
    for (const TextCase &c : depotParents)
        EXPECT_EQ(parentPath(c.input, slash), c.expected) << c.input;

    // Above a drive comes the root of all drives, written as a single backslash. A walk from
    // C:\a\b therefore gives C:\a, then C:, then the backslash, then the empty text.
    const TextCase windowsParents[] = {
        {"C:\\dir", "C:"}, {"C:\\dir\\", "C:"}, {"C:\\a\\b", "C:\\a"}, {"C:", "\\"}, {"C:\\", "\\"},
        {"\\", ""},        {"dir", ""}};
    for (const TextCase &c : windowsParents)
        EXPECT_EQ(localParentPath(c.input, backslash), c.expected) << c.input;

    // The first level below the root keeps its slash as the parent, and a relative name without a
    // separator has no parent.
    const TextCase posixParents[] = {
        {"/home/u", "/home"}, {"/home/u/", "/home"}, {"/home", "/"}, {"/", ""}, {"rel", ""}};
    for (const TextCase &c : posixParents)
        EXPECT_EQ(parentPath(c.input, slash), c.expected) << c.input;
}

TEST(PathRules, DepotAndLocalMapping)
{
    // The client prefix is cut off, the rest a/b.txt takes the local separator and is joined to
    // the root.
    EXPECT_EQ(mapDepotPathToLocal("//ws1/a/b.txt", "ws1", "C:\\ws", backslash), "C:\\ws\\a\\b.txt");
    // With the root of all drives nothing is put in front: the first component after the client
    // name is already the drive.
    EXPECT_EQ(mapDepotPathToLocal("//ws1/c/x", "ws1", "\\", backslash), "c\\x");
    EXPECT_EQ(mapDepotPathToLocal("//ws1/a/b.txt", "ws1", "/home/ws", slash), "/home/ws/a/b.txt");
    // Only this client's paths map: another client's, a depot path, a
    // prefix in other letter case or one without its slash give nothing.
    for (const char *foreign : {"//ws2/a/b.txt", "//depot/a", "//WS1/a", "//ws1x/a", "//ws1", ""})
        EXPECT_EQ(mapDepotPathToLocal(foreign, "ws1", "/home/ws", slash), "") << foreign;

    EXPECT_EQ(
        localPathToClientSyntax("C:\\ws\\a\\b.txt", "ws1", "C:\\ws", Qt::CaseSensitive, backslash),
        "//ws1/a/b.txt");
    // A path outside the root comes back unchanged, so the caller has to look at the result to
    // know whether it was mapped.
    EXPECT_EQ(
        localPathToClientSyntax("D:\\other\\x", "ws1", "C:\\ws", Qt::CaseSensitive, backslash),
        "D:\\other\\x");
    // The letter case argument decides only whether the root matches.
    EXPECT_EQ(localPathToClientSyntax("c:\\WS\\a", "ws1", "C:\\ws", Qt::CaseInsensitive, backslash),
              "//ws1/a");
    EXPECT_EQ(localPathToClientSyntax("c:\\WS\\a", "ws1", "C:\\ws", Qt::CaseSensitive, backslash),
              "c:\\WS\\a");
    // A root given with its trailing separator cuts at the same place.
    EXPECT_EQ(localPathToClientSyntax("C:\\a\\b", "ws1", "C:\\", Qt::CaseSensitive, backslash),
              "//ws1/a/b");
    EXPECT_EQ(localPathToClientSyntax("/home/ws/a", "ws1", "/home/ws/", Qt::CaseSensitive, slash),
              "//ws1/a");
    // The root is itself just a separator, so only that one character is cut and etc/x remains.
    EXPECT_EQ(localPathToClientSyntax("/etc/x", "ws1", "/", Qt::CaseSensitive, slash),
              "//ws1/etc/x");
    // The reverse of mapping to the root of all drives: the path does not start with the root's
    // backslash, yet it is mapped whole.
    EXPECT_EQ(localPathToClientSyntax("c\\x", "ws1", "\\", Qt::CaseSensitive, backslash),
              "//ws1/c/x");
    // Round trip on this platform.
    EXPECT_EQ(
        localPathToClientSyntax(mapDepotPathToLocal("//ws1/d/e.png", "ws1", "/w"), "ws1", "/w"),
        "//ws1/d/e.png");
}

TEST(PathRules, IsPathUnder)
{
    // In these two rows the second argument is a depot path, and the answer is true although the
    // texts do not match. A true result is therefore no proof of containment for depot paths.
    EXPECT_TRUE(isPathUnder("//depot/a", "//other/b"));
    EXPECT_TRUE(isPathUnder("/x", "//other"));
    EXPECT_TRUE(isPathUnder("C:\\a", "C:\\a", Qt::CaseSensitive, backslash));
    EXPECT_TRUE(isPathUnder("C:\\a\\b", "C:\\a", Qt::CaseSensitive, backslash));
    // The match must end at a separator: C:\a is a textual prefix of C:\ab but not its parent.
    EXPECT_FALSE(isPathUnder("C:\\ab", "C:\\a", Qt::CaseSensitive, backslash));
    EXPECT_TRUE(isPathUnder("c:\\A\\b", "C:\\a", Qt::CaseInsensitive, backslash));
    EXPECT_FALSE(isPathUnder("c:\\A\\b", "C:\\a", Qt::CaseSensitive, backslash));
    // Here the root ends with the separator itself, so no further one is expected after it.
    EXPECT_TRUE(isPathUnder("/anything", "/"));
    EXPECT_FALSE(isPathUnder("/home/ab", "/home/a"));
}

} // namespace pathutil_test
