// Tests of the client view wrapper and the path translations: line parsing
// and types, matches and joins, translations of depot, client and local
// paths and directories through views of one, 10, 100 and 1000 lines, the
// escaping of "@", "#", "%" and "*", the unusable root, and the view map
// kept between calls, which a changed view must replace. The translations
// are checked against the view's own text: line i maps
// //depot/p<i>/... to //ws/q<i>/... .

// The client library's view map names a member "slots", which the
// framework's headers define as a keyword: it comes first.
#include "support/strbuf.h"
#include "support/viewmap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "obj/clientviewmap.h"
#include "obj/viewmapping.h"
#include "op/clientroot.h"

namespace viewmapping_test
{

namespace
{

using Obj::ClientViewMap;

// Line i uses the number i on both sides, so a test can work out the expected path without
// searching the view. With 10 lines the numbers run from 0 to 9, which makes p10 the first depot
// directory outside the view. The slash behind the number keeps the line for p1 from also taking
// p10.
QStringList numberedView(int lines)
{
    QStringList view;
    for (int i = 0; i < lines; ++i)
        view << QStringLiteral("//depot/p%1/... //ws/q%1/...").arg(i);
    return view;
}

class ViewMappingTest : public ::testing::Test
{
protected:
    // The two empty arguments are the alternative roots and the change view, so a test's result
    // depends on the view lines and on rootPath alone.
    Op::ClientRoot rootWith(const QStringList &view)
    {
        return Op::ClientRoot(QStringLiteral("ws"), rootPath, {}, view, {});
    }

    QTemporaryDir dir;
    // Initialized from dir, so it has to stay declared after it. The "ws" directory itself is
    // never created; the translations work on path text and need no files.
    QString rootPath = dir.path() + QStringLiteral("/ws");
};

TEST_F(ViewMappingTest, LinesAndTheirTypes)
{
    ClientViewMap map(true);
    EXPECT_EQ(map.setLines({QStringLiteral("//depot/... //ws/..."), QStringLiteral("lonely"),
                            QStringLiteral("-//depot/tmp/... //ws/tmp/..."),
                            QStringLiteral("+//other/... //ws/..."),
                            QStringLiteral("\"//depot/a b/...\" \"//ws/a b/...\"")}),
              4)
        << "a line of one word is skipped and not counted";
    QString client;
    // The quotes only hold a path with a space together as one word; they are not part of the
    // translated path.
    EXPECT_TRUE(map.translate(QStringLiteral("//depot/a b/c"), &client));
    EXPECT_EQ(client, QStringLiteral("//ws/a b/c"));
    EXPECT_FALSE(map.translate(QStringLiteral("//depot/tmp/x"), &client)) << "excluded";
    // The result tells which side of the view a path fits: 1 for the left (depot) side, 2 for the
    // right (client) side, 0 for neither.
    EXPECT_EQ(map.match(QStringLiteral("//depot/x")), 1);
    EXPECT_EQ(map.match(QStringLiteral("//ws/x")), 2);
    EXPECT_EQ(map.match(QStringLiteral("//elsewhere/x")), 0);
}

TEST_F(ViewMappingTest, ExcludeLineKeepsItsLeftSide)
{
    // The view map keeps an exclusion only as what it takes from the lines
    // before it, so the line is read behind an include line.
    ClientViewMap map(true);
    ASSERT_EQ(map.setLines({QStringLiteral("//depot/... //ws/..."),
                            QStringLiteral("-//depot/tmp/... //ws/tmp/...")}),
              2);
    ViewMap *lines = map.viewMap();
    // Asserted rather than expected, because the checks below read entry 1, which exists only when
    // both lines were kept.
    ASSERT_EQ(lines->Count(), 2);
    // Entries count from 0, so 1 is the exclusion. Its minus sign ends up in the type, and the
    // left and right texts come back without it.
    EXPECT_EQ(lines->GetType(1), int(ClientViewMap::Exclude));
    EXPECT_STREQ(lines->GetLeft(1)->Text(), "//depot/tmp/...");
    EXPECT_STREQ(lines->GetRight(1)->Text(), "//ws/tmp/...");
    ClientViewMap all(true);
    // Maps the whole client onto itself, so the join meets every line of the first map on its
    // client side and lists the depot sides that reach it.
    all.setLines({QStringLiteral("//ws/... //ws/...")});
    EXPECT_EQ(map.join(all, false),
              (QStringList{QStringLiteral("//depot/..."), QStringLiteral("//depot/tmp/...")}));
    // With true the excluded depot side is left out: of the two paths above only //depot/...
    // remains.
    EXPECT_EQ(map.join(all, true), QStringList{QStringLiteral("//depot/...")});
}

TEST_F(ViewMappingTest, OverlayMatchesComeFirst)
{
    // Both lines lead to the same client path, so one client file has two depot candidates. The
    // overlay line stands second in the view but its path must come first in the result, which is
    // why the whole list is compared, order included.
    const Op::ClientRoot root = rootWith(
        {QStringLiteral("//depot/... //ws/..."), QStringLiteral("+//overlay/... //ws/...")});
    const QStringList paths = Obj::clientToDepotPaths(QStringLiteral("//ws/a.txt"), root, true);
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("//overlay/a.txt"), QStringLiteral("//depot/a.txt")}));
}

