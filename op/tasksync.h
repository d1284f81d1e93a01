// The sync task: the plain task with the framework's parallel transfer
// (op/korvextransfer.h), whose workers report progress through the task's
// own progress state (op/taskprogress.h). It posts each file's record, counts
// the files against the "totalFileCount" of the first record and posts a
// progress item at every whole percentage, and, with the operation variable
// "syncLimit" above 0, stops the command quietly (no cancellation message)
// once more files than that have been reported.

#pragma once

#include "op/task.h"
#include "op/taskparalleltransfer.h"
#include "op/taskprogress.h"

namespace Op
{

class TaskSync : public Task, public ProgressReceiver
{
    Q_OBJECT

public:
    TaskSync();

    KorvexTransfer *transfer() { return parallel.transfer(); }
    ProgressState *progressState() { return parallel.progressState(); }
    int numberOfThreads() const { return parallel.numberOfThreads(); }

    ClientTransfer *GetTransfer() override;
    ClientProgress *CreateProgress(int type) override;
    ClientProgress *CreateProgress(int type, int64_t size) override;
    int ProgressIndicator() override;
    int CanParallelProgress(int type) override;
    void OutputStat(StrDict *record) override;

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
    // The pool thread's, in OutputStat only.
    qint32 fileCounter = 0;
    qint32 totalFileCount = 0;
    qint32 lastPercentage = -1;
};

} // namespace Op
