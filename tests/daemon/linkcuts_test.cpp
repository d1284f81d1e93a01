// Links the server closes in the middle of an answer, for every command of
// the checks before the start, of the first poll and of a later one: at its first byte,
// inside a frame's header, inside a frame's body and before its last byte.
// A closed link is no silent one: the command goes again on a new link at
// once, and the run ends in about the time of a clean one, with the same
// previews and counter, never after the 120-second silence limit the
// daemon keeps here. A link that closes at every try of the start check
// ends the daemon with 255 and the cause, after the check's two retries.
//
// Each command is a test of its own, so that CTest runs them side by side.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace linkcuts_test
{

using namespace DaemonTest;

namespace
{

// Far above a clean run under the sanitizers on a loaded machine (about a
// second), far below the silence limit a closed link used to wait out.
constexpr qint64 quickRunMs = 40000;

// A command of the start check or the first poll, as a failure rule finds
// it: its name, a text of its arguments and how many such commands come
// before it.
struct Command
{
    const char *name;
    const char *command;
    const char *match;
    int skip;
};

// The two connection checks, then the first poll of "-n 1" over one file.
const Command commands[] = {
    {"FirstInfo", "info", "", 0},
    {"Protects", "protects", "-m", 0},
    {"ClientForm", "client", "-o", 0},
    {"ClientSpec", "spec", "-o client", 0},
    {"SecondCheckInfo", "info", "", 1},
    {"SecondCheckProtects", "protects", "-m", 1},
    {"SecondCheckClientForm", "client", "-o", 1},
    {"CounterRead", "counter", "zvtd-ws", 0},
    {"ChangeListing", "changes", "", 0},
    {"ChangeSpec", "spec", "-o change", 0},
    {"FileListing", "fstat", "-e 1", 0},
    {"Print", "print", "a.png", 0},
    {"Store", "attrib", "a.png", 0},
    {"CounterWrite", "counter", "zvtd-ws 2", 0},
};

// Where in the answer the link closes: after so many of its bytes, or so
// many bytes before its end.
struct Cut
{
    const char *name;
    const char *key;
    int bytes;
};

const Cut cuts[] = {
    {"at its first byte", "afterBytes", 0},
    {"inside the first frame's header", "afterBytes", 2},
    {"inside the first frame's body", "afterBytes", 9},
    {"before its last byte", "beforeEnd", 1},
};

QJsonObject cutRule(const Command &command, const Cut &cut, int count)
{
    return QJsonObject{{"command", command.command},
                       {"match", command.match},
                       {"skip", command.skip},
                       {"count", count},
                       {"do", "cut"},
                       {cut.key, cut.bytes}};
}

struct Outcome
{
    DuvadadResult result;
    qint64 elapsedMs = 0;
    QHash<QString, QString> thumbnails;
    QList<int> counterWrites;
    QString serverLog;
    std::string context;
};

enum class Polls
{
    // "-n 1" over a.png in change 1: the work is the first poll's.
    First,
    // "-n 1,2" with b.png submitted in change 2 once change 1 is done: it
    // is a later poll's.
    Later
};

// One run over a.png in change 1, with the failure rule (none when
// empty), the short back-off tests use and the daemon's own silence limit.
Outcome runOnce(const QJsonObject &failure, Polls polls = Polls::First)
{
    Outcome outcome;
    EngineServer server;
    DuvadadRun run;
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    if (!failure.isEmpty()) server.addFailure(failure);
    QString error;
    if (!server.isValid() || !run.isValid() || !server.start(&error) || !server.writeConfig(run))
    {
        ADD_FAILURE() << "no server: " << error.toStdString();
        return outcome;
    }
    run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                       QStringLiteral("first=20,max=200"));
    QElapsedTimer clock;
    clock.start();
    if (polls == Polls::First)
    {
        outcome.result = run.run({"-v", "-n", "1"});
    }
    else
    {
        RunningDaemon daemon;
        if (!daemon.start(run, {"-v", "-n", "1,2"}) || !server.waitForCounter("2") ||
            !server.submit(
                QJsonObject{{"//depot/b.png",
                             QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 2}}}}))
            ADD_FAILURE() << "change 1 was not done";
        outcome.result = daemon.wait();
    }
    outcome.elapsedMs = clock.elapsed();
    outcome.thumbnails = server.thumbnailSizes();
    outcome.counterWrites = counterValuesWritten(server);
    outcome.serverLog = server.log();
    outcome.context = daemonRunContext(server, run, outcome.result);
    return outcome;
}

