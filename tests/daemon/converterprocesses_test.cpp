// The converter programs as processes, end to end: the real duvadad against
// the test server with converter scripts that write their environment, the
// process ids they and their children have, and their output path into the
// test's folder. A converter gets none of the client library's
// credentials, is held to its address-space share and, with all the
// children it starts, to the share together, never outlives its worker or
// the daemon (however it ends, whether it left its group with setsid or
// not, and whether it killed or stopped its guard), and its output goes
// when its render is stopped. A print
// is held to maxFileSize as it arrives, whatever the size query said; and
// a start removes the temporary folders a killed daemon left, and nothing
// else. /proc tells which processes still run; sh, setsid, python3 and
// ImageMagick play the converters.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <iostream>

#include "daemon/render/renderlimits.h"
#include "engineserver_fixture.h"
#include "hostileimage_fixture.h"
#include "tools_fixture.h"

namespace converterprocesses_test
{

using namespace DaemonTest;

namespace
{

const char limitsVariable[] = "DUVADAD_TEST_RENDER_LIMITS";

// The session id of a process, from /proc (empty when it is gone).
QByteArray sessionOf(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("NSsid:")) return line.mid(6).trimmed();
    return QByteArray();
}

// The processes whose command line holds marker, from /proc.
QList<qint64> processesWith(const QByteArray &marker)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
    {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(marker) &&
            processRuns(pid))
            found << pid;
    }
    return found;
}

class ConverterProcesses : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
    }

    void startServer()
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // A revision //depot/<name> of a one-byte file, made by change 1.
    void addFile(const QString &name)
    {
        ASSERT_TRUE(writeFile(run.filePath("depot-" + name), "x"));
        server.addRevision("//depot/" + name, run.filePath("depot-" + name), 1);
    }

    // A converter script in the run's folder for files of the extension;
    // "$DIR" in the body is the run's folder.
    QJsonObject converter(const QString &extension, QByteArray body)
    {
        body.replace("$DIR", run.path().toUtf8());
        return converterScript(run, extension, body);
    }

    // The process id a script wrote to the file, once it is there.
    qint64 pidFrom(const QString &name)
    {
        qint64 pid = 0;
        waitUntil(
            [&]()
            {
                pid = readFile(run.filePath(name)).trimmed().toLongLong();
                return pid > 0;
            });
        return pid;
    }

    static QStringList linesFor(const DuvadadResult &result, const QString &revision)
    {
        return result.outLines().filter(revision);
    }

    EngineServer server;
    DuvadadRun run;
};

} // namespace

// The converter's environment, and the render worker's that runs it, hold
// no password, ticket, trust or other credential of the client library,
// while what is no secret stays.
TEST_F(ConverterProcesses, ConvertersGetNoCredentials)
{
    struct Variable
    {
        const char *name;
        bool kept;
    };
    const Variable variables[] = {
        {"ZVPASSWD", false},          {"ZVTICKETS", false},  {"ZVTRUST", false},
        {"ZVEXTENSIONTICKET", false}, {"ZVLOGINSSO", false}, {"ZVSSLDIR", false},
        {"zvpasswd", false},          {"ZVCHARSET", true},   {"CONVERTER_OWN_SETTING", true},
    };
    for (const Variable &variable : variables)
        run.setEnvironment(QString::fromLatin1(variable.name),
                           QStringLiteral("value-of-") + QLatin1String(variable.name));
    addFile(QStringLiteral("in.env"));
    startServer();
    const QJsonArray conversions{
        converter("env", "env > \"$DIR/env.txt\"\n"
                         // Its guard is a fork of the render worker.
                         "tr '\\0' '\\n' < /proc/$PPID/environ > \"$DIR/worker-env.txt\"\n"
                         "convert -size 20x10 xc:white \"$2\"\n")};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_EQ(server.thumbnailSizes().value("//depot/in.env#1"), "20x10");
    const QStringList converterEnvironment =
        QString::fromLocal8Bit(readFile(run.filePath("env.txt"))).split(QLatin1Char('\n'));
    const QStringList workerEnvironment =
        QString::fromLocal8Bit(readFile(run.filePath("worker-env.txt"))).split(QLatin1Char('\n'));
    EXPECT_TRUE(workerEnvironment.contains(QStringLiteral("DUVADAD_RENDER_WORKER=1")));
    for (const QStringList &environment : {converterEnvironment, workerEnvironment})
    {
        ASSERT_GT(environment.size(), 1);
        for (const Variable &variable : variables)
        {
            SCOPED_TRACE(variable.name);
            const QString entry = QLatin1String(variable.name) + QStringLiteral("=value-of-") +
                                  QLatin1String(variable.name);
            EXPECT_EQ(environment.contains(entry), variable.kept);
            // Neither the name under any value nor the value under any name.
            if (!variable.kept)
            {
                EXPECT_TRUE(
                    environment.filter(QRegularExpression("^" + QLatin1String(variable.name) + "="))
                        .isEmpty());
                EXPECT_TRUE(
                    environment.filter(QStringLiteral("value-of-") + QLatin1String(variable.name))
                        .isEmpty());
            }
        }
        // The environment file the fixture names may hold a password too.
        EXPECT_TRUE(environment.filter(QRegularExpression("^ZVENVIRO=")).isEmpty());
    }
}

