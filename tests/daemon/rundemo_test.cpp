// The demo, scripts/run.sh --follow, with the daemon of this build
// (DEMO_DAEMON: no release build) in a scratch folder (DEMO_DIR): the
// daemon's console lines show while it runs, as a service's journal would
// show them, not only once it was stopped; a stop ends the daemon cleanly
// and shows nothing twice.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

namespace rundemo_test
{

namespace
{

// Stops the script (and so its server and daemon) however the test ends.
struct ScriptGuard
{
    QProcess &script;
    ~ScriptGuard()
    {
        if (script.state() == QProcess::NotRunning) return;
        ::kill(pid_t(script.processId()), SIGTERM);
        if (!script.waitForFinished(60000)) script.kill();
    }
};

TEST(RunDemo, FollowShowsTheDaemonsLinesWhileItRuns)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEMO_DAEMON"), QStringLiteral(DUVADAD_BINARY));
    environment.insert(QStringLiteral("DEMO_DIR"), folder.filePath(QStringLiteral("demo")));
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("sh"), {QStringLiteral(QUARNEL_SOURCE_DIR "/scripts/run.sh"),
                                        QStringLiteral("--follow")});
    ASSERT_TRUE(script.waitForStarted(30000));
    ScriptGuard guard{script};

    // The daemon's first console line, while it still runs.
    const QByteArray started = "  duvadad: Starting connection: port=127.0.0.1:";
    QByteArray out;
    QDeadlineTimer deadline(120000);
    while (!out.contains(started) && !deadline.hasExpired() && script.state() == QProcess::Running)
    {
        script.waitForReadyRead(200);
        out += script.readAll();
    }
    ASSERT_TRUE(out.contains(started)) << out.constData();
    ASSERT_EQ(script.state(), QProcess::Running) << out.constData();

    ::kill(pid_t(script.processId()), SIGTERM);
    ASSERT_TRUE(script.waitForFinished(60000)) << out.constData();
    out += script.readAll();
    EXPECT_EQ(script.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("run: duvadad ended with exit code 0")) << out.constData();
    EXPECT_EQ(out.count(started), 1) << out.constData();
    EXPECT_LT(out.indexOf(started), out.indexOf("run: stopping duvadad")) << out.constData();
}

} // namespace

} // namespace rundemo_test
