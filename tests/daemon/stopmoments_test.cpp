// The real duvadad program stopped at the moments an administrator meets,
// against the test server: in its first instant, while the first change
// listing waits for the server, with renders running and more work queued,
// and a server that is killed under it. A stop starts no queued work, drops
// a command that only waits for the server at once, and ends by itself in
// seconds where nothing runs; a restart then finishes the work, so every
// revision gets one preview, and the counter never moves back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <csignal>

#include "engineserver_fixture.h"
#include "hostileimage_fixture.h"
#include "tools_fixture.h"

namespace stopmoments_test
{

using namespace DaemonTest;

namespace
{

// Far below the 30 s a stop may wait for running work, far above what a
// stop with nothing to wait for takes on a loaded machine.
constexpr qint64 quickStopMs = 10000;

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition())
    {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

// Whether the process catches SIGTERM yet, by its SigCgt mask.
bool catchesStopSignal(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// The counter values the daemon wrote, in order.
QList<int> counterWrites(const EngineServer &server)
{
    QList<int> values;
    for (const QString &args : server.commands(QStringLiteral("counter")))
    {
        const QStringList words = args.split(QLatin1Char(' '));
        if (words.size() == 2) values << words[1].toInt();
    }
    return values;
}

// A shell script the converter runs.
QString executable(const QString &file, const QByteArray &script)
{
    if (!writeFile(file, "#!/bin/sh\n" + script)) return QString();
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
    return file;
}

// The files below the run's temporary store folders.
QStringList filesInStore(const DuvadadRun &run)
{
    QStringList files;
    QDirIterator it(run.filePath("tmp"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The daemon's workers that hold a file of its temporary store open: each
// has a render, running or waiting for its share.
int workersWithAFile(qint64 daemonPid, const DuvadadRun &run)
{
    int count = 0;
    const QString store = QFileInfo(run.filePath("tmp")).canonicalFilePath() + QLatin1Char('/');
    for (const qint64 worker : childProcesses(daemonPid))
    {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(worker);
        for (const QString &fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd).startsWith(store))
            {
                ++count;
                break;
            }
    }
    return count;
}

void expectCounterOnlyMovesOn(const EngineServer &server)
{
    const QList<int> writes = counterWrites(server);
    for (qsizetype i = 1; i < writes.size(); ++i)
        EXPECT_GT(writes[i], writes[i - 1]) << "the counter moved back";
}

class StopMoments : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        photo = server.image(QStringLiteral("photo.png"));
    }

    void startServer(const QJsonArray &conversions = QJsonArray())
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    }

    // Files "//depot/f<i>.slow" of the photo in change 1, for the converter
    // of heldConversions; their revisions.
    QStringList addSlowFiles(int count)
    {
        QStringList revisions;
        for (int i = 0; i < count; ++i)
        {
            const QString name = QStringLiteral("//depot/f%1.slow").arg(i);
            server.addRevision(name, photo, 1);
            revisions << name + QStringLiteral("#1");
        }
        return revisions;
    }

    // The conversion of ".slow" files by a script that runs noteStart (a
    // shell line), holds its render until the run's file "go" exists (for
    // at most ticks of 50 ms), then makes the preview with convert.
    QJsonArray heldConversions(const QByteArray &noteStart, int ticks) const
    {
        const QByteArray go = run.filePath("go").toUtf8();
        const QByteArray hold = "n=0\nwhile [ ! -e \"" + go + "\" ] && [ $n -lt " +
                                QByteArray::number(ticks) + " ]; do sleep 0.05; n=$((n+1)); done\n";
        const QString script = executable(
            run.filePath("slow.sh"),
            noteStart + "\n" + hold + "exec convert \"$1\" -thumbnail 160x160 \"png:$2\"\n");
        return QJsonArray{QJsonObject{{"extensions", QJsonArray{"slow"}},
                                      {"execPath", script},
                                      {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}},
                                      {"sandbox", false}}};
    }

    QString log() const
    {
        return QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
    }

    std::string context(const DuvadadResult &result) const
    {
        return result.out.toStdString() + result.err.toStdString() + log().toStdString() +
               server.log().toStdString();
    }

    // A second, uninterrupted run to the end change: every revision then
    // has its preview, whatever the stopped run left.
    void finishAndCheck(const QStringList &revisions, const QString &endChange)
    {
        const DuvadadResult rest = run.run({"-v", "-n", "1," + endChange});
        ASSERT_EQ(rest.exitCode, 0) << context(rest);
        const QHash<QString, QString> sizes = server.thumbnailSizes();
        for (const QString &revision : revisions)
            EXPECT_EQ(sizes.value(revision), QStringLiteral("160x120")) << revision.toStdString();
        EXPECT_EQ(sizes.size(), revisions.size());
        expectCounterOnlyMovesOn(server);
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")),
                  QString::number(endChange.toInt() + 1));
    }