// A converter that allocates beyond its share fails its file with the reason
// on the file's line; the file beside it gets its preview and the change is
// done. The same allocation with room to spare succeeds, so the limit is
// what fails it.
TEST_F(ConverterProcesses, AConverterBeyondItsMemoryFailsItsFileAlone)
{
    addFile(QStringLiteral("in.huge"));
    addFile(QStringLiteral("in.small"));
    startServer();
    const QByteArray allocate = "python3 -c 'b = bytearray(%1 * 1024 * 1024); b[::4096] = "
                                "b\"x\" * len(b[::4096])' || exit 3\n"
                                "convert -size 20x10 xc:white \"$2\"\n";
    const QJsonArray conversions{converter("huge", QByteArray(allocate).replace("%1", "1536")),
                                 converter("small", QByteArray(allocate).replace("%1", "16"))};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList huge = linesFor(result, "//depot/in.huge#1");
    ASSERT_EQ(huge.size(), 1) << result.out.constData();
    EXPECT_TRUE(huge.first().startsWith("Can't convert image file ")) << huge.first().toStdString();
    // The converter's first words (python's traceback) stand between its
    // exit code and its limit.
    EXPECT_TRUE(huge.first().contains(QStringLiteral(" (the converter exited with code 3: ")))
        << huge.first().toStdString();
    EXPECT_TRUE(
        huge.first().endsWith(QStringLiteral("; its memory is limited to %1 MiB)").arg(256 + 128)))
        << huge.first().toStdString();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/in.small#1"), "20x10");
    EXPECT_FALSE(sizes.contains("//depot/in.huge#1"));
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
}

// A print that delivers more than maxFileSize, while the size query says
// it is small, is stopped at that size and counted off with its line like
// a file the query finds too large; nothing of it is kept, and a small file
// beside it gets its preview.
TEST_F(ConverterProcesses, APrintPastMaxFileSizeIsStoppedWhateverTheSizeQuerySaid)
{
    const QString large = run.filePath("large.png");
    const QString small = run.filePath("small.png");
    ASSERT_TRUE(magick({"-size", "300x200", "plasma:", large}));
    ASSERT_TRUE(magick({"-size", "8x8", "xc:red", small}));
    const qint64 limit = 4000;
    ASSERT_GT(QFileInfo(large).size(), 10 * limit);
    ASSERT_LT(QFileInfo(small).size(), limit);
    // The size query answers 10 bytes for both.
    const QJsonObject lie{{"fields", QJsonObject{{"fileSize", "10"}}}};
    server.addRevision(QStringLiteral("//depot/large.png"), large, 1, lie);
    server.addRevision(QStringLiteral("//depot/small.png"), small, 1, lie);
    startServer();
    ASSERT_TRUE(server.writeConfig(run, QJsonObject{{"maxFileSize", limit}}));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("//depot/large.png#1 file size: more than 4000 bytes printed, larger "
                       "then the maxFileSize (4000)")))
        << result.out.constData();
    EXPECT_EQ(linesFor(result, "//depot/large.png#1").size(), 1) << result.out.constData();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/small.png#1"), "8x8");
    EXPECT_EQ(sizes.size(), 1);
    // Counted off: the change is done, not kept for another try.
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
    EXPECT_TRUE(result.outLines().filter(QStringLiteral("Attempt ")).isEmpty());
}