// The command's answer cut once: the run ends cleanly in about the time of
// a clean one, with its previews and counter.
void expectRetriedAtOnce(const Command &command, const Cut &cut, const Outcome &clean,
                         Polls polls = Polls::First)
{
    const Outcome cutOnce = runOnce(cutRule(command, cut, 1), polls);
    ASSERT_EQ(cutOnce.result.exitCode, 0) << cutOnce.context;
    EXPECT_TRUE(cutOnce.serverLog.contains(QStringLiteral("failure cut ") + command.command))
        << cutOnce.context;
    EXPECT_LT(cutOnce.elapsedMs, quickRunMs) << cutOnce.context;
    EXPECT_EQ(cutOnce.thumbnails, clean.thumbnails) << cutOnce.context;
    // A write whose answer was cut goes again with the same value.
    QList<int> written = cutOnce.counterWrites;
    written.erase(std::unique(written.begin(), written.end()), written.end());
    EXPECT_EQ(written, clean.counterWrites) << cutOnce.context;
}

class LinkCuts : public testing::TestWithParam<Command>
{
};

} // namespace

TEST_P(LinkCuts, ALinkClosedMidAnswerIsRetriedAtOnce)
{
    const Command &command = GetParam();
    const Outcome clean = runOnce(QJsonObject());
    ASSERT_EQ(clean.result.exitCode, 0) << clean.context;
    ASSERT_EQ(clean.thumbnails.size(), 1) << clean.context;
    for (const Cut &cut : cuts)
    {
        SCOPED_TRACE(cut.name);
        expectRetriedAtOnce(command, cut, clean);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, LinkCuts, testing::ValuesIn(commands),
                         [](const testing::TestParamInfo<Command> &info)
                         { return std::string(info.param.name); });

namespace
{

// The commands of a poll after the first: its counter read (after the
// first poll's read and write), its change listing, and the work on b.png.
const Command laterCommands[] = {
    {"CounterRead", "counter", "zvtd-ws", 2}, {"ChangeListing", "changes", "", 1},
    {"FileListing", "fstat", "-e 2", 0},      {"Print", "print", "b.png", 0},
    {"Store", "attrib", "b.png", 0},          {"CounterWrite", "counter", "zvtd-ws 3", 0},
};

class LinkCutsInALaterPoll : public testing::TestWithParam<Command>
{
};

} // namespace

TEST_P(LinkCutsInALaterPoll, ALinkClosedMidAnswerIsRetriedAtOnce)
{
    const Command &command = GetParam();
    const Outcome clean = runOnce(QJsonObject(), Polls::Later);
    ASSERT_EQ(clean.result.exitCode, 0) << clean.context;
    ASSERT_EQ(clean.thumbnails.size(), 2) << clean.context;
    for (const Cut &cut : {cuts[0], cuts[2], cuts[3]})
    {
        SCOPED_TRACE(cut.name);
        expectRetriedAtOnce(command, cut, clean, Polls::Later);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, LinkCutsInALaterPoll, testing::ValuesIn(laterCommands),
                         [](const testing::TestParamInfo<Command> &info)
                         { return std::string(info.param.name); });

// The client form's definition closes in the middle of a frame at every
// try: the start check retries it twice on new links, then the daemon ends
// with 255 and names the cause, at once.
TEST(LinkCutsAtEveryTry, TheStartCheckEndsWith255AndTheCauseAfterItsRetries)
{
    const Command spec = {"ClientSpec", "spec", "-o client", 0};
    const Outcome outcome = runOnce(cutRule(spec, cuts[2], 0));
    EXPECT_EQ(outcome.result.exitCode, 255) << outcome.context;
    EXPECT_LT(outcome.elapsedMs, quickRunMs) << outcome.context;
    const QStringList out = outcome.result.outLines();
    const qsizetype failed = out.indexOf(QRegularExpression("Connection check failed: .*"));
    ASSERT_GE(failed, 0) << outcome.context;
    ASSERT_LT(failed + 1, out.size()) << outcome.context;
    EXPECT_EQ(out[failed + 1], "RpcTransport: partial message read") << outcome.context;
    // The first try and the check's two retries, each on a link of its own.
    EXPECT_EQ(outcome.serverLog.count(QStringLiteral("failure cut spec")), 3) << outcome.context;
    EXPECT_TRUE(outcome.thumbnails.isEmpty());
    EXPECT_TRUE(outcome.counterWrites.isEmpty());
}

} // namespace linkcuts_test
