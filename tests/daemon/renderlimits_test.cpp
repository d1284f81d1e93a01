// The render limits end to end: the real duvadad against the test server,
// with files and converters made to hang, flood, leave children behind or
// swamp the memory. Each costs at most its own file its preview, with the
// reason on the file's line; the other files are done, the counter moves
// on, a stop ends within the shutdown's wait, and the daemon and its
// workers stay small (their peak resident sizes, VmHWM, from /proc). The
// hostile files come from a python3 generator, the good ones from
// ImageMagick; python3 judges the stored previews.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>
#include <iostream>

#include <unistd.h>

#include "daemon/render/renderlimits.h"
#include "daemon/thumbutil.h"
#include "engineserver_fixture.h"
#include "hostileimage_fixture.h"
#include "tools_fixture.h"

namespace renderlimits_test
{

using namespace DaemonTest;

namespace
{

constexpr qint64 mebibyte = 1024 * 1024;
const char limitsVariable[] = "DUVADAD_TEST_RENDER_LIMITS";
// How long a change under the sanitizers may take.
constexpr int waitMs = 120000;

class RenderLimits : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        photo = server.image(QStringLiteral("photo.png"));
        // The sanitizer's quarantine keeps freed blocks resident, which the
        // budget does not count: the children keep a small one.
        const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        if (!sanitizer.isEmpty())
            run.setEnvironment("ASAN_OPTIONS",
                               QString::fromLocal8Bit(sanitizer + ":quarantine_size_mb=8"));
    }

    void startServer()
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // A converter script in the run's folder, for files of extension.
    QJsonObject converter(const QString &extension, const QByteArray &body)
    {
        return converterScript(run, extension, body);
    }

    // The lines that name the revision and tell it has no preview.
    static QStringList failureLines(const DuvadadResult &result, const QString &revision)
    {
        return result.outLines().filter(QRegularExpression(
            "^Can't convert image file .* \\(" + QRegularExpression::escape(revision) + "\\)"));
    }

    bool counterIs(const QString &value) { return server.waitForCounter(value); }

    EngineServer server;
    DuvadadRun run;
    QString photo;
};

} // namespace

// A decode that would take minutes (a progressive JPEG of thousands of
// empty scans) is stopped at the file's limit, shortened here; the files
// beside it get their previews and the change is done.
TEST_F(RenderLimits, AFileOverItsTimeIsStoppedAndTheOthersAreDone)
{
    ASSERT_TRUE(makeManyScanJpeg(run.filePath("scans.jpg"), 5790, 5790, 6000));
    server.addRevision(QStringLiteral("//depot/scans.jpg"), run.filePath("scans.jpg"), 1);
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    run.setEnvironment(limitsVariable, QStringLiteral("time=3000"));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList lines = failureLines(result, "//depot/scans.jpg#1");
    ASSERT_EQ(lines.size(), 1) << result.out.constData();
    EXPECT_TRUE(lines.first().endsWith(" (the render was stopped after 3 s)"))
        << lines.first().toStdString();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.png#1"), "160x120");
    EXPECT_EQ(sizes.value("//depot/b.png#1"), "160x120");
    EXPECT_EQ(sizes.size(), 2);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
}

