// The daemon over links that fail while the server stays healthy, each fault
// injected by the test server: a connection dropped once in the middle of a
// store, a print or the counter read; a peer that hangs up after every
// command; a server that accepts and never answers; a reply or a printed
// file that stalls half-way; and a server that stays dead. A failed link is
// never used again, the command goes again on a new one, the counter never
// moves back and every file of every change ends with a preview or a
// report line naming its revision. The silence limit comes from the client
// environment file (net.maxwait), so the stalls are given up in seconds.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "engineserver_fixture.h"
#include "op/connectionretry.h"
#include "tools_fixture.h"

namespace linkfaults_test
{

using namespace DaemonTest;

namespace
{

const QString linkPhotoSize = QStringLiteral("160x120");
// The revisions of the two changes every test here serves.
const QStringList revisions = {"//depot/a.png#1", "//depot/b.png#1", "//depot/c.png#1"};

QJsonObject rule(const QString &command, const QString &doWhat, const QString &match = QString())
{
    QJsonObject made{{"command", command}, {"do", doWhat}};
    if (!match.isEmpty()) made["match"] = match;
    return made;
}

// One daemon run against its own server, seeded with two changes: a.png
// and b.png in change 1, c.png in change 2.
class LinkRun
{
public:
    LinkRun()
    {
        const QString photo = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/c.png"), photo, 2);
    }

    bool isValid() const { return server.isValid() && run.isValid(); }

    // The client environment file of the child sets the silence limit.
    bool setSilenceLimit(int seconds)
    {
        run.setEnvironment("ZVENVIRO", run.filePath("enviro"));
        return run.write("enviro", "net.maxwait=" + QByteArray::number(seconds) + "\n");
    }

    DuvadadResult runDaemon(const QStringList &arguments)
    {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        EXPECT_TRUE(server.writeConfig(run));
        return run.run(arguments);
    }

    // The counter values written, in order.
    QList<int> counterWrites() const
    {
        QList<int> values;
        for (const QString &args : server.commands(QStringLiteral("counter")))
        {
            const QStringList words = args.split(QLatin1Char(' '));
            if (words.size() == 2) values << words[1].toInt();
        }
        return values;
    }

    // The promises of every run: the counter only moves on, and each file
    // has its preview or a line that names its revision.
    void expectEveryFileAccountedFor(const DuvadadResult &result, int finalCounter) const
    {
        const QList<int> writes = counterWrites();
        for (qsizetype i = 1; i < writes.size(); ++i)
            EXPECT_GT(writes[i], writes[i - 1]) << "the counter moved back";
        ASSERT_FALSE(writes.isEmpty()) << context(result);
        EXPECT_EQ(writes.last(), finalCounter);
        const QHash<QString, QString> sizes = server.thumbnailSizes();
        const QString out = QString::fromUtf8(result.out);
        for (const QString &revision : revisions)
        {
            if (sizes.contains(revision))
                EXPECT_EQ(sizes.value(revision), linkPhotoSize) << revision.toStdString();
            else
                EXPECT_TRUE(out.contains(revision)) << revision.toStdString() << " has neither";
        }
    }

    std::string context(const DuvadadResult &result) const
    {
        return result.out.toStdString() + result.err.toStdString() +
               readFile(run.filePath(".duvadad/duvadad.log")).toStdString() +
               server.log().toStdString();
    }

