// Files that fail for good never hold the daemon: a revision whose print,
// size query or store the server always refuses, or whose depot name makes
// no local file name, is tried at three polls, then given up with one line
// that names it and the server's text; its change ends, the counter moves
// past it and the later changes are done. The real duvadad against the
// loopback test server; the previews are judged by python3.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace failedfiles_test
{

using namespace DaemonTest;

namespace
{

const QString failedPhotoSize = QStringLiteral("160x120");

struct FailureCase
{
    const char *what;
    QString badPath;     // escaped depot path of the revision that always fails
    const char *command; // the command refused for it; null: nothing is sent for it
    QString reason;      // the server's (or the framework's) text in the give-up line
    int maxFileSize;     // 0: no size query
    int printsOfBad;     // how often the bad revision is printed
};

QJsonObject alwaysRefused(const char *command, const char *match, const QString &text)
{
    return QJsonObject{{"command", command}, {"match", match}, {"count", 0}, {"text", text}};
}

QStringList failedLinesStarting(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(start)) found << line;
    return found;
}

} // namespace

TEST(FailedFiles, ARevisionThatAlwaysFailsIsGivenUpAfterThreeAttempts)
{
    // A suffix longer than a file name may be: the printed file, which
    // carries it, cannot be made.
    const QString longName = QStringLiteral("//depot/bad.") + QString(300, QLatin1Char('p'));
    const FailureCase cases[] = {
        {"print refused", "//depot/bad.png", "print",
         "//depot/bad.png#1 - librarian: archive file missing.", 0, 3},
        {"size query refused", "//depot/bad.png", "sizes", "Size query refused.", 100000, 0},
        {"store refused", "//depot/bad.png", "attrib", "Attribute store refused.", 0, 3},
        {"no local file name", longName, nullptr,
         QStringLiteral("Print of %1#1 refused: its local file would lie outside the temporary "
                        "file area.")
             .arg(longName),
         0, 0},
    };
    for (const FailureCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        const QString photo = server.image(QStringLiteral("photo.png"));
        const QString &bad = c.badPath;
        server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
        server.addRevision(bad, photo, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/c.png"), photo, 2);
        if (c.command) server.addFailure(alwaysRefused(c.command, "bad.", c.reason));
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        QJsonObject settings;
        if (c.maxFileSize) settings[QStringLiteral("maxFileSize")] = c.maxFileSize;
        ASSERT_TRUE(server.writeConfig(run, settings));

        const DuvadadResult result = run.run({"-v", "-n", "1,2"});
        ASSERT_EQ(result.exitCode, 0)
            << result.out.constData() << result.err.constData() << server.log().toStdString();
        const QStringList out = result.outLines();
        const QString revision = bad + QStringLiteral("#1");

        // Tried at three polls of change 1, then change 2 once.
        EXPECT_EQ(server.listedChanges(), QStringList({"1", "1", "1", "2"}));
        if (c.command)
        {
            EXPECT_EQ(server.commands(QString::fromUtf8(c.command)).filter("bad.").size(), 3);
        }
        EXPECT_EQ(server.commands(QStringLiteral("print")).filter("bad.").size(), c.printsOfBad);
        EXPECT_EQ(
            failedLinesStarting(out, "Giving up on "),
            QStringList{
                QStringLiteral("Giving up on %1 after 3 attempts: %2").arg(revision, c.reason)})
            << result.out.constData();
        EXPECT_EQ(failedLinesStarting(out, "Attempt ").size(), 2) << result.out.constData();
        EXPECT_EQ(out.filter("Changelist 1 is not complete").size(), 2);
        EXPECT_TRUE(out.contains("All changes processed."));

        // The good files were printed and stored once, and the counter
        // moved past change 1 and then past change 2, never back.
        for (const char *good : {"a.png", "b.png", "c.png"})
            EXPECT_EQ(server.commands(QStringLiteral("print")).filter(good).size(), 1) << good;
        const QHash<QString, QString> sizes = server.thumbnailSizes();
        EXPECT_EQ(sizes.keys().size(), 3);
        for (const char *good : {"//depot/a.png#1", "//depot/b.png#1", "//depot/c.png#1"})
            EXPECT_EQ(sizes.value(good), failedPhotoSize) << good;
        EXPECT_FALSE(sizes.contains(revision));
        EXPECT_EQ(server.commands(QStringLiteral("counter")).filter(" "),
                  QStringList({"zvtd-ws 2", "zvtd-ws 3"}));
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3"));
    }
}

// A failure that is not the file's (the link dropped) is no attempt: the
// scheduler's retry on a new link brings the file's preview, and nothing is
// given up, however often it happens.
TEST(FailedFiles, DroppedConnectionsAreNoAttempts)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/flaky.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 2);
    QJsonObject drop{{"command", "print"}, {"match", "flaky.png"}, {"count", 3}, {"do", "drop"}};
    server.addFailure(drop);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-v", "-n", "1,2"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    EXPECT_GE(server.commands(QStringLiteral("print")).filter("flaky.png").size(), 4);
    EXPECT_TRUE(failedLinesStarting(result.outLines(), "Giving up on ").isEmpty())
        << result.out.constData();
    EXPECT_TRUE(failedLinesStarting(result.outLines(), "Attempt ").isEmpty())
        << result.out.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.png#1"), failedPhotoSize);
    EXPECT_EQ(sizes.value("//depot/flaky.png#1"), failedPhotoSize);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3"));
}

} // namespace failedfiles_test