// A stop during a render that would outlast it ends within the shutdown's
// wait, reports the render still running and leaves no worker behind. A
// file's time is no longer than the daemon's own wait, so the test shortens
// the wait; of two decodes of which the budget grants one at a time, the
// one still waiting for its share is dropped at the stop and not counted.
TEST_F(RenderLimits, AStopEndsWithinItsWaitAndTakesTheWorkersAlong)
{
    ASSERT_TRUE(makeManyScanJpeg(run.filePath("scans.jpg"), 8192, 8192, 30000));
    server.addRevision(QStringLiteral("//depot/scans.jpg"), run.filePath("scans.jpg"), 1);
    server.addRevision(QStringLiteral("//depot/later.jpg"), run.filePath("scans.jpg"), 1);
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    // Two workers, and room for one decode's share and a half (the
    // reserves as the daemon counts them; at least a quarter of the budget
    // left to grant, else it would start fewer workers).
    const ::RenderLimits own = ::RenderLimits::forThisMachine();
    const qint64 share = ThumbUtil::decodeBytes(run.filePath("scans.jpg"), 160, 160);
    const qint64 reserves = own.daemonReserveBytes + 2 * own.workerReserveBytes;
    const qint64 grantable = qMax(share * 3 / 2, reserves / 3 + mebibyte);
    ASSERT_GT(share, 0);
    ASSERT_LT(grantable, 2 * share);
    ASSERT_LT(reserves + grantable, own.budgetBytes);
    run.setEnvironment(limitsVariable,
                       QStringLiteral("workers=2,budget=%1,stop=3000").arg(reserves + grantable));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    QList<qint64> workers;
    // The render is under way once a worker has worked seconds of CPU on it
    // (more than a start takes; a stop starts no render that still waits
    // its turn).
    ASSERT_TRUE(waitUntil(
        [&]()
        {
            workers = childProcesses(daemon.pid());
            for (const qint64 worker : workers)
            {
                const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(worker));
                const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 12 &&
                    fields[11].toLongLong() + fields[12].toLongLong() > 3 * sysconf(_SC_CLK_TCK))
                    return true;
            }
            return false;
        },
        waitMs))
        << server.log().toStdString();
    // Held where they are, the workers are mid-render for the daemon as
    // before, without burning the shutdown's half minute of CPU (only a kill
    // ends them, and it ends a stopped process too).
    for (const qint64 worker : workers)
        ::kill(pid_t(worker), SIGSTOP);
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 2) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("Quitting with work still running after 3000 ms: 1 conversion")))
        << result.out.constData();
    for (const qint64 worker : workers)
        EXPECT_TRUE(waitUntil([worker]() { return !processRuns(worker); }, 10000)) << worker;
    // A worker the daemon failed to end would otherwise stay stopped.
    for (const qint64 worker : workers)
        if (processRuns(worker)) ::kill(pid_t(worker), SIGKILL);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QString());
}

// Converters that write without end, or write 500 MB and then succeed, are
// read as they write: neither the daemon nor its workers keep more than a
// head of it.
TEST_F(RenderLimits, ConvertersThatFloodTheirOutputKeepTheDaemonSmall)
{
    ASSERT_TRUE(writeFile(run.filePath("in.flood"), "x"));
    ASSERT_TRUE(writeFile(run.filePath("in.big"), "x"));
    server.addRevision(QStringLiteral("//depot/in.flood"), run.filePath("in.flood"), 1);
    server.addRevision(QStringLiteral("//depot/in.big"), run.filePath("in.big"), 1);
    startServer();
    const QJsonArray conversions{
        converter("flood", "exec yes 'a line the converter writes again and again'\n"),
        converter("big", "head -c 500000000 /dev/zero\nhead -c 100000000 /dev/zero >&2\n"
                         "convert -size 20x10 xc:white \"$2\"\n")};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    // Long enough for the 600 MB converter on a busy machine: the endless
    // one is stopped at the limit whatever it is.
    run.setEnvironment(limitsVariable, QStringLiteral("time=15000"));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    ASSERT_TRUE(counterIs(QStringLiteral("2"))) << daemon.outputSoFar().constData();
    const qint64 daemonPeak = peakResidentBytes(daemon.pid());
    qint64 workerPeak = 0;
    for (const qint64 worker : childProcesses(daemon.pid()))
        workerPeak = qMax(workerPeak, peakResidentBytes(worker));
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(server.thumbnailSizes().value("//depot/in.big#1"), "20x10");
    const QStringList flood = failureLines(result, "//depot/in.flood#1");
    ASSERT_EQ(flood.size(), 1) << result.out.constData();
    EXPECT_TRUE(flood.first().endsWith(" (the render was stopped after 15 s)"))
        << flood.first().toStdString();
    EXPECT_GT(daemonPeak, 0);
    EXPECT_LT(daemonPeak, 300 * mebibyte);
    EXPECT_LT(workerPeak, 300 * mebibyte);
}

