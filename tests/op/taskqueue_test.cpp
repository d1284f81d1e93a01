// Tests of the task queue: which head task may start in each connection
// status, the overtaking info and protects tasks, the order of resumed
// tasks, cancelling everything, and the log lines of each step.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "taskharness_fixture.h"

namespace taskqueue_test
{

using Op::TaskQueue;
namespace T = Op::OpTypes_h;

namespace
{

// Owns the tasks while the queue is handed bare pointers. Declare it before the queue, so that the
// queue is destroyed first. The returned pointers stay valid when the vector grows, since only the
// unique_ptrs move.
struct Tasks
{
    Op::Task *make(Op::OperationType type)
    {
        owned.emplace_back(Op::Task::create(type, QString()));
        return owned.back().get();
    }
    std::vector<std::unique_ptr<Op::Task>> owned;
};

} // namespace

TEST(TaskQueue, CanRunNextByStatusAndHeadTask)
{
    struct Case
    {
        Op::ConnectionStatus status;
        Op::OperationType head;
        bool autopasswd;
        bool expected;
    };
    // The same task can be allowed in one status and refused in the next: login may start in
    // CS_GettingLoginPassword and CS_LoggingIn but not in CS_ChangingPassword, and sync starts
    // here only in CS_Normal. The passwd row that is allowed carries the "autopasswd" property.
    const Case cases[] = {
        {Op::CS_Normal, T::OT_Sync, false, true},
        {Op::CS_GettingLoginPassword, T::OT_Info, false, true},
        {Op::CS_GettingLoginPassword, T::OT_Sync, false, false},
        {Op::CS_GettingLoginPassword, T::OT_Login, false, true},
        {Op::CS_LoginPreflight, T::OT_Users, false, true},
        {Op::CS_LoggingIn, T::OT_Fstat, false, false},
        {Op::CS_LoggingIn, T::OT_Login, false, true},
        {Op::CS_GettingNewPassword, T::OT_Info, false, true},
        {Op::CS_GettingNewPassword, T::OT_Passwd, true, true},
        {Op::CS_ChangingPassword, T::OT_Passwd, false, false},
        {Op::CS_ChangingPassword, T::OT_Login, false, false},
        {Op::CS_LoginPreflightCompleted, T::OT_Info, false, false},
        {Op::CS_ConfirmingFingerprint, T::OT_Info, false, false},
        {Op::CS_AuthenticationFailed, T::OT_Login, false, false},
        {Op::CS_Shutdown, T::OT_Info, false, false},
        {Op::CS_GettingMFAuth, T::OT_Login, false, false},
        {Op::CS_Unavailable, T::OT_Info, false, false},
    };
    for (const Case &c : cases)
    {
        Tasks tasks;
        TaskQueue queue;
        // An empty queue has nothing to run, whatever the status, even CS_Normal.
        EXPECT_FALSE(queue.canRunNext(c.status));
        Op::Task *head = tasks.make(c.head);
        // A dynamic property on the task, set before the queue is asked.
        if (c.autopasswd) head->setProperty("autopasswd", true);
        queue.append(head);
        // A sync does not overtake, so the head stays the task under test. Where the expected
        // answer is false, this also shows that the queue does not look past a blocked head.
        queue.append(tasks.make(T::OT_Sync)); // only the head counts
        EXPECT_EQ(queue.canRunNext(c.status), c.expected)
            << "status " << c.status << ", head " << head->command().toStdString();
    }
}

TEST(TaskQueue, InfoAndProtectsOvertakeAndResumedTasksGoAhead)
{
    Tasks tasks;
    TaskQueue queue;
    Op::Task *info = tasks.make(T::OT_Info);
    Op::Task *sync = tasks.make(T::OT_Sync);
    Op::Task *protects = tasks.make(T::OT_Protects);
    Op::Task *a = tasks.make(T::OT_Fstat);
    Op::Task *b = tasks.make(T::OT_Print);
    Op::Task *c = tasks.make(T::OT_Changes);
    Op::Task *d = tasks.make(T::OT_Dirs);

    queue.append(info); // an empty queue: at the end
    queue.append(sync);
    // Goes in front of everything queued, even the earlier info, so the order becomes protects,
    // info, sync.
    queue.append(protects); // overtakes
    EXPECT_EQ(queue.takeFirst(), protects);
    EXPECT_EQ(queue.takeFirst(), info);
    EXPECT_EQ(queue.takeFirst(), sync);
    EXPECT_TRUE(queue.isEmpty());

    queue.append(d);
    // These tasks were never appended: suspend() takes the task itself and keeps it apart from the
    // queue, which still holds only d.
    queue.suspend(a);
    queue.suspend(b);
    queue.suspend(c);
    EXPECT_EQ(queue.suspendedCount(), 3);
    // Step by step the queue grows from d to a d, then b a d, then c b a d.
    queue.resumeSuspended();
    // Each is taken from the front of the suspended list and put at the
    // head, so they run in the reverse of their suspension, all before d.
    const std::vector<Op::Task *> expected = {c, b, a, d};
    for (Op::Task *task : expected)
        EXPECT_EQ(queue.takeFirst(), task);
    EXPECT_EQ(queue.suspendedCount(), 0);
}

TEST(TaskQueue, CancelAllEndsQueuedAndSuspendedTasks)
{
    Tasks tasks;
    TaskQueue queue;
    Op::Task *queued = tasks.make(T::OT_Sync);
    Op::Task *suspended = tasks.make(T::OT_Fstat);
    // Attached before cancelAll(), so that no signal of the ending is missed.
    TaskHarness::SignalRecorder queuedSignals(queued);
    TaskHarness::SignalRecorder suspendedSignals(suspended);
    queue.append(queued);
    queue.suspend(suspended);
    queue.cancelAll();
    // Both lists are empty as soon as cancelAll() returns, while the signals of the tasks may
    // still need the event loop, hence the wait below.
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.suspendedCount(), 0);
    ASSERT_TRUE(TaskHarness::waitForCondition(
        [&] { return queuedSignals.isDone() && suspendedSignals.isDone(); }));
    // Neither task ever ran, yet each gives the full sequence from "start" to "doneSent", so a
    // listener that pairs start with done stays balanced.
    const QStringList expected = {"start", "message failure: Operation cancelled by user.", "done",
                                  "doneSent"};
    EXPECT_EQ(queuedSignals.lines, expected);
    EXPECT_EQ(suspendedSignals.lines, expected);
}

