// The counter agent against the recording context: the command a read and
// a write send (arguments, tagged, logInfo); the reply's "value" read as a
// change number (decimal digits, at most 2^63-1) or as none, one row per
// reply text; empty names ending at once without a command; failures
// passed on as messages with done false.

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "obj/counteragent.h"

namespace counteragent_test
{

using ObjTest::Reply;

namespace
{

// Each test makes an agent through makeAgent(), starts a read or a write, looks at the command the
// context recorded and then replays an answer. What the agent reports ends up in an Outcome local
// to the test, filled when done arrives. The agent's pointer is not used after that point; the
// values are checked on the outcome alone. The outcome has to be declared before the agent and
// live until the replay is over, since the agent's handlers write into it.
class CounterAgentTest : public testing::Test
{
protected:
    // The defaults stand for an agent that has reported nothing. The text starts as a null string,
    // which the tests tell apart from an empty one.
    struct Outcome
    {
        int doneCount = 0;
        bool success = false;
        quint64 value = 0;
        bool hasValue = false;
        QString valueText;
        QStringList messages;
    };

    // A new agent whose done and messages land in the outcome; the agent
    // is read inside the done handler, as owners do.
    Obj::CounterAgent *makeAgent(Outcome &outcome)
    {
        // The shared helper records the end and the messages; the function passed here adds only
        // what is particular to a counter.
        return ObjTest::makeRecordedAgent<Obj::CounterAgent>(
            &agency, outcome,
            [](const Obj::CounterAgent &counter, Outcome &o)
            {
                o.value = counter.counterValue();
                o.hasValue = counter.hasCounterValue();
                o.valueText = counter.counterValueString();
            });
    }

    // Declared before the agency that points to it, so it is destroyed after it.
    ObjTest::RecordingContext context;
    ObjTest::AgentAgency agency{&context};
};

} // namespace

TEST_F(CounterAgentTest, AReadSendsTheTrimmedNameTaggedAndReadsTheValue)
{
    struct Case
    {
        const char *name;
        QList<Reply> replies;
        quint64 value;
        bool hasValue;
        QString valueText;
    };
    // A number that cannot be used gives 0 with hasValue false, while the reply's text is kept as
    // it came. 9223372036854775807 is 2^63-1 and still accepted; one more is refused although a
    // quint64 could hold it. "007" reads as 7 but keeps its zeros in the text, and "0" differs
    // from a missing number only by hasValue.
    const Case cases[] = {
        {"a number", {Reply::tagged({{"counter", "zvtd-ws"}, {"value", "120"}})}, 120, true, "120"},
        {"a fresh counter", {Reply::tagged({{"value", "0"}})}, 0, true, "0"},
        {"leading zeros", {Reply::tagged({{"value", "007"}})}, 7, true, "007"},
        {"32 bits", {Reply::tagged({{"value", "4294967295"}})}, 4294967295u, true, "4294967295"},
        {"past 32 bits",
         {Reply::tagged({{"value", "4294967296"}})},
         4294967296u,
         true,
         "4294967296"},
        {"the largest",
         {Reply::tagged({{"value", "9223372036854775807"}})},
         9223372036854775807u,
         true,
         "9223372036854775807"},
        {"past 63 bits",
         {Reply::tagged({{"value", "9223372036854775808"}})},
         0,
         false,
         "9223372036854775808"},
        {"past 64 bits",
         {Reply::tagged({{"value", "18446744073709551616"}})},
         0,
         false,
         "18446744073709551616"},
        {"a sign", {Reply::tagged({{"value", "-1"}})}, 0, false, "-1"},
        {"a plus sign", {Reply::tagged({{"value", "+5"}})}, 0, false, "+5"},
        {"letters after digits", {Reply::tagged({{"value", "12abc"}})}, 0, false, "12abc"},
        {"hexadecimal", {Reply::tagged({{"value", "0x4"}})}, 0, false, "0x4"},
        {"blanks", {Reply::tagged({{"value", " 5"}})}, 0, false, " 5"},
        {"a blank after", {Reply::tagged({{"value", "5 "}})}, 0, false, "5 "},
        {"empty", {Reply::tagged({{"value", ""}})}, 0, false, ""},
        {"no value field", {Reply::tagged({{"counter", "zvtd-ws"}})}, 0, false, QString()},
        {"no record", {}, 0, false, QString()},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        Obj::CounterAgent *agent = makeAgent(outcome);
        // The blanks and the tab around the name are removed before it is sent, and counterName()
        // gives the trimmed form too.
        agent->readCounter(QStringLiteral("  zvtd-ws\t"));
        EXPECT_EQ(agent->counterName(), "zvtd-ws");
        ASSERT_EQ(context.recorded.size(), 1);
        // Taking the entry out leaves the list empty, so the check for exactly one command also
        // holds in the next round.
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Counter);
        EXPECT_EQ(sent.args, QStringList({"zvtd-ws"}));
        EXPECT_TRUE(sent.tagged);
        EXPECT_TRUE(sent.logInfo);
        // Sending the command must not end the agent; done comes with the answer.
        EXPECT_EQ(outcome.doneCount, 0);
        ASSERT_TRUE(context.replay(c.replies));
        EXPECT_EQ(outcome.doneCount, 1);
        // True in every row: success tells that the command ran, and hasCounterValue() whether its
        // answer was a usable number.
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.value, c.value);
        EXPECT_EQ(outcome.hasValue, c.hasValue);
        EXPECT_EQ(outcome.valueText, c.valueText);
        // QString treats null and empty as equal, so the line above cannot tell them apart. This
        // one does: an empty "value" field gives an empty text, a missing field a null one.
        EXPECT_EQ(outcome.valueText.isNull(), c.valueText.isNull());
    }
}