    EngineServer server;
    DuvadadRun run;
    QString photo;
};

} // namespace

// Stops where nothing is left to wait for: the daemon ends by itself with 0
// and names where it stood, long before the shutdown's limit.
TEST_F(StopMoments, AStopWithNothingRunningEndsAtOnceWithZero)
{
    enum Moment
    {
        FirstInstant,  // the signal right after the process started
        FirstListing,  // the first change listing waits for the server
        StalledPrint,  // a print whose answer never comes
        StalledListing // a file listing whose answer never comes
    };
    struct Case
    {
        const char *name;
        Moment moment;
        const char *line;
    };
    const Case cases[] = {
        {"at the first instant it takes a stop", FirstInstant,
         "Stopping on signal 15 before counter zvtd-ws was read."},
        {"during the first changes request", FirstListing,
         "Stopping on signal 15 at changelist 1."},
        {"while a print waits for its answer", StalledPrint,
         "Stopping on signal 15 at changelist 1."},
        {"while a file listing waits for its answer", StalledListing,
         "Stopping on signal 15 at changelist 1."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), picture, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), picture, 1);
        const char *command = c.moment == FirstListing     ? "changes"
                              : c.moment == StalledPrint   ? "print"
                              : c.moment == StalledListing ? "fstat"
                                                           : nullptr;
        if (command)
            server.addFailure(QJsonObject{{"command", command}, {"do", "stall"}, {"count", 1}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        if (command)
        {
            ASSERT_TRUE(server.waitForLog(QStringLiteral("failure stall ") + command))
                << server.log().toStdString();
        }
        else
        {
            // The first instant the process takes a stop at all.
            ASSERT_TRUE(waitFor([&] { return catchesStopSignal(daemon.pid()); }, 60000));
        }
        QElapsedTimer clock;
        clock.start();
        const DuvadadResult result = daemon.stop(SIGTERM);
        const qint64 elapsed = clock.elapsed();
        const std::string why = result.out.toStdString() + result.err.toStdString() +
                                readFile(run.filePath(".duvadad/duvadad.log")).toStdString() +
                                server.log().toStdString();
        EXPECT_EQ(result.exitCode, 0) << why;
        EXPECT_LT(elapsed, quickStopMs) << why;
        EXPECT_TRUE(result.outLines().contains(QString::fromUtf8(c.line))) << why;
        // The log has it too, verbose or not.
        EXPECT_TRUE(readFile(run.filePath(".duvadad/duvadad.log")).contains(c.line)) << why;
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QString()) << why;
    }
}

// Renders fill every worker and more files wait: the stop lets the running
// renders end and starts none of the files that waited, then a restart
// makes every preview.
TEST_F(StopMoments, AStopWithRendersRunningStartsNoQueuedWork)
{
    // Two, which the daemon's own budget lets run a converter each at once
    // (with the sanitizer's reserves too), and fewer than the cores of any
    // machine the tests run on (a count above them would not be taken).
    const int workers = 2;
    run.setEnvironment(QStringLiteral("DUVADAD_TEST_RENDER_LIMITS"),
                       QStringLiteral("workers=%1").arg(workers));
    const QString markers = run.filePath("started");
    ASSERT_TRUE(QDir().mkpath(markers));
    // Each render holds its worker until the test lets it go (within the
    // file's time of 30 s): however slowly the workers start, every one has
    // a render when the stop comes, and none ends before it.
    const QStringList revisions = addSlowFiles(workers + 6);
    startServer(heldConversions("touch \"" + markers.toUtf8() + "/$$\"", 2000));
    const auto started = [&] { return int(QDir(markers).entryList(QDir::Files).size()); };
    {
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        ASSERT_TRUE(waitFor([&] { return started() >= workers; }, 90000))
            << daemon.outputSoFar().toStdString() << server.log().toStdString();
        ASSERT_TRUE(::kill(pid_t(daemon.pid()), SIGTERM) == 0);
        QElapsedTimer clock;
        clock.start();
        // The running renders end now; the stop waits for them, and only
        // for them.
        ASSERT_TRUE(writeFile(run.filePath("go"), QByteArray()));
        const DuvadadResult result = daemon.wait(60000);
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(result.exitCode, 0) << context(result);
        EXPECT_LT(elapsed, 25000) << context(result);
        EXPECT_EQ(started(), workers) << context(result);
        EXPECT_TRUE(result.outLines().contains("Stopping on signal 15 at changelist 1."))
            << context(result);
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QString());
    }
    finishAndCheck(revisions, QStringLiteral("1"));
}

