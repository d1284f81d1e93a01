// The submit task (tasksubmit.h).

#include "op/tasksubmit.h"

namespace Op
{

// Adds parallel transfer to the form task: the constructor attaches the helper, which then
// supplies the transfer and progress objects and takes the form's own cancel as a callback.
TaskSubmit::TaskSubmit() : TaskForm(OpTypes_h::OT_Submit)
{
    parallel.attach(this, TaskParallelTransfer::CountThreads);
}

ClientTransfer *TaskSubmit::GetTransfer()
{
    return parallel.transfer();
}

ClientProgress *TaskSubmit::CreateProgress(int type)
{
    Q_UNUSED(type);
    return parallel.createProgress();
}

ClientProgress *TaskSubmit::CreateProgress(int type, int64_t size)
{
    Q_UNUSED(size);
    // The qualified name skips virtual dispatch, so a subclass's override of the one-argument form
    // is not called here.
    return TaskSubmit::CreateProgress(type);
}

int TaskSubmit::ProgressIndicator()
{
    return 1;
}

void TaskSubmit::receiveProgress(const TagDict &record)
{
    ResultItem item(ResultItem::TaggedData);
    item.tags = record;
    postResult(item);
}

void TaskSubmit::cancel()
{
    parallel.cancel([this] { TaskForm::cancel(); }, [this] { emit canceled(); });
}

} // namespace Op

#include "moc_tasksubmit.cpp"
