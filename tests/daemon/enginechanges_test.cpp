// The daemon's whole job, the real duvadad against the loopback test server:
// the walk through the changes (gaps, "head", a change submitted while it
// runs, a restart after SIGKILL), the batches of a big change, files that
// already carry a thumbnail with and without -f, delete mode, the size
// limit, a converter per extension and names that need escaping. Every
// stored thumbnail is checked as a PNG of the expected size by python3
// (zlib and struct), never by our own reader.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace enginechanges_test
{

using namespace DaemonTest;

namespace
{

// The 640x480 photo fits the default box as 160x120, the 300x900 one as
// 53x160.
const QString changesPhotoSize = QStringLiteral("160x120");
const QString tallSize = QStringLiteral("53x160");

QStringList linesStarting(const DuvadadResult &result, const QString &start)
{
    QStringList found;
    for (const QString &line : result.outLines())
        if (line.startsWith(start)) found << line;
    return found;
}

class EngineChanges : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        photo = server.image(QStringLiteral("photo.png"));
        tall = server.image(QStringLiteral("tall.jpg"));
    }

    void startServer(bool tls = false)
    {
        QString error;
        ASSERT_TRUE(server.start(&error, tls)) << error.toStdString();
    }

    DuvadadResult runDaemon(const QStringList &arguments,
                            const QJsonObject &settings = QJsonObject(),
                            const QJsonArray &conversions = QJsonArray())
    {
        EXPECT_TRUE(server.writeConfig(run, settings, conversions));
        return run.run(arguments);
    }

    EngineServer server;
    DuvadadRun run;
    QString photo;
    QString tall;
};

} // namespace

TEST_F(EngineChanges, ABigChangeGoesInBatchesOfAHundred)
{
    for (int i = 0; i < 250; ++i)
        server.addRevision(QStringLiteral("//depot/big/p%1.png").arg(i, 3, 10, QLatin1Char('0')),
                           photo, 1);
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    EXPECT_EQ(linesStarting(result, "Processing "),
              QStringList({"Processing 100 files from changelist 1",
                           "Processing 100 files from changelist 1",
                           "Processing 50 files from changelist 1"}));
    EXPECT_EQ(linesStarting(result, "All changes processed.").size(), 1);
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.size(), 250);
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        EXPECT_EQ(it.value(), changesPhotoSize) << it.key().toStdString();
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), 250);
}

TEST_F(EngineChanges, TheObjectModelsTickAddsNoCommands)
{
    // The file manager's 250 ms tick runs in the daemon too; with nothing
    // asked of it, it must never reach the server. Every fstat is the
    // daemon's own change listing ("-e N"), never the tick's "-Ol..." forms.
    server.addRevision(QStringLiteral("//depot/t/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/t/b.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/t/c.png"), photo, 1);
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    EXPECT_EQ(server.thumbnailSizes().size(), 3);
    for (const char *name : {"where", "streamlog", "filelog"})
        EXPECT_TRUE(server.commands(QString::fromLatin1(name)).isEmpty()) << name;
    const QStringList fstats = server.commands(QStringLiteral("fstat"));
    EXPECT_FALSE(fstats.isEmpty());
    for (const QString &args : fstats)
        EXPECT_FALSE(args.startsWith(QLatin1String("-Ol"))) << args.toStdString();
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), 3);
}

