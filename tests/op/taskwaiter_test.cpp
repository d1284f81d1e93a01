// Tests of the task waiter: it returns once the operation has finished,
// delivering the results meanwhile; it also returns when the operation is
// destroyed unfinished (as a shut-down context does with what it is given),
// also when a timer does that meanwhile, and, with its flag set, when its
// time limit passes.

#include <gtest/gtest.h>

#include <QThreadPool>
#include <QTimer>

#include "op/context.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "op/taskwaiter.h"
#include "scriptedconnection_fixture.h"
#include "taskharness_fixture.h"

namespace taskwaiter_test
{

namespace
{

// Plays the scheduler's start of a task: queued as usual, then run at once
// on a pool thread with the scripted connection, the done item posted after.
class RunningContext : public Op::Context
{
public:
    enum Mode
    {
        Run,
        Delete,
        Hold
    };
    explicit RunningContext(Mode mode) : mode(mode) { scheduler()->setHeldForTesting(true); }
    ~RunningContext() override { delete held; }
    void deleteHeld()
    {
        delete held;
        held = nullptr;
    }

    ScriptedConnection connection;

protected:
    bool scheduleOperation(Op::Operation *op) override
    {
        if (mode == Delete)
        {
            delete op;
            return false;
        }
        if (mode == Hold)
        {
            held = op;
            return true;
        }
        Op::Context::scheduleOperation(op);
        Op::Task *task = scheduler()->queue()->takeFirst();
        TaskHarness::runOnPool(task, &connection);
        return true;
    }

private:
    Mode mode;
    Op::Operation *held = nullptr;
};

} // namespace

TEST(TaskWaiter, ReturnsAfterTheOperationFinishedWithItsResultsDelivered)
{
    RunningContext context(RunningContext::Run);
    context.connection.setScript({ScriptedConnection::tagged({{"Fields0", "x"}}).after(20)});
    Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Spec, QString());
    QList<Op::TagDict> records;
    QObject::connect(task, &Op::Operation::taggedData,
                     [&](const Op::Operation &, const Op::TagDict &record)
                     { records.append(record); });
    Op::TaskWaiter waiter(task, &context);
    EXPECT_TRUE(waiter.isFinished());
    EXPECT_FALSE(waiter.timedOut());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().value("Fields0"), "x");
    // The scheduler deletes the finished task later.
    ASSERT_TRUE(
        TaskHarness::waitForCondition([&] { return context.scheduler()->queue()->isEmpty(); }));
}

TEST(TaskWaiter, ReturnsWhenTheOperationIsDestroyedUnfinished)
{
    RunningContext context(RunningContext::Delete);
    Op::TaskWaiter waiter(Op::Task::create(Op::OpTypes_h::OT_Spec, QString()), &context);
    EXPECT_FALSE(waiter.isFinished());
    EXPECT_FALSE(waiter.timedOut());
}

// What the task needs on its way comes through timers and notifiers: the
// back-off before a dropped link is retried, a stop that ends the work. A
// wait that delivered posted events alone sat out its whole limit.
TEST(TaskWaiter, TimersFireWhileItWaits)
{
    RunningContext context(RunningContext::Hold);
    QTimer::singleShot(50, [&context]() { context.deleteHeld(); });
    Op::TaskWaiter waiter(Op::Task::create(Op::OpTypes_h::OT_Spec, QString()), &context, 60000);
    EXPECT_FALSE(waiter.timedOut());
    EXPECT_FALSE(waiter.isFinished());
}

TEST(TaskWaiter, GivesUpAtItsLimit)
{
    RunningContext context(RunningContext::Hold);
    Op::TaskWaiter waiter(Op::Task::create(Op::OpTypes_h::OT_Spec, QString()), &context, 250);
    EXPECT_FALSE(waiter.isFinished());
    EXPECT_TRUE(waiter.timedOut());
}

} // namespace taskwaiter_test
