// What a hostile server makes of a print: the real duvadad against the test
// server, which sends a print of a revision to a local path of its choosing
// ("deliverTo") or lists revisions that are symbolic links. Nothing outside
// the daemon's temporary folder is written or read: a file sent elsewhere is
// refused and, like any refusal, given up after three attempts with a line
// that names the revision and the path; a link is never printed, so no
// file of this machine becomes a preview. python3 judges what was stored.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace hostileprints_test
{

using namespace DaemonTest;

namespace
{

const QString photoSize = QStringLiteral("160x120");

QStringList linesStarting(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(start)) found << line;
    return found;
}

// The revision's content as the depot's "hex": a link's text.
QJsonObject linkRevision(const QString &type, const QByteArray &text)
{
    QJsonObject extra{{"type", type}, {"hex", QString::fromLatin1(text.toHex())}};
    // A link listed as a plain file is delivered as a link all the same.
    if (type != QLatin1String("symlink")) extra[QStringLiteral("code")] = QStringLiteral("4");
    return extra;
}

struct Target
{
    const char *what;
    QString depotPath;
    QString delivered; // the path the server sends the print to
    QString victim;    // the local file that must keep its content; empty: none is there
};

} // namespace

// Every print the server sends elsewhere than to the file the daemon named
// is refused before anything is opened, and given up after three polls; the
// files it named keep their bytes, and the good file still gets its preview.
TEST(HostilePrints, APrintSentElsewhereIsRefusedAndGivenUp)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    ASSERT_TRUE(run.write("outside/victim.png", "victim\n"));
    ASSERT_TRUE(run.write("outside/readonly.png", "readonly\n"));
    QFile(run.filePath("outside/readonly.png")).setPermissions(QFileDevice::ReadOwner);
    ASSERT_TRUE(run.write(".zvtickets", "tickets\n"));
    ASSERT_TRUE(run.write(".zvtrust", "trust\n"));
    ASSERT_TRUE(QFile::link(run.filePath("outside"), run.filePath("tmp/linked")));
    const QString logConfig = run.filePath(".duvadad/duvadad.log.config");

    const Target targets[] = {
        {"an absolute path elsewhere", "//depot/o/abs.png", run.filePath("outside/victim.png"),
         run.filePath("outside/victim.png")},
        {"a relative path", "//depot/o/rel.png", "relative.png", QString()},
        {"the temporary folder's parent", "//depot/o/parent.png", run.filePath("tmp/x.png"),
         QString()},
        {"a linked folder on the way", "//depot/o/linked.png",
         run.filePath("tmp/linked/victim.png"), run.filePath("outside/victim.png")},
        {"the ticket file", "//depot/o/tickets.png", run.filePath(".zvtickets"),
         run.filePath(".zvtickets")},
        {"the trust file", "//depot/o/trust.png", run.filePath(".zvtrust"),
         run.filePath(".zvtrust")},
        {"the log configuration", "//depot/o/config.png", logConfig, QString()},
        {"a read-only file", "//depot/o/readonly.png", run.filePath("outside/readonly.png"),
         run.filePath("outside/readonly.png")},
    };
    QJsonObject deliverTo;
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    for (const Target &t : targets)
    {
        server.addRevision(t.depotPath, photo, 1);
        deliverTo[t.depotPath] = t.delivered;
    }
    server.setScenario(QStringLiteral("print"),
                       QJsonObject{{"header", "message"}, {"deliverTo", deliverTo}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    QHash<QString, QByteArray> before;
    QHash<QString, QDateTime> modified;
    for (const Target &t : targets)
    {
        if (t.victim.isEmpty()) continue;
        before[t.victim] = readFile(t.victim);
        modified[t.victim] = QFileInfo(t.victim).lastModified();
    }

    const DuvadadResult result = run.run({"-v", "-n", "1,1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    const QStringList out = result.outLines();

    for (const Target &t : targets)
    {
        SCOPED_TRACE(t.what);
        const QString revision = t.depotPath + QStringLiteral("#1");
        const QStringList givenUp = linesStarting(out, QStringLiteral("Giving up on ") + revision);
        ASSERT_EQ(givenUp.size(), 1) << result.out.constData();
        EXPECT_TRUE(givenUp.first().startsWith(
            QStringLiteral("Giving up on %1 after 3 attempts: File %2 is not inside permitted "
                           "filesystem path ")
                .arg(revision, t.delivered)))
            << givenUp.first().toStdString();
        EXPECT_EQ(server.commands(QStringLiteral("print")).filter(t.depotPath).size(), 3);
        if (t.victim.isEmpty()) continue;
        EXPECT_EQ(readFile(t.victim), before.value(t.victim));
        EXPECT_EQ(QFileInfo(t.victim).lastModified(), modified.value(t.victim));
    }
    EXPECT_FALSE(QFileInfo::exists(run.filePath("relative.png")));
    EXPECT_FALSE(QFileInfo::exists(run.filePath("tmp/x.png")));
    EXPECT_FALSE(readFile(logConfig).startsWith("\x89PNG"));
    EXPECT_TRUE(out.contains("All changes processed."));
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.keys(), QStringList{"//depot/a.png#1"});
    EXPECT_EQ(sizes.value("//depot/a.png#1"), photoSize);
}

// A revision that is a symbolic link is never printed: its text may name
// any file of this machine (absolute, or relative to where the print would
// land), a FIFO that never ends a read, a device or a folder. It is
// reported once and counted done. A link the server lists as a plain file
// comes as a link to a print of the daemon's own file, which is refused.
TEST(HostilePrints, SymbolicLinksAreNotPreviewed)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    const QString secret = run.filePath("private/secret.png");
    ASSERT_TRUE(run.write("private/secret.png", readFile(photo)));
    const QString fifo = run.filePath("private/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Link
    {
        const char *depotPath;
        QByteArray text;
    } const links[] = {
        {"//depot/l/absolute.png", secret.toUtf8()},
        {"//depot/l/relative.png", "../../.."},
        {"//depot/l/fifo.png", fifo.toUtf8()},
        {"//depot/l/zero.png", "/dev/zero"},
        {"//depot/l/root.png", "/"},
    };
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    for (const Link &l : links)
        server.addRevision(QString::fromUtf8(l.depotPath), photo, 1,
                           linkRevision(QStringLiteral("symlink"), l.text));
    const QString listedAsFile = QStringLiteral("//depot/l/listed.png");
    server.addRevision(listedAsFile, photo, 1,
                       linkRevision(QStringLiteral("binary"), secret.toUtf8()));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));

    const DuvadadResult result = run.run({"-v", "-n", "1,1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    const QStringList out = result.outLines();

    for (const Link &l : links)
    {
        SCOPED_TRACE(l.depotPath);
        const QString revision = QString::fromUtf8(l.depotPath) + QStringLiteral("#1");
        EXPECT_EQ(out.filter(revision),
                  QStringList{revision + QStringLiteral(" is a symbolic link, not previewed.")})
            << result.out.constData();
        EXPECT_TRUE(server.commands(QStringLiteral("print")).filter(l.depotPath).isEmpty());
    }
    const QStringList givenUp =
        linesStarting(out, QStringLiteral("Giving up on ") + listedAsFile + QStringLiteral("#1"));
    ASSERT_EQ(givenUp.size(), 1) << result.out.constData();
    EXPECT_TRUE(
        givenUp.first().contains(QStringLiteral(" is not inside permitted filesystem path ")))
        << givenUp.first().toStdString();

    // One poll of the change for the links; the file listed as plain is
    // tried at three.
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "1", "1"}));
    EXPECT_TRUE(out.contains("All changes processed."));
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.keys(), QStringList{"//depot/a.png#1"});
    EXPECT_EQ(sizes.value("//depot/a.png#1"), photoSize);
}

