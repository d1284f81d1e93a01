// The task runner (taskrunner.h).

#include "op/taskrunner.h"

#include "op/optypes.h"

namespace Op
{

TaskRunner::TaskRunner(Task *task, Connection *connection)
    : runTask(task), connection(connection),
      helperConnection(task->type() == OpTypes_h::OT_Clone
                           ? qobject_cast<HelperConnection *>(connection)
                           : nullptr)
{
    setAutoDelete(true);
}

TaskRunner::~TaskRunner() = default;

void TaskRunner::run()
{
    runTask->run(connection);
    const QVariant used =
        helperConnection ? QVariant::fromValue(helperConnection) : QVariant::fromValue(connection);
    emit taskCompleted(runTask, used);
    if (completionNotice) completionNotice();
}

} // namespace Op
