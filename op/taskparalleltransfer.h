// The framework's parallel transfer as a file-moving task holds it (the
// shelve, submit and sync tasks, op/taskshelve.h, op/tasksubmit.h,
// op/tasksync.h): the transfer it hands the client library
// (op/korvextransfer.h), the progress state its progress objects share
// (op/taskprogress.h), and the wiring between the task and the transfer's
// controller. The task names, by options, which of that wiring it wants.
//
// Made in the task's constructor on the main thread, deleted with the task.
// A task befriends this class, so that it may connect the task's protected
// slots.

#pragma once

#include <QMutex>
#include <QMutexLocker>

#include "op/korvextransfer.h"
#include "op/task.h"
#include "op/taskprogress.h"

namespace Op
{

class TaskParallelTransfer
{
public:
    enum Option
    {
        // The workers report progress through the task's progress state.
        WorkerProgress = 0x1,
        // The workers speak as the task's connection does (unicode or not).
        ConnectionCharset = 0x2,
        // numberOfThreads follows the switch to parallel mode.
        CountThreads = 0x4,
    };

    // receiver: the task, when it takes progress records; may be null.
    explicit TaskParallelTransfer(ProgressReceiver *receiver) : progress(receiver) {}

    // Connects the task and the controller: the task's canceled signal
    // cancels the workers, the controller's switch to parallel mode is the
    // task's switchToParallelMode, and the workers' errors and messages
    // are the task's own.
    template <typename T> void attach(T *task, int options);

    KorvexTransfer *transfer() { return &parallel; }
    ProgressState *progressState() { return &progress; }
    // A progress object on the shared state (ClientUser::CreateProgress).
    ClientProgress *createProgress() { return new TaskProgress(&progress); }
    int numberOfThreads() const { return threads; }

    // The task's cancel: baseCancel (the base task's cancel) every time,
    // announce (the task's canceled signal) the first time only. Cancels
    // may come from several threads at once, hence the lock around both.
    template <typename BaseCancel, typename Announce>
    void cancel(BaseCancel baseCancel, Announce announce)
    {
        QMutexLocker locker(&cancelLock);
        baseCancel();
        if (cancelled) return;
        cancelled = true;
        announce();
    }

private:
    void setConnectionUnicode(bool isUnicode)
    {
        parallel.setUnicode(isUnicode);
        if (!isUnicode) parallel.setCharset(QStringLiteral("none"));
    }

    KorvexTransfer parallel;
    ProgressState progress;
    int threads = 1;
    bool cancelled = false;
    QMutex cancelLock;
};

template <typename T> void TaskParallelTransfer::attach(T *task, int options)
{
    KorvexTransferController *controller = parallel.controller();
    if (options & WorkerProgress) controller->setProgressState(&progress);
    QObject::connect(task, &T::canceled, controller, &KorvexTransferController::cancel);
    QObject::connect(controller, &KorvexTransferController::runningParallel, task,
                     &T::switchToParallelMode);
    QObject::connect(controller, &KorvexTransferController::pipeError, task, &T::receiveError);
    QObject::connect(controller, &KorvexTransferController::pipeMessage, task, &T::receiveMessage);
    // Direct: aboutToRun comes on the pool thread just before the command,
    // and the transfer reads the flag there.
    if (options & ConnectionCharset)
        QObject::connect(
            task, &Task::aboutToRun, task,
            [this](bool isUnicode) { setConnectionUnicode(isUnicode); }, Qt::DirectConnection);
    if (options & CountThreads)
        QObject::connect(task, &T::switchToParallelMode, task,
                         [this](int nrofThreads) { threads = nrofThreads; });
}

} // namespace Op
