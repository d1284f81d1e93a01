// The shelve task: the plain task with the framework's parallel transfer
// (op/korvextransfer.h) handed to the client library, so that a server that
// asks for the files over several connections gets them from framework
// threads. It announces the switch to parallel mode and cancels the
// workers with the command.

#pragma once

#include "op/task.h"
#include "op/taskparalleltransfer.h"

namespace Op
{

class TaskShelve : public Task
{
    Q_OBJECT

public:
    TaskShelve();

    KorvexTransfer *transfer() { return parallel.transfer(); }

    ClientTransfer *GetTransfer() override;

public slots:
    void cancel() override;

signals:
    void canceled();
    void switchToParallelMode(int nrofThreads);

private:
    friend class TaskParallelTransfer;

    TaskParallelTransfer parallel{nullptr};
};

} // namespace Op
