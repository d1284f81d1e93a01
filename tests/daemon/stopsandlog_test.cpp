// The real duvadad program as an administrator runs it, against the test
// server: a stop by SIGTERM or SIGINT at any moment (the start
// check, the first counter read, a change, between polls) ends with exit
// code 0 and a stop line naming the change; a daemon killed in the middle
// of a batch leaves its temporary folder, which the next start removes
// while folders of running processes, links and folders that are not
// private stay; and the log keeps its start line over a change of large
// previews, since a stored preview's value is logged by its head and length.
//
// The photos are ImageMagick noise, so their previews hardly compress.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <unistd.h>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace stopsandlog_test
{

using namespace DaemonTest;

namespace
{

// Waits (bounded) until the condition holds.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition())
    {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

// The store folders ("korvex-<pid>-XXXXXX") in the run's temporary folder.
QStringList storeFolders(const DuvadadRun &run)
{
    return QDir(run.filePath("tmp"))
        .entryList({"korvex-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

int filesBelow(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        ++count;
    }
    return count;
}

class DaemonInOperation : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
    }

    // A 640x480 picture of noise, of which a preview stays large.
    QString noisePhoto()
    {
        const QString file = server.path(QStringLiteral("noise.png"));
        if (!QFileInfo::exists(file))
        {
            EXPECT_TRUE(magick({"-size", "640x480", "xc:", "+noise", "Random", file}));
        }
        return file;
    }

    void startServer()
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
    }

    QByteArray log() const { return readFile(run.filePath(".duvadad/duvadad.log")); }

    EngineServer server;
    DuvadadRun run;
};

} // namespace

TEST_F(DaemonInOperation, StopSignalsEndWithZeroNamingTheChange)
{
    enum Moment
    {
        StartCheck,  // the first command of the start check is under way
        CounterRead, // the first counter read is under way
        InAChange,   // change 2's prints are under way
        BetweenPolls // changes 1 and 2 done, the daemon polling
    };
    struct Case
    {
        const char *name;
        int signalNumber;
        Moment moment;
        const char *line;
    };
    const Case cases[] = {
        {"SIGTERM during the start check", SIGTERM, StartCheck,
         "Stopping on signal 15 before counter zvtd-ws was read."},
        {"SIGINT during the first counter read", SIGINT, CounterRead,
         "Stopping on signal 2 before counter zvtd-ws was read."},
        {"SIGTERM in a change", SIGTERM, InAChange, "Stopping on signal 15 at changelist 2."},
        {"SIGINT in a change", SIGINT, InAChange, "Stopping on signal 2 at changelist 2."},
        {"SIGTERM between polls", SIGTERM, BetweenPolls, "Stopping on signal 15 at changelist 3."},
        {"SIGINT between polls", SIGINT, BetweenPolls, "Stopping on signal 2 at changelist 3."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/done.png"), picture, 1);
        for (int i = 0; i < 4; ++i)
            server.addRevision(QStringLiteral("//depot/slow%1.png").arg(i), picture, 2);
        const char *delayed = c.moment == StartCheck    ? "info"
                              : c.moment == CounterRead ? "counter"
                              : c.moment == InAChange   ? "print"
                                                        : nullptr;
        if (delayed)
            server.addFailure(QJsonObject{{"command", delayed},
                                          {"match", c.moment == InAChange ? "slow" : ""},
                                          {"do", "delay"},
                                          {"seconds", 2},
                                          {"count", 1}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        if (delayed)
        {
            ASSERT_TRUE(server.waitForLog(QStringLiteral("failure delay ") + delayed))
                << server.log().toStdString();
        }
        else
        {
            ASSERT_TRUE(server.waitForDump([](const QJsonObject &d)
                                           { return d["counters"].toObject()["zvtd-ws"] == "3"; }))
                << server.log().toStdString();
            // One more poll after the counter's write: the daemon is idle.
            const qsizetype reads = server.commands(QStringLiteral("counter")).size();
            ASSERT_TRUE(
                waitFor([&] { return server.commands(QStringLiteral("counter")).size() > reads; }));
        }
        const DuvadadResult result = daemon.stop(c.signalNumber);
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        EXPECT_TRUE(result.outLines().contains(QString::fromUtf8(c.line)))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")),
                  c.moment == BetweenPolls ? QStringLiteral("3")
                  : c.moment == InAChange  ? QStringLiteral("2")
                                           : QString());
    }
}

TEST_F(DaemonInOperation, AKilledDaemonsTemporaryFolderGoesAtTheNextStart)
{
    const QString photo = noisePhoto();
    for (int i = 0; i < 8; ++i)
        server.addRevision(QStringLiteral("//depot/batch/f%1.png").arg(i), photo, 1);
    // The first run's first print stalls halfway through its file, so that
    // a printed file is still there, in flight, when the kill lands (a
    // printed file goes as soon as its render is done); the second run's
    // prints are not held.
    server.addFailure(QJsonObject{{"command", "print"},
                                  {"match", "//depot/batch/"},
                                  {"do", "stall"},
                                  {"afterBytes", 200000},
                                  {"count", 1}});
    startServer();

    QString killedFolder;
    {
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        ASSERT_TRUE(server.waitForLog(QStringLiteral("failure stall print")))
            << server.log().toStdString();
        ASSERT_TRUE(waitFor(
            [&]
            {
                const QStringList folders = storeFolders(run);
                return folders.size() == 1 && filesBelow(run.filePath("tmp/" + folders[0])) > 0;
            }))
            << server.log().toStdString();
        daemon.stop(SIGKILL);
        const QStringList folders = storeFolders(run);
        ASSERT_EQ(folders.size(), 1);
        killedFolder = run.filePath("tmp/" + folders[0]);
    }
    ASSERT_GT(filesBelow(killedFolder), 0);
    const QString killedPid = QFileInfo(killedFolder).fileName().section('-', 1, 1);

    // Beside it: the folder of a process that runs (this one), a link and
    // a folder others may enter, both named like a killed process's.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(writeFile(outside.filePath("keep"), "not the daemon's"));
    const QString live = run.filePath(QStringLiteral("tmp/korvex-%1-live00").arg(getpid()));
    const QString link = run.filePath("tmp/korvex-" + killedPid + "-link00");
    const QString open = run.filePath("tmp/korvex-" + killedPid + "-open00");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    ASSERT_TRUE(QDir().mkdir(live, ownerOnly));
    ASSERT_TRUE(writeFile(live + "/t1.tmp.png", "in use"));
    ASSERT_TRUE(QFile::link(outside.path(), link));
    ASSERT_TRUE(QDir().mkdir(open, ownerOnly | QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(open, ownerOnly | QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(writeFile(open + "/t1.tmp.png", "not private"));

    const DuvadadResult again = run.run({"-v", "-n", "1"});
    EXPECT_EQ(again.exitCode, 0) << again.out.constData() << again.err.constData();
    EXPECT_EQ(server.thumbnails().size(), 8);
    EXPECT_FALSE(QFileInfo::exists(killedFolder));
    EXPECT_TRUE(QString::fromUtf8(log()).contains(QRegularExpression(
        "Removed 1 temporary folder\\(s\\) of stopped processes \\(.*\\), [1-9][0-9]* bytes\\.")))
        << log().constData();
    EXPECT_EQ(readFile(live + "/t1.tmp.png"), "in use");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(outside.filePath("keep")), "not the daemon's");
    EXPECT_EQ(readFile(open + "/t1.tmp.png"), "not private");
    // The clean end took the new daemon's own folder with it.
    QStringList left = storeFolders(run);
    left.sort();
    QStringList expected = {QFileInfo(live).fileName(), QFileInfo(link).fileName(),
                            QFileInfo(open).fileName()};
    expected.sort();
    EXPECT_EQ(left, expected);
}

// A daemon killed while a converter works, 4 MiB of its own temporary
// files (as ImageMagick's pixel cache) in its cell: the next start removes
// the killed run's folder, its workers' folders and the cell with it, says
// how much, and no byte of the killed run stays in TMPDIR.
TEST_F(DaemonInOperation, AKilledConvertersFilesGoAtTheNextStart)
{
    const QString killedMark = run.filePath("killed");
    const QString startedMark = run.filePath("started");
    server.addRevision(QStringLiteral("//depot/cache/big.cache"), noisePhoto(), 1);
    startServer();
    const QJsonArray conversions{converterScript(
        run, "cache",
        "if [ -e '" + killedMark.toUtf8() +
            "' ]; then exec convert -size 20x10 xc:white \"png:$2\"; fi\n"
            "dd if=/dev/zero of=\"$TMPDIR/magick-leftover\" bs=1M count=4 2>/dev/null\n"
            "touch '" +
            startedMark.toUtf8() + "'\nexec sleep 600\n")};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    QString killedFolder;
    {
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(startedMark); }))
            << daemon.outputSoFar().constData();
        const QStringList folders = storeFolders(run);
        ASSERT_EQ(folders.size(), 1);
        killedFolder = run.filePath("tmp/" + folders[0]);
        daemon.stop(SIGKILL);
    }
    ASSERT_TRUE(writeFile(killedMark, "x"));
    const auto leftovers = [&]()
    {
        QStringList found;
        QDirIterator it(run.filePath("tmp"), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    // The killed run's cell, with its converter's file, is still there.
    ASSERT_TRUE(leftovers().filter("magick-leftover").size() == 1)
        << leftovers().join(' ').toStdString();

    const DuvadadResult again = run.run({"-v", "-n", "1"});
    EXPECT_EQ(again.exitCode, 0) << again.out.constData() << again.err.constData();
    EXPECT_EQ(server.thumbnailSizes().value("//depot/cache/big.cache#1"), "20x10");
    EXPECT_FALSE(QFileInfo::exists(killedFolder));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_TRUE(storeFolders(run).isEmpty()) << storeFolders(run).join(' ').toStdString();
    const QRegularExpressionMatch removed =
        QRegularExpression("Removed 1 temporary folder\\(s\\) of stopped processes \\(.*\\), "
                           "([0-9]+) bytes\\.")
            .match(QString::fromUtf8(log()));
    ASSERT_TRUE(removed.hasMatch()) << log().constData();
    EXPECT_GE(removed.captured(1).toLongLong(), 4 * 1024 * 1024);
}

// Every stored preview's command line is logged at level 0; its value (the
// preview's hex digits) goes in by its head and length, so a change of
// large previews leaves the log far below its limit, start line and all.
TEST_F(DaemonInOperation, StoredPreviewsKeepTheLogSmall)
{
    const QString photo = noisePhoto();
    constexpr int photos = 8;
    for (int i = 0; i < photos; ++i)
        server.addRevision(QStringLiteral("//depot/noise/n%1.png").arg(i), photo, 1);
    startServer();
    const DuvadadResult result = run.run({"-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    ASSERT_EQ(server.thumbnails().size(), photos);
    // What the server stored: the previews are large, so whole values in
    // the log would have passed its limit.
    qsizetype hexDigits = 0;
    for (const QString &hex : server.thumbnails())
        hexDigits += hex.size();
    ASSERT_GT(hexDigits, 512000);

    const QByteArray text = log();
    EXPECT_LT(text.size(), 20000);
    EXPECT_TRUE(text.contains("Starting connection: port=")) << text.constData();
    const QList<QByteArray> lines = text.split('\n');
    int attribLines = 0;
    for (const QByteArray &line : lines)
    {
        EXPECT_LT(line.size(), 600) << line.left(200).constData();
        if (!line.contains("] attrib ")) continue;
        ++attribLines;
        // "-v <head>…(<bytes> bytes) //depot/noise/nN.png#1"
        const qsizetype value = line.indexOf(" -v ") + 4;
        const qsizetype ellipsis = line.indexOf("\xe2\x80\xa6(", value);
        ASSERT_GT(ellipsis, value) << line.constData();
        const QByteArray head = line.mid(value, ellipsis - value);
        const qsizetype close = line.indexOf(" bytes) ", ellipsis);
        ASSERT_GT(close, ellipsis) << line.constData();
        const QByteArray length = line.mid(ellipsis + 4, close - ellipsis - 4).replace(",", "");
        const QByteArray path = line.mid(close + 8).trimmed();
        const QString stored = server.thumbnails().value(QString::fromUtf8(path));
        ASSERT_FALSE(stored.isEmpty()) << line.constData();
        EXPECT_TRUE(stored.startsWith(QString::fromLatin1(head), Qt::CaseInsensitive))
            << line.constData();
        // The stored value's bytes: two of its hex digits each.
        EXPECT_EQ(length.toLongLong() * 2, stored.size()) << line.constData();
    }
    EXPECT_EQ(attribLines, photos);
}

} // namespace stopsandlog_test