TEST_F(EngineChanges, ExistingThumbnailsAreLeftUnlessForced)
{
    const QJsonObject stored{{"attrs", QJsonObject{{"thumb", QJsonObject{{"hex", "00"}}}}}};
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1, stored);
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/c.png"), photo, 2, stored);
    startServer();

    DuvadadResult result = runDaemon({"-v", "-n", "1,2"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains("No images to convert at changelist 2"));
    QHash<QString, QString> thumbs = server.thumbnails();
    EXPECT_EQ(thumbs.value("//depot/a.png#1"), "00");
    EXPECT_EQ(thumbs.value("//depot/c.png#1"), "00");
    EXPECT_EQ(server.thumbnailSizes().value("//depot/b.png#1"), changesPhotoSize);
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), 1);

    // Forced, every image file of the changes gets a new one.
    result = runDaemon({"-v", "-f", "-n", "1,2"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    for (const char *rev : {"//depot/a.png#1", "//depot/b.png#1", "//depot/c.png#1"})
        EXPECT_EQ(sizes.value(rev), changesPhotoSize) << rev;
}

TEST_F(EngineChanges, DeleteModeRemovesTheThumbnailsOfItsRangeOnly)
{
    const QJsonObject stored{{"attrs", QJsonObject{{"thumb", QJsonObject{{"hex", "0102"}}}}}};
    for (int change = 1; change <= 3; ++change)
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change, stored);
    server.addRevision(QStringLiteral("//depot/d3.png"), photo, 3, stored);
    // No preview: nothing of it is deleted, so it gets no line.
    server.addRevision(QStringLiteral("//depot/none.png"), photo, 3);
    server.setScenario("counters", QJsonObject{{"zvtd-ws", "9"}});
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-d", "-n", "2,3"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QHash<QString, QString> thumbs = server.thumbnails();
    EXPECT_EQ(thumbs.keys(), QStringList{"//depot/c1.png#1"});
    // Each deleted preview is named, and its change's last line counts them;
    // the stores of one change end in any order.
    const QStringList deleted = result.outLines().filter(QStringLiteral("Deleted "));
    ASSERT_EQ(deleted.size(), 5) << result.out.constData();
    EXPECT_EQ(deleted.mid(0, 2), QStringList({"Deleted the thumbnail of //depot/c2.png#1",
                                              "Deleted 1 thumbnail of changelist 2."}))
        << result.out.constData();
    QStringList third = deleted.mid(2, 2);
    third.sort();
    EXPECT_EQ(third, QStringList({"Deleted the thumbnail of //depot/c3.png#1",
                                  "Deleted the thumbnail of //depot/d3.png#1"}))
        << result.out.constData();
    EXPECT_EQ(deleted[4], QStringLiteral("Deleted 2 thumbnails of changelist 3."));
    EXPECT_TRUE(server.commands(QStringLiteral("print")).isEmpty());
    // The counter is never written in delete mode.
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("9"));
    EXPECT_EQ(server.commands(QStringLiteral("counter")).filter(" ").size(), 0);
}

TEST_F(EngineChanges, HeadIsTheNewestChangeOfTheFirstListing)
{
    for (int change = 1; change <= 3; ++change)
        server.addRevision(QStringLiteral("//depot/h%1.png").arg(change), photo, change);
    // Slow listings of files leave time for a submission in between.
    server.addFailure(
        QJsonObject{{"command", "fstat"}, {"do", "delay"}, {"seconds", 1}, {"count", 0}});
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "2,head"}));
    ASSERT_TRUE(server.waitForLog(QStringLiteral("command fstat")));
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/h4.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 4}}}}));
    const DuvadadResult result = daemon.wait();
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(server.log().contains("inbox merged 1 revisions"));
    EXPECT_EQ(server.listedChanges(), QStringList({"2", "3"}));
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.size(), 2);
    EXPECT_FALSE(sizes.contains("//depot/h4.png#1"));
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("4"));
}

TEST_F(EngineChanges, TheSizeLimitRefusesAFileOfExactlyItsSize)
{
    // The print is held to the limit too: the file below it is one.
    const QString small = server.path(QStringLiteral("small.png"));
    ASSERT_TRUE(magick({"-size", "8x8", "xc:red", small}));
    ASSERT_LT(QFileInfo(small).size(), 999);
    server.addRevision(QStringLiteral("//depot/small.png"), small, 1,
                       QJsonObject{{"fields", QJsonObject{{"fileSize", "999"}}}});
    server.addRevision(QStringLiteral("//depot/limit.png"), photo, 1,
                       QJsonObject{{"fields", QJsonObject{{"fileSize", "1000"}}}});
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1"}, QJsonObject{{"maxFileSize", 1000}});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains(
        "//depot/limit.png#1 file size: 1000 is larger then the maxFileSize (1000)"))
        << result.out.constData() << result.err.constData();
    EXPECT_EQ(server.commands(QStringLiteral("sizes")).size(), 2);
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), 1);
    EXPECT_EQ(server.thumbnailSizes().keys(), QStringList{"//depot/small.png#1"});
    // The refused file was counted off: the change ended.
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
}