// However the daemon ends before its converter does (SIGKILL, or a second
// stop signal, which waits out the shutdown's wait), the converter and
// whatever it started, in its group or out of it with setsid, are gone
// within a bounded wait.
TEST_F(ConverterProcesses, ConvertersEndWithTheDaemonHoweverItEnds)
{
    struct Case
    {
        const char *name;
        QList<int> signalsSent;
    };
    const Case cases[] = {
        {"SIGKILL", {SIGKILL}},
        {"two SIGTERMs", {SIGTERM, SIGTERM}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer caseServer;
        DuvadadRun caseRun;
        ASSERT_TRUE(writeFile(caseRun.filePath("depot-in.hang"), "x"));
        caseServer.addRevision(QStringLiteral("//depot/in.hang"), caseRun.filePath("depot-in.hang"),
                               1);
        QString error;
        ASSERT_TRUE(caseServer.start(&error)) << error.toStdString();
        const QByteArray folder = caseRun.path().toUtf8();
        const QByteArray script = "#!/bin/sh\n"
                                  "setsid sleep 600 &\n"
                                  "echo $! > \"" +
                                  folder +
                                  "/escaped.pid\"\n"
                                  "sleep 600 &\n"
                                  "echo $! > \"" +
                                  folder +
                                  "/child.pid\"\n"
                                  "echo $$ > \"" +
                                  folder + "/converter.pid\"\nwait\n";
        const QString file = caseRun.filePath("hang.sh");
        ASSERT_TRUE(writeFile(file, script));
        QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
        const QJsonArray conversions{QJsonObject{{"extensions", QJsonArray{"hang"}},
                                                 {"execPath", file},
                                                 {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}},
                                                 {"sandbox", false}}};
        ASSERT_TRUE(caseServer.writeConfig(caseRun, QJsonObject(), conversions));
        // The file's time (the daemon's 30 s, which no test can lengthen)
        // is no longer than the shutdown's wait: after two SIGTERMs the
        // converter goes at whichever ends first, both by its worker's end.
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(caseRun, {"-v"}));
        QList<qint64> pids;
        for (const char *name : {"converter.pid", "child.pid", "escaped.pid"})
        {
            qint64 pid = 0;
            ASSERT_TRUE(waitUntil(
                [&]()
                {
                    pid = readFile(caseRun.filePath(name)).trimmed().toLongLong();
                    return pid > 0;
                }))
                << name << daemon.outputSoFar().constData();
            pids << pid;
        }
        for (const qint64 pid : pids)
            ASSERT_TRUE(processRuns(pid)) << pid;
        // The escaped one has left the converter's session (setsid runs in
        // it before it calls setsid: wait for the call).
        EXPECT_TRUE(waitUntil([&]() { return sessionOf(pids.at(2)) != sessionOf(pids.at(0)); }))
            << sessionOf(pids.at(2)).constData();
        const qint64 daemonPid = daemon.pid();
        for (int i = 0; i + 1 < c.signalsSent.size(); ++i)
            ::kill(pid_t(daemonPid), c.signalsSent.at(i));
        daemon.stop(c.signalsSent.last());
        EXPECT_FALSE(processRuns(daemonPid));
        for (const qint64 pid : pids)
            EXPECT_TRUE(waitUntil([pid]() { return !processRuns(pid); }, 10000)) << pid;
    }
}

