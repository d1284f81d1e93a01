// The submit task (tasksubmit.h).

#include "op/tasksubmit.h"

#include <QMutexLocker>

namespace Op
{

TaskSubmit::TaskSubmit() : TaskForm(OpTypes_h::OT_Submit), progress(this)
{
    KorvexTransferController *controller = parallelTransfer.controller();
    connect(this, &TaskSubmit::canceled, controller, &KorvexTransferController::cancel);
    connect(controller, &KorvexTransferController::runningParallel, this,
            &TaskSubmit::switchToParallelMode);
    connect(controller, &KorvexTransferController::pipeError, this, &TaskSubmit::receiveError);
    connect(controller, &KorvexTransferController::pipeMessage, this, &TaskSubmit::receiveMessage);
    connect(this, &TaskSubmit::switchToParallelMode, this, &TaskSubmit::setNumberOfThreads);
}

ClientTransfer *TaskSubmit::GetTransfer()
{
    return &parallelTransfer;
}

ClientProgress *TaskSubmit::CreateProgress(int type)
{
    Q_UNUSED(type);
    return new TaskProgress(&progress);
}

ClientProgress *TaskSubmit::CreateProgress(int type, int64_t size)
{
    Q_UNUSED(size);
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
    QMutexLocker locker(&cancelLock);
    TaskForm::cancel();
    if (cancelled) return;
    cancelled = true;
    emit canceled();
}

void TaskSubmit::setNumberOfThreads(int nrofThreads)
{
    threads = nrofThreads;
}

} // namespace Op

#include "moc_tasksubmit.cpp"
