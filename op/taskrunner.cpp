// The task runner (taskrunner.h).

#include "op/taskrunner.h"

#include "op/optypes.h"

namespace Op
{

namespace
{

// One mark for every runner's start, outside the runners: run must reach it
// before it may read any member, and a mark inside the runner would be such
// a member. Built before main, so before any pool thread exists.
HandOver runnerStarts;

} // namespace

TaskRunner::TaskRunner(Task *task, Connection *connection)
    : runTask(task), connection(connection),
      helperConnection(task->type() == OpTypes_h::OT_Clone
                           ? qobject_cast<HelperConnection *>(connection)
                           : nullptr)
{
    setAutoDelete(true);
}

TaskRunner::~TaskRunner() = default;

void TaskRunner::handOver()
{
    runnerStarts.release();
}

void TaskRunner::run()
{
    runnerStarts.acquire();
    runTask->run(connection);
    const QVariant used =
        helperConnection ? QVariant::fromValue(helperConnection) : QVariant::fromValue(connection);
    // Held across the emit: the queued signal copies its arguments inside
    // Qt, after anything released before it. The notice goes inside too, so
    // that the runner's last use of the scheduler comes before the mark a
    // scheduler that is going away acquires after its pool's wait.
    std::unique_lock<std::recursive_mutex> held;
    if (completionHandOver) held = completionHandOver->hold();
    emit taskCompleted(runTask, used);
    if (completionNotice) completionNotice();
}

} // namespace Op

#include "moc_taskrunner.cpp"
