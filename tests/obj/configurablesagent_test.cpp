// Tests of the configurable readers: the definitions listing fills the
// server object's table and hands over to the configure-show agent, whose
// three commands run one after another and file the values next to their
// definitions (numbered configurables under their generic name, with the
// highest instance kept), and a failing step ends both agents with false
// while the rows read so far stay. Also the form-create agent base's
// outcome. The commands' results are replayed through the tasks' own
// result path.

#include <gtest/gtest.h>

#include <memory>

#include "agentharness_fixture.h"
#include "obj/configureshowagent.h"
#include "obj/form.h"
#include "obj/formcreateagent.h"
#include "obj/listconfigurablesagent.h"
#include "obj/objectcache.h"
#include "obj/server.h"
#include "op/task.h"
#include "support/msgcatalog.h"
#include "teststash_fixture.h"

namespace configurablesagent_test
{

using Obj::Server;
using ObjTest::RecordingContext;
using ObjTest::Reply;
using ObjTest::TestStash;

namespace
{

// The tests play the server's part: start() runs a list agent whose commands end up in a recording
// context, and each replay() answers the waiting command, after which the agents send the next
// one. The answers therefore have to be given in the order of the steps: definitions, "show",
// "show any" and "show" with the server's id. The rows land in the server object that the cache
// gives for the fixture's stash, which is where the tests read them back. The last test needs none
// of this and drives a small form-create agent by calling its handlers directly.
Reply definition(const char *name, const char *type, const char *defaultValue = "")
{
    return Reply::tagged({{"Configurable", name},
                          {"ValueType", type},
                          {"Category", "net"},
                          {"DefaultValue", defaultValue},
                          {"MinValue", "0"},
                          {"Description", QStringLiteral("about %1").arg(name)}});
}

class ConfigurablesAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stash is set up completely before the cache is asked, because the lookup on the line
        // after next already works with it.
        stash.setMakesServers(true);
        stash.setContext(&context);
        owner = Obj::ObjectCache::instance()->server(&stash);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use server()
        // without checking it.
        ASSERT_NE(server(), nullptr);
    }

    Server *server() { return qobject_cast<Server *>(owner.get()); }

    // The rows of the table as "kind server name instance value".
    QStringList rows()
    {
        QStringList out;
        // The kind is filled in first and the four texts together in one call, so a percent sign
        // in a value is not taken for a placeholder. An empty instance name leaves two blanks in a
        // row, as in "3 srv1 net.a  7".
        for (const Server::Configurable &row : server()->configurables())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(row.kind)
                       .arg(row.serverName, row.name, row.instanceName, row.value);
        return out;
    }

    // Starts the list agent; its end goes to *result.
    void start(bool *ended, bool *success)
    {
        auto *agent = new Obj::ListConfigurablesAgent(&stash);
        // Connected before run(), so that even an immediate end would be seen. The handler writes
        // through the caller's pointers, so both flags have to live until the last replay.
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [ended, success](bool ok, const Obj::Agent &)
                         {
                             *ended = true;
                             *success = ok;
                         });
        // Only gets the first command recorded; nothing more happens until the test replays an
        // answer.
        agent->run();
    }

    // Members are destroyed in reverse order: first the server object, then the stash, then the
    // context the stash points to. Keep this order.
    RecordingContext context;
    TestStash stash{QStringLiteral("jdoe"), QStringLiteral("configurables:1666")};
    Obj::Ptr<Obj::Object> owner;
};

} // namespace

