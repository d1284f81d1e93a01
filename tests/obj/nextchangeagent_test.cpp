// The next-change agent against the recording context: the question it
// sends (every submitted change from a number on, tagged, no row limit)
// and the answer it keeps: the change numbers at or above the one asked
// from, lowest first whatever the rows' order, at most the lowest
// maxChanges of them, and up to which number that set is complete; a row
// below the number or one that is no number is passed over (and noted); a
// failing command passes its message on and reports false, and a usage
// error (a server without the option) is noted as a refusal. Rows arrive renamed as
// the task renames a listing's fields ("change" is "Change").

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "obj/nextchangeagent.h"
#include "obj/unsigneddecimal.h"
#include "support/errorid.h"
#include "support/msgcatalog.h"

namespace nextchangeagent_test
{

using ObjTest::Reply;

namespace
{

struct Outcome
{
    int doneCount = 0;
    bool success = false;
    std::set<quint64> changes;
    quint64 completeThrough = 0;
    bool refused = false;
    bool listedBelow = false;
    QStringList messages;
};

Reply row(const QString &change)
{
    return Reply::tagged({{"Change", change}, {"Status", "submitted"}});
}

Reply row(const char *change)
{
    return row(QString::fromLatin1(change));
}

// One row for each change from low to high, newest first or lowest first.
QList<Reply> rows(quint64 low, quint64 high, bool newestFirst)
{
    QList<Reply> result;
    for (quint64 c = low; c <= high; ++c)
        result.append(row(QString::number(newestFirst ? low + high - c : c)));
    return result;
}

class NextChangeAgentTest : public testing::Test
{
protected:
    Obj::NextChangeAgent *makeAgent(Outcome &outcome)
    {
        return ObjTest::makeRecordedAgent<Obj::NextChangeAgent>(
            &agency, outcome,
            [](const Obj::NextChangeAgent &next, Outcome &o)
            {
                o.changes = next.changes();
                o.completeThrough = next.completeThrough();
                o.refused = next.refused();
                o.listedBelow = next.listedBelow();
            });
    }

    ObjTest::RecordingContext context;
    ObjTest::AgentAgency agency{&context};
};

} // namespace

TEST_F(NextChangeAgentTest, TheSubmittedChangesFromTheNumberOnAreTheAnswer)
{
    constexpr quint64 all = Obj::maxChangeNumber;
    constexpr quint64 bound = Obj::NextChangeAgent::maxChanges;
    struct Case
    {
        const char *name;
        QList<Reply> replies;
        std::set<quint64> changes;
        quint64 completeThrough;
        bool below = false; // a row below the number was seen
    };
    std::set<quint64> lowestBound;
    for (quint64 c = 13; c < 13 + bound; ++c)
        lowestBound.insert(c);
    const Case cases[] = {
        {"the change asked about", {row("13")}, {13}, all},
        {"one further on", {row("41")}, {41}, all},
        {"far beyond", {row("99999999999999")}, {99999999999999u}, all},
        {"rows newest first", {row("100"), row("41"), row("13")}, {13, 41, 100}, all},
        {"rows in no order, one twice",
         {row("41"), row("100"), row("13"), row("41")},
         {13, 41, 100},
         all},
        {"a row below the number", {row("9")}, {}, all, true},
        {"one below beside ones above", {row("41"), row("9"), row("20")}, {20, 41}, all, true},
        {"no number",
         {row("12abc"), row(""), row("-20"), row("99999999999999999999"), row("50")},
         {50},
         all},
        {"no row", {}, {}, all},
        // The listing's rows newest first: the highest go past the bound,
        // and the set is complete up to the highest it kept.
        {"more rows than the bound, newest first", rows(13, 13 + bound + 9, true), lowestBound,
         12 + bound},
        {"more rows than the bound, lowest first", rows(13, 13 + bound + 9, false), lowestBound,
         12 + bound},
        {"exactly the bound", rows(13, 12 + bound, true), lowestBound, all},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        makeAgent(outcome)->find(13);
        ASSERT_EQ(context.recorded.size(), 1);
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Changes);
        EXPECT_EQ(sent.args, QStringList({"-s", "submitted", "-e", "13"}));
        EXPECT_TRUE(sent.tagged);
        ASSERT_TRUE(context.replay(c.replies));
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.changes, c.changes);
        EXPECT_EQ(outcome.completeThrough, c.completeThrough);
        EXPECT_FALSE(outcome.refused);
        EXPECT_EQ(outcome.listedBelow, c.below);
    }
}

TEST_F(NextChangeAgentTest, AFailingCommandPassesItsMessageOnAndReportsFalse)
{
    Outcome outcome;
    makeAgent(outcome)->find(7);
    ASSERT_TRUE(context.replay({Reply::message(ObjTest::makeMessage(3, "Access denied."))}));
    EXPECT_EQ(outcome.doneCount, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.changes.empty());
    EXPECT_EQ(outcome.messages, QStringList({"Access denied."}));
    EXPECT_FALSE(outcome.refused);
}

// The server's refusal of an option it does not know, and any usage error:
// the question itself was refused, which the asker handles.
TEST_F(NextChangeAgentTest, AUsageErrorIsARefusalOfTheQuestion)
{
    struct Case
    {
        const char *name;
        Op::Message message;
    };
    const Case cases[] = {
        {"illegal command usage", ObjTest::makeMessage(MsgServer::IllegalCommandUsageTryZv, {})},
        {"another usage error",
         []
         {
             static const ErrorId usage = {ErrorId::Make(3, 0, EV_USAGE, 7, 1), "Usage: changes"};
             return ObjTest::makeMessage(usage, {});
         }()},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        makeAgent(outcome)->find(7);
        ASSERT_TRUE(context.replay({Reply::message(c.message)}));
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.refused);
        EXPECT_TRUE(outcome.changes.empty());
    }
}

} // namespace nextchangeagent_test