// A converter stopped at the file's time limit, after it wrote its output,
// leaves no output behind while the daemon goes on, and neither it nor the
// child it moved to a session of its own runs on.
TEST_F(ConverterProcesses, AConvertersOutputGoesWhenItsRenderIsStopped)
{
    addFile(QStringLiteral("in.late"));
    startServer();
    const QJsonArray conversions{
        converter("late", "setsid sleep 600 &\necho $! > \"$DIR/escaped.pid\"\n"
                          "echo $$ > \"$DIR/converter.pid\"\n"
                          "convert -size 20x10 xc:white \"$2\"\necho \"$2\" > \"$DIR/out.path\"\n"
                          "exec sleep 600\n")};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    run.setEnvironment(limitsVariable, QStringLiteral("time=3000"));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    QString output;
    ASSERT_TRUE(waitUntil(
        [&]()
        {
            output = QString::fromLocal8Bit(readFile(run.filePath("out.path")).trimmed());
            return !output.isEmpty();
        }))
        << daemon.outputSoFar().constData();
    EXPECT_TRUE(output.startsWith(run.filePath("tmp/"))) << output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(output)) << output.toStdString();
    // Gone at the limit, while the daemon still runs (its end would remove
    // its whole folder), which goes on past the change.
    EXPECT_TRUE(waitUntil([&]() { return !QFileInfo::exists(output); }, 20000))
        << output.toStdString();
    EXPECT_TRUE(server.waitForCounter(QStringLiteral("2")));
    // The daemon's own folder is still there (the emptied output folder
    // goes with the change's files).
    const QString store = output.mid(run.filePath("tmp/").size()).section(QLatin1Char('/'), 0, 0);
    EXPECT_TRUE(store.startsWith(QLatin1String("korvex-"))) << output.toStdString();
    EXPECT_TRUE(QFileInfo(run.filePath("tmp/" + store)).isDir()) << output.toStdString();
    EXPECT_TRUE(processRuns(daemon.pid()));
    for (const char *name : {"converter.pid", "escaped.pid"})
    {
        const qint64 pid = pidFrom(QString::fromLatin1(name));
        ASSERT_GT(pid, 0) << name;
        EXPECT_TRUE(waitUntil([pid]() { return !processRuns(pid); }, 10000)) << name;
    }
    const DuvadadResult result = daemon.stop(SIGTERM);
    const QStringList late = linesFor(result, "//depot/in.late#1");
    ASSERT_EQ(late.size(), 1) << result.out.constData();
    EXPECT_TRUE(late.first().endsWith(" (the render was stopped after 3 s)"))
        << late.first().toStdString();
}

// A start removes the temporary folders of this user's daemons that are
// gone, and leaves those of a running process and every other name alone.
TEST_F(ConverterProcesses, AStartRemovesTheFoldersDeadDaemonsLeft)
{
    // A process id no process has now: one that has just ended.
    QProcess probe;
    probe.start(QStringLiteral("sh"), {"-c", "echo $$"});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const qint64 deadPid = probe.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(deadPid, 0);
    ASSERT_FALSE(processRuns(deadPid));
    struct Folder
    {
        QString name;
        bool kept;
    };
    const Folder folders[] = {
        {QStringLiteral("korvex-%1-Ab12Cd").arg(deadPid), false},
        {QStringLiteral("korvex-%1-Zz99Yy").arg(QCoreApplication::applicationPid()), true},
        {QStringLiteral("korvex-notapid-Ab12Cd"), true},
        {QStringLiteral("someone-else-%1").arg(deadPid), true},
    };
    for (const Folder &folder : folders)
    {
        const QString path = run.filePath("tmp/" + folder.name);
        ASSERT_TRUE(QDir().mkpath(path + "/zvthumbs"));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        ASSERT_TRUE(writeFile(path + "/zvthumbs/left.png", "x"));
    }
    addFile(QStringLiteral("a.txt"));
    startServer();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    for (const Folder &folder : folders)
    {
        SCOPED_TRACE(folder.name.toStdString());
        EXPECT_EQ(QFileInfo::exists(run.filePath("tmp/" + folder.name + "/zvthumbs/left.png")),
                  folder.kept);
    }
}