    EngineServer server;
    DuvadadRun run;
};

} // namespace

// A link the server dropped once is not used again: the command that lost
// it goes again on a new link, and the rest of the work goes on there.
TEST(LinkFaults, ALinkDroppedOnceIsReplacedAndTheWorkGoesOn)
{
    struct Case
    {
        const char *name;
        QJsonObject failure;
        const char *logged;
    };
    const Case cases[] = {
        {"during a store", rule("attrib", "drop"), "failure drop attrib"},
        {"during a print", rule("print", "drop", "b.png"), "failure drop print"},
        // The first counter command of the run is the poll's read.
        {"during the counter read", rule("counter", "drop"), "failure drop counter"},
        // Past the two start checks (eight commands) and the first poll's
        // counter read and change listing, whatever comes next.
        {"during any command once the work began",
         QJsonObject{{"command", "*"}, {"skip", 10}, {"do", "drop"}}, "failure drop"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        LinkRun link;
        ASSERT_TRUE(link.isValid());
        link.server.addFailure(c.failure);
        const DuvadadResult result = link.runDaemon({"-v", "-n", "1,2"});
        ASSERT_EQ(result.exitCode, 0) << link.context(result);
        EXPECT_TRUE(link.server.log().contains(c.logged)) << link.context(result);
        link.expectEveryFileAccountedFor(result, 3);
        EXPECT_EQ(link.server.thumbnailSizes().size(), revisions.size()) << link.context(result);
    }
}

// A peer that hangs up once each command is answered: every link it closed
// while idle is replaced before the next command, so the start check
// passes and the work ends as on a server that keeps its links.
TEST(LinkFaults, APeerThatClosesAfterEveryCommandIsServedInFull)
{
    LinkRun link;
    ASSERT_TRUE(link.isValid());
    link.server.setScenario("closeAfterCommand", true);
    const DuvadadResult result = link.runDaemon({"-v", "-n", "1,2"});
    ASSERT_EQ(result.exitCode, 0) << link.context(result);
    EXPECT_TRUE(result.outLines().contains(
        QStringLiteral("Starting connection: port=%1, client=ws, user=bob")
            .arg(link.server.address())))
        << link.context(result);
    link.expectEveryFileAccountedFor(result, 3);
    EXPECT_EQ(link.server.thumbnailSizes().size(), revisions.size()) << link.context(result);
    EXPECT_FALSE(result.out.contains("Partner exited unexpectedly")) << link.context(result);
}

// A server that accepts the connection and never says a word: the start
// check gives up after the silence limit and says what it waited for.
TEST(LinkFaults, AServerThatNeverAnswersFailsTheStartCheckAtTheLimit)
{
    LinkRun link;
    ASSERT_TRUE(link.isValid());
    ASSERT_TRUE(link.setSilenceLimit(2));
    link.server.setScenario("onConnect", "silent");
    const DuvadadResult result = link.runDaemon({"-n", "1,2"});
    EXPECT_EQ(result.exitCode, 255) << link.context(result);
    const QStringList out = result.outLines();
    ASSERT_GE(out.size(), 2) << link.context(result);
    EXPECT_EQ(out[0], QStringLiteral("Connection check failed: port=%1, client=ws, user=bob")
                          .arg(link.server.address()));
    EXPECT_EQ(out[1], "TCP receive exceeded maximum configured duration of 2 seconds.")
        << link.context(result);
    EXPECT_TRUE(link.server.waitForLog("client closed while the server was silent"))
        << link.context(result);
}

// A reply, or a printed file, that stops half-way while the link stays
// open: the command is given up after the silence limit as a failed link,
// goes again on a new one, and the preview is still stored.
TEST(LinkFaults, AStalledReplyIsGivenUpAndRetriedOnANewLink)
{
    struct Case
    {
        const char *name;
        QJsonObject failure;
    };
    QJsonObject listing = rule("fstat", "stall", "-e 1");
    listing["afterBytes"] = 40;
    QJsonObject file = rule("print", "stall", "b.png");
    // The header and a few blocks of the file, then silence.
    file["afterBytes"] = 2600;
    const Case cases[] = {{"in the middle of a file listing", listing},
                          {"in the middle of a printed file", file}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        LinkRun link;
        ASSERT_TRUE(link.isValid());
        ASSERT_TRUE(link.setSilenceLimit(2));
        link.server.setScenario("blockSize", 1024);
        link.server.addFailure(c.failure);
        const DuvadadResult result = link.runDaemon({"-v", "-n", "1,2"});
        ASSERT_EQ(result.exitCode, 0) << link.context(result);
        EXPECT_TRUE(link.server.log().contains("stalled")) << link.context(result);
        // The daemon hung up the stalled link itself.
        EXPECT_TRUE(link.server.log().contains("client closed while the server was silent"))
            << link.context(result);
        link.expectEveryFileAccountedFor(result, 3);
        EXPECT_EQ(link.server.thumbnailSizes().size(), revisions.size()) << link.context(result);
    }
}

// A server that stays dead once the work began: the retries are bounded and
// the daemon ends with 3, as it always did; the counter was never written.
TEST(LinkFaults, AServerThatStaysDeadEndsTheDaemonWithThree)
{
    LinkRun link;
    ASSERT_TRUE(link.isValid());
    QJsonObject dead = rule("counter", "drop");
    dead["count"] = 0;
    link.server.addFailure(dead);
    // The retries all go, without the half minute of their real back-off.
    link.run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                            QStringLiteral("first=20,max=200"));
    const DuvadadResult result = link.runDaemon({"-n", "1,2"});
    EXPECT_EQ(result.exitCode, 3) << link.context(result);
    EXPECT_TRUE(link.counterWrites().isEmpty());
    EXPECT_TRUE(link.server.thumbnailSizes().isEmpty());
    // The read went again on a new link each time, a bounded number of times.
    const qsizetype reads = link.server.commands(QStringLiteral("counter")).size();
    EXPECT_GT(reads, 1);
    EXPECT_LE(reads, 1 + Op::ConnectionRetry::defaultLimit) << link.context(result);
}

} // namespace linkfaults_test