// More workers than the memory budget lets convert at once: one converter
// runs and every other worker holds a file that waits for its share. The
// stop starts none of them (each converter notes its start), ends with 0
// once the running one ends and leaves nothing in the temporary folder;
// a restart then makes every preview.
TEST_F(StopMoments, AStopStartsNoRenderThatWaitsForItsShare)
{
    // Four workers at most, and a budget below the daemon's own that holds
    // one converter's share at a time. A sanitized build, whose workers are
    // counted larger, gets two workers from it.
    run.setEnvironment(QStringLiteral("DUVADAD_TEST_RENDER_LIMITS"),
                       QStringLiteral("workers=4,budget=%1").arg(700 * 1024 * 1024));
    const QByteArray starts = run.filePath("starts").toUtf8();
    const QStringList revisions = addSlowFiles(8);
    startServer(heldConversions("echo $$ >> \"" + starts + "\"", 1200));
    const auto started = [&] { return int(readFile(QString::fromUtf8(starts)).count('\n')); };
    {
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        // One converter runs, and every worker has a file: the others wait.
        ASSERT_TRUE(waitFor(
            [&]
            {
                const int workers = int(childProcesses(daemon.pid()).size());
                return started() >= 1 && workers >= 2 &&
                       workersWithAFile(daemon.pid(), run) == workers;
            },
            90000))
            << daemon.outputSoFar().toStdString() << server.log().toStdString();
        ASSERT_EQ(started(), 1) << daemon.outputSoFar().toStdString();
        ASSERT_TRUE(::kill(pid_t(daemon.pid()), SIGTERM) == 0);
        // Its output reaches the test through the event loop.
        ASSERT_TRUE(waitFor(
            [&]
            {
                QCoreApplication::processEvents();
                return daemon.outputSoFar().contains("Stopping on signal 15");
            }))
            << daemon.outputSoFar().toStdString();
        // The running converter ends now, and its share with it.
        ASSERT_TRUE(writeFile(run.filePath("go"), QByteArray()));
        const DuvadadResult result = daemon.wait(60000);
        EXPECT_EQ(result.exitCode, 0) << context(result);
        EXPECT_EQ(started(), 1) << context(result);
        EXPECT_FALSE(result.out.contains("Quitting with work still running")) << context(result);
        EXPECT_EQ(filesInStore(run), QStringList()) << context(result);
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QString());
    }
    finishAndCheck(revisions, QStringLiteral("1"));
}

// A listing dropped during the first poll goes again on a new link at once,
// not after the silence limit: the work ends in seconds.
TEST_F(StopMoments, AListingDroppedInTheFirstPollIsRetriedAtOnce)
{
    struct Case
    {
        const char *name;
        const char *command;
    };
    const Case cases[] = {{"the change listing", "changes"}, {"the file listing", "fstat"}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), picture, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), picture, 2);
        server.addFailure(QJsonObject{{"command", c.command}, {"do", "drop"}, {"count", 1}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        QElapsedTimer clock;
        clock.start();
        const DuvadadResult result = run.run({"-v", "-n", "1,2"});
        const qint64 elapsed = clock.elapsed();
        const std::string why =
            result.out.toStdString() + result.err.toStdString() + server.log().toStdString();
        ASSERT_EQ(result.exitCode, 0) << why;
        EXPECT_TRUE(server.log().contains(QStringLiteral("failure drop ") + c.command)) << why;
        EXPECT_LT(elapsed, 30000) << why;
        EXPECT_EQ(server.thumbnailSizes().size(), 2) << why;
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3")) << why;
        expectCounterOnlyMovesOn(server);
    }
}

