// ISConverter inside the test process, against the loopback test server,
// for what the real program cannot show quickly: the shutdown's bounded
// wait naming what still runs and leaving nothing of it behind (the hostile
// JPEG from a python3 generator), a server that stays out of reach ending the
// event loop with its own exit code once the connection retries are used
// up, and the event loop turning while a converter works.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "daemon/isconverter.h"
#include "daemon/thumbconversion.h"
#include "engineserver_fixture.h"
#include "hostileimage_fixture.h"
#include "obj/stash.h"
#include "op/connectionretry.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "scratchenvironment_fixture.h"
#include "tools_fixture.h"

namespace isconverter_test
{

using namespace DaemonTest;

namespace
{

Op::Configuration configurationFor(const EngineServer &server)
{
    Op::Configuration configuration;
    configuration.setPort(server.address());
    configuration.setUser(QStringLiteral("bob"));
    configuration.setClient(QStringLiteral("ws"));
    return configuration;
}

// Runs the application's event loop until the converter ends it; -1000
// when it has not after the limit.
int runEventLoop(int limitMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1000); });
    guard.start(limitMs);
    return QCoreApplication::exec();
}

// The CPU time a process has used, in clock ticks (-1 when it is gone).
qint64 cpuTicks(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// The render workers this process started.
QList<qint64> renderWorkers()
{
    QList<qint64> workers;
    for (const qint64 child : childProcesses(QCoreApplication::applicationPid()))
        if (readFile(QStringLiteral("/proc/%1/cmdline").arg(child)).contains("--zv-render-worker"))
            workers << child;
    return workers;
}

class ISConverterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        photo = server.image(QStringLiteral("photo.png"));
    }

    void startServer()
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    ScratchEnvironment environment;
    EngineServer server;
    QString photo;
};

} // namespace

TEST_F(ISConverterTest, TheShutdownWaitsWithALimitAndNamesWhatStillRuns)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addFailure(QJsonObject{{"command", "print"}, {"do", "delay"}, {"seconds", 5}});
    startServer();
    ISConverter converter(configurationFor(server), 160, 160, 0, ThumbConversionList());
    converter.setQuitWaitLimit(300);
    ASSERT_TRUE(converter.start(1));
    // Stopped while the print is held by the server.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         if (server.log().contains("failure delay print")) converter.stop(15);
                     });
    poll.start(20);
    testing::internal::CaptureStdout();
    const int code = runEventLoop(60000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, ISConverter::ExitWorkStillRunning) << out;
    EXPECT_NE(out.find("Quitting with work still running after 300 ms: 1 print\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(server.thumbnails().isEmpty());
}

// The converter has ended and its worker reads its output (a JPEG of
// 30,000 scans) when the stop comes: the shutdown's wait runs out, the exit
// is 2, and neither the output nor the printed file is left.
TEST_F(ISConverterTest, TheShutdownsWaitRunningOutLeavesNoConverterOutput)
{
    QTemporaryDir scratch;
    const QString scans = scratch.filePath("scans.jpg");
    ASSERT_TRUE(makeManyScanJpeg(scans, 3000, 3000, 30000));
    const QString paths = scratch.filePath("paths");
    const QString script = scratch.filePath("scans.sh");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\ncp '" + scans.toUtf8() +
                                      "' \"$2\"\nprintf '%s\\n' \"$1\" \"$2\" > '" +
                                      paths.toUtf8() + "'\n"));
    QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
    ThumbConversion conversion;
    conversion.parse(QJsonObject{{"extensions", QJsonArray{"cv"}},
                                 {"execPath", script},
                                 {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}},
                                 {"sandbox", false}});
    const QString input = scratch.filePath("in.cv");
    ASSERT_TRUE(writeFile(input, "x"));
    server.addRevision(QStringLiteral("//depot/in.cv"), input, 1);
    startServer();
    QStringList written; // the printed file and the converter's output
    {
        ISConverter converter(configurationFor(server), 160, 160, 0,
                              ThumbConversionList{conversion});
        converter.setQuitWaitLimit(300);
        ASSERT_TRUE(converter.start(1));
        // Stopped once the worker has decoded for half a second after the
        // converter's end.
        qint64 worker = 0;
        qint64 ticksAtEnd = -1;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             if (ticksAtEnd < 0)
                             {
                                 const QList<qint64> workers = renderWorkers();
                                 if (workers.size() != 1 || readFile(paths).isEmpty()) return;
                                 worker = workers.first();
                                 ticksAtEnd = cpuTicks(worker);
                             }
                             else if (cpuTicks(worker) - ticksAtEnd > sysconf(_SC_CLK_TCK) / 2)
                             {
                                 poll.stop();
                                 converter.stop(15);
                             }
                         });
        poll.start(20);
        testing::internal::CaptureStdout();
        const int code = runEventLoop(60000);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, ISConverter::ExitWorkStillRunning) << out;
        EXPECT_NE(out.find("Quitting with work still running after 300 ms: 1 conversion\n"),
                  std::string::npos)
            << out;
        written =
            QString::fromLocal8Bit(readFile(paths)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(written.size(), 2);
        EXPECT_FALSE(QFileInfo::exists(written[1])) << written[1].toStdString();
    }
    for (const QString &file : written)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(server.thumbnails().isEmpty());
}