// Six children of a converter, each touching 24 MiB, each far within its
// own address space: two orphaned (their subshell ended), two that left
// its group with setsid and two in its group. Started one after another,
// each once the one before has touched its memory, they pass the
// converter's share, shrunk to 96 MiB by a tight budget, at the third: all
// are ended, the file fails with the reason, none lives to let the
// converter write its output, and the file after it, by the same worker,
// gets its preview. Sampled meanwhile, what the children hold at once
// stays within a child of the share; unguarded, or with either kind
// uncounted, they would hold 200 MiB, or pass the share later or never.
TEST_F(ConverterProcesses, AConvertersChildrenTogetherAreHeldToItsShare)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // The share is what the budget leaves beside the daemon's and one
    // worker's reserves (as this build counts them).
    const qint64 share = 96 * mebibyte;
    const ::RenderLimits limits = ::RenderLimits::forThisMachine();
    const qint64 budget = limits.daemonReserveBytes + limits.workerReserveBytes + share;
    run.setEnvironment(limitsVariable, QStringLiteral("budget=%1,workers=1").arg(budget));
    addFile(QStringLiteral("in.tree"));
    addFile(QStringLiteral("in.small"));
    ASSERT_TRUE(magick({"-size", "20x10", "xc:white", run.filePath("small.png")}));
    ASSERT_TRUE(writeFile(run.filePath("touch.py"),
                          "import os, sys, time\n"
                          "b = bytearray(24 << 20)\n"
                          "b[::4096] = b'x' * len(b[::4096])\n"
                          "here = os.path.dirname(os.path.abspath(__file__))\n"
                          "open(os.path.join(here, 'touched-' + sys.argv[1]), 'w').close()\n"
                          "time.sleep(5)\n"));
    startServer();
    const QJsonArray conversions{
        converter("tree", "child='$DIR/touch.py'\n"
                          // The next child starts once this one holds its memory
                          // and the guard has had time to see it.
                          "touched() { while [ ! -e \"$DIR/touched-$1\" ]; do sleep 0.02; done; "
                          "sleep 0.3; }\n"
                          "( python3 \"$child\" 1 & ) ; touched 1\n"
                          "( python3 \"$child\" 2 & ) ; touched 2\n"
                          "setsid python3 \"$child\" 3 & touched 3\n"
                          "setsid python3 \"$child\" 4 & touched 4\n"
                          "python3 \"$child\" 5 & touched 5\n"
                          "python3 \"$child\" 6 & touched 6\n"
                          "wait\ncp '$DIR/small.png' \"$2\"\n"),
        converter("small", "cp '$DIR/small.png' \"$2\"\n")};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
    const QByteArray marker = run.filePath("touch.py").toUtf8();
    qint64 held = 0;
    ASSERT_TRUE(waitUntil(
        [&]()
        {
            qint64 sum = 0;
            for (const qint64 pid : processesWith(marker))
                sum += qMax<qint64>(0, peakResidentBytes(pid));
            held = qMax(held, sum);
            return !processRuns(daemon.pid());
        },
        120000));
    const DuvadadResult result = daemon.wait();
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList tree = linesFor(result, "//depot/in.tree#1");
    ASSERT_EQ(tree.size(), 1) << result.out.constData();
    EXPECT_TRUE(tree.first().startsWith("Can't convert image file ")) << tree.first().toStdString();
    EXPECT_TRUE(tree.first().endsWith(
        QStringLiteral(" (the converter was stopped over its memory limit; its processes "
                       "together are limited to 96 MiB)")))
        << tree.first().toStdString();
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_FALSE(sizes.contains("//depot/in.tree#1"));
    EXPECT_EQ(sizes.value("//depot/in.small#1"), "20x10");
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
    // The child that passed the share is the most it lets through.
    EXPECT_LT(held, share + 48 * mebibyte);
    EXPECT_TRUE(waitUntil([&]() { return processesWith(marker).isEmpty(); }, 10000));
    std::cout << "converter children held at most MiB: " << held / mebibyte << std::endl;
}

