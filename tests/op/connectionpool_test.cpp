// Op::ConnectionPool: at most 8 connections in use, idle ones handed out last
// released first, clone sequences kept on one helper connection and deleted
// (closed first) at their end or first failure, the idle close that leaves
// helper connections alone, and the connected count with its signals staying
// in step with the links across connects, drops, idle closes and the pool's
// destruction (the last against the loopback test server).

#include "op/connectionpool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connectionserver_fixture.h"
#include "op/commandgroupref.h"
#include "op/connection.h"
#include "op/helperconnection.h"
#include "op/message.h"
#include "op/operation.h"
#include "scriptedconnection_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace connectionpool_test
{

using ::testing::ElementsAre;

namespace
{

// An operation that only carries a type, arguments and an outcome.
class FakeOperation : public Op::Operation
{
public:
    explicit FakeOperation(Op::OperationType type, QStringList arguments = {}, bool ok = true)
        : Op::Operation(type), ok(ok)
    {
        addArgs(arguments);
    }
    bool succeeded() const override { return ok; }
    const Op::Message &resultMessage() const override { return message; }
    void cancel() override {}
    // Ends as the command ended that failed with this error.
    void failWith(const ErrorId &id)
    {
        Error e;
        e.Set(id);
        message = Op::Message(e, false);
        ok = false;
    }

private:
    bool ok;
    Op::Message message;
};

// A helper connection whose "helpers" are a flag, so the pool's counting of
// helper links can be watched.
class FakeHelper : public Op::HelperConnection
{
public:
    bool openLink(const QString &, const QString &, Error *) override
    {
        if (!open)
        {
            open = true;
            emit helperConnected();
        }
        return true;
    }
    void closeLink() override
    {
        if (open)
        {
            open = false;
            emit helperDisconnected();
        }
    }
    bool open = false;
};

// Every count the pool reports, in order.
struct CountRecorder
{
    explicit CountRecorder(Op::ConnectionPool &pool)
    {
        QObject::connect(&pool, &Op::ConnectionPool::connected, &pool,
                         [this](int n) { counts.push_back(n); });
        QObject::connect(&pool, &Op::ConnectionPool::disconnected, &pool,
                         [this](int n) { counts.push_back(-n - 1); });
    }
    // Connects as n, disconnects as -(n+1), so the sequence shows both.
    std::vector<int> counts;
};

class ConnectionPoolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Op::ConnectionPool::setConnectionFactoryForTesting({});
        Op::ConnectionPool::setHelperConnectionFactoryForTesting({});
    }
};

TEST_F(ConnectionPoolTest, EightInUseAndLastReleasedFirst)
{
    Op::ConnectionPool pool;
    FakeOperation info(Op::OpTypes_h::OT_Info);
    std::vector<Op::Connection *> held;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(pool.hasFreeSlot());
        held.push_back(pool.acquire(Op::OpTypes_h::OT_Info));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_FALSE(pool.hasFreeSlot());
    EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Info), nullptr);
    EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Clone), nullptr);

    pool.release(held[3], &info);
    EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Info), held[3]);

    // Two released in turn: the second comes back first.
    pool.release(held[1], &info);
    pool.release(held[5], &info);
    EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Info), held[5]);
    EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Info), held[1]);
    EXPECT_EQ(pool.inUseCount(), 8);
}

TEST_F(ConnectionPoolTest, HandsOutThePoolSettingsAndLearnsTheProtocolBack)
{
    Op::ConnectionPool pool;
    Op::Configuration config;
    config.setPort(QStringLiteral("127.0.0.1:1"));
    EXPECT_TRUE(pool.setConfiguration(config));
    EXPECT_FALSE(pool.setConfiguration(config));
    pool.setWorkingDirectory(QStringLiteral("/w"));
    Op::Connection *connection = pool.acquire(Op::OpTypes_h::OT_Info);
    EXPECT_EQ(connection->settings().configuration(), config);
    EXPECT_EQ(connection->settings().workingDirectory(), QStringLiteral("/w"));

    Op::ConnectionSettings learnt = connection->settings();
    Op::ServerProtocol protocol;
    protocol.setLevel(49);
    protocol.setUnicode(true);
    learnt.setServerProtocol(protocol);
    connection->setSettings(learnt);
    FakeOperation info(Op::OpTypes_h::OT_Info);
    pool.release(connection, &info);
    EXPECT_EQ(pool.serverProtocol().level(), 49);
    EXPECT_TRUE(pool.isUnicode());

    // A new port clears what was learnt and the working directory.
    config.setPort(QStringLiteral("127.0.0.1:2"));
    EXPECT_TRUE(pool.setConfiguration(config));
    EXPECT_EQ(pool.serverProtocol().level(), 0);
    EXPECT_TRUE(pool.acquire(Op::OpTypes_h::OT_Info)->settings().workingDirectory().isEmpty());
}

