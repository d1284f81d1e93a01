// Context tests: the client address as the protects command needs it, the
// derived server facts, the unload-depot rule by protocol level, the relays
// and their order (the sniffers first), what a shut-down context does with
// operations it cannot run, non-tasks, and the log-item slot.

#include <gtest/gtest.h>

#include <QPointer>

#include "op/connectionpool.h"
#include "op/context.h"
#include "op/infosniffer.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "scriptedconnection_fixture.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace context_test
{

namespace
{

// A scripted connection that reports a server protocol level.
class LevelConnection : public ScriptedConnection
{
public:
    explicit LevelConnection(int level) : level(level) {}

    // Stores the level in the connection's settings before the scripted run begins, so it is
    // already there when the script plays.
    bool run(const QString &command, const QStringList &arguments,
             const Op::CommandGroupRef &commandGroup, bool tagged, int maxLockTime, int maxResults,
             int maxScanRows, ClientUser *ui, const QString &prog, bool keepKnownProtocol,
             Error *e) override
    {
        // Starts from the protocol already in the settings and changes its level alone, which
        // leaves its other facts as they were.
        Op::ServerProtocol protocol = connectionSettings.serverProtocol();
        protocol.setLevel(level);
        connectionSettings.setServerProtocol(protocol);
        return ScriptedConnection::run(command, arguments, commandGroup, tagged, maxLockTime,
                                       maxResults, maxScanRows, ui, prog, keepKnownProtocol, e);
    }

private:
    int level;
};

// Not a task: the context never schedules it.
class PlainOperation : public Op::Operation
{
public:
    // Carries the same operation type as an info task, so what sets it apart is its class and not
    // its type.
    PlainOperation() : Op::Operation(Op::OpTypes_h::OT_Info) {}
    const Op::Message &resultMessage() const override { return none; }
    void cancel() override {}

private:
    Op::Message none;
};

// Hands the record straight to the info sniffer, so no connection or server is involved. The task
// is there because the sniffer's method takes one by reference; it is never scheduled, and so is
// deleted here.
void feedInfo(Op::Context &context, const Op::TagDict &record)
{
    Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Info, QString());
    context.infoSniffer()->infoTaggedData(*task, record);
    delete task;
}

} // namespace