TEST(TaskQueue, LogLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("queue.log");
    ASSERT_TRUE(DebugLog::setOutputFile(path));
    DebugLog::setEnabled(true);
    // Set before the first append, so that the steps below reach the log file.
    DebugLog::Category::get("Op.TaskQueue")->level = 2;
    Tasks tasks;
    TaskQueue queue;
    Op::Task *fstat = tasks.make(T::OT_Fstat);
    fstat->addArg("//depot/a.png");
    Op::Task *info = tasks.make(T::OT_Info);
    Op::Task *lonely = tasks.make(T::OT_Info);
    // The queue goes through these states: fstat; info, fstat; then, after the resume, lonely,
    // info, fstat. takeFirst() removes lonely and remove() takes fstat, which leaves info for
    // cancelAll().
    queue.append(fstat);
    queue.append(info);
    queue.suspend(lonely);
    queue.resumeSuspended();
    queue.takeFirst();
    queue.remove(fstat);
    queue.cancelAll();
    DebugLog::resetForTesting();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The addresses tell the two info tasks apart. Appending the info writes two lines,
    // "Appending" and then "Prepending", because it overtakes fstat. The missing space in
    // "taskTask" is part of the text compared.
    const QString expectedLines[] = {
        "Appending taskTask [" + Op::taskAddress(fstat) + "]: zv fstat //depot/a.png",
        "Appending taskTask [" + Op::taskAddress(info) + "]: zv info",
        "Prepending task" + Op::taskAddress(info),
        "Suspending task" + Op::taskAddress(lonely),
        "Resuming taskTask [" + Op::taskAddress(lonely) + "]: zv info",
        "Removing taskTask [" + Op::taskAddress(lonely) + "]: zv info",
        "Removing task" + Op::taskAddress(fstat),
        "Cancelling all tasks",
    };
    qsizetype at = 0;
    for (const QString &line : expectedLines)
    {
        // Each search starts where the last match ended, so the lines must come in this order,
        // though others may stand between them. After a miss the position stays, and the remaining
        // lines are still checked.
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GE(found, 0) << line.toStdString() << "\n" << log.toStdString();
        if (found >= 0) at = found + line.size();
    }
    // Appending to an empty queue never prepends.
    EXPECT_FALSE(log.contains("Prepending task" + Op::taskAddress(fstat)));
}

} // namespace taskqueue_test
