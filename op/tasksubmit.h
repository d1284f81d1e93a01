// The submit task: the form task (the change form from the operation
// variable "inputForm", form errors named by field and line) with the
// framework's parallel transfer (op/korvextransfer.h) handed to the client
// library and progress reported as tagged records (op/taskprogress.h). It
// announces the switch to parallel mode, remembers the number of threads
// and cancels the workers with the command.

#pragma once

#include <QMutex>

#include "op/korvextransfer.h"
#include "op/taskform.h"
#include "op/taskprogress.h"

namespace Op
{

class TaskSubmit : public TaskForm, public ProgressReceiver
{
    Q_OBJECT

public:
    TaskSubmit();

    KorvexTransfer *transfer() { return &parallelTransfer; }
    ProgressState *progressState() { return &progress; }
    int numberOfThreads() const { return threads; }

    ClientTransfer *GetTransfer() override;
    ClientProgress *CreateProgress(int type) override;
    ClientProgress *CreateProgress(int type, int64_t size) override;
    int ProgressIndicator() override;

    // Posts the record as one tagged-data item; any thread.
    void receiveProgress(const Op::TagDict &record) override;

public slots:
    void cancel() override;
    void setNumberOfThreads(int nrofThreads);

signals:
    void canceled();
    void switchToParallelMode(int nrofThreads);

private:
    KorvexTransfer parallelTransfer;
    ProgressState progress;
    int threads = 1;
    bool cancelled = false;
    QMutex cancelLock;
};

} // namespace Op
