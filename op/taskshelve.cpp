// The shelve task (taskshelve.h).

#include "op/taskshelve.h"

#include <QMutexLocker>

namespace Op
{

TaskShelve::TaskShelve() : Task(OpTypes_h::OT_Shelve, nullptr)
{
    KorvexTransferController *controller = parallelTransfer.controller();
    connect(this, &TaskShelve::canceled, controller, &KorvexTransferController::cancel);
    connect(controller, &KorvexTransferController::runningParallel, this,
            &TaskShelve::switchToParallelMode);
    connect(controller, &KorvexTransferController::pipeError, this, &TaskShelve::receiveError);
    connect(controller, &KorvexTransferController::pipeMessage, this, &TaskShelve::receiveMessage);
    // Direct: aboutToRun comes on the pool thread just before the command,
    // and the transfer reads the flag there.
    connect(this, &Task::aboutToRun, this, qOverload<bool>(&TaskShelve::isConnectionUnicode),
            Qt::DirectConnection);
}

ClientTransfer *TaskShelve::GetTransfer()
{
    return &parallelTransfer;
}

void TaskShelve::cancel()
{
    QMutexLocker locker(&cancelLock);
    Task::cancel();
    if (cancelled) return;
    cancelled = true;
    emit canceled();
}

void TaskShelve::isConnectionUnicode(bool isUnicode)
{
    parallelTransfer.setUnicode(isUnicode);
    if (!isUnicode) parallelTransfer.setCharset(QStringLiteral("none"));
}

} // namespace Op

#include "moc_taskshelve.cpp"
