// The daemon's promises under failure, each with its failure injected by the
// test server: no change is skipped, none counts as done while a preview it
// could make is missing, and the counter never moves back. Failed size
// queries, counter reads, change listings, file listings, attribute stores
// and counter writes; a server whose authentication fails for good; SIGTERM
// and SIGINT in the middle of a change; the prompt answers (no server key
// accepted, no password given, connection errors retried) and the ticket of
// the address connected to.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <csignal>

#include "daemon/isconverter.h"
#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace enginemends_test
{

using namespace DaemonTest;

namespace
{

const QString mendsPhotoSize = QStringLiteral("160x120");

// Counter writes carry the value after the name.
QStringList mendsCounterWrites(const EngineServer &server)
{
    return server.commands(QStringLiteral("counter")).filter(QStringLiteral(" "));
}

QJsonObject rule(const QString &command, const QString &match, int count = 1)
{
    return QJsonObject{{"command", command}, {"match", match}, {"count", count}};
}

class EngineMends : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        photo = server.image(QStringLiteral("photo.png"));
    }

    void startServer(bool tls = false)
    {
        QString error;
        ASSERT_TRUE(server.start(&error, tls)) << error.toStdString();
    }

    DuvadadResult runDaemon(const QStringList &arguments,
                            const QJsonObject &settings = QJsonObject())
    {
        EXPECT_TRUE(server.writeConfig(run, settings));
        return run.run(arguments);
    }

    bool counterIs(const QString &value) { return server.waitForCounter(value); }

    EngineServer server;
    DuvadadRun run;
    QString photo;
};

} // namespace

// F1: a file whose size query fails, or brings no row, is counted off its
// batch once; the change reaches its end, and a failed query keeps it for
// the next poll.
TEST_F(EngineMends, SizeQueriesThatFailOrBringNoRowEndTheChange)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
    server.addFailure(rule("sizes", "a.png"));
    QJsonObject empty = rule("sizes", "b.png", 0);
    empty["do"] = "empty";
    server.addFailure(empty);
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1"}, QJsonObject{{"maxFileSize", 100000}});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    const QStringList out = result.outLines();
    EXPECT_TRUE(out.contains("Can't get the size of //depot/a.png#1."))
        << result.out.constData() << result.err.constData();
    EXPECT_TRUE(out.contains("Changelist 1 is not complete; it is tried again at the next poll."));
    EXPECT_TRUE(out.contains("//depot/b.png#1 has no size on the server; it is not printed."));
    // Tried twice; the second time a went through.
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "1"}));
    EXPECT_EQ(server.thumbnailSizes().keys(), QStringList{"//depot/a.png#1"});
    EXPECT_EQ(mendsCounterWrites(server), QStringList{"zvtd-ws 2"});
}