// The numbers of a gap are never listed one by one: one question lists the
// submitted changes of the whole range.
TEST_F(EngineChanges, AGapInTheChangeNumbersCostsOneQuestion)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/b.jpg"), tall, 2);
    server.addRevision(QStringLiteral("//depot/e.png"), photo, 5);
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1,5"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "2", "5"}));
    EXPECT_TRUE(
        result.outLines().contains("No submitted changes from 3 to 4; continuing at changelist 5."))
        << result.out.constData();
    EXPECT_TRUE(result.outLines().filter("No images to convert").isEmpty());
    EXPECT_EQ(server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")),
              QStringList{QStringLiteral("-s submitted -e 1")});
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.png#1"), changesPhotoSize);
    EXPECT_EQ(sizes.value("//depot/b.jpg#1"), tallSize);
    EXPECT_EQ(sizes.value("//depot/e.png#1"), changesPhotoSize);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("6"));
}

// A newest change far beyond the counter: the daemon asks once which
// changes lie on the way instead of listing every number.
TEST_F(EngineChanges, ANewestChangeFarBeyondTheCounterCostsOneQuestion)
{
    const qint64 far = 99999999999999;
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/z.png"), photo, far);
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForCounter(QString::number(far + 1), 60000))
        << server.log().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_EQ(server.listedChanges(), QStringList({"1", QString::number(far)}));
    // Change 1, below the newest, is asked about too (the counter may stand
    // in a gap), and that answer covers the way to the newest.
    EXPECT_EQ(server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")),
              QStringList{QStringLiteral("-s submitted -e 1")});
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("No submitted changes from 2 to %1; continuing at changelist %2.")
            .arg(far - 1)
            .arg(far)))
        << result.out.constData();
    EXPECT_EQ(
        server.commands(QStringLiteral("counter")).filter(QStringLiteral(" ")),
        (QStringList{QStringLiteral("zvtd-ws 2"), QStringLiteral("zvtd-ws %1").arg(far + 1)}));
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.png#1"), changesPhotoSize);
    EXPECT_EQ(sizes.value("//depot/z.png#1"), changesPhotoSize);
}

// Several changes between the counter and the newest, with gaps between
// them: one question lists them all, each is worked through and each gap
// is said. Changes submitted later, beyond what that answer covered, cost
// one question more at the poll that finds them.
TEST_F(EngineChanges, ACatchUpOverSeveralChangesCostsOneQuestion)
{
    const qint64 changes[] = {2, 5, 9, 12};
    for (qint64 change : changes)
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
    server.setScenario("counters", QJsonObject{{"zvtd-ws", "1"}});
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("13"), 60000)) << server.log().toStdString();
    EXPECT_EQ(server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")),
              QStringList{QStringLiteral("-s submitted -e 1")});
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/c16.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 16}}},
        {"//depot/c20.jpg", QJsonObject{{"file", tall}, {"type", "binary"}, {"change", 20}}}}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("21"), 60000)) << server.log().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_EQ(server.listedChanges(), QStringList({"2", "5", "9", "12", "16", "20"}));
    EXPECT_EQ(
        server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")),
        (QStringList{QStringLiteral("-s submitted -e 1"), QStringLiteral("-s submitted -e 13")}));
    const QStringList gaps = linesStarting(result, QStringLiteral("No submitted changes"));
    EXPECT_EQ(gaps, (QStringList{
                        "No submitted changes from 1 to 1; continuing at changelist 2.",
                        "No submitted changes from 3 to 4; continuing at changelist 5.",
                        "No submitted changes from 6 to 8; continuing at changelist 9.",
                        "No submitted changes from 10 to 11; continuing at changelist 12.",
                        "No submitted changes from 13 to 15; continuing at changelist 16.",
                        "No submitted changes from 17 to 19; continuing at changelist 20.",
                    }))
        << result.out.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.size(), 6);
    for (qint64 change : changes)
        EXPECT_EQ(sizes.value(QStringLiteral("//depot/c%1.png#1").arg(change)), changesPhotoSize)
            << change;
    EXPECT_EQ(sizes.value("//depot/c16.png#1"), changesPhotoSize);
    EXPECT_EQ(sizes.value("//depot/c20.jpg#1"), tallSize);
}