TEST_F(ConfigurablesAgentTest, DefinitionsThenTheThreeValueSteps)
{
    bool ended = false, success = false;
    start(&ended, &success);
    // Fatal, because the next lines index the list.
    ASSERT_EQ(context.recorded.size(), 1);
    EXPECT_EQ(context.recorded[0].type, Op::OpTypes_h::OT_Configure);
    EXPECT_EQ(context.recorded[0].args, QStringList({"help"}));
    EXPECT_TRUE(context.recorded[0].tagged);
    // The end of this replay finishes the listing and makes the second agent send its first
    // command, which is why two commands are recorded right after it.
    ASSERT_TRUE(context.replay({definition("net.a", "INT", "5"), definition("net.x.N", "INT"),
                                definition("names", "STRING_N"), definition("b", "STRING", "d")}));
    ASSERT_EQ(context.recorded.size(), 2);
    EXPECT_EQ(context.recorded[1].args, QStringList({"show"}));
    // The listing's own command is over, but the list agent reports its end only after the three
    // value steps.
    EXPECT_FALSE(ended);
    // Points into the table, so it is used only until the next replay, which may replace or move
    // rows.
    const Server::Configurable *first = &server()->configurables()[0];
    EXPECT_EQ(first->kind, 4);
    EXPECT_EQ(first->serverName, "any");
    // Until a value is reported, the row shows the default as its value.
    EXPECT_EQ(first->value, "5");
    EXPECT_EQ(first->defaultValue, "5");
    EXPECT_EQ(first->description, "about net.a");
    EXPECT_TRUE(first->maxValue.isEmpty());

    // Step 1: the connected server's values.
    ASSERT_TRUE(context.replay({
        Reply::tagged({{"Configurable", "net.a"},
                       {"Name", "net.a"},
                       {"Type", "default"},
                       {"-", "srv1"},
                       {"Value", "7"}}),
        Reply::tagged({{"Configurable", "b"},
                       {"Name", "b"},
                       {"Type", "configure"},
                       {"-", "srv1"},
                       {"Value", "ignored"}}),
        Reply::tagged({{"Configurable", "names"},
                       {"Name", "names"},
                       {"Type", "default"},
                       {"-", "srv1"},
                       {"Value", "x"}}),
        Reply::tagged({{"Configurable", "unknown"}, {"Name", "unknown"}, {"Value", "1"}}),
    }));
    // Of the four replies only net.a changes the table: its row becomes kind 3 for srv1 with the
    // value 7. The type "configure" leaves b alone, "names" keeps its empty definition row, and
    // "unknown" has no definition and adds no row.
    ASSERT_EQ(context.recorded.size(), 3);
    EXPECT_EQ(context.recorded[2].args, QStringList({"show", "any"}));

    // Step 2: a value of a name step 1 reported is ignored.
    ASSERT_TRUE(context.replay({
        Reply::tagged({{"Name", "net.a"}, {"ServerName", "any"}, {"Value", "ignored"}}),
        Reply::tagged({{"Name", "b"}, {"ServerName", "any"}, {"Value", "8"}}),
        Reply::tagged({{"Name", "net.x.3"}, {"ServerName", "any"}, {"Value", "30"}}),
    }));
    // The value of b has taken the place of its definition row, while net.x.3 was added as a new
    // row under net.x.N, whose definition stays.
    ASSERT_EQ(context.recorded.size(), 4);
    EXPECT_EQ(context.recorded[3].args, QStringList({"show", context.serverId()}));

    // Step 3: appended; net.x.2 keeps 3 as the highest instance.
    ASSERT_TRUE(context.replay({
        Reply::tagged({{"Name", "net.x.2"}, {"ServerName", "srv1"}, {"Value", "20"}}),
        Reply::tagged({{"Name", "b"}, {"ServerName", "srv1"}, {"Value", "9"}}),
    }));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(success);
    // The first four rows keep the order of the definitions; the instance from step 2 and the two
    // values of step 3 follow in the order they arrived. So b appears twice, as 8 for any server
    // and as 9 for srv1.
    EXPECT_EQ(rows(),
              QStringList({"3 srv1 net.a  7", "4 any net.x.N  ", "4 any names  ", "2 any b  8",
                           "2 any net.x.N net.x.3 30", "2 srv1 net.x.N net.x.2 20", "2 srv1 b  9"}))
        << rows().join("|").toStdString();
    EXPECT_EQ(server()->highestInstances().value("net.x.N"), 3);
}