// The address gets the prefix "proxy-" when the record names a proxy version and the configurable
// is either missing or "1". With "0" or "yes" the plain address stays, and without a proxy the
// configurable changes nothing. No address at all gives an empty string, even behind a proxy.
TEST(Context, TheClientAddressForProtects)
{
    struct Case
    {
        const char *name;
        Op::TagDict record;
        const char *expected;
    };
    const Case cases[] = {
        {"no address", {{"proxyVersion", "P/1"}}, ""},
        {"direct", {{"clientAddress", "10.1.2.3"}}, "10.1.2.3"},
        {"proxy, no configurable",
         {{"clientAddress", "10.1.2.3"}, {"proxyVersion", "P/1"}},
         "proxy-10.1.2.3"},
        {"proxy, configurable 1",
         {{"clientAddress", "10.1.2.3"},
          {"proxyVersion", "P/1"},
          {"configurableName0", "dm.proxy.protects"},
          {"configurableValue0", "1"}},
         "proxy-10.1.2.3"},
        {"proxy, configurable 0",
         {{"clientAddress", "10.1.2.3"},
          {"proxyVersion", "P/1"},
          {"configurableName0", "dm.proxy.protects"},
          {"configurableValue0", "0"}},
         "10.1.2.3"},
        {"proxy, configurable other text",
         {{"clientAddress", "10.1.2.3"},
          {"proxyVersion", "P/1"},
          {"configurableName0", "dm.proxy.protects"},
          {"configurableValue0", "yes"}},
         "10.1.2.3"},
        {"configurable 1 without a proxy",
         {{"clientAddress", "10.1.2.3"},
          {"configurableName0", "dm.proxy.protects"},
          {"configurableValue0", "1"}},
         "10.1.2.3"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new context for each row, so no fact from an earlier record can leak into the next.
        Op::Context context;
        feedInfo(context, c.record);
        EXPECT_EQ(context.clientAddress(), QString::fromLatin1(c.expected));
    }
}

// The unload depot needs level 33: at 32 the setter's true still reads back as false. Level 0,
// before a command has run, does not hold the flag back.
TEST(Context, UnloadDepotFollowsTheProtocolLevel)
{
    struct Case
    {
        int level; // 0: no command run yet
        bool expected;
    };
    const Case cases[] = {{0, true}, {32, false}, {33, true}, {49, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.level);
        // The factory lambda captures this copy by value, so it does not depend on the loop's row
        // when the pool calls it.
        const int level = c.level;
        Op::ConnectionPool::setConnectionFactoryForTesting([level]() -> Op::Connection *
                                                           { return new LevelConnection(level); });
        Op::Context context;
        if (level != 0)
        {
            // The level reaches the context through a command that has run, so one simple task is
            // run to the end first. Row 0 skips this and keeps the unknown level.
            context.runOperation(Op::Task::create(Op::OpTypes_h::OT_Counters, QString()));
            ASSERT_TRUE(context.waitUntilIdle(10000));
        }
        EXPECT_EQ(context.serverProtocol().level(), level);
        context.setHasUnloadDepot(true);
        EXPECT_EQ(context.hasUnloadDepot(), c.expected);
        // Turning the flag off works at each level in the table; the level can only hold back a
        // true.
        context.setHasUnloadDepot(false);
        EXPECT_FALSE(context.hasUnloadDepot());
        // The factory is static, shared by the pools of the whole process, so it is cleared before
        // the next row or test.
        Op::ConnectionPool::setConnectionFactoryForTesting({});
    }
}

// The process switch wins over the context's own flag: with streams disabled, setting the flag to
// true still reads as false.
TEST(Context, StreamDepotsFollowTheProcessSwitch)
{
    Op::Context context;
    EXPECT_TRUE(context.hasStreamDepots());
    Op::Context::setStreamsEnabled(false);
    context.setHasStreamDepots(true);
    EXPECT_FALSE(context.hasStreamDepots());
    // The switch is static and outlives this context, so it has to be on again for later tests.
    Op::Context::setStreamsEnabled(true);
    // The flag is set anew after the switch is back on, so the test makes no claim about whether
    // the value set while it was off is remembered.
    context.setHasStreamDepots(true);
    EXPECT_TRUE(context.hasStreamDepots());
    context.setHasGraphDepots(false);
    EXPECT_FALSE(context.hasGraphDepots());
}

// Pins the order in which one run's signals reach listeners, with the context's and the
// operation's signals gathered in one list. Code that listens to both may depend on it.
TEST(Context, TheSignalsOfOneRunInOrder)
{
    // The script holds a single text, which accounts for the single "text" event expected below.
    Op::ConnectionPool::setConnectionFactoryForTesting(
        ScriptedConnection::factory([](ScriptedConnection *connection)
                                    { connection->setScript({ScriptedConnection::text("t")}); }));
    Op::Context context;
    QStringList events;
    // The operation's signals are connected from inside schedulingOperation, which shows that a
    // listener there is early enough to hear "start" and everything after it.
    QObject::connect(&context, &Op::Context::schedulingOperation,
                     [&](Op::Operation *op)
                     {
                         events << "schedulingOperation";
                         QObject::connect(op, &Op::Operation::start,
                                          [&](const Op::Operation &) { events << "start"; });
                         QObject::connect(op, &Op::Operation::text,
                                          [&](const Op::Operation &, const QString &)
                                          { events << "text"; });
                         QObject::connect(op, &Op::Operation::done,
                                          [&](const Op::Operation &) { events << "done"; });
                         QObject::connect(op, &Op::Operation::finished,
                                          [&](const Op::Operation &) { events << "finished"; });
                     });
    QObject::connect(&context, &Op::Context::beginBusy, [&] { events << "beginBusy"; });
    QObject::connect(&context, &Op::Context::endBusy, [&] { events << "endBusy"; });
    context.runOperation(Op::Task::create(Op::OpTypes_h::OT_Counters, QString()));
    ASSERT_TRUE(context.waitUntilIdle(10000));
    // Note the end: endBusy comes between done and finished, so a listener to finished hears it
    // after the context has reported that it is no longer busy.
    const QStringList expected = {
        "schedulingOperation", "beginBusy", "start", "text", "done", "endBusy", "finished"};
    EXPECT_EQ(events, expected) << events.join(' ').toStdString();
    Op::ConnectionPool::setConnectionFactoryForTesting({});
}

TEST(Context, SniffersHearOfAConfigurationChangeBeforeOtherListeners)
{
    Op::Context context;
    context.scheduler()->setHeldForTesting(true);
    feedInfo(context, {{"clientHost", "h"}, {"serverID", "x"}});
    // The facts must be there before the change; otherwise finding them empty in the listener
    // would prove nothing.
    ASSERT_FALSE(context.serverInfo().isEmpty());
    bool resetBeforeUs = false;
    QList<QPair<QString, QString>> relayed;
    QObject::connect(&context, &Op::Context::configurationChanging,
                     [&](const Op::Configuration &newC, const Op::Configuration &oldC)
                     {
                         // Read inside the listener, because a look after setConfiguration returns
                         // could not tell whether the sniffer was reset before this listener or
                         // after it.
                         resetBeforeUs = context.serverInfo().isEmpty();
                         relayed.append({newC.port(), oldC.port()});
                         // The pool already holds the new configuration.
                         EXPECT_EQ(context.configuration(), newC);
                     });
    Op::Configuration next;
    next.setPort("other:1");
    context.setConfiguration(next);
    EXPECT_TRUE(resetBeforeUs);
    // Comparing the whole list also checks that the change is relayed exactly once. The old port
    // is empty because the context had no configuration set before.
    EXPECT_EQ(relayed, (QList<QPair<QString, QString>>{{"other:1", ""}}));
}

// Covers the two reasons an operation cannot run: the context is shut down, or the operation is
// not a task. Each row must end the same way, with a cancelled message, done, finished and
// deletion.
TEST(Context, AnOperationThatCannotRunEndsCancelledAndIsDeleted)
{
    struct Case
    {
        const char *name;
        bool shutDown;
        bool task;
    };
    const Case cases[] = {
        {"a task given to a shut-down context", true, true},
        {"a non-task given to a shut-down context", true, false},
        {"a non-task", false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Op::Context context;
        if (c.shutDown)
        {
            int shuttingDown = 0;
            // Connected before shutdown, since the signal is expected to have arrived by the time
            // that call returns.
            QObject::connect(&context, &Op::Context::shuttingDown, [&] { ++shuttingDown; });
            context.shutdown();
            EXPECT_EQ(shuttingDown, 1);
            EXPECT_EQ(context.status(), Op::CS_Shutdown);
        }
        // A QPointer turns null when its object is deleted, so the deletion can be checked without
        // touching a dangling pointer.
        QPointer<Op::Operation> op;
        if (c.task)
            op = Op::Task::create(Op::OpTypes_h::OT_Counters, QString());
        else
            op = new PlainOperation;
        QStringList events;
        // The message is told by its id rather than its text; a different message would show up as
        // "other" and fail the comparison.
        QObject::connect(op.data(), &Op::Operation::message,
                         [&](const Op::Operation &, const Op::Message &msg) {
                             events << (msg.isId(MsgFramework::OperationCancelledUser) ? "cancelled"
                                                                                       : "other");
                         });
        QObject::connect(op.data(), &Op::Operation::done,
                         [&](const Op::Operation &) { events << "done"; });
        QObject::connect(op.data(), &Op::Operation::finished,
                         [&](const Op::Operation &) { events << "finished"; });
        int scheduling = 0;
        QObject::connect(&context, &Op::Context::schedulingOperation,
                         [&](Op::Operation *) { ++scheduling; });
        // No event loop runs between this call and the checks, so the cancelling and the deletion
        // must both happen before runOperation returns. The caller must not use a plain pointer to
        // the operation afterwards.
        context.runOperation(op);
        EXPECT_TRUE(op.isNull());
        EXPECT_EQ(events, (QStringList{"cancelled", "done", "finished"}));
        // A refused operation is never announced as scheduled, so listeners that attach themselves
        // in schedulingOperation do not hear of it.
        EXPECT_EQ(scheduling, 0);
        EXPECT_FALSE(context.isBusy());
    }
    // A new configuration ends the shut-down state.
    Op::Context context;
    context.shutdown();
    // Even a default configuration is enough to bring the context back to normal.
    context.setConfiguration(Op::Configuration());
    EXPECT_FALSE(context.isShutdown());
    EXPECT_EQ(context.status(), Op::CS_Normal);
}

TEST(Context, FactsOfTheServerAndTheLogItemSlot)
{
    Op::Context context;
    // With no server facts known, paths that differ only in case compare as equal.
    EXPECT_EQ(context.comparePaths("//depot/A", "//depot/a"), 0);
    EXPECT_FALSE(context.isEdgeServer());
    EXPECT_EQ(context.serverTimeZoneOffset(), 0);
    context.setUseAllHostTicket(true);
    // The setting is checked in two places: as a property looked up by name, and in the scheduler,
    // to which the context must pass it on.
    EXPECT_TRUE(context.property("useAllHostTicket").toBool());
    EXPECT_TRUE(context.scheduler()->useAllHostTicket());
    context.setUseServerTimeZone(true);
    EXPECT_TRUE(context.useServerTimeZone());

    QList<Op::LogDesc> items;
    QObject::connect(&context, &Op::Context::logItem,
                     [&](const Op::LogDesc &item) { items.append(item); });
    // The slot is called by its name and through the queue, so it must stay known to the
    // meta-object system with these argument types. A rename would still compile and fail only
    // when run.
    QMetaObject::invokeMethod(&context, "logItemDescription", Qt::QueuedConnection,
                              Q_ARG(Op::LogDesc::Type, Op::LogDesc::Warning),
                              Q_ARG(QString, "careful"));
    // A queued call is delivered by the event loop, so the item is waited for rather than expected
    // at once.
    ASSERT_TRUE(TaskHarness::waitForCondition([&] { return !items.isEmpty(); }));
    EXPECT_EQ(items.first().type, Op::LogDesc::Warning);
    EXPECT_EQ(items.first().text, "careful");
    // The caller passes only a type and a text; the context adds itself as the origin.
    EXPECT_EQ(items.first().origin, &context);
    EXPECT_TRUE(items.first().extras.isEmpty());
}

} // namespace context_test
