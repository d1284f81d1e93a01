// Permitted paths for files the server names.

#include "client/clientfilepath.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "support/msgcatalog.h"
#include "tests/client/clientfile_fixture.h"

namespace clientfilepath_test
{

namespace
{

using ClientFileTest::Scratch;

TEST(ClientFilePathTest, RefusesTicketTrustParentComponentsAndPathsOutsideTheRoots)
{
    Scratch root;
    Scratch temp;
    Scratch elsewhere;
    PermittedPaths permitted;
    permitted.roots.Set((root.Path() + ";" + root / "second").c_str());
    permitted.tempDirs.Set(temp.Path().c_str());
    permitted.ticketFile.Set((root / "tickets").c_str());
    permitted.trustFile.Set((root / "trust").c_str());

    struct Case
    {
        std::string path;
        bool ok;
    } cases[] = {
        {root / "a/b.png", true},
        {root / "second/x", true},
        {temp / "t1.tmp", true},
        {elsewhere / "x", false},
        {root / "tickets", false},
        {root / "trust", false},
        {root / "a/../../escape", false},
        {root / "..", false},
        {root.Path() + "x/sibling", false}, // a prefix of the root's text is not inside it
    };
    for (const auto &c : cases)
    {
        Error e;
        bool ok = CheckPermittedPath(StrRef(c.path.c_str()), permitted, &e);
        EXPECT_EQ(ok, c.ok) << c.path;
        EXPECT_EQ(e.Test(), !c.ok) << c.path;
        if (!c.ok)
        {
            EXPECT_TRUE(e.CheckId(MsgClient::FileNotInsidePermittedFilesystem)) << c.path;
            EXPECT_EQ(e.GetSeverity(), E_FAILED);
        }
    }
}

// Without a root a client has no place of its own a server may choose:
// neither an absolute nor a relative path is admitted, nor the temporary
// directories, which are shared.
TEST(ClientFilePathTest, WithoutRootsNoPathIsAdmitted)
{
    Scratch dir;
    PermittedPaths permitted;
    permitted.tempDirs.Set(dir.Path().c_str());
    permitted.ticketFile.Set((dir / "tickets").c_str());

    for (const std::string &path : {std::string("/anywhere/at/all"), std::string("relative/x"),
                                    dir / "t1.tmp", dir / "tickets"})
    {
        Error e;
        EXPECT_FALSE(CheckPermittedPath(StrRef(path.c_str()), permitted, &e)) << path;
        EXPECT_TRUE(e.CheckId(MsgClient::FileNotInsidePermittedFilesystem)) << path;
    }
    Error e;
    EXPECT_FALSE(CheckPermittedPath(StrRef("sub/../x"), permitted, &e));
    StrBuf text;
    e.Fmt(&text);
    EXPECT_STREQ(text.Text(), "File sub/../x is not inside permitted filesystem path ");
}

// A file the caller named itself (a print's output) is the one path
// admitted, whatever the roots and temporary directories say, and only
// under its own spelling: another way to the same place is refused too.
TEST(ClientFilePathTest, AnOwnFileIsTheOnlyPathAdmitted)
{
    Scratch root;
    Scratch temp;
    ASSERT_TRUE(ClientFileTest::MakeLink(temp.Path(), root / "linked"));
    const std::string own = temp / "store/a.png";
    PermittedPaths permitted;
    permitted.roots.Set(root.Path().c_str());
    permitted.tempDirs.Set(temp.Path().c_str());
    permitted.ticketFile.Set((temp / "tickets").c_str());
    permitted.ownFile.Set(own.c_str());

    struct Case
    {
        std::string path;
        bool ok;
    } cases[] = {
        {own, true},
        {temp.Path() + "/store//./a.png", true},
        {temp / "store/b.png", false},        // beside it
        {temp / "a.png", false},              // in the folder above
        {root / "x.png", false},              // inside the root
        {root / "linked/store/a.png", false}, // the same file through a link
        {temp / "store/a.png/../a.png", false},
        {"store/a.png", false},
    };
    for (const auto &c : cases)
    {
        Error e;
        EXPECT_EQ(CheckPermittedPath(StrRef(c.path.c_str()), permitted, &e), c.ok) << c.path;
        if (c.ok) continue;
        StrBuf text;
        e.Fmt(&text);
        EXPECT_EQ(std::string(text.Text()),
                  "File " + c.path + " is not inside permitted filesystem path " + own);
    }

    // The ticket file stays refused even where the caller names it.
    permitted.ownFile.Set((temp / "tickets").c_str());
    Error e;
    EXPECT_FALSE(CheckPermittedPath(StrRef((temp / "tickets").c_str()), permitted, &e));
}

// A client that keeps no workspace files admits no path the server names
// in a command without an own file, whatever its roots and temporary
// directories; its own file, when it has one, is admitted as before.
TEST(ClientFilePathTest, WithoutAWorkspaceOnlyTheOwnFileIsAdmitted)
{
    Scratch root;
    Scratch temp;
    const std::string own = temp / "store/a.png";
    struct Case
    {
        const char *name;
        std::string path;
        bool withOwnFile;
        bool ok;
    } cases[] = {
        {"inside the root", root / "a.png", false, false},
        {"inside a temporary directory", temp / "t1.tmp", false, false},
        {"the own file", own, true, true},
        {"beside the own file", temp / "store/b.png", true, false},
        {"inside the root with an own file", root / "a.png", true, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        PermittedPaths permitted;
        permitted.roots.Set(root.Path().c_str());
        permitted.tempDirs.Set(temp.Path().c_str());
        permitted.ownFileOnly = true;
        if (c.withOwnFile) permitted.ownFile.Set(own.c_str());
        Error e;
        EXPECT_EQ(CheckPermittedPath(StrRef(c.path.c_str()), permitted, &e), c.ok);
        EXPECT_EQ(e.CheckId(MsgClient::FileNotInsidePermittedFilesystem), !c.ok);
        // The same paths with the workspace writable: the rule of the roots.
        permitted.ownFileOnly = false;
        Error open;
        EXPECT_EQ(CheckPermittedPath(StrRef(c.path.c_str()), permitted, &open),
                  c.withOwnFile ? c.ok : true);
    }
}

// Another spelling of the ticket or trust file, or a way to it through a
// linked directory, names the same file and is refused as well.
TEST(ClientFilePathTest, TicketAndTrustFilesAreRefusedUnderEverySpelling)
{
    Scratch home;
    Scratch work;
    ClientFileTest::WriteBytes(home / "tickets", "t");
    ASSERT_TRUE(ClientFileTest::MakeLink(home.Path(), work / "home"));
    PermittedPaths permitted;
    permitted.roots.Set((home.Path() + ";" + work.Path()).c_str());
    permitted.ticketFile.Set((home / "tickets").c_str());
    permitted.trustFile.Set((home / "trust").c_str()); // not made yet

    struct Case
    {
        std::string path;
        bool ok;
    } cases[] = {
        {home.Path() + "//tickets", false},   {home.Path() + "/./tickets", false},
        {home.Path() + "/././/trust", false}, {work / "home/tickets", false},
        {home.Path() + "/tickets2", true},    {work / "home/other", true},
    };
    for (const auto &c : cases)
    {
        Error e;
        EXPECT_EQ(CheckPermittedPath(StrRef(c.path.c_str()), permitted, &e), c.ok) << c.path;
        EXPECT_EQ(e.CheckId(MsgClient::FileNotInsidePermittedFilesystem), !c.ok) << c.path;
    }
}

TEST(ClientFilePathTest, ParentComponentsAndFinalLinks)
{
    struct Case
    {
        const char *path;
        bool parent;
    } cases[] = {{"..", true},     {"a/..", true},     {"../a", true},
                 {"a/../b", true}, {"a\\..\\b", true}, {"a/..b", false},
                 {"a/b..", false}, {"...", false},     {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(HasParentComponent(StrRef(c.path)), c.parent) << c.path;

    Scratch dir;
    ClientFileTest::WriteBytes(dir / "file", "x");
    ASSERT_TRUE(ClientFileTest::MakeLink("/etc/passwd", dir / "link"));
    ASSERT_TRUE(ClientFileTest::MakeLink(dir / "missing", dir / "dangling"));
    EXPECT_FALSE(FinalComponentIsLink(StrRef((dir / "file").c_str())));
    EXPECT_FALSE(FinalComponentIsLink(StrRef((dir / "none").c_str())));
    EXPECT_TRUE(FinalComponentIsLink(StrRef((dir / "link").c_str())));
    EXPECT_TRUE(FinalComponentIsLink(StrRef((dir / "dangling").c_str())));
}

} // namespace

} // namespace clientfilepath_test
