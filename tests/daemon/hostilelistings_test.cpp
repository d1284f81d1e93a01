// What a server makes of the daemon's listings of changes, from the test
// server's hostile rules: one that refuses "changes -e" as an option it
// does not know is walked one number after the other, with one line in the
// log and nothing on the console but the start line; any other refusal
// that reaches the console names its command and its change or revision;
// and rows nobody asked for (300,000 of them after a listing's own) cost
// neither memory nor a question asked again: the daemon's peak resident
// size stays near that of a run of the same changes on a sound server.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "engineserver_fixture.h"
#include "hostilerun_fixture.h"
#include "tools_fixture.h"

namespace hostilelistings_test
{

using namespace DaemonTest;

namespace
{

const char refusedLine[] = "The server does not list changes from a number (changes -e); each "
                           "change number is examined in turn.";

QJsonObject withoutChangesFrom()
{
    return QJsonObject{{"command", "changes"}, {"match", "-e"}, {"count", 0}, {"do", "usage"}};
}

QString logOf(const DuvadadRun &run)
{
    return QString::fromUtf8(readFile(run.filePath(QStringLiteral(".duvadad/duvadad.log"))));
}

} // namespace

// Changes 1, 3 and 6, from a counter that does not exist: the question is
// asked once, refused, said once in the log, and then each number is
// listed in turn. The console (a service's journal) holds the start line
// alone.
TEST(HostileListings, AServerWithoutChangesFromANumberIsWalkedQuietly)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    for (int change : {1, 3, 6})
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
    server.addFailure(withoutChangesFrom());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-n", "1,6"});
    const std::string context = daemonRunContext(server, run, result);
    ASSERT_EQ(result.exitCode, 0) << context;
    EXPECT_EQ(result.outLines(),
              QStringList{QStringLiteral("Starting connection: port=%1, client=ws, user=bob")
                              .arg(server.address())})
        << context;
    EXPECT_EQ(server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")).size(), 1)
        << context;
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "2", "3", "4", "5", "6"})) << context;
    const QString log = logOf(run);
    EXPECT_EQ(log.count(QLatin1String(refusedLine)), 1) << context;
    EXPECT_LE(log.count(QLatin1String("Illegal command usage.")), 1) << context;
    EXPECT_EQ(server.thumbnailSizes().size(), 3) << context;
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("7"));
}