// F2: a failed counter read, or a counter that holds no number, skips the
// cycle; the work never restarts at change 1 and the counter is never
// written lower.
TEST_F(EngineMends, ACounterReadThatFailsSkipsTheCycle)
{
    struct Case
    {
        const char *what;
        const char *counter;
        bool failFirstRead;
        const char *line;
        QStringList listed;
        const char *finalCounter;
    };
    const Case cases[] = {
        {"a failed read",
         "3",
         true,
         "Can't read counter zvtd-ws; trying again at the next poll.",
         {"3", "4"},
         "5"},
        {"no number",
         "12abc",
         false,
         "Counter zvtd-ws holds \"12abc\", which is no change number; trying again at the next "
         "poll.",
         {},
         "12abc"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        for (int change = 1; change <= 4; ++change)
            server.addRevision(QStringLiteral("//depot/c%1.png").arg(change), picture, change);
        server.setScenario("counters", QJsonObject{{"zvtd-ws", c.counter}});
        if (c.failFirstRead) server.addFailure(rule("counter", "zvtd-ws"));
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        if (c.failFirstRead)
        {
            ASSERT_TRUE(server.waitForDump([](const QJsonObject &d)
                                           { return d["counters"].toObject()["zvtd-ws"] == "5"; }))
                << server.log().toStdString();
        }
        else
        {
            // Three polls and no work.
            QDeadlineTimer deadline(60000);
            while (server.commands(QStringLiteral("counter")).size() < 3 && !deadline.hasExpired())
                QThread::msleep(50);
            ASSERT_GE(server.commands(QStringLiteral("counter")).size(), 3);
        }
        const DuvadadResult result = daemon.stop(SIGTERM);
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        EXPECT_TRUE(result.outLines().contains(QString::fromUtf8(c.line)))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(server.listedChanges(), c.listed);
        const QString counter = server.dump()["counters"].toObject()["zvtd-ws"].toString();
        EXPECT_EQ(counter.isEmpty() ? QString::fromUtf8(c.counter) : counter,
                  QString::fromUtf8(c.finalCounter));
    }
}

// F3: a failed listing of the submitted changes re-arms the poll timer.
// F4: a failed listing of a change's files does not end the change.
TEST_F(EngineMends, FailedListingsAreTriedAgainAtTheNextPoll)
{
    struct Case
    {
        const char *what;
        QJsonObject failure;
        const char *line;
        QStringList listed;
    };
    const Case cases[] = {
        {"submitted changes",
         rule("changes", "submitted"),
         "Can't list the submitted changes (Injected failure.); trying again at the next poll.",
         {"1"}},
        {"files of a change",
         rule("fstat", "-e 1"),
         "Can't list the files of changelist 1; it is tried again at the next poll.",
         {"1", "1"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineServer server;
        DuvadadRun run;
        server.addRevision(QStringLiteral("//depot/a.png"), server.image("photo.png"), 1);
        server.addFailure(c.failure);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
        const DuvadadResult result = daemon.wait(60000);
        ASSERT_EQ(result.exitCode, 0)
            << result.out.constData() << result.err.constData() << server.log().toStdString();
        EXPECT_TRUE(result.outLines().contains(QString::fromUtf8(c.line)))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(server.listedChanges(), c.listed);
        EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), mendsPhotoSize);
        EXPECT_EQ(mendsCounterWrites(server), QStringList{"zvtd-ws 2"});
    }
}

// F5: every store is awaited; a failed one keeps the change, and at the
// next try only the file it missed is printed and stored again.
TEST_F(EngineMends, AFailedStoreKeepsTheChangeAndOnlyItsFileIsRedone)
{
    for (const char *name : {"a", "b", "c"})
        server.addRevision(QStringLiteral("//depot/%1.png").arg(name), photo, 1);
    server.addFailure(rule("attrib", "b.png"));
    startServer();
    const DuvadadResult result = runDaemon({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    const QStringList out = result.outLines();
    EXPECT_TRUE(out.contains("Can't store a thumbnail of changelist 1."))
        << result.out.constData() << result.err.constData();
    EXPECT_TRUE(out.contains("Changelist 1 is not complete; it is tried again at the next poll."));
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "1"}));
    const QStringList prints = server.commands(QStringLiteral("print"));
    EXPECT_EQ(prints.size(), 4);
    EXPECT_EQ(prints.filter("b.png").size(), 2);
    // Sent four times, refused once.
    EXPECT_EQ(server.commands(QStringLiteral("attrib")).size(), 4);
    EXPECT_EQ(server.dump()["attribCommands"].toInt(), 3);
    EXPECT_EQ(server.thumbnailSizes().size(), 3);
    EXPECT_EQ(mendsCounterWrites(server), QStringList{"zvtd-ws 2"});
}

// F6: a failed counter write is reported; the daemon goes on, and when it
// was the last one of -n the end says so (not "All changes processed.")
// with an exit code of its own. A later write that succeeds mends it.
TEST_F(EngineMends, AFailedCounterWriteIsReported)
{
    struct Case
    {
        const char *what;
        const char *range;
        int exitCode;
        const char *counter;
    };
    const Case cases[] = {
        {"the last write", "1", ISConverter::ExitCounterNotWritten, ""},
        {"a write before a good one", "1,2", 0, "3"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), picture, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), picture, 2);
        server.addFailure(rule("counter", "zvtd-ws 2"));
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        const DuvadadResult result = run.run({"-v", "-n", c.range});
        ASSERT_EQ(result.exitCode, c.exitCode) << result.out.constData() << result.err.constData();
        const QStringList out = result.outLines();
        EXPECT_TRUE(out.contains("Can't update counter zvtd-ws to 2; after a restart the changes "
                                 "from 1 on are examined again."))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(out.contains("All changes processed."), c.exitCode == 0);
        EXPECT_EQ(out.contains("The changes up to 1 were processed, but counter zvtd-ws could not "
                               "be updated to 2."),
                  c.exitCode != 0);
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QString::fromUtf8(c.counter));
    }
}

// A server whose authentication fails for good ends the daemon with exit
// code 3 and the reason; nothing of the change counts as done.
TEST_F(EngineMends, AuthenticationFailingForGoodEndsTheDaemon)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    QJsonObject refused = rule("print", "a.png", 0);
    refused["text"] = "Password invalid.";
    refused["generic"] = 4;
    refused["subsystem"] = 7;
    refused["subcode"] = 38;
    server.addFailure(refused);
    startServer();
    const DuvadadResult result = runDaemon({"-n", "1"});
    EXPECT_EQ(result.exitCode, 3) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("Authentication with the server at %1 failed: Password invalid. Stopping "
                       "at changelist 1.")
            .arg(server.address())))
        << result.out.constData() << result.err.constData();
    EXPECT_TRUE(mendsCounterWrites(server).isEmpty());
    EXPECT_TRUE(server.thumbnails().isEmpty());
}