TEST_F(EngineChanges, EachExtensionGoesToItsOwnConverter)
{
    const auto converter = [&](const QString &name, const QByteArray &body)
    {
        const QString file = run.filePath(name);
        EXPECT_TRUE(writeFile(file, "#!/bin/sh\n" + body));
        QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
        return file;
    };
    const QString scan = server.image(QStringLiteral("scan.ppm"));
    const QJsonArray conversions{
        QJsonObject{{"extensions", QJsonArray{"ppm"}},
                    {"execPath", converter("ppm.sh", "convert -size 20x10 xc:red \"$2\"\n")},
                    {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}},
        QJsonObject{{"extensions", QJsonArray{"TIF", "tiff"}},
                    {"execPath", converter("tif.sh", "convert -size 30x15 xc:blue \"$2\"\n")},
                    {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}},
        QJsonObject{{"extensions", QJsonArray{"raw"}},
                    {"execPath", converter("raw.sh", "echo no image > \"$2\"\n")},
                    {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}},
    };
    server.addRevision(QStringLiteral("//depot/a.ppm"), scan, 1);
    server.addRevision(QStringLiteral("//depot/b.tif"), scan, 1);
    server.addRevision(QStringLiteral("//depot/c.png"), photo, 1);
    // The built-in readers could read this one, but its converter decides.
    server.addRevision(QStringLiteral("//depot/d.raw"), photo, 1);
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1"}, QJsonObject(), conversions);
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.ppm#1"), "20x10");
    EXPECT_EQ(sizes.value("//depot/b.tif#1"), "30x15");
    EXPECT_EQ(sizes.value("//depot/c.png#1"), changesPhotoSize);
    EXPECT_FALSE(sizes.contains("//depot/d.raw#1"));
    EXPECT_EQ(linesStarting(result, "Thumbnail file not in Qt supported image format ").size(), 1);
}

TEST_F(EngineChanges, AttributesGoToTheEscapedRevisionTheListingNamed)
{
    // "@", "#", "%" and "*" travel escaped; a plain "#" would be read as a
    // revision and "@" as a change. The print's header shows the plain
    // name, as text output does: it must not be where the thumbnail goes.
    const QString odd = QStringLiteral("//depot/odd/a%40b%23c%25d%2Ae.png");
    server.addRevision(odd, tall, 1);
    server.addRevision(odd, photo, 2);
    server.setScenario("print", QJsonObject{{"header", "plain-message"}});
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1,2"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value(odd + "#1"), tallSize);
    EXPECT_EQ(sizes.value(odd + "#2"), changesPhotoSize);
    EXPECT_EQ(sizes.size(), 2);
    for (const QString &args : server.commands(QStringLiteral("attrib")))
        EXPECT_TRUE(args.endsWith(QStringLiteral("a%40b%23c%25d%2Ae.png#1")) ||
                    args.endsWith(QStringLiteral("a%40b%23c%25d%2Ae.png#2")))
            << args.toStdString();
}

TEST_F(EngineChanges, AChangeSubmittedWhileRunningIsTakenAtTheNextPoll)
{
    server.addRevision(QStringLiteral("//depot/first.png"), photo, 1);
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForDump([](const QJsonObject &d)
                                   { return d["counters"].toObject()["zvtd-ws"] == "2"; }))
        << server.log().toStdString();
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/second.jpg", QJsonObject{{"file", tall}, {"type", "binary"}, {"change", 2}}}}));
    ASSERT_TRUE(server.waitForDump([](const QJsonObject &d)
                                   { return d["counters"].toObject()["zvtd-ws"] == "3"; }))
        << server.log().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/first.png#1"), changesPhotoSize);
    EXPECT_EQ(sizes.value("//depot/second.jpg#1"), tallSize);
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "2"}));
}

