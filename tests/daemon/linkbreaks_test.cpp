// Links that break where the daemon used to give up: during the checks
// before the start, which are retried like any command, and at every try of
// one revision's print while the server answers everything else, which
// costs that revision an attempt per poll (named on the console, no outage
// announced), so that it is given up after three and the later changes are
// still processed; a server that goes away during a print is an outage all
// the same.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "engineserver_fixture.h"
#include "op/connectionretry.h"
#include "tools_fixture.h"

namespace linkbreaks_test
{

using namespace DaemonTest;

namespace
{

const QString linkPhotoSize = QStringLiteral("160x120");

// a.png and b.png in change 1, c.png in change 2, with the failure rule.
struct BreakRun
{
    explicit BreakRun(const QJsonObject &failure)
    {
        const QString photo = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/c.png"), photo, 2);
        server.addFailure(failure);
    }

    bool start()
    {
        QString error;
        return server.isValid() && run.isValid() && server.start(&error) && server.writeConfig(run);
    }

    // The counter values written, in order.
    QList<int> counterWrites() const { return counterValuesWritten(server); }

    std::string context(const DuvadadResult &result) const
    {
        return daemonRunContext(server, run, result);
    }

    EngineServer server;
    DuvadadRun run;
};

QJsonObject drop(const QString &command, int skip, int count, const QString &match = QString())
{
    QJsonObject rule{{"command", command}, {"do", "drop"}, {"skip", skip}, {"count", count}};
    if (!match.isEmpty()) rule["match"] = match;
    return rule;
}

} // namespace

// One link dropped during the checks before the start: the check goes on
// on a new link and the daemon does its work.
TEST(LinkBreaks, ALinkDroppedDuringTheStartCheckIsRetried)
{
    struct Case
    {
        const char *name;
        int skip;
    };
    // The two checks send eight commands.
    const Case cases[] = {{"at the first command", 0}, {"at the last command", 7}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        BreakRun link(drop(QStringLiteral("*"), c.skip, 1));
        ASSERT_TRUE(link.start());
        const DuvadadResult result = link.run.run({"-n", "1,2"});
        ASSERT_EQ(result.exitCode, 0) << link.context(result);
        EXPECT_TRUE(result.outLines().contains(
            QStringLiteral("Starting connection: port=%1, client=ws, user=bob")
                .arg(link.server.address())))
            << link.context(result);
        EXPECT_TRUE(link.server.log().contains("failure drop")) << link.context(result);
        EXPECT_EQ(link.server.thumbnailSizes().size(), 3) << link.context(result);
        EXPECT_EQ(link.counterWrites(), (QList<int>{2, 3})) << link.context(result);
    }
}

namespace
{

// b.png's print breaks its link every time, while every other command is
// served: each poll costs it one attempt, with a line that names the
// revision and its print, never an outage; it is given up after the third
// with the usual line, and both changes end as on a sound server.
void checkGivenUpAfterThreePolls(const QJsonObject &rule, const QByteArray &logWords)
{
    BreakRun link(rule);
    ASSERT_TRUE(link.start());
    // Every retry of the recovery flow is made, only sooner than the half
    // minute per poll a real link's back-off takes.
    link.run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                            QStringLiteral("first=20,max=200"));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(link.run, {"-v", "-n", "1,2"}));
    const DuvadadResult result = daemon.wait(280000);
    ASSERT_EQ(result.exitCode, 0) << link.context(result);

    const QStringList out = result.outLines();
    const QString revision = QStringLiteral("//depot/b.png#1");
    for (int attempt = 1; attempt < 3; ++attempt)
        EXPECT_EQ(
            out.filter(QStringLiteral("Attempt %1 of 3 failed for %2: its print broke the link")
                           .arg(attempt)
                           .arg(revision))
                .size(),
            1)
            << link.context(result);
    EXPECT_EQ(
        out.filter(QStringLiteral("Giving up on %1 after 3 attempts: its print broke the link")
                       .arg(revision))
            .size(),
        1)
        << link.context(result);
    // The server answered all along: no outage is announced, nor its end.
    EXPECT_TRUE(out.filter(QStringLiteral("was lost")).isEmpty()) << link.context(result);
    EXPECT_TRUE(out.filter(QStringLiteral("is back")).isEmpty()) << link.context(result);
    EXPECT_TRUE(out.contains("All changes processed.")) << link.context(result);

