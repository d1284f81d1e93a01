// The shelve task (taskshelve.h).

#include "op/taskshelve.h"

namespace Op
{

// Leaves transfer and cancellation to the parallel helper, which is given the plain cancel and the
// canceled signal as callbacks.
TaskShelve::TaskShelve() : Task(OpTypes_h::OT_Shelve, nullptr)
{
    parallel.attach(this, TaskParallelTransfer::ConnectionCharset);
}

ClientTransfer *TaskShelve::GetTransfer()
{
    return parallel.transfer();
}

void TaskShelve::cancel()
{
    parallel.cancel([this] { Task::cancel(); }, [this] { emit canceled(); });
}

} // namespace Op

#include "moc_taskshelve.cpp"