// A server that answers the question with the changes below the number
// (it takes the option for something else) and lacks the newest change
// answers another question: walked as one that refuses it, asked once.
TEST(HostileListings, AnAnswerOfChangesBelowTheNumberIsNotAskedAgain)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    for (int change : {1, 3, 6})
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
    server.setScenario("counters", QJsonObject{{"zvtd-ws", "2"}});
    server.addFailure(QJsonObject{{"command", "changes"},
                                  {"match", "-e"},
                                  {"count", 0},
                                  {"do", "rows"},
                                  {"rows", 3000},
                                  {"instead", true}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-n", "2,6"});
    const std::string context = daemonRunContext(server, run, result);
    ASSERT_EQ(result.exitCode, 0) << context;
    EXPECT_EQ(server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")).size(), 1)
        << context;
    EXPECT_EQ(server.listedChanges(), QStringList({"2", "3", "4", "5", "6"})) << context;
    EXPECT_EQ(logOf(run).count(QLatin1String(refusedLine)), 1) << context;
    EXPECT_EQ(server.thumbnailSizes().size(), 2) << context;
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("7"));
}

// The question is taken once per connection to the server: after an
// outage the server may be another one, and it is asked again (once).
TEST(HostileListings, TheRefusalIsAskedAgainAfterAnOutage)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    for (int change : {1, 4})
        server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
    server.addFailure(withoutChangesFrom());
    // The link drops at the listing of change 2, after the refusal.
    server.addFailure(QJsonObject{{"command", "fstat"}, {"match", "-e 2"}, {"do", "drop"}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-n", "1,4"});
    const std::string context = daemonRunContext(server, run, result);
    ASSERT_EQ(result.exitCode, 0) << context;
    EXPECT_EQ(server.commands(QStringLiteral("changes")).filter(QStringLiteral("-e")).size(), 2)
        << context;
    EXPECT_EQ(logOf(run).count(QLatin1String(refusedLine)), 2) << context;
    EXPECT_TRUE(result.outLines().filter(QStringLiteral("Illegal command usage")).isEmpty())
        << context;
    EXPECT_EQ(server.thumbnailSizes().size(), 2) << context;
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("5"));
}

// A server's refusal that reaches the console names the command and the
// revision or change it was about, with or without -v.
TEST(HostileListings, ARefusalOnTheConsoleNamesItsCommandAndChange)
{
    struct Case
    {
        const char *name;
        QJsonObject rule;
        const char *line;
    };
    // A permission refusal (6/41), not a usage error.
    const QJsonObject refusal{{"text", "No."}, {"generic", 6}, {"subsystem", 6}, {"subcode", 41}};
    const auto refused = [&refusal](QJsonObject rule)
    {
        for (auto it = refusal.begin(); it != refusal.end(); ++it)
            rule[it.key()] = it.value();
        return rule;
    };
    const Case cases[] = {
        {"a file listing", refused({{"command", "fstat"}, {"match", "-e 3"}}),
         "changelist 3 (fstat): No."},
        {"a listing of the changes from a number",
         refused({{"command", "changes"}, {"match", "-e"}}), "changelist 1 (changes): No."},
        {"a counter read", refused({{"command", "counter"}, {"skip", 2}}),
         "changelist 2 (counter): No."},
        {"a print", refused({{"command", "print"}, {"match", "c3.png"}}),
         "//depot/c3.png#1 (print): No."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        const QString photo = server.image(QStringLiteral("photo.png"));
        for (int change : {1, 3})
            server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), photo, change);
        server.addFailure(c.rule);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        const DuvadadResult result = run.run({"-n", "1,3"});
        const std::string context = daemonRunContext(server, run, result);
        ASSERT_EQ(result.exitCode, 0) << context;
        const QStringList refusals = result.outLines().filter(QStringLiteral("No."));
        EXPECT_EQ(refusals, QStringList{QString::fromUtf8(c.line)}) << context;
        EXPECT_EQ(server.thumbnailSizes().size(), 2) << context;
    }
}

// 300,000 rows after the answer of the newest-change question ("-m 1") and
// of every listing of the changes from a number, numbered below what that
// listing asks from: the first is broken off past the bound of what it
// asked for, with its link (and tried again on a new one), the others keep
// none of those rows; the daemon's peak stays near a clean run's and every
// question is asked once.
TEST(HostileListings, RowsNobodyAskedForCostNeitherMemoryNorQuestions)
{
    const qint64 cleanPeak = cleanRunPeak();
    ASSERT_GT(cleanPeak, 0);
    const int extraRows = 300000;
    HostileRun hostile;
    ASSERT_TRUE(hostile.isValid());
    hostile.server.addFailure(QJsonObject{{"command", "changes"},
                                          {"match", "-m 1"},
                                          {"do", "rows"},
                                          {"rows", extraRows},
                                          {"first", 1000000}});
    hostile.server.addFailure(QJsonObject{{"command", "changes"},
                                          {"match", "-e"},
                                          {"count", 0},
                                          {"do", "rows"},
                                          {"rows", extraRows}});
    qint64 peak = 0;
    const DuvadadResult result = hostile.runDaemon(&peak);
    const std::string context = hostile.context(result);
    ASSERT_EQ(result.exitCode, 0) << context;
    const QString log = hostile.server.log();
    EXPECT_EQ(log.count(QStringLiteral("rows %1 from").arg(extraRows)), 2) << context;
    const QString daemonLog = QString::fromUtf8(hostile.daemonLog());
    // Broken off at its bound: the one row asked for and the server's own
    // lines beside it.
    EXPECT_TRUE(daemonLog.contains(
        QLatin1String("The answer to 'changes' was broken off past its bound of 17 messages")))
        << context;
    const QStringList changes = hostile.server.commands(QStringLiteral("changes"));
    EXPECT_EQ(changes.filter(QStringLiteral("-e")).size(), 1) << context;
    EXPECT_EQ(changes.filter(QStringLiteral("-m 1")).size(), 2) << context;
    EXPECT_EQ(hostile.server.thumbnailSizes().size(), 3) << context;
    EXPECT_EQ(hostile.server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3"));
    EXPECT_LT(peak, cleanPeak + 64 * HostileRun::mebibyte) << "clean run: " << cleanPeak;
}

} // namespace hostilelistings_test