TEST_F(ConnectionPoolTest, CloneSequencesKeepOneHelperUntilTheirEnd)
{
    std::vector<FakeHelper *> made;
    Op::ConnectionPool::setHelperConnectionFactoryForTesting(
        [&made]
        {
            made.push_back(new FakeHelper);
            return made.back();
        });
    struct Row
    {
        const char *what;
        std::vector<const char *> steps;
        int failingStep; // -1: none
        int helpersMade;
        bool helperLeftFree;
    } rows[] = {
        {"a whole sequence",
         {"Clone Remote", "Init Local Server", "Clone From Remote"},
         -1,
         1,
         false},
        {"a failed step ends it", {"Clone Remote", "Init Local Server"}, 1, 1, false},
        {"a paused sequence", {"Clone Remote"}, -1, 1, true},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        made.clear();
        Op::ConnectionPool pool;
        Op::Connection *first = nullptr;
        for (size_t i = 0; i < row.steps.size(); ++i)
        {
            Op::Connection *connection = pool.acquire(Op::OpTypes_h::OT_Clone);
            ASSERT_NE(qobject_cast<Op::HelperConnection *>(connection), nullptr);
            if (!first) first = connection;
            EXPECT_EQ(connection, first);
            Error e;
            connection->openLink(QString(), QStringLiteral("clone"), &e);
            FakeOperation step(Op::OpTypes_h::OT_Clone,
                               {QStringLiteral("-x ") + QString::fromLatin1(row.steps[i])},
                               static_cast<int>(i) != row.failingStep);
            pool.release(connection, &step);
        }
        EXPECT_EQ(static_cast<int>(made.size()), row.helpersMade);
        EXPECT_EQ(pool.freeCount(), row.helperLeftFree ? 1 : 0);
        // Deleted helpers were closed first: no link is left counted.
        EXPECT_EQ(pool.connectedCount(), row.helperLeftFree ? 1 : 0);
        if (row.helperLeftFree)
        {
            // The idle close leaves a paused clone's helpers alone.
            pool.idleTimeout();
            EXPECT_TRUE(made.front()->open);
            EXPECT_EQ(pool.connectedCount(), 1);
        }
    }
}

TEST_F(ConnectionPoolTest, HelperOnlyFreeListStillMakesPlainConnections)
{
    Op::ConnectionPool pool;
    Op::Connection *helper = pool.acquire(Op::OpTypes_h::OT_Clone);
    FakeOperation step(Op::OpTypes_h::OT_Clone, {QStringLiteral("-xClone Remote")});
    pool.release(helper, &step);
    ASSERT_EQ(pool.freeCount(), 1);
    Op::Connection *plain = pool.acquire(Op::OpTypes_h::OT_Info);
    EXPECT_EQ(qobject_cast<Op::HelperConnection *>(plain), nullptr);
    EXPECT_NE(plain, helper);
    EXPECT_EQ(pool.freeCount(), 1);
    EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Clone), helper);
}

TEST_F(ConnectionPoolTest, FactoryHookSuppliesOrdinaryConnections)
{
    int made = 0;
    Op::ConnectionPool::setConnectionFactoryForTesting(
        [&made]
        {
            ++made;
            return new Op::Connection;
        });
    Op::ConnectionPool pool;
    Op::Connection *connection = pool.acquire(Op::OpTypes_h::OT_Info);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(connection->parent(), &pool);
}