// What a converter starts goes with it: a child left by one that is
// stopped at its limit, and one left by a converter that succeeded, are
// both gone once the daemon has ended.
TEST_F(RenderLimits, AConvertersChildrenDoNotOutliveIt)
{
    ASSERT_TRUE(writeFile(run.filePath("in.hang"), "x"));
    ASSERT_TRUE(writeFile(run.filePath("in.leave"), "x"));
    server.addRevision(QStringLiteral("//depot/in.hang"), run.filePath("in.hang"), 1);
    server.addRevision(QStringLiteral("//depot/in.leave"), run.filePath("in.leave"), 1);
    startServer();
    const QByteArray folder = run.path().toUtf8();
    const QJsonArray conversions{
        converter("hang", "sleep 600 &\necho $! > \"" + folder + "/hang.pid\"\nexec sleep 600\n"),
        converter("leave", "sleep 600 &\necho $! > \"" + folder +
                               "/leave.pid\"\nconvert -size 20x10 xc:white \"$2\"\n")};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    run.setEnvironment(limitsVariable, QStringLiteral("time=3000"));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList hang = failureLines(result, "//depot/in.hang#1");
    ASSERT_EQ(hang.size(), 1) << result.out.constData();
    EXPECT_TRUE(hang.first().endsWith(" (the render was stopped after 3 s)"))
        << hang.first().toStdString();
    EXPECT_EQ(server.thumbnailSizes().value("//depot/in.leave#1"), "20x10");
    for (const char *name : {"hang.pid", "leave.pid"})
    {
        SCOPED_TRACE(name);
        const qint64 child = readFile(run.filePath(name)).trimmed().toLongLong();
        ASSERT_GT(child, 0);
        EXPECT_TRUE(waitUntil([child]() { return !processRuns(child); }, 10000));
    }
}

// Sixteen files of a few bytes each whose headers announce 5790x5790
// pixels, in one change: the daemon and all its workers together stay
// within the default budget of 1 GiB, whatever the core count, and each
// file ends with a line.
TEST_F(RenderLimits, BombHeadersInOneChangeStayWithinTheBudget)
{
    const QStringList formats{"gif", "mng", "tif"};
    QStringList revisions;
    for (int i = 0; i < 16; ++i)
    {
        const QString format = formats.at(i % formats.size());
        const QString name = QStringLiteral("bomb%1.%2").arg(i).arg(format);
        ASSERT_TRUE(makeBombHeader(run.filePath(name), format, 5790, 5790));
        server.addRevision("//depot/" + name, run.filePath(name), 1);
        revisions << "//depot/" + name + "#1";
    }
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    // Under the address sanitizer every process keeps up to 256 MB of freed
    // blocks in quarantine, memory the program itself no longer holds: kept
    // small here, so that the peaks are the program's.
    const QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    run.setEnvironment(QStringLiteral("ASAN_OPTIONS"), sanitizerOptions +
                                                           (sanitizerOptions.isEmpty() ? "" : ":") +
                                                           QStringLiteral("quarantine_size_mb=16"));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    // Sampled while the change runs: the peak of each process alive at the
    // time, summed; a worker that has ended no longer holds memory.
    qint64 summed = 0;
    QString worst;
    ASSERT_TRUE(waitUntil(
        [&]()
        {
            qint64 sum = qMax<qint64>(0, peakResidentBytes(daemon.pid()));
            QStringList peaks{QString::number(sum / mebibyte)};
            for (const qint64 worker : childProcesses(daemon.pid()))
            {
                const qint64 peak = qMax<qint64>(0, peakResidentBytes(worker));
                sum += peak;
                peaks << QString::number(peak / mebibyte);
            }
            if (sum > summed)
            {
                summed = sum;
                worst = peaks.join(QStringLiteral(", "));
            }
            return server.counter(QStringLiteral("zvtd-ws")) == QStringLiteral("2");
        },
        waitMs));
    const DuvadadResult result = daemon.stop(SIGTERM);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory and red zones come on top of
    // what the program allocates: about a quarter more in these processes.
    constexpr double sanitizerShare = 1.25;
#else
    constexpr double sanitizerShare = 1.0;
#endif
    EXPECT_LT(summed, qint64(1024 * mebibyte * sanitizerShare)) << worst.toStdString();
    for (const QString &revision : revisions)
    {
        SCOPED_TRACE(revision.toStdString());
        EXPECT_EQ(
            failureLines(result, revision).size() + server.thumbnailSizes().contains(revision), 1)
            << result.out.constData();
    }
    std::cout << "peak resident MiB (daemon, workers): " << worst.toStdString() << std::endl;
}

} // namespace renderlimits_test