TEST_F(EngineChanges, AfterSigkillOnlyTheInterruptedChangeIsExaminedAgain)
{
    server.addRevision(QStringLiteral("//depot/one/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/one/b.png"), photo, 1);
    for (int i = 0; i < 10; ++i)
        server.addRevision(QStringLiteral("//depot/two/f%1.jpg").arg(i), tall, 2);
    // Prints and stores of change 2 take their time, so the kill lands
    // inside it: with only the prints slow, the ten stores that follow one
    // print batch could all land between two looks at the dump.
    for (const char *command : {"print", "attrib"})
        server.addFailure(QJsonObject{{"command", command},
                                      {"match", "//depot/two/"},
                                      {"do", "delay"},
                                      {"seconds", 0.3},
                                      {"count", 0}});
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    {
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        ASSERT_TRUE(server.waitForDump(
            [](const QJsonObject &d) {
                return d["counters"].toObject()["zvtd-ws"] == "2" &&
                       d["attribCommands"].toInt() >= 4;
            }))
            << server.log().toStdString();
        daemon.stop(SIGKILL);
    }
    const QJsonObject killed = server.dump();
    ASSERT_EQ(killed["counters"].toObject()["zvtd-ws"], "2");
    const int storedBefore = killed["attribCommands"].toInt();
    ASSERT_LT(storedBefore, 12) << "the change ended before the kill";

    RunningDaemon again;
    ASSERT_TRUE(again.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForDump([](const QJsonObject &d)
                                   { return d["counters"].toObject()["zvtd-ws"] == "3"; }))
        << server.log().toStdString();
    const DuvadadResult stopped = again.stop(SIGTERM);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.out.constData() << stopped.err.constData();

    // Change 1 once; change 2 before the kill and once more after it.
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "2", "2"}));
    // Each file stored once: what was stored before the kill was no longer
    // listed afterwards.
    EXPECT_EQ(server.dump()["attribCommands"].toInt(), 12);
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.size(), 12);
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        EXPECT_EQ(it.value(), it.key().contains("/one/") ? changesPhotoSize : tallSize)
            << it.key().toStdString();
}

// The counter holds the next change to examine and never moves back: a
// counter ahead of the newest change waits for submissions, a start change
// below the counter is worked through without writing it, and a server
// without changes is waited for.
TEST_F(EngineChanges, TheCounterNeverMovesBack)
{
    struct Case
    {
        const char *what;
        int changes;         // changes 1 .. this, one picture each
        const char *counter; // seeded, or null
        QStringList arguments;
        QStringList listed; // the changes whose files were listed
        const char *line;   // printed with -v
    };
    const Case cases[] = {
        {"counter ahead of the newest change", 3, "120", {"-v"}, {}, nullptr},
        {"start below the counter", 6, "40", {"-v", "-n", "5,6"}, {"5", "6"}, nullptr},
        {"no changes at all",
         0,
         nullptr,
         {"-v"},
         {},
         "No changes to process.  Waiting for new submissions."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        for (int change = 1; change <= c.changes; ++change)
            server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), picture, change);
        if (c.changes == 0) server.setScenario("listings", QJsonObject{{"changes", QJsonArray()}});
        if (c.counter) server.setScenario("counters", QJsonObject{{"zvtd-ws", c.counter}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, c.arguments));
        DuvadadResult result;
        if (c.arguments.contains("-n"))
        {
            result = daemon.wait();
        }
        else
        {
            // Three polls, then a stop.
            QDeadlineTimer deadline(60000);
            while (server.commands(QStringLiteral("counter")).size() < 3 && !deadline.hasExpired())
                QThread::msleep(50);
            result = daemon.stop(SIGTERM);
        }
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        EXPECT_EQ(server.listedChanges(), c.listed);
        EXPECT_TRUE(
            server.commands(QStringLiteral("counter")).filter(QStringLiteral(" ")).isEmpty());
        if (c.line)
        {
            EXPECT_TRUE(result.outLines().contains(QString::fromUtf8(c.line)));
        }
    }
}

} // namespace enginechanges_test
