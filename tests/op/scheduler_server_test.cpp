// End to end through context, scheduler, pool thread, connection and the
// client library against the loopback test server: an "info" whose record
// reaches the information sniffer, then a command with its tagged output on
// the main thread, and a unicode server that refuses the first command,
// which is retried once on a new link with the configured charset.

#include <gtest/gtest.h>

#include <QThread>

#include "connectionserver_fixture.h"
#include "op/context.h"
#include "op/infosniffer.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace scheduler_server_test
{

namespace
{

class SchedulerServerTest : public ConnectionServerTest
{
protected:
    // Runs the operation through the context and waits for it to finish.
    void runAndWait(Op::Context &context, Op::Task *task)
    {
        // Watchers have to be connected before this, or early signals are lost. A failed ASSERT
        // leaves only this helper, so the calling test goes on to its own checks.
        context.runOperation(task);
        ASSERT_TRUE(context.waitUntilIdle(20000)) << server->Log();
    }
};

// What one task reported. The lambdas in watch() hold it by reference, so it must outlive the
// task's last signal.
struct SchedulerOutcome
{
    QList<Op::TagDict> records;
    QList<Op::Message> messages;
    QList<QThread *> threads;
    bool succeeded = false;
    bool finished = false;
};

void watch(Op::Task *task, SchedulerOutcome &outcome)
{
    // The connections name no receiver object, so each lambda runs in whichever thread emits the
    // signal. That is what makes the thread noted beside each record meaningful: a record emitted
    // from a pool thread would show up as such.
    QObject::connect(task, &Op::Operation::taggedData,
                     [&outcome](const Op::Operation &, const Op::TagDict &record)
                     {
                         outcome.records.append(record);
                         outcome.threads.append(QThread::currentThread());
                     });
    QObject::connect(task, &Op::Operation::message,
                     [&outcome](const Op::Operation &, const Op::Message &msg)
                     { outcome.messages.append(msg); });
    // Success is copied while the operation is at hand in the slot, so the test need not touch the
    // task after it has ended.
    QObject::connect(task, &Op::Operation::done,
                     [&outcome](const Op::Operation &op) { outcome.succeeded = op.succeeded(); });
    QObject::connect(task, &Op::Operation::finished,
                     [&outcome](const Op::Operation &) { outcome.finished = true; });
}

// Only for failure output: it puts the messages on one line, so a failed check shows what the task
// was told.
QString joined(const QList<Op::Message> &messages)
{
    QStringList texts;
    for (const Op::Message &message : messages)
        texts << message.text().trimmed();
    return texts.join(" | ");
}

} // namespace

TEST_F(SchedulerServerTest, InfoThenACommandRunEndToEnd)
{
    // One record for "info", whose fields come back through the context below, and two for
    // "counters", to show that several records arrive and keep their order.
    startServer(R"({
      "protocol": [["server2", "49"]],
      "commands": {
        "info": [[["userName", "bob"], ["clientHost", "buildhost"], ["clientAddress", "127.0.0.1"],
                  ["serverDate", "2024/03/01 10:00:00 +0530 IST"], ["serverServices", "standard"],
                  ["caseHandling", "sensitive"], ["func", "client-FstatInfo"]]],
        "counters": [[["counter", "change"], ["value", "41"], ["func", "client-FstatInfo"]],
                     [["counter", "zvtd-ws"], ["value", "7"], ["func", "client-FstatInfo"]]]
      }
    })");
    Op::Context context;
    context.setConfiguration(configuration());

    SchedulerOutcome info;
    Op::Task *infoTask = Op::Task::create(Op::OpTypes_h::OT_Info, QString());
    infoTask->setTagged(true);
    watch(infoTask, info);
    runAndWait(context, infoTask);
    EXPECT_TRUE(info.finished);
    EXPECT_TRUE(info.succeeded) << joined(info.messages).toStdString();
    // These values are read from the context, not from the task's records, so they show that the
    // reply was also taken in as knowledge about the server.
    EXPECT_EQ(context.host(), "buildhost");
    EXPECT_EQ(context.clientAddress(), "127.0.0.1");
    EXPECT_TRUE(context.isServerCaseSensitive());
    // The offset is relative to this machine. +0530 is 5 * 3600 + 30 * 60 = 19800 seconds, so on a
    // machine one hour ahead of UTC the expected value is 19800 - 3600 = 16200.
    EXPECT_EQ(context.serverTimeZoneOffset(), 19800 - Op::InfoSniffer::localOffsetNow());

    SchedulerOutcome counters;
    Op::Task *countersTask = Op::Task::create(Op::OpTypes_h::OT_Counters, QString());
    countersTask->setTagged(true);
    watch(countersTask, counters);
    runAndWait(context, countersTask);
    EXPECT_TRUE(counters.succeeded) << joined(counters.messages).toStdString();
    // An ASSERT, because the next lines index the second record. It also keeps the thread loop
    // below from passing on an empty list.
    ASSERT_EQ(counters.records.size(), 2) << server->Log();
    EXPECT_EQ(counters.records[1].value("counter"), "zvtd-ws");
    EXPECT_EQ(counters.records[1].value("value"), "7");
    // Results are signals on the main thread.
    for (QThread *thread : counters.threads)
        EXPECT_EQ(thread, QThread::currentThread());
    // The server saw both commands, with the info variable on the first only.
    const auto sent = commands(1);
    // Both commands are in the same list, in the order they were run; the size is asserted before
    // they are indexed.
    ASSERT_EQ(sent.size(), 2u) << server->Log();
    EXPECT_EQ(valueOf(sent[0], "func"), "user-info");
    EXPECT_EQ(valueOf(sent[0], "configurables"), "yes");
    EXPECT_EQ(valueOf(sent[1], "func"), "user-counters");
    EXPECT_EQ(valueOf(sent[1], "configurables"), "<absent>");
    EXPECT_EQ(context.scheduler()->outstandingTasks(), 0);
}

