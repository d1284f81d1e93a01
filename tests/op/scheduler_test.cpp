// Scheduler tests on scripted connections: the thread-pool maximum against
// nproc (the oracle: run the binary under taskset to see other counts), the
// limits of threads and connections, busy and idle, the outstanding count,
// configuration changes that drain the work (and their limit), the retry
// after a refused start, the bounded waits, and the unicode retry.

#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "op/connectionpool.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "scriptedconnection_fixture.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace scheduler_test
{

using TaskHarness::waitForCondition;

namespace
{

// Holds every command that reaches it until released, and counts how many
// are inside at once. Standard types, which the thread sanitizer sees whole.
class Gate
{
public:
    // Waiting gives up the mutex, so other commands can enter and the test can read the counts
    // meanwhile. The predicate is tested before the first wait, so a command that arrives after
    // release() passes straight through. With 16 tasks and room for 8, the first 8 are held here
    // and the other 8 hardly stop.
    void enter()
    {
        std::unique_lock<std::mutex> locker(lock);
        ++inside;
        ++entered;
        // Updated under the same lock as the count, so no peak is missed between two threads
        // entering.
        most = qMax(most, inside);
        // Bounded, so a failing test cannot hang its pool threads.
        changed.wait_for(locker, std::chrono::seconds(20), [this] { return open; });
        // The lock is held again here whether the gate opened or the wait timed out.
        --inside;
    }
    // The gate never closes again, so each case needs a new one. Several threads may be waiting,
    // hence notify_all().
    void release()
    {
        std::lock_guard<std::mutex> locker(lock);
        open = true;
        changed.notify_all();
    }
    int insideNow() const
    {
        std::lock_guard<std::mutex> locker(lock);
        return inside;
    }
    int mostAtOnce() const
    {
        std::lock_guard<std::mutex> locker(lock);
        return most;
    }
    int enteredCount() const
    {
        std::lock_guard<std::mutex> locker(lock);
        return entered;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    // Falls as commands leave, while the other two counters only grow.
    int inside = 0;
    int entered = 0;
    int most = 0;
};

// The tests vary the port to tell two configurations apart, and the charset to allow or prevent
// the unicode retry. User and client are fixed.
Op::Configuration configurationFor(const QString &port, const QString &charset = QString())
{
    Op::Configuration configuration;
    configuration.setPort(port);
    configuration.setUser(QStringLiteral("bob"));
    configuration.setClient(QStringLiteral("ws"));
    configuration.setCharset(charset);
    return configuration;
}

// Every connection the pool makes is scripted; the hook is put back after.
class SchedulerTest : public ::testing::Test
{
protected:
    // The factory is static, so it serves the pool of whichever context is created, not one
    // object. Call this before work is started; a later call replaces the script.
    void useScript(std::function<void(ScriptedConnection *)> setUp)
    {
        Op::ConnectionPool::setConnectionFactoryForTesting(ScriptedConnection::factory(setUp));
    }
    // Scripts often capture a test's local variables by reference. Those are gone by now, so the
    // factory must not stay in place for the next test.
    void TearDown() override { Op::ConnectionPool::setConnectionFactoryForTesting({}); }

    Op::Task *countersTask() { return Op::Task::create(Op::OpTypes_h::OT_Counters, QString()); }
};

// Gives -1 when the command cannot be started or prints no number, which the caller's check for
// more than 0 turns into a clear failure.
int nprocCount()
{
    FILE *pipe = ::popen("nproc", "r");
    if (!pipe) return -1;
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
    ::pclose(pipe);
    return count;
}

} // namespace

TEST_F(SchedulerTest, TheThreadMaximumIsTheIdealCountButAtLeastFour)
{
    // nproc honours the CPU affinity, as the ideal thread count does.
    const int cores = nprocCount();
    ASSERT_GT(cores, 0);
    // 2 and 4 cores both give 4, 5 give 5 and 16 give 16.
    const int expected = cores >= 5 ? cores : 4;
    Op::Context context;
    EXPECT_EQ(Op::Scheduler::defaultMaxThreadCount(), expected) << "nproc " << cores;
    // The same number has to be seen in the pool itself, through the context's getter and through
    // its property by name.
    EXPECT_EQ(context.scheduler()->threadPool()->maxThreadCount(), expected);
    EXPECT_EQ(context.maxScheduledThreads(), expected);
    EXPECT_EQ(context.property("maxScheduledThreads").toInt(), expected);
}

TEST_F(SchedulerTest, AtMostTheSmallerOfThreadsAndConnectionsRun)
{
    struct Case
    {
        const char *name;
        int threads;
        int expectedAtOnce; // the pool's limit of 8 connections caps it
    };
    // In the first row the threads are the limit, in the second the connections: min(4, 8) = 4 and
    // min(12, 8) = 8.
    const Case cases[] = {
        {"4 threads", 4, 4},
        {"12 threads, 8 connections", 12, 8},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the context and so destroyed after it, because commands on the pool's
        // threads use it by reference.
        Gate gate;
        useScript(
            [&gate](ScriptedConnection *connection) {
                connection->setScript(
                    {ScriptedConnection::call([&gate](ClientUser *) { gate.enter(); })});
            });
        Op::Context context;
        context.setMaxScheduledThreads(c.threads);
        // Not yet: the maximum is applied at the next configuration.
        EXPECT_EQ(context.scheduler()->threadPool()->maxThreadCount(),
                  Op::Scheduler::defaultMaxThreadCount());
        // The configuration has to come after the new maximum, since this call is what applies it.
        // The ASSERT stops the test here if it did not, as the counts below would mean nothing.
        context.setConfiguration(configurationFor("scripted:1"));
        ASSERT_EQ(context.scheduler()->threadPool()->maxThreadCount(), c.threads);

        int finished = 0;
        // 16 is more than either limit, so some tasks must stay queued in both rows.
        for (int i = 0; i < 16; ++i)
        {
            Op::Task *task = countersTask();
            QObject::connect(task, &Op::Operation::finished,
                             [&finished](const Op::Operation &) { ++finished; });
            context.runOperation(task);
        }
        ASSERT_TRUE(waitForCondition([&] { return gate.insideNow() == c.expectedAtOnce; }));
        // Nothing more starts while they are held, not even by the retry.
        EXPECT_FALSE(waitForCondition([&] { return gate.insideNow() > c.expectedAtOnce; }, 300));
        EXPECT_EQ(context.scheduler()->runningTaskCount(), c.expectedAtOnce);
        // 16 - 4 = 12 wait in the first row and 16 - 8 = 8 in the second. The outstanding count
        // covers running and queued tasks together, so it stays at 16.
        EXPECT_EQ(context.scheduler()->queue()->count(), 16 - c.expectedAtOnce);
        EXPECT_EQ(context.scheduler()->outstandingTasks(), 16);
        EXPECT_TRUE(context.isBusy());

        gate.release();
        ASSERT_TRUE(waitForCondition([&] { return finished == 16; }));
        // The peak catches a short excess that polling insideNow() could miss, also while the
        // queue drains after the release.
        EXPECT_EQ(gate.mostAtOnce(), c.expectedAtOnce);
        EXPECT_EQ(gate.enteredCount(), 16);
        EXPECT_EQ(context.scheduler()->outstandingTasks(), 0);
        // Each connection must have been handed back, or later work would find fewer than the
        // limit.
        EXPECT_EQ(context.scheduler()->connectionPool()->inUseCount(), 0);
        EXPECT_FALSE(context.isBusy());
    }
}

TEST_F(SchedulerTest, ABurstIsOneBusySpell)
{
    // The delay makes the tasks overlap with the submitting loop, so that they form one burst.
    useScript([](ScriptedConnection *connection)
              { connection->setScript({ScriptedConnection::text("x").after(10)}); });
    Op::Context context;
    QStringList events;
    QObject::connect(&context, &Op::Context::beginBusy, [&] { events << "beginBusy"; });
    QObject::connect(&context, &Op::Context::endBusy, [&] { events << "endBusy"; });
    int finished = 0;
    for (int i = 0; i < 5; ++i)
    {
        Op::Task *task = countersTask();
        QObject::connect(task, &Op::Operation::finished,
                         [&](const Op::Operation &)
                         {
                             ++finished;
                             events << "finished";
                         });
        context.runOperation(task);
        // Expecting i + 1 means that no earlier task has been counted off while the loop is still
        // submitting.
        EXPECT_EQ(context.scheduler()->outstandingTasks(), i + 1);
    }
    ASSERT_TRUE(context.waitUntilIdle(10000));
    // The last finished comes after endBusy, so this also checks that the wait does not return
    // between the two.
    EXPECT_EQ(finished, 5);
    // A single pair of busy events shows that the outstanding count did not touch zero between
    // tasks. With a dip there would be a second beginBusy in the list.
    const QStringList expected = {"beginBusy", "finished", "finished", "finished",
                                  "finished",  "endBusy",  "finished"};
    // endBusy comes with the last doneSent, before that task's finished.
    EXPECT_EQ(events, expected) << events.join(' ').toStdString();
}

TEST_F(SchedulerTest, ARefusedStartPutsTheTaskBackAndRetries)
{
    useScript({});
    Op::Context context;
    Op::Scheduler *scheduler = context.scheduler();
    // The hook compares before it subtracts: it sees 2 and then 1 and refuses, and from 0 on it
    // passes the runner to the real pool.
    int refusals = 2;
    int offered = 0;
    scheduler->setStartHookForTesting(
        [&](QRunnable *runner)
        {
            ++offered;
            if (refusals-- > 0) return false;
            return scheduler->threadPool()->tryStart(runner);
        });
    // A QPointer turns null when its task is deleted. The wait below uses that as the sign that
    // both have ended, where a plain pointer would dangle.
    QPointer<Op::Task> first = countersTask();
    QPointer<Op::Task> second = countersTask();
    context.runOperation(first);
    // Refused: back at the head, no connection held, nothing running.
    EXPECT_EQ(scheduler->queue()->count(), 1);
    EXPECT_EQ(scheduler->runningTaskCount(), 0);
    EXPECT_EQ(scheduler->connectionPool()->inUseCount(), 0);
    context.runOperation(second);
    // The second task has joined the first in the queue, so nothing has been started past the
    // refusal.
    EXPECT_EQ(scheduler->queue()->count(), 2);
    // The queue itself would let its head run, so what holds the tasks back is the refused start
    // and not a rule of the queue.
    ASSERT_TRUE(scheduler->queue()->canRunNext(Op::CS_Normal));
    // The retry timer starts both in the end, the first one first.
    QStringList order;
    // Connecting this late still catches both starts, since neither task has run yet.
    QObject::connect(first.data(), &Op::Operation::start,
                     [&](const Op::Operation &) { order << "first"; });
    QObject::connect(second.data(), &Op::Operation::start,
                     [&](const Op::Operation &) { order << "second"; });
    ASSERT_TRUE(waitForCondition([&] { return first.isNull() && second.isNull(); }));
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    // Two refused offers and one accepted for each of the two tasks: 2 + 2 = 4.
    EXPECT_EQ(offered, 4);
    EXPECT_EQ(scheduler->outstandingTasks(), 0);
    EXPECT_EQ(scheduler->connectionPool()->inUseCount(), 0);
}

TEST_F(SchedulerTest, WaitsAreBoundedAndSayWhetherTheWorkEnded)
{
    // This command does not end by itself, so the timed wait below cannot succeed by chance.
    useScript([](ScriptedConnection *connection)
              { connection->setScript({ScriptedConnection::waitForCancel()}); });
    Op::Context context;
    // Nothing outstanding: true at once, whatever the limit.
    EXPECT_TRUE(context.waitUntilIdle(50));
    EXPECT_TRUE(context.waitUntilIdle(0));

    QPointer<Op::Task> held = countersTask();
    context.runOperation(held);
    // A wait that times out only reports it. The task is neither cancelled nor dropped, as the
    // count of 1 on the next line shows.
    EXPECT_FALSE(context.waitUntilIdle(50));
    EXPECT_EQ(context.scheduler()->outstandingTasks(), 1);
    emit context.scheduler()->cancel();
    EXPECT_TRUE(context.waitUntilIdle(0));
    EXPECT_EQ(context.scheduler()->outstandingTasks(), 0);
}

TEST_F(SchedulerTest, AConfigurationChangeWaitsForTheWorkToDrain)
{
    // The delay keeps work outstanding when the change is asked for; without it the tasks could be
    // done before there was anything to drain.
    useScript([](ScriptedConnection *connection)
              { connection->setScript({ScriptedConnection::text("x").after(20)}); });
    Op::Context context;
    context.setMaxScheduledThreads(4);
    const Op::Configuration first = configurationFor("scripted:1");
    context.setConfiguration(first);
    int finished = 0;
    for (int i = 0; i < 10; ++i)
    {
        Op::Task *task = countersTask();
        QObject::connect(task, &Op::Operation::finished,
                         [&](const Op::Operation &) { ++finished; });
        context.runOperation(task);
    }
    QList<QPair<QString, QString>> changes;
    // Stays at -1 if the signal never comes, which cannot be confused with a real count.
    int finishedAtChange = -1;
    QObject::connect(&context, &Op::Context::configurationChanging,
                     [&](const Op::Configuration &newC, const Op::Configuration &oldC)
                     {
                         // Taken inside the signal. Checking the count after changeConfiguration()
                         // returns would not show whether the tasks ended before or after the
                         // change.
                         finishedAtChange = finished;
                         changes.append({newC.port(), oldC.port()});
                     });
    const Op::Configuration second = configurationFor("scripted:2");
    EXPECT_TRUE(context.changeConfiguration(second, 20000));
    EXPECT_EQ(finishedAtChange, 10);
    // One entry only: the change is announced once, with the new configuration first and the old
    // one second.
    EXPECT_EQ(changes, (QList<QPair<QString, QString>>{{"scripted:2", "scripted:1"}}));
    EXPECT_EQ(context.configuration(), second);
}

TEST_F(SchedulerTest, AConfigurationChangeGivesUpAtItsLimitAndCancelsTheWork)
{
    useScript([](ScriptedConnection *connection)
              { connection->setScript({ScriptedConnection::waitForCancel()}); });
    Op::Context context;
    Op::Task *running = countersTask();
    Op::Task *queued = countersTask();
    QList<Op::Message> endings;
    // Both tasks are watched before either is submitted, because the queued one also has to report
    // an ending although it never runs.
    for (Op::Task *task : {running, queued})
        QObject::connect(task, &Op::Operation::done,
                         [&endings](const Op::Operation &op)
                         { endings.append(op.resultMessage()); });
    context.runOperation(running);
    // The first task must be running before the scheduler is held, or both would be stuck in the
    // queue and the running case would go untested.
    ASSERT_TRUE(waitForCondition([&] { return context.scheduler()->runningTaskCount() == 1; }));
    context.scheduler()->setHeldForTesting(true);
    context.runOperation(queued);

    const Op::Configuration next = configurationFor("scripted:9");
    // The running command waits for a cancel, so the limit must expire. False says that the work
    // was cut short, not that the change failed: the next line expects the new configuration to be
    // in force.
    EXPECT_FALSE(context.changeConfiguration(next, 100));
    EXPECT_EQ(context.configuration(), next);
    EXPECT_EQ(context.scheduler()->outstandingTasks(), 0);
    // One ending per task, so neither the running nor the queued one is lost or reported twice.
    ASSERT_EQ(endings.size(), 2);
    for (const Op::Message &message : endings)
        EXPECT_TRUE(message.isId(MsgFramework::OperationCancelledUser))
            << message.text().toStdString();
}

TEST_F(SchedulerTest, AUnicodeRefusalIsRetriedOnceWhenTheCharsetIsKnown)
{
    struct Case
    {
        const char *name;
        const char *charset;
        // May be larger than the number of runs: 5 means that the server would go on refusing, so
        // only the scheduler's own limit can stop the retries.
        int refusals; // how many runs the server refuses
        int expectedRuns;
        bool expectedSuccess;
    };
    const Case cases[] = {
        {"retried with the charset", "utf8", 1, 2, true},
        {"refused again: one retry only", "utf8", 5, 2, false},
        {"no charset: no retry", "", 1, 1, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Atomic because the commands count on pool threads while the test reads it on its own.
        std::atomic<int> runs{0};
        useScript(
            [&](ScriptedConnection *connection)
            {
                connection->setScript({ScriptedConnection::call(
                    [&, connection](ClientUser *ui)
                    {
                        // The server says it is in unicode mode, as a
                        // connection learns it after the command.
                        connection->setServerUnicode(true);
                        // fetch_add gives the count before this run. With 1 refusal the first run
                        // sees 0 and is refused, and the second sees 1 and succeeds; with 5 the
                        // runs see 0 and 1 and both are refused.
                        if (runs.fetch_add(1) < c.refusals)
                        {
                            Error e;
                            e.Set(MsgServer::UnicodeServerPermitsOnlyUnicode);
                            ui->Message(&e);
                        }
                    })});
            });
        Op::Context context;
        context.setConfiguration(configurationFor("scripted:1", QString::fromLatin1(c.charset)));
        Op::Task *task = countersTask();
        TaskHarness::SignalRecorder recorder(task);
        bool succeeded = false;
        QObject::connect(task, &Op::Operation::done,
                         [&](const Op::Operation &op) { succeeded = op.succeeded(); });
        context.runOperation(task);
        // The wait has to span the retry. If the task stopped being outstanding between its two
        // runs, this could return with only one of them made.
        ASSERT_TRUE(context.waitUntilIdle(10000));
        EXPECT_EQ(runs.load(), c.expectedRuns);
        EXPECT_EQ(succeeded, c.expectedSuccess);
        // A refusal that was retried is never shown; a final one is.
        const int failures = static_cast<int>(
            std::count_if(recorder.messages.begin(), recorder.messages.end(),
                          [](const Op::Message &m)
                          { return m.isId(MsgServer::UnicodeServerPermitsOnlyUnicode); }));
        // In the second row the server refuses twice but one message is expected: the first
        // refusal led to the retry and is held back, the second is final and is shown.
        EXPECT_EQ(failures, c.expectedSuccess ? 0 : 1) << recorder.lines.join('\n').toStdString();
    }
}

} // namespace scheduler_test
