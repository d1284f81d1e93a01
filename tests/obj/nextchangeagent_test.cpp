// The next-change agent against the recording context: the question it
// sends (the submitted changes from a number on, one row, tagged) and the
// answer it takes: the lowest change number at or above the one asked
// from, whatever the rows' order; a row below it, one that is no number or
// none at all is no answer; a failing command passes its message on and
// reports false. Rows arrive renamed as the task renames a listing's
// fields ("change" is "Change").

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "obj/nextchangeagent.h"

namespace nextchangeagent_test
{

using ObjTest::Reply;

namespace
{

struct Outcome
{
    int doneCount = 0;
    bool success = false;
    bool hasChange = false;
    quint64 change = 0;
    QStringList messages;
};

Reply row(const char *change)
{
    return Reply::tagged({{"Change", QString::fromLatin1(change)}, {"Status", "submitted"}});
}

class NextChangeAgentTest : public testing::Test
{
protected:
    Obj::NextChangeAgent *makeAgent(Outcome &outcome)
    {
        auto *agent = new Obj::NextChangeAgent(&agency);
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [&outcome](bool ok, const Obj::Agent &a)
                         {
                             const auto &next = static_cast<const Obj::NextChangeAgent &>(a);
                             ++outcome.doneCount;
                             outcome.success = ok;
                             outcome.hasChange = next.hasChange();
                             outcome.change = next.change();
                         });
        QObject::connect(agent, &Obj::Agent::message,
                         [&outcome](const Op::Message &msg, const Op::Operation *)
                         { outcome.messages.append(msg.text().trimmed()); });
        return agent;
    }

    ObjTest::RecordingContext context;
    ObjTest::AgentAgency agency{&context};
};

} // namespace

TEST_F(NextChangeAgentTest, TheLowestSubmittedChangeFromTheNumberOnIsTheAnswer)
{
    struct Case
    {
        const char *name;
        QList<Reply> replies;
        bool hasChange;
        quint64 change;
    };
    const Case cases[] = {
        {"the change asked about", {row("13")}, true, 13},
        {"one further on", {row("41")}, true, 41},
        {"far beyond", {row("99999999999999")}, true, 99999999999999u},
        {"rows newest first", {row("100"), row("41")}, true, 41},
        {"a row below the number", {row("9")}, false, 0},
        {"one below beside one above", {row("9"), row("41")}, true, 41},
        {"no number", {row("12abc")}, false, 0},
        {"no row", {}, false, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        makeAgent(outcome)->find(13);
        ASSERT_EQ(context.recorded.size(), 1);
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Changes);
        EXPECT_EQ(sent.args, QStringList({"-s", "submitted", "-e", "13", "-m", "1"}));
        EXPECT_TRUE(sent.tagged);
        ASSERT_TRUE(context.replay(c.replies));
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.hasChange, c.hasChange);
        EXPECT_EQ(outcome.change, c.change);
    }
}

TEST_F(NextChangeAgentTest, AFailingCommandPassesItsMessageOnAndReportsFalse)
{
    Outcome outcome;
    makeAgent(outcome)->find(7);
    ASSERT_TRUE(context.replay({Reply::message(ObjTest::makeMessage(3, "Access denied."))}));
    EXPECT_EQ(outcome.doneCount, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.hasChange);
    EXPECT_EQ(outcome.messages, QStringList({"Access denied."}));
}

} // namespace nextchangeagent_test
