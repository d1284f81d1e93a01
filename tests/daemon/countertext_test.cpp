// The counter's text is read by one rule, decimal digits only up to 2^63-1:
// anything else is refused at every poll and never read as 0, so the daemon
// neither starts again at change 1 nor writes the counter down. Change
// numbers past 32 bits are examined and written like any other. The real
// duvadad against the loopback test server.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <memory>
#include <vector>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace countertext_test
{

using namespace DaemonTest;

namespace
{

const QString photoSize = QStringLiteral("160x120");

QStringList counterWrites(const EngineServer &server)
{
    return server.commands(QStringLiteral("counter")).filter(QStringLiteral(" "));
}

// One daemon against a server whose counter holds a text.
struct CounterRun
{
    EngineServer server;
    DuvadadRun run;
    RunningDaemon daemon;
};

} // namespace

TEST(CounterText, OnlyDecimalDigitsAreAChangeNumber)
{
    struct Case
    {
        const char *what;
        const char *counter;
        bool accepted;
        QStringList listed; // the changes whose files were listed
    };
    const Case cases[] = {
        {"a plus sign", "+4", false, {}},
        {"a blank before", " 4", false, {}},
        {"a blank after", "4 ", false, {}},
        {"hexadecimal", "0x4", false, {}},
        {"empty", "", false, {}},
        {"letters", "abc", false, {}},
        {"past 64 bits", "18446744073709551616", false, {}},
        {"past 63 bits", "9223372036854775808", false, {}},
        // Ahead of the newest change: it waits for submissions.
        {"the largest change number", "9223372036854775807", true, {}},
        {"digits", "4", true, {"4"}},
    };
    // All at once, each with its own server: every case waits for polls.
    std::vector<std::unique_ptr<CounterRun>> runs;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        auto r = std::make_unique<CounterRun>();
        ASSERT_TRUE(r->server.isValid());
        ASSERT_TRUE(r->run.isValid());
        const QString photo = r->server.image(QStringLiteral("photo.png"));
        for (int change = 1; change <= 4; ++change)
            r->server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
        r->server.setScenario("counters", QJsonObject{{"zvtd-ws", c.counter}});
        QString error;
        ASSERT_TRUE(r->server.start(&error)) << error.toStdString();
        ASSERT_TRUE(r->server.writeConfig(r->run));
        ASSERT_TRUE(r->daemon.start(r->run, {"-v"}));
        runs.push_back(std::move(r));
    }
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        CounterRun &r = *runs[i];
        const QString counter = QString::fromUtf8(c.counter);
        // Four polls at least, so the answer is seen to last; the work of
        // an accepted counter done.
        QDeadlineTimer deadline(60000);
        while (r.server.commands(QStringLiteral("counter")).size() < 4 + int(c.listed.size()) &&
               !deadline.hasExpired())
            QThread::msleep(50);
        const DuvadadResult result = r.daemon.stop(SIGTERM);
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        const QStringList out = result.outLines();
        const QStringList refusals =
            out.filter(QStringLiteral("Counter zvtd-ws holds \"%1\", which is no change number; "
                                      "trying again at the next poll.")
                           .arg(counter));
        if (c.accepted)
        {
            EXPECT_TRUE(refusals.isEmpty()) << result.out.constData();
            EXPECT_TRUE(
                out.contains(QStringLiteral("Checking for work at changelist number ") + counter))
                << result.out.constData();
        }
        else
        {
            EXPECT_GE(refusals.size(), 3) << result.out.constData();
        }
        // Never taken for 0: change 1 is never examined, and the counter is
        // written only past the change it named.
        EXPECT_EQ(r.server.listedChanges(), c.listed);
        EXPECT_EQ(counterWrites(r.server),
                  c.listed.isEmpty() ? QStringList() : QStringList{"zvtd-ws 5"});
        if (!c.listed.isEmpty())
        {
            EXPECT_EQ(r.server.counter(QStringLiteral("zvtd-ws")), "5");
        }
        EXPECT_FALSE(out.contains("Checking for work at changelist number 1"));
    }
}

// Change numbers past 32 bits, up to the last but one below 2^63, are
// listed, examined and written exactly; "-n" takes them too.
TEST(CounterText, ChangeNumbersPast32BitsAreProcessedAndWritten)
{
    struct Case
    {
        const char *what;
        qint64 first; // this change and the next one, a picture each
        QStringList listed;
        QStringList writes;
    };
    const Case cases[] = {
        {"around 2^32",
         4294967295,
         {"4294967295", "4294967296"},
         {"zvtd-ws 4294967296", "zvtd-ws 4294967297"}},
        {"below 2^63",
         9223372036854775805,
         {"9223372036854775805", "9223372036854775806"},
         {"zvtd-ws 9223372036854775806", "zvtd-ws 9223372036854775807"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        const QString photo = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), photo, c.first);
        server.addRevision(QStringLiteral("//depot/b.png"), photo, c.first + 1);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        const DuvadadResult result = run.run({"-v", "-n", QStringLiteral("%1,head").arg(c.first)});
        ASSERT_EQ(result.exitCode, 0)
            << result.out.constData() << result.err.constData() << server.log().toStdString();
        EXPECT_EQ(server.listedChanges(), c.listed);
        EXPECT_EQ(counterWrites(server), c.writes);
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")),
                  c.writes.last().mid(QStringLiteral("zvtd-ws ").size()));
        const QStringList out = result.outLines();
        for (const QString &change : c.listed)
            EXPECT_TRUE(out.contains(QStringLiteral("File list updated with 1 items from "
                                                    "changelist ") +
                                     change))
                << result.out.constData();
        EXPECT_TRUE(out.contains("All changes processed."));
        EXPECT_TRUE(out.filter("changelist 0").isEmpty()) << result.out.constData();
        const QHash<QString, QString> sizes = server.thumbnailSizes();
        EXPECT_EQ(sizes.value("//depot/a.png#1"), photoSize);
        EXPECT_EQ(sizes.value("//depot/b.png#1"), photoSize);
    }
}

// A stop in the middle of a change past 32 bits names that change, not the
// number cut to 32 bits.
TEST(CounterText, AStopPast32BitsNamesItsChange)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/slow.png"), photo, 4294967297);
    server.setScenario("counters", QJsonObject{{"zvtd-ws", "4294967297"}});
    server.addFailure(QJsonObject{
        {"command", "print"}, {"match", "slow"}, {"count", 0}, {"do", "delay"}, {"seconds", 1}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForLog(QStringLiteral("failure delay print")))
        << server.log().toStdString();
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("Stopping on signal 15 at changelist 4294967297.")))
        << result.out.constData();
}

} // namespace countertext_test
