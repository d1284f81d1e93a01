// The task queue (taskqueue.h). Every line it logs is at level 2 of
// "Op.TaskQueue".

#include "op/taskqueue.h"

#include <QVariant>

#include "coreutil/debuglog.h"
#include "op/task.h"

namespace Op
{

namespace
{

// Holds waiting tasks in one list and suspended ones in another, and lets only the head of the
// waiting list start. The scheduler asks canRunNext with the connection status and then calls
// takeFirst; suspended tasks come back through resumeSuspended. Log lines are put together only
// when level 2 is enabled.
DebugLog::Category *queueLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.TaskQueue");
    return category;
}

void queueLogLine(const QString &line)
{
    DebugLog::write(2, "Op.TaskQueue", line);
}

bool logging()
{
    return queueLog()->isEnabled(2);
}

} // namespace

TaskQueue::TaskQueue(QObject *parent) : QObject(parent) {}

TaskQueue::~TaskQueue() = default;

// Each overtaking task goes to the very front, so appending info and then protects to a queue
// holding a sync gives protects, info, sync.
void TaskQueue::append(Task *task)
{
    if (logging()) queueLogLine(QStringLiteral("Appending task") + taskLogForm(task));
    const OperationType type = task->type();
    if (queue.isEmpty() || (type != OpTypes_h::OT_Info && type != OpTypes_h::OT_Protects))
    {
        queue.append(task);
        return;
    }
    // The two quick checks of the server overtake the waiting commands.
    if (logging()) queueLogLine(QStringLiteral("Prepending task") + taskAddress(task));
    queue.prepend(task);
}

void TaskQueue::prepend(Task *task)
{
    if (logging()) queueLogLine(QStringLiteral("Prepending task") + taskAddress(task));
    queue.prepend(task);
}

// The assertion stops debug builds only; a release build gets null for an empty queue.
Task *TaskQueue::takeFirst()
{
    Q_ASSERT(!queue.isEmpty());
    if (queue.isEmpty()) return nullptr;
    Task *task = queue.takeFirst();
    if (logging()) queueLogLine(QStringLiteral("Removing task") + taskLogForm(task));
    return task;
}

// Tasks behind the head are not looked at, so a head that has to wait holds back the whole queue.
bool TaskQueue::canRunNext(ConnectionStatus status) const
{
    if (queue.isEmpty()) return false;
    const Task *head = queue.first();
    switch (status)
    {
    case CS_Normal:
        return true;
    case CS_GettingLoginPassword:
    case CS_LoginPreflight:
    case CS_LoggingIn:
        return !head->requiresLogin() || head->type() == OpTypes_h::OT_Login;
    case CS_GettingNewPassword:
    case CS_ChangingPassword:
        // A password task that requires login passes only if it carries the "autopasswd" property;
        // otherwise it waits like the rest.
        return !head->requiresLogin() ||
               (head->type() == OpTypes_h::OT_Passwd && head->property("autopasswd").toBool());
    default:
        return false;
    }
}

void TaskQueue::suspend(Task *task)
{
    suspended.append(task);
    if (logging()) queueLogLine(QStringLiteral("Suspending task") + taskAddress(task));
}

// Suspended A, B and waiting C end up as B, A, C.
void TaskQueue::resumeSuspended()
{
    while (!suspended.isEmpty())
    {
        Task *task = suspended.takeFirst();
        if (logging()) queueLogLine(QStringLiteral("Resuming task") + taskLogForm(task));
        queue.prepend(task);
    }
}

// Each task leaves its list before its cancel runs, and the lists are checked afresh on every
// round, so a cancel that calls remove does not upset the loop.
void TaskQueue::cancelAll()
{
    if (logging()) queueLogLine(QStringLiteral("Cancelling all tasks"));
    while (!queue.isEmpty())
        queue.takeFirst()->cancel();
    while (!suspended.isEmpty())
        suspended.takeFirst()->cancel();
}

void TaskQueue::remove(Task *task)
{
    const qsizetype removed = queue.removeAll(task) + suspended.removeAll(task);
    if (removed && logging()) queueLogLine(QStringLiteral("Removing task") + taskAddress(task));
}

bool TaskQueue::contains(const Task *task) const
{
    return queue.contains(task) || suspended.contains(task);
}

} // namespace Op

#include "moc_taskqueue.cpp"
