// The where agent against the recording context: one tagged "where" over
// every path in order, log suppression above five paths; depot paths
// reported after 1000 rows, then after the batch size the paths and the
// scheduler threads give, the rest with the command's end; a row without
// a depot path still counts; "not on client" warnings and information are
// kept back, other warnings passed on; no paths ending at once.

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "obj/checkwhereagent.h"
#include "support/msgcatalog.h"

namespace whereagent_test
{

using ObjTest::Reply;

namespace
{

class CheckWhereAgentTest : public testing::Test
{
protected:
    // An agent over `count` local paths, its reports collected.
    Obj::CheckWhereAgent *agentOver(int count)
    {
        auto *agent = new Obj::CheckWhereAgent(&agency);
        for (int i = 0; i < count; ++i)
            agent->addFile(Op::FileSpecArg::fromPlain(QStringLiteral("/ws/f%1.png").arg(i)));
        // The signals are connected before the agent is handed out, because a run without paths
        // ends inside run() and its signal would otherwise be missed.
        QObject::connect(agent, &Obj::CheckWhereAgent::depotPaths,
                         [this](const QStringList &paths) { batches.append(paths); });
        QObject::connect(agent, &Obj::CheckWhereAgent::localPath,
                         [this](const QString &path) { locals.append(path); });
        // Trimmed so that a test can compare the bare text, whatever white space the formatted
        // message ends with.
        QObject::connect(agent, &Obj::Agent::message,
                         [this](const Op::Message &m, const Op::Operation *)
                         { messages.append(m.text().trimmed()); });
        // Together with the initial -1 this gives three states: -1 not ended, 0 ended without
        // success, 1 ended with success.
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [this](bool ok, const Obj::Agent &) { finished = ok ? 1 : 0; });
        return agent;
    }

    // Row i belongs to path i of agentOver, so the first and last entries of a batch show which
    // rows went into it.
    static QList<Reply> rows(int count)
    {
        QList<Reply> replies;
        for (int i = 0; i < count; ++i)
            replies << Reply::tagged({{"depotFile", QStringLiteral("//depot/f%1.png").arg(i)},
                                      {"clientFile", QStringLiteral("//ws/f%1.png").arg(i)}});
        return replies;
    }

    ObjTest::RecordingContext context;
    // Takes the address of context, so context must be declared before it and is destroyed after
    // it.
    ObjTest::AgentAgency agency{&context};
    QList<QStringList> batches;
    QStringList locals;
    QStringList messages;
    int finished = -1;
};

} // namespace

TEST_F(CheckWhereAgentTest, OneTaggedWhereOverEveryPathInOrder)
{
    for (const int count : {5, 6})
    {
        SCOPED_TRACE(count);
        // The context is shared by both rounds, and the check for exactly one recorded operation
        // must not count the one from the round before.
        context.recorded.clear();
        Obj::CheckWhereAgent *agent = agentOver(count);
        // This path is already escaped and has to reach the command line as it is; escaping it
        // again would turn %40 into %2540.
        agent->addFile(Op::FileSpecArg::fromEscaped(QStringLiteral("/ws/a%40b.png")));
        agent->run();
        // Running hands the collected paths over to the command, and the agent keeps none of them.
        EXPECT_TRUE(agent->files().isEmpty());
        ASSERT_EQ(context.recorded.size(), 1);
        const ObjTest::RecordedOperation sent = context.recorded.first();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Where);
        EXPECT_TRUE(sent.tagged);
        ASSERT_EQ(sent.args.size(), count + 1);
        EXPECT_EQ(sent.args.first(), "/ws/f0.png");
        EXPECT_EQ(sent.args.last(), "/ws/a%40b.png");
        // The extra path makes 6 and 7 arguments, so both rounds lie above five and expect the
        // suppression.
        EXPECT_EQ(sent.suppressArgumentsInLog, count + 1 > 5);
        // An empty replay ends the command without rows, so the round is complete before the next
        // agent starts.
        ASSERT_TRUE(context.replay({}));
    }
}

