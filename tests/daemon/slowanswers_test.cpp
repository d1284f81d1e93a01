// Answers that never end and answers that never fall silent: a reply or a
// TLS handshake that the server drips at a few bytes a second, and a store
// whose answer goes on without its release. A drip below the minimum rate
// is a stalled link, given up and retried on a new one as a silent link
// is; an answer past what its question can yield is broken off with its
// link, with a log line naming the command and what came, and the command
// goes again on a new link as after any link failure; a stop breaks off an answer
// still coming within its own wait and ends with 0. The client environment
// file shortens the rate's window and the handshake's bound, so each run
// takes seconds; each bound below sits far above that and far below the
// minutes the old daemon took (it waited for the whole drip, or for ever).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>

#include <csignal>

#include "engineserver_fixture.h"
#include "op/connectionretry.h"
#include "tools_fixture.h"

namespace slowanswers_test
{

using namespace DaemonTest;

namespace
{

const QString photoSize = QStringLiteral("160x120");
const QStringList revisions = {"//depot/a.png#1", "//depot/b.png#1", "//depot/c.png#1"};

// A window of two seconds at 1000 bytes a second: any of the drips below
// is found out within a few seconds.
const QByteArray shortWindow = "net.minrate=1000\nnet.minrate.window=2\n";

QJsonObject rule(const QString &command, const QString &doWhat, const QJsonObject &more = {})
{
    QJsonObject made = more;
    made["command"] = command;
    made["do"] = doWhat;
    return made;
}

// a.png and b.png in change 1, c.png in change 2.
struct SlowRun
{
    SlowRun()
    {
        const QString photo = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/c.png"), photo, 2);
        run.setEnvironment(QStringLiteral("ZVENVIRO"), run.filePath("enviro"));
        run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                           QStringLiteral("first=20,max=200"));
    }

    bool start(const QByteArray &enviro, bool tls = false)
    {
        QString error;
        return server.isValid() && run.isValid() && run.write("enviro", enviro) &&
               server.start(&error, tls) && server.writeConfig(run);
    }

    QString daemonLog() const
    {
        return QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
    }

    std::string context(const DuvadadResult &result) const
    {
        return daemonRunContext(server, run, result);
    }

    EngineServer server;
    DuvadadRun run;
};

} // namespace

// A reply that trickles in is never silent, so the silence limit never
// ends it: below the minimum rate it is a stalled link, the daemon hangs it
// up and asks again on a new one, and the run ends as on a sound server.
TEST(SlowAnswers, ADrippedReplyIsAStalledLinkAndGoesAgainOnANewOne)
{
    struct Case
    {
        const char *name;
        QJsonObject failure;
    };
    // The file listing of the first change at 10 bytes a second (it is
    // more than a kilobyte: minutes); the first counter read at one byte a
    // second after its first ten (about a hundred bytes: well over a
    // minute).
    const Case cases[] = {
        {"a file listing", rule("fstat", "drip", {{"match", "-e 1"}, {"rate", 10}})},
        {"the first counter read", rule("counter", "drip", {{"rate", 1}, {"afterBytes", 10}})},
    };
    // Far above the mended run (a window or two, then the work), far below
    // the drip's minutes.
    constexpr qint64 boundMs = 45000;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        SlowRun slow;
        slow.server.addFailure(c.failure);
        ASSERT_TRUE(slow.start(shortWindow));
        QElapsedTimer clock;
        clock.start();
        const DuvadadResult result = slow.run.run({"-v", "-n", "1,2"});
        const qint64 elapsed = clock.elapsed();
        ASSERT_EQ(result.exitCode, 0) << slow.context(result);
        EXPECT_LT(elapsed, boundMs) << slow.context(result);
        // The daemon hung up the dripping link itself, and said why.
        EXPECT_TRUE(slow.server.waitForLog(QStringLiteral("drip ended by the client")))
            << slow.context(result);
        EXPECT_TRUE(
            slow.daemonLog().contains(QStringLiteral("below the minimum of 1000 bytes per second "
                                                     "(net.minrate)")))
            << slow.context(result);
        const QHash<QString, QString> sizes = slow.server.thumbnailSizes();
        for (const QString &revision : revisions)
            EXPECT_EQ(sizes.value(revision), photoSize) << revision.toStdString();
        EXPECT_EQ(counterValuesWritten(slow.server).last(), 3) << slow.context(result);
    }
}

