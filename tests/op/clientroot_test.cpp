// Client root tests: which of a form's roots is chosen on this platform
// (existing first, then one that could be created under a writable
// ancestor, "null" alone as "/", relative ones never), the cleaned-up form,
// a writable ancestor tested as user nobody (root may write anywhere), the
// mapping between client-syntax and local paths, and the verdicts of a
// client change event.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "op/clientchangeevent.h"
#include "op/clientroot.h"
#include "op/rootutil.h"
#include "tests/testenv/unprivileged.h"

namespace clientroot_test
{

namespace
{

// A scratch tree: "ws" and "alt" exist, "file" is a plain file, "gone"
// does not exist.
class RootTree
{
public:
    RootTree()
    {
        QDir(dir.path()).mkpath(QStringLiteral("ws"));
        QDir(dir.path()).mkpath(QStringLiteral("alt"));
        QFile file(path("file"));
        file.open(QIODevice::WriteOnly);
    }
    // "@" stands for the scratch directory.
    QString path(const QString &relative) const { return dir.path() + "/" + relative; }
    QString expand(const QString &text) const
    {
        QString result = text;
        return result.replace(QLatin1Char('@'), dir.path());
    }

    QTemporaryDir dir;
};

} // namespace

TEST(RootUtil, TheChosenRootOnThisPlatform)
{
    struct Case
    {
        const char *name;
        const char *root;
        QStringList altRoots;
        const char *expected; // "@" is the scratch directory
    };
    const Case cases[] = {
        {"an existing root, trailing separator removed", "@/ws/", {}, "@/ws"},
        {"a missing root, an existing alternative", "@/gone", {"@/alt"}, "@/alt"},
        {"existing wins over an earlier one that could exist", "@/gone/deeper", {"@/alt"}, "@/alt"},
        {"none exists: the first that could, tentatively", "@/gone/a", {"@/gone/b"}, "@/gone/a"},
        {"relative candidates are skipped", "ws", {"@/alt"}, "@/alt"},
        {"only relative candidates: nothing", "ws", {"alt/"}, ""},
        {"null alone spans the file system", "null", {}, "/"},
        {"null with an alternative is a relative path", "null", {"@/alt"}, "@/alt"},
        {"under a plain file nothing can be created", "@/file/ws", {}, ""},
        {"/ itself exists", "/", {}, "/"},
    };
    RootTree tree;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QStringList altRoots;
        for (const QString &alt : c.altRoots)
            altRoots << tree.expand(alt);
        EXPECT_EQ(Op::RootUtil(tree.expand(c.root), altRoots).selectedRoot(),
                  tree.expand(c.expected));
    }
}