TEST_F(CheckWhereAgentTest, BatchSizeFollowsThePathsPerThread)
{
    struct Case
    {
        int paths;
        int threads;
        int batchSize;
    };
    // The sizes fit the paths left after the first 1000, divided by the threads, rounded up and
    // never below 1000. 20000 paths on 4 threads give 19000 / 4 = 4750, and 10001 on 3 give 9001 /
    // 3, rounded up to 3001. For 2500 paths the share is only 375, so 1000 applies.
    const Case cases[] = {{2500, 4, 1000}, {20000, 4, 4750}, {10001, 3, 3001}, {10, 4, 1000}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.paths);
        context.setMaxScheduledThreads(c.threads);
        Obj::CheckWhereAgent *agent = agentOver(c.paths);
        agent->run();
        EXPECT_EQ(agent->batchSize(), c.batchSize);
        ASSERT_TRUE(context.replay({}));
    }
}

TEST_F(CheckWhereAgentTest, DepotPathsComeInBatchesAndTheRestWithTheEnd)
{
    // Fixes the batch size at 1000 for 2500 paths, so the rows split into 1000, 1000 and a rest of
    // 500 that comes with the command's end.
    context.setMaxScheduledThreads(4);
    agentOver(2500)->run();
    ASSERT_TRUE(context.replay(rows(2500)));
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 1000);
    EXPECT_EQ(batches[1].size(), 1000);
    EXPECT_EQ(batches[2].size(), 500);
    EXPECT_EQ(batches[0].first(), "//depot/f0.png");
    EXPECT_EQ(batches[2].last(), "//depot/f2499.png");
    // Local paths are reported one by one with their rows and do not wait for a batch.
    EXPECT_EQ(locals.size(), 2500);
    EXPECT_EQ(finished, 1);
}

TEST_F(CheckWhereAgentTest, FewerRowsThanABatchWaitForTheEnd)
{
    // 998 rows and the odd one make 999, one short of the first report, so no batch can come from
    // the row count alone.
    agentOver(999)->run();
    QList<Reply> replies = rows(998);
    // A row without a depot path still takes its place.
    replies << Reply::tagged({{"clientFile", "//ws/odd.png"}});
    int seenBeforeEnd = -1;
    ASSERT_TRUE(context.replay(replies));
    // Read after the replay, which also ends the command, so the one batch counted here is the
    // rest.
    seenBeforeEnd = int(batches.size());
    ASSERT_EQ(seenBeforeEnd, 1);
    ASSERT_EQ(batches[0].size(), 999);
    // The row without a depot path leaves a null entry in the list, which receivers of depotPaths
    // have to expect.
    EXPECT_TRUE(batches[0].last().isNull());
    EXPECT_EQ(locals.last(), "//ws/odd.png");
}

TEST_F(CheckWhereAgentTest, NotOnClientIsKeptBackOtherWarningsPassOn)
{
    agentOver(2)->run();
    // The first argument of the last two messages is the severity: 1 is information, 2 a warning.
    // Only the latter may come through, though the two "not on client" messages are kept back by
    // their identity.
    ASSERT_TRUE(context.replay(
        {Reply::message(ObjTest::makeMessage(MsgDm::FileFileNotClient376, {"/ws/f0.png"})),
         Reply::message(ObjTest::makeMessage(MsgDm::FileFileNotClient396, {"/ws/f1.png"})),
         Reply::message(ObjTest::makeMessage(1, "an information")),
         Reply::message(ObjTest::makeMessage(2, "a warning"))}));
    EXPECT_EQ(messages, QStringList{"a warning"});
    // No row arrived, so the end of the command reports no batch at all, not an empty one.
    EXPECT_TRUE(batches.isEmpty());
}

TEST_F(CheckWhereAgentTest, NoPathsEndsAtOnceWithoutACommand)
{
    agentOver(0)->run();
    // The value 0, not -1, shows that done was sent during run() and reported no success; nothing
    // is replayed here.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(context.recorded.isEmpty());
}

} // namespace whereagent_test