TEST_F(SchedulerServerTest, AUnicodeServerRefusesTheFirstCommandWhichIsRetriedWithTheCharset)
{
    // One row per charset setting. The connection count tells a retry from a plain failure: 2 when
    // the command was sent again on a new link, 1 when the refusal was final.
    struct Case
    {
        const char *name;
        const char *charset;
        bool expectedSuccess;
        int expectedConnections;
    };
    const Case cases[] = {
        {"charset configured: retried once", "utf8", true, 2},
        {"no charset: the refusal stands", "", false, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The refusal is listed for the first connection only, and the usual one-record answer
        // stands outside that list. A retry on the same link would therefore not show the success
        // that the first row expects.
        startServer(R"({
          "perConnection": [
            {"commands": {"counters": [{"message": {"fmt": "Unicode server permits only unicode enabled clients.",
                                                    "severity": 3, "subsystem": 7, "subcode": 22, "generic": 36}}]}},
            null
          ],
          "commands": {"counters": [[["counter", "c"], ["value", "1"], ["func", "client-FstatInfo"]]]}
        })",
                    false, {"--server2", "49", "--protocol-var", "unicode=1"});
        // A new context for each row, so no connection, charset or learned server mode carries
        // over from the row before.
        Op::Context context;
        Op::Configuration config = configuration();
        config.setCharset(QString::fromLatin1(c.charset));
        context.setConfiguration(config);

        SchedulerOutcome outcome;
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Counters, QString());
        task->setTagged(true);
        watch(task, outcome);
        runAndWait(context, task);
        EXPECT_EQ(outcome.succeeded, c.expectedSuccess) << joined(outcome.messages).toStdString();
        EXPECT_EQ(connectionCount(), c.expectedConnections) << server->Log();
        if (c.expectedSuccess)
        {
            // The refused run adds no record, so the single one comes from the second run.
            EXPECT_EQ(outcome.records.size(), 1);
            // The refusal that was retried is never shown.
            EXPECT_TRUE(outcome.messages.isEmpty()) << joined(outcome.messages).toStdString();
            // The second link carried the command once, so the retry was not itself repeated.
            EXPECT_EQ(commands(2).size(), 1u);
        }
        else
        {
            // Asserted first because last() needs a list that is not empty.
            ASSERT_FALSE(outcome.messages.isEmpty());
            EXPECT_TRUE(outcome.messages.last().isId(MsgServer::UnicodeServerPermitsOnlyUnicode));
        }
        // Ends this row's server before the next row starts its own with startServer().
        server.reset();
    }
}

} // namespace scheduler_server_test