TEST_F(ConfigurablesAgentTest, HighestInstanceGrowsOnly)
{
    const struct
    {
        const char *name;
        int recorded; // -1: none yet
        int expected;
    } cases[] = {{"no entry yet", -1, 2}, {"a smaller one", 1, 2}, {"3 recorded", 3, 3}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one server object, so the table, the highest instances and the recorded
        // commands are emptied before each of them.
        server()->configurables().clear();
        server()->highestInstances().clear();
        // Entered before the agent starts. The case with 3 recorded shows that neither the listing
        // nor the lower instance 2 resets an entry.
        if (c.recorded >= 0) server()->highestInstances().insert("net.x.N", c.recorded);
        context.recorded.clear();
        bool ended = false, success = false;
        start(&ended, &success);
        ASSERT_TRUE(context.replay({definition("net.x.N", "INT")}));
        // Two empty answers end "show" and "show any", so the instance arrives only in the last
        // step.
        ASSERT_TRUE(context.replay({}));
        ASSERT_TRUE(context.replay({}));
        ASSERT_TRUE(context.replay(
            {Reply::tagged({{"Name", "net.x.2"}, {"ServerName", "srv1"}, {"Value", "20"}})}));
        EXPECT_TRUE(ended && success);
        EXPECT_EQ(server()->highestInstances().value("net.x.N"), c.expected);
    }
}

TEST_F(ConfigurablesAgentTest, AFailingStepEndsBothAgentsAndKeepsTheRowsRead)
{
    for (int failing = 0; failing < 4; ++failing)
    {
        SCOPED_TRACE(failing);
        server()->configurables().clear();
        context.recorded.clear();
        // Starts as true, so the false expected below has to come from the done handler.
        bool ended = false, success = true;
        start(&ended, &success);
        // One answer for each step, and each carries one row, so the size of the table tells how
        // far the agents got.
        QList<Reply> results[] = {
            {definition("a", "INT")},
            {Reply::tagged({{"Configurable", "a"}, {"Name", "a"}, {"-", "s"}, {"Value", "1"}})},
            {Reply::tagged({{"Name", "b.1"}, {"ServerName", "any"}, {"Value", "2"}})},
            {Reply::tagged({{"Name", "b.2"}, {"ServerName", "s"}, {"Value", "3"}})},
        };
        for (int step = 0; step <= failing; ++step)
        {
            QList<Reply> replies = results[step];
            // The error follows the row within the same answer, so the row has been read by the
            // time the step fails.
            if (step == failing) replies << Reply::message(ObjTest::makeMessage(3, "refused"));
            ASSERT_TRUE(context.replay(replies));
        }
        EXPECT_TRUE(ended);
        EXPECT_FALSE(success);
        EXPECT_EQ(context.recorded.size(), failing + 1) << "no later step runs";
        // Step 1's value takes the place of its definition (a value of
        // the connected server stands for every server).
        const int rowsKept[] = {1, 1, 2, 3};
        EXPECT_EQ(server()->configurables().size(), rowsKept[failing]);
        // A failure must leave no command waiting for an answer.
        EXPECT_EQ(context.pendingCount(), 0);
    }
}

namespace
{

// A form-create agent that keeps the error messages it is given.
class CreatingAgent : public Obj::FormCreateAgent
{
public:
    using Obj::FormCreateAgent::FormCreateAgent;
    // Plays the end of a command: the message first, if there is one, then done. An error has to
    // be kept before result() decides the outcome.
    void end(const Op::Message &message)
    {
        if (!message.isEmpty()) updateMessage(*operation, message);
        updateDone(*operation);
    }
    // Never run; it is only there because the handlers take an operation.
    std::unique_ptr<Op::Operation> operation{Op::Task::create(Op::OpTypes_h::OT_Client, QString())};

protected:
    void updateMessage(const Op::Operation &, const Op::Message &msg) override
    {
        // Only errors are kept, so the line of severity 1 leaves the outcome true while severity 3
        // turns it to false.
        if (msg.isError()) keepError(msg);
    }
    void updateDone(const Op::Operation &) override { result(); }
};

} // namespace

TEST_F(ConfigurablesAgentTest, FormCreateOutcome)
{
    const struct
    {
        const char *name;
        int severity; // 0: no message
        bool expected;
    } cases[] = {{"no message", 0, true}, {"an info line", 1, true}, {"a failure", 3, false}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto *agent = new CreatingAgent(&stash);
        // Starts as the opposite of what is expected, so a done signal that never comes fails the
        // test too.
        bool success = !c.expected;
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [&success](bool ok, const Obj::Agent &) { success = ok; });
        agent->end(c.severity ? ObjTest::makeMessage(c.severity, "text") : Op::Message());
        EXPECT_EQ(success, c.expected);
    }
}

} // namespace configurablesagent_test
