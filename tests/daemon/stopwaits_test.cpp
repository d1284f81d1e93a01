// A stop signal while the daemon waits on its link, in the start check and
// in a poll: a link that stays silent (before its answer, or in the middle
// of it) or trickles, the back-off before a link that broke is tried
// again, and a new link to a server that never answers. Each wait ends at once: the stop
// line is in the log, and with no render running the daemon ends with 0
// within seconds, never after the silence limit, the back-off or the
// shutdown's 30-second wait. A second stop signal, which ends the process
// by the signal, leaves the first one's line in the log.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>

#include "engineserver_fixture.h"
#include "renderpool_fixture.h"
#include "tools_fixture.h"

namespace stopwaits_test
{

using namespace DaemonTest;

namespace
{

// Far above a stop with nothing to wait for on a loaded machine, far below
// the 30 s back-off and shutdown wait and the 120 s silence limit.
constexpr qint64 quickStopMs = 10000;

QString daemonLog(const DuvadadRun &run)
{
    return QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
}

struct Wait
{
    const char *name;
    QJsonObject failure;
    // The wait has begun once the server's log shows this, and, when given,
    // the daemon's output this.
    const char *serverShows;
    const char *daemonShows;
    // A back-off too long to end by itself within the bound.
    bool longBackOff;
    // The second connection accepts and never answers.
    bool silentSecondLink;
    const char *stopLine;
};

QJsonObject rule(const char *command, const char *what, const QJsonObject &more = QJsonObject())
{
    QJsonObject made = more;
    made["command"] = command;
    made["do"] = what;
    return made;
}

const char *const beforeCounter = "Stopping on signal 15 before counter zvtd-ws was read.";
const char *const atChange = "Stopping on signal 15 at changelist 1.";

const Wait waits[] = {
    {"SilentLinkInTheStartCheck", rule("info", "stall"), "stalled", nullptr, false, false,
     beforeCounter},
    {"BackOffInTheStartCheck", rule("spec", "drop", {{"count", 0}}), "failure drop spec",
     "Partner exited unexpectedly.", true, false, beforeCounter},
    // The head of the print's answer came, then nothing more.
    {"SilentAnswerInAPoll", rule("print", "stall", {{"afterBytes", 400}}), "stalled", nullptr,
     false, false, atChange},
    // The head of the print's answer came, then the rest at five bytes a
    // second: never silent, far below the minimum rate's window.
    {"DrippedAnswerInAPoll", rule("print", "drip", {{"afterBytes", 400}, {"rate", 5}}),
     "drip 5 bytes/s", nullptr, false, false, atChange},
    // The change form's definition is waited for while the change list is
    // read, inside the delivery of the listing's answer.
    {"SilentFormDefinitionInAPoll", rule("spec", "stall", {{"match", "-o change"}}), "stalled",
     nullptr, false, false, atChange},
    {"BackOffInAPoll", rule("counter", "drop", {{"count", 0}}), "failure drop counter", "was lost",
     true, false, atChange},
    // The counter read's link breaks; the new one goes to a server that
    // takes the connection and never says a word.
    {"ReconnectionToASilentServer", rule("counter", "drop"), "c2 connect", nullptr, false, true,
     atChange},
};

class StopWaits : public testing::TestWithParam<Wait>
{
};

} // namespace

TEST_P(StopWaits, AStopEndsTheWaitAtOnce)
{
    const Wait &wait = GetParam();
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    server.addRevision(QStringLiteral("//depot/a.png"), server.image(QStringLiteral("photo.png")),
                       1);
    server.addFailure(wait.failure);
    if (wait.silentSecondLink)
        server.setScenario("perConnection",
                           QJsonArray{QJsonValue(), QJsonObject{{"onConnect", "silent"}}});
    run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                       wait.longBackOff ? QStringLiteral("first=30000,max=30000")
                                        : QStringLiteral("first=20,max=200"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
    ASSERT_TRUE(server.waitForLog(QString::fromUtf8(wait.serverShows)))
        << server.log().toStdString();
    if (wait.daemonShows)
    {
        // The daemon's output reaches its QProcess only through the events.
        ASSERT_TRUE(
            processEventsUntil([&] { return daemon.outputSoFar().contains(wait.daemonShows); }))
            << daemon.outputSoFar().toStdString();
    }

    QElapsedTimer clock;
    clock.start();
    const DuvadadResult result = daemon.stop(SIGTERM);
    const qint64 elapsed = clock.elapsed();
    const std::string context = daemonRunContext(server, run, result);
    EXPECT_EQ(result.exitCode, 0) << context;
    EXPECT_LT(elapsed, quickStopMs) << context;
    EXPECT_TRUE(result.outLines().contains(QString::fromUtf8(wait.stopLine))) << context;
    EXPECT_TRUE(daemonLog(run).contains(QString::fromUtf8(wait.stopLine))) << context;
    // The change was not finished: its counter stays where it was.
    EXPECT_TRUE(counterValuesWritten(server).isEmpty()) << context;
}

INSTANTIATE_TEST_SUITE_P(EveryWait, StopWaits, testing::ValuesIn(waits),
                         [](const testing::TestParamInfo<Wait> &info)
                         { return std::string(info.param.name); });

// A conversion that outlasts the stop keeps the daemon in its shutdown
// wait; a second stop signal then ends the process by the signal, which
// runs nothing that would write what the log still held.
TEST(StopWaitsSecondSignal, TheFirstStopsLineStaysInTheLog)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    server.addRevision(QStringLiteral("//depot/a.psd"), server.image(QStringLiteral("photo.png")),
                       1);
    const QString started = run.filePath("converter-started");
    const QJsonArray conversions{
        converterScript(run, "psd", "touch '" + started.toUtf8() + "'\nsleep 20\n")};
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(started); }))
        << server.log().toStdString();

    ::kill(pid_t(daemon.pid()), SIGTERM);
    // The first stop was taken: its line is on the console.
    ASSERT_TRUE(processEventsUntil([&] { return daemon.outputSoFar().contains(atChange); }))
        << daemon.outputSoFar().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    const std::string context = daemonRunContext(server, run, result);
    EXPECT_NE(result.exitCode, 0) << context;
    EXPECT_TRUE(daemonLog(run).contains(atChange)) << context;
}

} // namespace stopwaits_test