// A connection whose link failed is never handed out with that link again;
// a failure the server reported (the link is fine) keeps it, and so does
// success.
TEST_F(ConnectionPoolTest, AConnectionWhoseLinkFailedComesBackWithoutIt)
{
    struct Case
    {
        const char *name;
        const ErrorId *failure; // null: the command succeeded
        int expectedCloses;
    };
    const Case cases[] = {
        {"succeeded", nullptr, 0},
        {"the peer went away", &MsgRpc::PartnerExitedUnexpectedly, 1},
        {"silence past the limit", &MsgRpc::TCPExceededMaximumConfiguredDuration, 1},
        {"a send failed", &MsgRpc::TCPSendFailed, 1},
        {"the server refused the command", &MsgServer::PasswordInvalid, 0},
        // Our own check refused the key; the link goes on once it is trusted.
        {"the server key is not trusted yet", &MsgRpc::AuthenticityHostCantEstablishedMay, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Op::ConnectionPool::setConnectionFactoryForTesting(
            ScriptedConnection::factory([](ScriptedConnection *) {}));
        Op::ConnectionPool pool;
        auto *connection =
            static_cast<ScriptedConnection *>(pool.acquire(Op::OpTypes_h::OT_Counters));
        FakeOperation operation(Op::OpTypes_h::OT_Counters);
        if (c.failure) operation.failWith(*c.failure);
        pool.release(connection, &operation);
        EXPECT_EQ(connection->closeLinkCount(), c.expectedCloses);
        // The same connection goes out next, its failed link closed before.
        EXPECT_EQ(pool.acquire(Op::OpTypes_h::OT_Counters), connection);
        EXPECT_EQ(connection->closeLinkCount(), c.expectedCloses);
    }
}

class ConnectionPoolServerTest : public ConnectionServerTest
{
};

TEST_F(ConnectionPoolServerTest, ConnectedCountFollowsConnectsDropsAndClose)
{
    // The second connection's first command is cut off by the server.
    startServer(R"({"perConnection": [null, {"commands": {"info": [{"fault": "close"}]}}]})", false,
                {"--server2", "49"});
    auto pool = std::make_unique<Op::ConnectionPool>();
    pool->setConfiguration(configuration());
    pool->setIdleIntervalForTesting(50);
    CountRecorder recorder(*pool);
    FakeOperation info(Op::OpTypes_h::OT_Info);
    const auto runInfo = [](Op::Connection *connection)
    {
        MessageRecorder ui;
        Error e;
        return connection->run(QStringLiteral("info"), {}, Op::CommandGroupRef(), false, -1, -1, -1,
                               &ui, QStringLiteral("demo"), false, &e);
    };

    Op::Connection *a = pool->acquire(Op::OpTypes_h::OT_Info);
    Op::Connection *b = pool->acquire(Op::OpTypes_h::OT_Info);
    Op::Connection *c = pool->acquire(Op::OpTypes_h::OT_Info);
    EXPECT_TRUE(runInfo(a));
    EXPECT_FALSE(runInfo(b)); // dropped
    EXPECT_TRUE(runInfo(c));
    EXPECT_EQ(pool->connectedCount(), 2);
    EXPECT_THAT(recorder.counts, ElementsAre(1, 2, -2, 2));

    // a and b come back; the idle close takes a's link only.
    pool->release(a, &info);
    pool->release(b, &info);
    EXPECT_TRUE(waitUntil([&] { return pool->connectedCount() == 1; }));
    EXPECT_THAT(recorder.counts, ElementsAre(1, 2, -2, 2, -2));

    // An idle connection reconnects on its next command.
    Op::Connection *again = pool->acquire(Op::OpTypes_h::OT_Info);
    EXPECT_TRUE(runInfo(again));
    EXPECT_EQ(pool->connectedCount(), 2);
    pool->release(again, &info);
    EXPECT_TRUE(waitUntil([&] { return pool->connectedCount() == 1; }));
    EXPECT_EQ(recorder.counts.back(), -2);

    // The pool's end closes c, still in use, without counting into a pool
    // that is going.
    pool.reset();
    EXPECT_TRUE(server->WaitForLog("c3 closed"));
}

// A server that hangs up after each command: the link it closed while idle
// is replaced before the next command, which succeeds without a failure;
// the pool's count follows.
TEST_F(ConnectionPoolServerTest, ALinkClosedWhileIdleIsReopenedForTheNextCommand)
{
    startServer(R"({"closeAfterCommand": true})", false, {"--server2", "49"});
    auto pool = std::make_unique<Op::ConnectionPool>();
    pool->setConfiguration(configuration());
    CountRecorder recorder(*pool);
    FakeOperation info(Op::OpTypes_h::OT_Info);
    Op::Connection *connection = pool->acquire(Op::OpTypes_h::OT_Info);
    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        MessageRecorder ui;
        Error e;
        EXPECT_TRUE(connection->run(QStringLiteral("info"), {}, Op::CommandGroupRef(), false, -1,
                                    -1, -1, &ui, QStringLiteral("demo"), false, &e))
            << textOf(e);
        EXPECT_THAT(ui.messages, ::testing::Not(::testing::Contains(
                                     ::testing::HasSubstr("Partner exited unexpectedly"))));
        // Told the link was gone only once it was: before the next command.
        ASSERT_TRUE(server->WaitForLog("c" + std::to_string(i) + " closed after command"));
    }
    pool->release(connection, &info);
    EXPECT_TRUE(server->WaitForLog("c3 connect"));
    EXPECT_FALSE(server->Log().find("c4 connect") != std::string::npos);
    EXPECT_THAT(recorder.counts, ElementsAre(1, -1, 1, -1, 1));
    pool.reset();
}

} // namespace

} // namespace connectionpool_test