TEST(RootUtil, AMissingRootUnderADirectoryWeMayNotWriteIsUnusable)
{
    RUN_UNPRIVILEGED();
    RootTree tree;
    QDir(tree.dir.path()).mkpath(QStringLiteral("locked"));
    ASSERT_TRUE(QFile::setPermissions(tree.path("locked"), QFile::ReadOwner | QFile::ExeOwner |
                                                               QFile::ReadOther | QFile::ExeOther));
    EXPECT_FALSE(Op::RootUtil::couldDirExist(tree.path("locked/ws/deeper")));
    EXPECT_TRUE(Op::RootUtil::couldDirExist(tree.path("ws/new")));
    // A locked first candidate is passed over for one that could exist.
    EXPECT_EQ(Op::RootUtil(tree.path("locked/ws"), {tree.path("gone")}).selectedRoot(),
              tree.path("gone"));
    EXPECT_EQ(Op::RootUtil(tree.path("locked/ws"), {}).selectedRoot(), QString());
    // An existing directory is chosen whether or not we may write to it.
    EXPECT_EQ(Op::RootUtil(tree.path("locked"), {}).selectedRoot(), tree.path("locked"));
    QFile::setPermissions(tree.path("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ClientRoot, EmptyRecordsAndTheNullRootFlag)
{
    RootTree tree;
    const Op::ClientRoot none;
    EXPECT_TRUE(none.isNullRoot());
    for (const Op::ClientRoot &record :
         {Op::ClientRoot("", tree.path("ws"), {}, {"//depot/... //ws/..."}, {"//depot/..."}),
          Op::ClientRoot("ws", "", {}, {"//depot/... //ws/..."}, {"//depot/..."})})
    {
        EXPECT_TRUE(record.isNullRoot());
        EXPECT_TRUE(record.clientName().isEmpty());
        EXPECT_TRUE(record.view().isEmpty());
        EXPECT_TRUE(record.changeView().isEmpty());
        EXPECT_EQ(record.clientPathToLocal("//ws/a"), QString());
        EXPECT_EQ(record.localPathToClient(tree.path("ws/a")), tree.path("ws/a"));
    }

    Op::ClientRoot record("ws", tree.path("ws"), {}, {"//depot/... //ws/..."}, {"//depot/a/..."});
    EXPECT_FALSE(record.isNullRoot());
    EXPECT_EQ(record.view(), QStringList{"//depot/... //ws/..."});
    EXPECT_EQ(record.changeView(), QStringList{"//depot/a/..."});
    record.setNullRoot(true);
    EXPECT_TRUE(record.isNullRoot());
    EXPECT_EQ(record.root(), tree.path("ws"));
    EXPECT_EQ(record.clientPathToLocal("//ws/a"), QString());
    EXPECT_EQ(record.localPathToClient(tree.path("ws/a")), tree.path("ws/a"));
}

TEST(ClientRoot, PathsMapBetweenClientSyntaxAndTheRoot)
{
    RootTree tree;
    const Op::ClientRoot record("ws", tree.path("ws"), {}, {}, {});
    struct Case
    {
        const char *client; // "" when the local path maps to nothing
        const char *local;  // "@" is the scratch directory
    };
    const Case roundTrips[] = {
        {"//ws/dir/a.txt", "@/ws/dir/a.txt"},
        {"//ws/a b/ü.png", "@/ws/a b/ü.png"},
    };
    for (const Case &c : roundTrips)
    {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(record.clientPathToLocal(c.client), tree.expand(c.local));
        EXPECT_EQ(record.localPathToClient(tree.expand(c.local)), QString::fromUtf8(c.client));
    }
    // Another client's path, a depot path, the client's name in other
    // letters: no local path.
    for (const char *foreign : {"//other/dir/a.txt", "//depot/a", "//WS/dir/a.txt", ""})
        EXPECT_EQ(record.clientPathToLocal(foreign), QString()) << foreign;
    // Outside the root, or inside it only when letter case is ignored: the
    // local path comes back unchanged.
    for (const char *outside : {"/etc/passwd", "@/wsx/a", "@/WS/a"})
        EXPECT_EQ(record.localPathToClient(tree.expand(outside)), tree.expand(outside)) << outside;

    const Op::ClientRoot wholeSystem("ws", "null", {}, {}, {});
    EXPECT_EQ(wholeSystem.root(), "/");
    EXPECT_EQ(wholeSystem.clientPathToLocal("//ws/etc/x"), "/etc/x");
    EXPECT_EQ(wholeSystem.localPathToClient("/etc/x"), "//ws/etc/x");
}

TEST(ClientChangeEvent, TheVerdicts)
{
    const QStringList v1{"//depot/... //ws/..."};
    const QStringList v2{"//depot/a/... //ws/a/..."};
    const QStringList c1{"//depot/a/..."};
    struct Case
    {
        const char *name;
        Op::ClientChangeEvent event;
        bool hasChanges, differentClient, differentRoot, rootChanged, viewChanged;
    };
    const Case cases[] = {
        {"nothing differs",
         {"ws", "ws", "/r", "/r", v1, v1, c1, c1},
         false,
         false,
         false,
         false,
         false},
        {"first record", {"", "ws", "", "/r", {}, v1, {}, {}}, true, true, true, false, false},
        {"another client",
         {"ws", "ws2", "/r", "/r", v1, v1, {}, {}},
         true,
         true,
         false,
         false,
         false},
        {"a root from none",
         {"ws", "ws", "", "/r", v1, v1, {}, {}},
         true,
         false,
         true,
         false,
         false},
        {"another root", {"ws", "ws", "/r", "/s", v1, v1, {}, {}}, true, false, true, true, false},
        {"another view", {"ws", "ws", "/r", "/r", v1, v2, {}, {}}, true, false, false, false, true},
        {"another change view",
         {"ws", "ws", "/r", "/r", v1, v1, {}, c1},
         true,
         false,
         false,
         false,
         true},
        {"a view from none",
         {"ws", "ws", "/r", "/r", {}, v1, {}, {}},
         true,
         false,
         false,
         false,
         false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.hasChanges(), c.hasChanges);
        EXPECT_EQ(c.event.differentClient(), c.differentClient);
        EXPECT_EQ(c.event.differentRoot(), c.differentRoot);
        EXPECT_EQ(c.event.rootChanged(), c.rootChanged);
        EXPECT_EQ(c.event.viewChanged(), c.viewChanged);
    }
}

} // namespace clientroot_test