// A TLS handshake the server drips is held to its own bound, not to the
// silence limit: the start check fails in seconds, saying that the connect
// timed out, where the old daemon waited for the whole handshake.
TEST(SlowAnswers, ADrippedTlsHandshakeEndsAtItsOwnBound)
{
    SlowRun slow;
    // About two kilobytes of handshake at 20 bytes a second: a minute and a
    // half for each try.
    slow.server.setScenario("tlsDrip", 20);
    ASSERT_TRUE(slow.start("ssl.client.timeout=2\n", true));
    constexpr qint64 boundMs = 40000;
    QElapsedTimer clock;
    clock.start();
    const DuvadadResult result = slow.run.run({"-n", "1,2"});
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(result.exitCode, 255) << slow.context(result);
    EXPECT_LT(elapsed, boundMs) << slow.context(result);
    const QStringList out = result.outLines();
    EXPECT_TRUE(out.contains(QStringLiteral("Connection check failed: port=%1, client=ws, user=bob")
                                 .arg(slow.server.address())))
        << slow.context(result);
    EXPECT_TRUE(
        out.contains(QStringLiteral("SSL connect to %1 timed out.").arg(slow.server.address())))
        << slow.context(result);
    EXPECT_TRUE(slow.server.waitForLog(QStringLiteral("tls handshake ended by the client")))
        << slow.context(result);
}

// After the store's confirmation, a line every 10 ms and never the
// release: past what a store can yield the command is broken off with its
// link, and the log names the command and what came. Each try on a new link
// goes so, which costs the revision an attempt; the store took effect on
// the server, so the next poll finds the file done, and the counter is
// written and the run ends by itself.
TEST(SlowAnswers, AnEndlessAnswerToAStoreIsBrokenOffAsALinkThatMisbehaved)
{
    SlowRun slow;
    slow.server.addFailure(
        rule("attrib", "endless", {{"match", "b.png"}, {"count", 0}, {"interval", 10}}));
    ASSERT_TRUE(slow.start(QByteArray()));
    // The old daemon never ended; the mended one takes a poll of short
    // tries and the next poll.
    constexpr qint64 boundMs = 60000;
    QElapsedTimer clock;
    clock.start();
    const DuvadadResult result = slow.run.run({"-v", "-n", "1,2"});
    const qint64 elapsed = clock.elapsed();
    ASSERT_EQ(result.exitCode, 0) << slow.context(result);
    EXPECT_LT(elapsed, boundMs) << slow.context(result);
    const QString brokenOff =
        QStringLiteral("The answer to 'attrib' was broken off past its bound of 17 messages: the "
                       "server sent 18 messages, ");
    EXPECT_EQ(result.outLines()
                  .filter(QStringLiteral("Attempt 1 of 3 failed for //depot/b.png#1: its store "
                                         "broke the link at every try (") +
                          brokenOff)
                  .size(),
              1)
        << slow.context(result);
    EXPECT_TRUE(slow.daemonLog().contains(brokenOff + QStringLiteral("2895 bytes, the last "
                                                                     "client-Message.")))
        << slow.context(result);
    // The first try and the retries of the recovery flow, each on a new link.
    EXPECT_EQ(slow.server.commands(QStringLiteral("attrib")).filter("b.png").size(),
              1 + Op::ConnectionRetry::defaultLimit)
        << slow.context(result);
    const QHash<QString, QString> sizes = slow.server.thumbnailSizes();
    for (const QString &revision : revisions)
        EXPECT_EQ(sizes.value(revision), photoSize) << revision.toStdString();
    EXPECT_EQ(counterValuesWritten(slow.server), (QList<int>{2, 3})) << slow.context(result);
}

// A stop while an answer goes on without end (a file listing, which has no
// bound of its own): the stop's wait breaks it off before it ends, and with
// nothing else left the daemon ends with 0, not with 2 after the wait.
TEST(SlowAnswers, AStopBreaksOffAnAnswerStillComingWithinItsWait)
{
    SlowRun slow;
    slow.server.addFailure(rule("fstat", "endless", {{"match", "-e 1"}, {"interval", 10}}));
    // The stop's wait shortened to 4 s; the old daemon ended with 2 at its
    // end, the mended one breaks the answer off 1.5 s before it.
    slow.run.setEnvironment(QStringLiteral("DUVADAD_TEST_RENDER_LIMITS"),
                            QStringLiteral("stop=4000"));
    ASSERT_TRUE(slow.start(QByteArray()));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(slow.run, {"-v", "-n", "1,2"}));
    // A second of the answer: the daemon has had its first messages by then.
    // A stop before them breaks the listing off at once, as a command that
    // only waits for the server, and tells nothing about an answer under way.
    ASSERT_TRUE(slow.server.waitForLog(QStringLiteral("endless answer: 100 messages sent")))
        << slow.server.log().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    ASSERT_EQ(result.exitCode, 0) << slow.context(result);
    EXPECT_TRUE(slow.daemonLog().contains(QStringLiteral("Breaking off the answers still coming ")))
        << slow.context(result);
    EXPECT_TRUE(slow.daemonLog().contains(QStringLiteral(": 1 fstat"))) << slow.context(result);
    EXPECT_FALSE(result.out.contains("Quitting with work still running")) << slow.context(result);
    EXPECT_TRUE(slow.server.waitForLog(QStringLiteral("endless answer ended by the client")))
        << slow.context(result);
    // The change was not finished: its counter stays where it was.
    EXPECT_TRUE(counterValuesWritten(slow.server).isEmpty()) << slow.context(result);
}

} // namespace slowanswers_test