// A converter that kills its guard, or stops it, once it has started
// children in its group, out of it with setsid and orphaned: its file fails
// with the reason, the next file by the same worker gets its preview, the
// daemon ends cleanly, and no process of the converter is left.
TEST_F(ConverterProcesses, AConverterThatKillsOrStopsItsGuardLeavesNothing)
{
    struct Case
    {
        const char *name;
        const char *signal;
        const char *reason;
    };
    const Case cases[] = {
        {"killed", "KILL", " (the converter's guard was killed)"},
        {"stopped", "STOP", " (the converter's guard stopped answering)"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer caseServer;
        DuvadadRun caseRun;
        for (const char *name : {"in.hold", "in.small"})
        {
            ASSERT_TRUE(writeFile(caseRun.filePath(QStringLiteral("depot-") + name), "x"));
            caseServer.addRevision(QStringLiteral("//depot/") + name,
                                   caseRun.filePath(QStringLiteral("depot-") + name), 1);
        }
        ASSERT_TRUE(magick({"-size", "20x10", "xc:white", caseRun.filePath("small.png")}));
        QString error;
        ASSERT_TRUE(caseServer.start(&error)) << error.toStdString();
        const QByteArray folder = caseRun.path().toUtf8();
        // Each child names the marker; its pid goes to a file of its own.
        const QByteArray marker = folder + "/converter-tree-child";
        const QByteArray child = "python3 -c 'import time; time.sleep(600)' '" + marker + "'";
        const QByteArray hold = child + " & echo $! > '" + folder + "/plain.pid'\n" + "setsid " +
                                child + " & echo $! > '" + folder + "/escaped.pid'\n( " + child +
                                " & echo $! > '" + folder + "/orphan.pid' )\nkill -" + c.signal +
                                " $PPID\nexec " + child + "\n";
        const QJsonArray conversions{converterScript(caseRun, QStringLiteral("hold"), hold),
                                     converterScript(caseRun, QStringLiteral("small"),
                                                     "cp '" + folder + "/small.png' \"$2\"\n")};
        ASSERT_TRUE(caseServer.writeConfig(caseRun, QJsonObject(), conversions));
        caseRun.setEnvironment(limitsVariable, QStringLiteral("workers=1"));
        const DuvadadResult result = caseRun.run({"-v", "-n", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        const QStringList held = linesFor(result, "//depot/in.hold#1");
        ASSERT_EQ(held.size(), 1) << result.out.constData();
        EXPECT_TRUE(held.first().endsWith(QLatin1String(c.reason))) << held.first().toStdString();
        const QHash<QString, QString> sizes = caseServer.thumbnailSizes();
        EXPECT_FALSE(sizes.contains("//depot/in.hold#1"));
        EXPECT_EQ(sizes.value("//depot/in.small#1"), "20x10");
        for (const char *name : {"plain.pid", "escaped.pid", "orphan.pid"})
        {
            const qint64 pid = readFile(caseRun.filePath(name)).trimmed().toLongLong();
            EXPECT_GT(pid, 0) << name;
            EXPECT_TRUE(waitUntil([pid]() { return !processRuns(pid); }, 10000)) << name;
        }
        EXPECT_TRUE(waitUntil([&]() { return processesWith(marker).isEmpty(); }, 10000));
        // Left by a fault, they would outlive the test.
        for (const qint64 pid : processesWith(marker))
            ::kill(pid_t(pid), SIGKILL);
    }
}

} // namespace converterprocesses_test