    const QHash<QString, QString> sizes = link.server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.png#1"), linkPhotoSize);
    EXPECT_EQ(sizes.value("//depot/c.png#1"), linkPhotoSize);
    EXPECT_FALSE(sizes.contains(revision));
    EXPECT_EQ(link.server.commands(QStringLiteral("attrib")).filter("a.png").size(), 1);
    EXPECT_EQ(link.counterWrites(), (QList<int>{2, 3})) << link.context(result);
    // Three polls, each the first try and the retries of the recovery flow.
    EXPECT_EQ(link.server.commands(QStringLiteral("print")).filter("b.png").size(),
              3 * (1 + Op::ConnectionRetry::defaultLimit))
        << link.context(result);
    EXPECT_TRUE(readFile(link.run.filePath(".duvadad/duvadad.log")).contains(logWords))
        << link.context(result);
}

} // namespace

TEST(LinkBreaks, ARevisionWhosePrintAlwaysBreaksTheLinkIsGivenUpAfterThreePolls)
{
    checkGivenUpAfterThreePolls(drop(QStringLiteral("print"), 0, 0, QStringLiteral("b.png")),
                                "its print broke the link");
}

// A frame too long for the daemon ends its link like a drop: a revision
// whose every print sends one costs an attempt per poll too, never the
// daemon.
TEST(LinkBreaks, ARevisionWhosePrintAlwaysSendsAnOverlongFrameIsGivenUpAfterThreePolls)
{
    const QJsonObject frame{{"command", "print"},
                            {"match", "b.png"},
                            {"do", "frame"},
                            {"inPlaceOf", "client-WriteFile"},
                            {"length", 128 * 1024 * 1024},
                            {"frames", 1},
                            {"count", 0}};
    checkGivenUpAfterThreePolls(frame, "RpcTransport: partner sent a message of 134217728 bytes");
}

// The server goes away while only a print runs: the print's broken link
// alone says nothing, but the retry that finds no server is an outage,
// announced once before the daemon ends with 3.
TEST(LinkBreaks, AServerThatGoesAwayDuringAPrintIsStillAnOutage)
{
    BreakRun link(QJsonObject{
        {"command", "print"}, {"match", "b.png"}, {"do", "delay"}, {"seconds", 10}, {"count", 1}});
    ASSERT_TRUE(link.start());
    link.run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                            QStringLiteral("first=20,max=200"));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(link.run, {"-v", "-n", "1,2"}));
    ASSERT_TRUE(link.server.waitForLog(QStringLiteral("failure delay print")))
        << link.server.log().toStdString();
    const QString address = link.server.address();
    link.server.stop();
    const DuvadadResult result = daemon.wait(120000);
    EXPECT_EQ(result.exitCode, 3) << link.context(result);
    const QStringList out = result.outLines();
    const QStringList lost =
        out.filter(QStringLiteral("The connection to the server at %1 was lost").arg(address));
    ASSERT_EQ(lost.size(), 1) << link.context(result);
    const QStringList gone =
        out.filter(QStringLiteral("The server at %1 is unavailable").arg(address));
    ASSERT_EQ(gone.size(), 1) << link.context(result);
    EXPECT_LT(out.indexOf(lost.first()), out.indexOf(gone.first())) << link.context(result);
    EXPECT_TRUE(out.filter(QStringLiteral("is back")).isEmpty()) << link.context(result);
    EXPECT_TRUE(out.filter(QStringLiteral("Attempt ")).isEmpty()) << link.context(result);
}

} // namespace linkbreaks_test
