// The submit task: the form task (the change form from the operation
// variable "inputForm", form errors named by field and line) with the
// framework's parallel transfer (op/korvextransfer.h) handed to the client
// library and progress reported as tagged records (op/taskprogress.h). It
// announces the switch to parallel mode, remembers the number of threads
// and cancels the workers with the command.

#pragma once

#include "op/taskform.h"
#include "op/taskparalleltransfer.h"
#include "op/taskprogress.h"

namespace Op
{

class TaskSubmit : public TaskForm, public ProgressReceiver
{
    Q_OBJECT

public:
    TaskSubmit();

    KorvexTransfer *transfer() { return parallel.transfer(); }
    ProgressState *progressState() { return parallel.progressState(); }
    int numberOfThreads() const { return parallel.numberOfThreads(); }

    ClientTransfer *GetTransfer() override;
    ClientProgress *CreateProgress(int type) override;
    ClientProgress *CreateProgress(int type, int64_t size) override;
    int ProgressIndicator() override;

    // Posts the record as one tagged-data item; any thread.
    void receiveProgress(const Op::TagDict &record) override;

public slots:
    void cancel() override;

signals:
    void canceled();
    void switchToParallelMode(int nrofThreads);

private:
    friend class TaskParallelTransfer;

    TaskParallelTransfer parallel{this};
};

} // namespace Op