TEST_F(ViewMappingTest, TranslationsThroughLargeViews)
{
    for (int lines : {1, 10, 100, 1000})
    {
        const Op::ClientRoot root = rootWith(numberedView(lines));
        // Takes the first, a middle and the last line: 0, 5 and 9 for ten lines, 0, 500 and 999
        // for a thousand. For a single line all three are 0.
        for (int i : {0, lines / 2, lines - 1})
        {
            const QString depot = QStringLiteral("//depot/p%1/d/f.png").arg(i);
            const QString local = rootPath + QStringLiteral("/q%1/d/f.png").arg(i);
            EXPECT_EQ(Obj::depotToClientPath(depot, root, true),
                      QStringLiteral("//ws/q%1/d/f.png").arg(i))
                << lines << " lines, line " << i;
            EXPECT_EQ(Obj::depotToLocalPath(depot, root, true), local) << lines;
            EXPECT_EQ(Obj::localToDepotPaths(local, root, true), QStringList{depot}) << lines;
            EXPECT_TRUE(Obj::isPathInClientView(depot, root, true)) << lines;
            // Directories go in without a trailing slash or "..." and must come back in the same
            // form, although the view lines they pass through end in "/...".
            EXPECT_EQ(
                Obj::depotDirectoryToLocal(QStringLiteral("//depot/p%1/d").arg(i), root, true),
                rootPath + QStringLiteral("/q%1/d").arg(i))
                << lines;
            EXPECT_EQ(
                Obj::localDirectoryToDepot(rootPath + QStringLiteral("/q%1/d").arg(i), root, true),
                QStringList{QStringLiteral("//depot/p%1/d").arg(i)})
                << lines;
        }
        // The number one past the last line: p10 for ten lines, p1000 for a thousand. An unmapped
        // path gives an empty string; comparing with QString() does not tell a null string from an
        // empty one.
        const QString outside = QStringLiteral("//depot/p%1/x").arg(lines);
        EXPECT_EQ(Obj::depotToClientPath(outside, root, true), QString()) << lines;
        EXPECT_EQ(Obj::depotToLocalPath(outside, root, true), QString()) << lines;
        EXPECT_FALSE(Obj::isPathInClientView(outside, root, true)) << lines;
    }
}

TEST_F(ViewMappingTest, SpecialCharactersAreEscapedOnTheWay)
{
    const Op::ClientRoot root = rootWith({QStringLiteral("//depot/... //ws/...")});
    struct Case
    {
        const char *depot;
        const char *local;
    };
    const Case cases[] = {
        {"//depot/a@b.txt", "/a@b.txt"},
        {"//depot/r#3.png", "/r#3.png"},
        {"//depot/100%.txt", "/100%.txt"},
        {"//depot/star*.txt", "/star*.txt"},
    };
    for (const Case &c : cases)
    {
        const QString depot = QString::fromUtf8(c.depot);
        const QString local = rootPath + QString::fromUtf8(c.local);
        EXPECT_EQ(Obj::depotToLocalPath(depot, root, true), local) << c.depot;
        // The way back has to give the very depot path the row started from, so escaping is
        // checked in both directions.
        EXPECT_EQ(Obj::localToDepotPaths(local, root, true), QStringList{depot}) << c.depot;
    }
}

TEST_F(ViewMappingTest, LocalPathsAndUnusableRoots)
{
    Op::ClientRoot root = rootWith({QStringLiteral("//depot/... //ws/...")});
    EXPECT_TRUE(Obj::isPathInClientView(QStringLiteral("/nowhere/..."), root, true))
        << "a local path with ... is in the view whatever the view says";
    // The same directory without the "..." gets an ordinary test and fails, since it lies outside
    // the root.
    EXPECT_FALSE(Obj::isPathInClientView(QStringLiteral("/nowhere/x"), root, true));
    EXPECT_FALSE(Obj::isPathInClientView(QString(), root, true));
    // The flag cuts off only the step from client path to local path. Depot to client needs the
    // view alone and still works, while depot to local needs both steps and gives nothing.
    root.setNullRoot(true);
    EXPECT_EQ(Obj::depotToClientPath(QStringLiteral("//depot/a"), root, true),
              QStringLiteral("//ws/a"));
    EXPECT_EQ(Obj::depotToLocalPath(QStringLiteral("//depot/a"), root, true), QString())
        << "no usable root, no local path";
}

TEST_F(ViewMappingTest, AChangedViewReplacesTheKeptMap)
{
    // The two roots share client name and directory and differ only in the view. A kept map
    // recognized by name or directory would therefore answer for the wrong view.
    const Op::ClientRoot first = rootWith({QStringLiteral("//depot/one/... //ws/...")});
    const Op::ClientRoot second = rootWith({QStringLiteral("//depot/two/... //ws/...")});
    EXPECT_EQ(Obj::depotToClientPath(QStringLiteral("//depot/one/a"), first, true),
              QStringLiteral("//ws/a"));
    // The call before has left a map for the first view. If it were still used here, the result
    // would be //ws/a instead of nothing.
    EXPECT_EQ(Obj::depotToClientPath(QStringLiteral("//depot/one/a"), second, true), QString());
    EXPECT_EQ(Obj::depotToClientPath(QStringLiteral("//depot/two/a"), second, true),
              QStringLiteral("//ws/a"));
    // A non-unicode server sees the same view in its own encoding.
    EXPECT_EQ(Obj::depotToClientPath(QStringLiteral("//depot/two/a"), second, false),
              QStringLiteral("//ws/a"));
}

TEST_F(ViewMappingTest, NullContextMapsNothing)
{
    // The typed pointer selects the overloads that take a context in place of a client root and a
    // unicode flag. Each must answer with its empty result: no path, no list entries, not in the
    // view.
    const Op::Context *none = nullptr;
    EXPECT_EQ(Obj::depotToLocalPath(QStringLiteral("//depot/a"), none), QString());
    EXPECT_TRUE(Obj::localToDepotPaths(QStringLiteral("/ws/a"), none).isEmpty());
    EXPECT_FALSE(Obj::isPathInClientView(QStringLiteral("//depot/a"), none));
}

} // namespace

} // namespace viewmapping_test