TEST_F(ISConverterTest, AServerOutOfReachEndsTheLoopOnceTheRetriesAreUsedUp)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addFailure(QJsonObject{{"command", "print"}, {"do", "drop"}, {"count", 0}});
    // Out of reach for every command once the print's retries are over: a
    // print alone that breaks its links, while the server answers the rest,
    // would be the revision's attempt instead.
    server.addFailure(
        QJsonObject{{"command", "counter"}, {"do", "drop"}, {"skip", 1}, {"count", 0}});
    startServer();
    ISConverter converter(configurationFor(server), 160, 160, 0, ThumbConversionList());
    ASSERT_TRUE(converter.start(1));
    Op::ConnectionRetry quick;
    quick.setDelays(10, 20);
    quick.setLimit(2);
    converter.stash()->context()->scheduler()->setConnectionRetry(quick);
    testing::internal::CaptureStdout();
    const int code = runEventLoop(60000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, ISConverter::ExitServerUnavailable) << out;
    const std::string expected =
        "The server at " + server.address().toStdString() + " is unavailable";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // The reason ends its sentence ("Partner exited unexpectedly."): the
    // daemon's follows as one of its own.
    EXPECT_NE(out.find(". Stopping at changelist 1.\n"), std::string::npos) << out;
    // Nothing of the change counted as done.
    EXPECT_TRUE(server.thumbnails().isEmpty());
    EXPECT_TRUE(server.commands(QStringLiteral("counter")).filter(QStringLiteral(" ")).isEmpty());
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), 3);
}

TEST_F(ISConverterTest, TheEventLoopTurnsWhileAConverterWorks)
{
    // The converter waits until the main thread's timer lets it go; were
    // renders done on the main thread, nothing could let it go.
    QTemporaryDir scratch;
    const QString started = scratch.filePath("started");
    const QString release = scratch.filePath("release");
    const QString script = scratch.filePath("wait.sh");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\ntouch '" + started.toUtf8() +
                                      "'\nn=0\nwhile [ ! -e '" + release.toUtf8() +
                                      "' ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
                                      "[ -e '" +
                                      release.toUtf8() +
                                      "' ] || exit 1\nconvert -size 40x20 xc:white \"$2\"\n"));
    QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
    ThumbConversion conversion;
    conversion.parse(QJsonObject{{"extensions", QJsonArray{"ppm"}},
                                 {"execPath", script},
                                 {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}},
                                 {"sandbox", false}});
    server.addRevision(QStringLiteral("//depot/scan.ppm"), server.image("scan.ppm"), 1);
    startServer();

    ISConverter converter(configurationFor(server), 160, 160, 0, ThumbConversionList{conversion});
    converter.setEndChange(1);
    ASSERT_TRUE(converter.start(1));
    bool released = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout,
                     [&]
                     {
                         if (!released && QFileInfo::exists(started))
                             released = writeFile(release, "go\n");
                     });
    watcher.start(20);
    const int code = runEventLoop(60000);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(released);
    QList<PngCheck> checks = server.checkThumbnails();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].revision, QStringLiteral("//depot/scan.ppm#1"));
    EXPECT_EQ(checks[0].width, 40);
    EXPECT_EQ(checks[0].height, 20);
}

} // namespace isconverter_test