// SIGTERM and SIGINT take the shutdown of the end change: what runs ends,
// the temporary files go, and the counter keeps the last finished change.
TEST_F(EngineMends, StopSignalsEndCleanlyInTheMiddleOfAChange)
{
    for (const int signalNumber : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signalNumber);
        EngineServer server;
        DuvadadRun run;
        const QString picture = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/done.png"), picture, 1);
        for (int i = 0; i < 6; ++i)
            server.addRevision(QStringLiteral("//depot/slow%1.png").arg(i), picture, 2);
        QJsonObject slow = rule("print", "slow", 0);
        slow["do"] = "delay";
        slow["seconds"] = 1;
        server.addFailure(slow);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        // The run's own temporary file store (see DuvadadRun).
        const QString temporary = run.filePath("tmp");
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v"}));
        ASSERT_TRUE(server.waitForLog(QStringLiteral("failure delay print")))
            << server.log().toStdString();
        const DuvadadResult result = daemon.stop(signalNumber);
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        EXPECT_TRUE(result.outLines().contains(
            QStringLiteral("Stopping on signal %1 at changelist 2.").arg(signalNumber)))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
        QStringList left;
        QDirIterator files(temporary, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            left << files.next();
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
}

// 10.105: a server key is never accepted, new or changed; the start check
// fails and the trust file stays as it was.
TEST_F(EngineMends, AServerKeyIsNeverAccepted)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    startServer(true);
    const QString address = server.address();
    const QString plain = address.mid(address.indexOf(QLatin1Char(':')) + 1);
    const QByteArray changed = plain.toUtf8() + "=**++**:" +
                               QByteArray("AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:"
                                          "CC:DD") +
                               "\n";
    for (const QByteArray &trust : {QByteArray(), changed})
    {
        SCOPED_TRACE(trust.isEmpty() ? "a new key" : "a changed key");
        ASSERT_TRUE(run.write(".zvtrust", trust));
        const DuvadadResult result = runDaemon({"-n", "1"});
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_TRUE(result.out.startsWith(
            QStringLiteral("Connection check failed: port=%1, client=ws, user=bob\n")
                .arg(address)
                .toUtf8()))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(readFile(run.filePath(".zvtrust")), trust);
        EXPECT_FALSE(server.log().contains("command fstat"));
    }
}

// 10.105: no password is ever given. A ticket the server refuses fails the
// start check, and no login is tried.
TEST_F(EngineMends, AnExpiredTicketFailsTheStartWithoutALogin)
{
    // As servers do, "info" needs no login.
    server.setScenario("login", QJsonObject{{"ticket", "0123456789ABCDEF0123456789ABCDEF"},
                                            {"skip", QJsonArray{"discover", "info"}}});
    startServer();
    ASSERT_TRUE(run.write(".zvtickets",
                          server.address().toUtf8() + "=bob:FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n"));
    const DuvadadResult result = runDaemon({"-v", "-n", "1"});
    EXPECT_EQ(result.exitCode, 255) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains(QStringLiteral("the server at ") + server.address()))
        << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.outLines().contains("A valid password is required for user 'bob' on"));
    EXPECT_TRUE(server.log().contains("login failed"));
    EXPECT_FALSE(server.log().contains("command login"));
}

// 10.105: a connection error is retried (the answer is to proceed), and the
// change is done all the same.
TEST_F(EngineMends, ADroppedConnectionIsRetried)
{
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    QJsonObject drop = rule("print", "a.png");
    drop["do"] = "drop";
    server.addFailure(drop);
    startServer();
    ASSERT_TRUE(run.write(".duvadad/duvadad.log.config", "ISConverter: 2\n"));
    const DuvadadResult result = runDaemon({"-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    EXPECT_TRUE(server.log().contains("failure drop print"));
    // Printed again after the drop (on the retried command, or at the
    // change's next try when the retry left no file).
    EXPECT_GE(server.commands(QStringLiteral("print")).size(), 2);
    EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), mendsPhotoSize);
    EXPECT_TRUE(readFile(run.filePath(".duvadad/duvadad.log")).contains("promptConnection"));
    EXPECT_EQ(mendsCounterWrites(server), QStringList{"zvtd-ws 2"});
}

// The ticket is the one of the address connected to, whatever address the
// server names in its challenge.
TEST_F(EngineMends, TheTicketOfTheConnectAddressIsUsed)
{
    const QByteArray ticket = "0123456789ABCDEF0123456789ABCDEF";
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.setScenario("login", QJsonObject{{"ticket", QString::fromLatin1(ticket)},
                                            {"serverAddress", "other:1666"}});
    startServer();
    ASSERT_TRUE(run.write(".zvtickets", "other:1666=bob:FEDCBA9876543210FEDCBA9876543210\n" +
                                            server.address().toUtf8() + "=bob:" + ticket + "\n"));
    const DuvadadResult result = runDaemon({"-n", "1"});
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    EXPECT_FALSE(server.log().contains("login failed"));
    EXPECT_TRUE(server.log().contains("login ok"));
    EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), mendsPhotoSize);
}

} // namespace enginemends_test