// The links alone: the change is done at its first poll, with no print.
TEST(HostilePrints, AChangeOfLinksEndsAtItsFirstPoll)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/l/a.png"), photo, 1,
                       linkRevision(QStringLiteral("symlink"), "/etc/passwd"));
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 2);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));

    const DuvadadResult result = run.run({"-v", "-n", "1,2"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList out = result.outLines();
    EXPECT_EQ(out.filter("//depot/l/a.png#1"),
              QStringList{"//depot/l/a.png#1 is a symbolic link, not previewed."});
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "2"}));
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), 1);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3"));
    EXPECT_EQ(server.thumbnailSizes().keys(), QStringList{"//depot/b.png#1"});
}

// A link's line follows its own change's listing line (it would read as a
// line of the change before it otherwise), in a change with files and in
// one of links alone.
TEST(HostilePrints, ALinksLineFollowsItsChangesListing)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/l/two.png"), photo, 2,
                       linkRevision(QStringLiteral("symlink"), "/etc/passwd"));
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 2);
    server.addRevision(QStringLiteral("//depot/l/three.png"), photo, 3,
                       linkRevision(QStringLiteral("symlink"), "/etc/passwd"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));

    const DuvadadResult result = run.run({"-v", "-n", "1,3"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList out = result.outLines();
    const struct
    {
        const char *listing;
        const char *link;
    } changes[] = {
        {"File list updated with 1 items from changelist 2",
         "//depot/l/two.png#1 is a symbolic link, not previewed."},
        {"No images to convert at changelist 3",
         "//depot/l/three.png#1 is a symbolic link, not previewed."},
    };
    for (const auto &c : changes)
    {
        SCOPED_TRACE(c.link);
        const qsizetype listing = out.indexOf(QString::fromLatin1(c.listing));
        ASSERT_GE(listing, 0) << result.out.constData();
        ASSERT_LT(listing + 1, out.size());
        EXPECT_EQ(out[listing + 1], QString::fromLatin1(c.link)) << result.out.constData();
        EXPECT_EQ(out.count(QString::fromLatin1(c.link)), 1) << result.out.constData();
    }
}

} // namespace hostileprints_test