TEST_F(CounterAgentTest, AWriteSendsTheNameAsGivenAndTheDecimalValueUntagged)
{
    Outcome outcome;
    Obj::CounterAgent *agent = makeAgent(outcome);
    // The leading blank is kept here, unlike in a read. The value is above 2^31-1, so passing it
    // through a signed 32-bit number would change it.
    agent->writeCounter(QStringLiteral(" zvtd-ws"), 4000000000u);
    ASSERT_EQ(context.recorded.size(), 1);
    EXPECT_EQ(context.recorded[0].args, QStringList({" zvtd-ws", "4000000000"}));
    EXPECT_FALSE(context.recorded[0].tagged);
    EXPECT_TRUE(context.recorded[0].logInfo);
    EXPECT_EQ(agent->counterName(), " zvtd-ws");
    ASSERT_TRUE(context.replay({Reply::message(ObjTest::makeMessage(1, "Counter zvtd-ws set."))}));
    EXPECT_TRUE(outcome.success);
    // The answer carries no "value" field, so this is the number that was written; for the same
    // reason the text stays null.
    EXPECT_EQ(outcome.value, 4000000000u);
    EXPECT_TRUE(outcome.valueText.isNull());
    EXPECT_EQ(outcome.messages, QStringList({"Counter zvtd-ws set."}));
}

TEST_F(CounterAgentTest, AnEmptyNameEndsAtOnceWithoutACommand)
{
    for (bool write : {false, true})
    {
        SCOPED_TRACE(write ? "write" : "read");
        Outcome outcome;
        Obj::CounterAgent *agent = makeAgent(outcome);
        // The write gets a null name, the read one that is empty only after trimming.
        if (write)
            agent->writeCounter(QString(), 5);
        else
            agent->readCounter(QStringLiteral(" \t "));
        // Done has already arrived without a replay, so it was raised during the call itself. An
        // owner therefore has to connect before it starts a read or a write.
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(context.recorded.isEmpty());
    }
}

TEST_F(CounterAgentTest, AFailingCommandPassesItsMessageOnAndReportsFalse)
{
    Outcome outcome;
    makeAgent(outcome)->readCounter(QStringLiteral("zvtd-ws"));
    ASSERT_TRUE(context.replay({Reply::message(ObjTest::makeMessage(3, "Access denied."))}));
    EXPECT_EQ(outcome.doneCount, 1);
    EXPECT_FALSE(outcome.success);
    // After a failure the number reads 0, so an owner has to look at success or hasCounterValue()
    // before using it.
    EXPECT_EQ(outcome.value, 0u);
    EXPECT_FALSE(outcome.hasValue);
    EXPECT_EQ(outcome.messages, QStringList({"Access denied."}));
}

} // namespace counteragent_test
