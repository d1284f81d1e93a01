// What the journal (the console without -v) is told when the work stops
// and why: a stop while renders run names how many it waits for and that
// their previews are made again at the next start; a counter found lower
// than the daemon left it (the server restored from a backup: the test
// server started again from its scenario) is said once, with both numbers,
// before the walk starts over. The temporary folder's lines are in
// localfaults_test.cpp.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <functional>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace workstops_test
{

using namespace DaemonTest;

namespace
{

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (condition()) return true;
        QThread::msleep(20);
    }
    return condition();
}

} // namespace

// A render held in its converter when the stop comes: the console gets
// the stop line and, after it, the render it waits for; nothing of it is
// stored and the counter stays, so the next start makes the preview.
TEST(WorkStops, AStopWhileRendersRunSaysHowManyItWaitsFor)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    // The converter says it runs, then waits (bounded) while "hold" exists.
    const QString hold = run.filePath(QStringLiteral("hold"));
    const QString marks = run.filePath(QStringLiteral("marks"));
    ASSERT_TRUE(QDir().mkpath(marks));
    const QByteArray script = ": > '" + marks.toUtf8() + "'/$$; i=0; while [ -e '" + hold.toUtf8() +
                              "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                              "exec convert \"$1\" -thumbnail 160x160 \"$2\"\n";
    ASSERT_TRUE(server.writeConfig(
        run, QJsonObject(), QJsonArray{converterScript(run, QStringLiteral("png"), script)}));
    ASSERT_TRUE(run.write(QStringLiteral("hold"), "held"));

    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-n", "1"}));
    ASSERT_TRUE(waitUntil([&] { return QDir(marks).entryList(QDir::Files).size() == 1; }))
        << daemon.outputSoFar().constData()
        << readFile(run.filePath(".duvadad/duvadad.log")).constData();
    ::kill(pid_t(daemon.pid()), SIGTERM);
    const QString log = run.filePath(QStringLiteral(".duvadad/duvadad.log"));
    ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("The stop waits"); }))
        << readFile(log).constData();
    ASSERT_TRUE(QFile::remove(hold));
    const DuvadadResult result = daemon.wait();
    const std::string context = daemonRunContext(server, run, result);
    EXPECT_EQ(result.exitCode, 0) << context;
    const QStringList out = result.outLines();
    const qsizetype stop = out.indexOf(QStringLiteral("Stopping on signal 15 at changelist 1."));
    ASSERT_NE(stop, -1) << context;
    ASSERT_LT(stop + 1, out.size()) << context;
    EXPECT_EQ(out[stop + 1], QStringLiteral("The stop waits for 1 render under way; its preview "
                                            "is made again at the next start."))
        << context;
    EXPECT_TRUE(server.thumbnailSizes().isEmpty()) << context;
    EXPECT_TRUE(server.commands(QStringLiteral("counter")).filter(QStringLiteral(" ")).isEmpty())
        << context;

    const DuvadadResult again = run.run({"-n", "1"});
    EXPECT_EQ(again.exitCode, 0) << daemonRunContext(server, run, again);
    EXPECT_EQ(server.thumbnailSizes().size(), 1) << daemonRunContext(server, run, again);
    EXPECT_TRUE(again.outLines().filter(QStringLiteral("The stop waits")).isEmpty());
}

// The daemon leaves the counter at 4; the server comes back from its
// backup (its scenario: counter 2, no previews). The console says so once,
// with both numbers, before changes 2 and 3 are listed again, and the walk
// goes over them again.
TEST(WorkStops, ACounterFoundLowerIsSaidOnceBeforeTheWalkStartsOver)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/c2.png"), photo, 2);
    server.addRevision(QStringLiteral("//depot/c3.png"), photo, 3);
    server.setScenario("counters", QJsonObject{{"zvtd-ws", "2"}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-c", "thumbconfig.json"}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("4"), 60000)) << server.log().toStdString();
    ASSERT_TRUE(server.restart(&error)) << error.toStdString();
    // The dump of the server before still says 4: the daemon's log tells
    // when it wrote 4 again.
    const QString log = run.filePath(QStringLiteral(".duvadad/duvadad.log"));
    ASSERT_TRUE(waitUntil([&] { return readFile(log).count("counter zvtd-ws 4\r") == 2; }))
        << readFile(log).constData();
    const QString line = QStringLiteral(
        "Counter zvtd-ws holds 2, below the 4 this daemon left it at (a server restored from a "
        "backup, or the counter set back); the changes from 2 on are examined again.");
    // One more poll: the line is not said again.
    const qsizetype reads = readFile(log).count("reading counter: zvtd-ws");
    ASSERT_TRUE(waitUntil([&] { return readFile(log).count("reading counter: zvtd-ws") > reads; }));
    const DuvadadResult result = daemon.stop(SIGTERM);
    const std::string context = daemonRunContext(server, run, result);
    EXPECT_EQ(result.exitCode, 0) << context;
    EXPECT_EQ(result.outLines().count(line), 1) << context;
    const QString text = QString::fromUtf8(readFile(log));
    EXPECT_EQ(text.count(line), 1) << context;
    // Before the second listing of change 2.
    const QString listing = QStringLiteral("fstat -e 2 ");
    const qsizetype second = text.indexOf(listing, text.indexOf(listing) + 1);
    ASSERT_NE(second, -1) << context;
    EXPECT_LT(text.indexOf(line), second) << context;
    EXPECT_EQ(server.thumbnailSizes().size(), 2) << context;
}

} // namespace workstops_test
