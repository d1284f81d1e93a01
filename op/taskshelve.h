// The shelve task: the plain task with the framework's parallel transfer
// (op/korvextransfer.h) handed to the client library, so that a server that
// asks for the files over several connections gets them from framework
// threads. It announces the switch to parallel mode and cancels the
// workers with the command.

#pragma once

#include <QMutex>

#include "op/korvextransfer.h"
#include "op/task.h"

namespace Op
{

class TaskShelve : public Task
{
    Q_OBJECT

public:
    TaskShelve();

    KorvexTransfer *transfer() { return &parallelTransfer; }

    ClientTransfer *GetTransfer() override;

public slots:
    void cancel() override;
    // Called on the pool thread (aboutToRun, a direct connection) before
    // the command runs: the transfer's workers speak as the server does.
    void isConnectionUnicode(bool isUnicode);

signals:
    void canceled();
    void switchToParallelMode(int nrofThreads);

protected:
    // The base's question about the running connection stays visible
    // beside the slot of the same name.
    using Task::isConnectionUnicode;

private:
    KorvexTransfer parallelTransfer;
    bool cancelled = false;
    QMutex cancelLock;
};

} // namespace Op