// The server killed under a daemon that stands at change 4: once the
// retries are used up the daemon ends with 3 at once (no wait for a
// command against a dead server), and the line names where the address
// came from and the change it stood at.
TEST_F(StopMoments, AKilledServerEndsTheDaemonWithThreeNamingTheAddressOrigin)
{
    for (int change = 1; change <= 3; ++change)
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
    startServer();
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-c", run.filePath("thumbconfig.json")}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("4"))) << server.log().toStdString();
    // One more poll after the counter's write: the daemon is between polls.
    const qsizetype reads = server.commands(QStringLiteral("counter")).size();
    ASSERT_TRUE(waitFor([&] { return server.commands(QStringLiteral("counter")).size() > reads; }));
    const QString address = server.address();
    QElapsedTimer clock;
    clock.start();
    server.stop();
    const DuvadadResult result = daemon.wait(120000);
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(result.exitCode, 3) << context(result);
    // The retries take about half a minute by design; the shutdown adds
    // nothing to them.
    EXPECT_LT(elapsed, 50000) << context(result);
    EXPECT_FALSE(result.out.contains("Quitting with work still running")) << context(result);
    const QString config = QFileInfo(run.filePath("thumbconfig.json")).absoluteFilePath();
    // The report spans the lines of the system's reason.
    const QString out = QString::fromUtf8(result.out);
    const qsizetype from =
        out.indexOf(QStringLiteral("The server at %1 is unavailable").arg(address));
    const qsizetype to = out.indexOf(QStringLiteral("; stopping at changelist 4.\n"), from);
    ASSERT_GE(from, 0) << context(result);
    ASSERT_GT(to, from) << context(result);
    const QString report = out.mid(from, to - from);
    EXPECT_TRUE(report.contains(QStringLiteral("settings.connection.port in ") + config))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("$ZVPORT"))) << report.toStdString();
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("4"));
    expectCounterOnlyMovesOn(server);
}

// The third counter write is refused: the line names the change a restart
// really begins at, which is what the server's counter holds.
TEST_F(StopMoments, ARefusedCounterWriteNamesWhereARestartBegins)
{
    for (int change = 1; change <= 3; ++change)
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
    server.addFailure(QJsonObject{{"command", "counter"},
                                  {"match", "zvtd-ws 4"},
                                  {"count", 0},
                                  {"text", "Counter write refused."}});
    startServer();
    const DuvadadResult result = run.run({"-v", "-n", "1,3"});
    EXPECT_EQ(result.exitCode, 4) << context(result);
    const QString held = server.counter(QStringLiteral("zvtd-ws"));
    ASSERT_EQ(held, QStringLiteral("3")) << context(result);
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("Can't update counter zvtd-ws to 4; after a restart the changes from %1 "
                       "on are examined again.")
            .arg(held)))
        << context(result);
    expectCounterOnlyMovesOn(server);
}

// An end change beyond the newest one: the daemon says once, without -v,
// that it waits for it, however many polls it waits, and keeps to its
// range meanwhile: the preview of change 1, before the range, stays.
TEST_F(StopMoments, AnEndChangeNotSubmittedYetIsAnnouncedOnceAndTheRangeKept)
{
    const QJsonObject stored{{"attrs", QJsonObject{{"thumb", QJsonObject{{"hex", "0102"}}}}}};
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1, stored);
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 2, stored);
    startServer();
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-d", "-n", "2,5"}));
    // Three polls past the changes that exist.
    ASSERT_TRUE(waitFor([&] { return server.commands(QStringLiteral("changes")).size() >= 4; }))
        << server.log().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << context(result);
    const QString line = QStringLiteral(
        "Waiting for changelist 5, the end change; the newest submitted change is 2.");
    EXPECT_EQ(result.outLines().count(line), 1) << context(result);
    EXPECT_EQ(server.thumbnails().keys(), QStringList{"//depot/a.png#1"}) << context(result);
    EXPECT_EQ(server.listedChanges(), QStringList{"2"}) << context(result);
}

} // namespace stopmoments_test
