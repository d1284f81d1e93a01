// The parallel transfer's controller (korvextransfercontroller.h).

#include "op/korvextransfercontroller.h"

#include <QThread>

#include <memory>
#include <vector>

#include "client/clientapi.h"
#include "client/threadedtransfer.h"
#include "coreutil/debuglog.h"
#include "op/delegateclientuser.h"
#include "op/registration_p.h"
#include "op/transfertask.h"
#include "support/error.h"
#include "support/tunables.h"

namespace
{

// Said when a worker's thread has not ended in time. Outside the
// catalogue: nothing recognises it by number.
const ErrorId WorkerDidNotStop = {
    ErrorId::Make(E_FAILED, 1, EV_COMM, 14, 901),
    "A parallel transfer connection did not stop within %seconds% seconds."};

// Looks the category up on the first call only; registerTransferTypes makes that call, so the
// category exists before a transfer logs.
DebugLog::Category *transferCategory()
{
    static DebugLog::Category *const category = DebugLog::Category::get("ParallelTransfer");
    return category;
}

void transferLog(int level, const QString &text)
{
    if (transferCategory()->isEnabled(level)) DebugLog::write(level, "ParallelTransfer", text);
}

} // namespace

// No parent, because KorvexTransfer holds this object by value and a QObject parent would try to
// delete it.
KorvexTransferController::KorvexTransferController() : QObject(nullptr) {}

void KorvexTransferController::cancel()
{
    // Only raises the flag; the wait loop in transfer passes it to the tasks on its next pass,
    // about 50 ms later at most.
    cancelled.store(true);
}

void KorvexTransferController::taskComplete()
{
    // Each completed worker takes one off the count that transfer waits on.
    running.fetch_sub(1);
}

void KorvexTransferController::relayError(const Op::ErrorList &list)
{
    // This is the hand-over every delegate was constructed with; it is acquired before the list
    // goes on to the listeners.
    workerLists.acquire();
    emit pipeError(list);
}

void KorvexTransferController::relayMessage(const Op::ErrorList &list)
{
    workerLists.acquire();
    emit pipeMessage(list);
}

// Prepares all tasks and delegates, starts the workers, polls until the last has completed, then
// collects the results and ends the threads.
int KorvexTransferController::transfer(ClientApi *client, const char *command, StrArray &arguments,
                                       StrDict &variables, int threads, bool unicode,
                                       const QString &charset)
{
    // The count comes from the server: never more threads and connections
    // than the client is set to open.
    const int most = Tunables::Get(T_NET_PARALLEL_MAX);
    if (threads > most)
    {
        transferLog(
            1, QStringLiteral("Transfer threads capped: %1 asked, %2 used").arg(threads).arg(most));
        threads = most;
    }
    // With a limit of 4, a request for 10 runs 4 workers; a request for -1 becomes 0, so no worker
    // starts and the result is 0.
    if (threads < 0) threads = 0;
    transferLog(2, QStringLiteral("Number of transfer threads: ") + QString::number(threads));

    // Cleared before runningParallel is emitted, so that a cancel sent in answer to that signal is
    // not wiped out.
    cancelled.store(false);
    cancelApplied = false;
    emit runningParallel(threads);

    std::vector<TransferTask *> tasks;
    std::vector<DelegateClientUser *> delegates;
    for (int i = 0; i < threads; ++i)
    {
        TransferTask *task = new TransferTask(unicode);
        connect(task, &TransferTask::TaksCompleted, this, &KorvexTransferController::taskComplete);
        DelegateClientUser *delegate = new DelegateClientUser(unicode, progressState, &workerLists);
        connect(delegate, &DelegateClientUser::sendError, this,
                &KorvexTransferController::relayError);
        connect(delegate, &DelegateClientUser::sendMessage, this,
                &KorvexTransferController::relayMessage);
        tasks.push_back(task);
        delegates.push_back(delegate);
    }

    ThreadedTransfer::WorkerSettings settings;
    settings.ReadFrom(client);

    // Set before any worker starts: a completion that came earlier would be overwritten, and the
    // loop below would never reach zero.
    running.store(threads);
    for (int i = 0; i < threads; ++i)
    {
        // The arguments and variables are passed by address, so the caller's objects must last
        // while the workers use them.
        tasks[i]->setWork(settings, charset, command, &arguments, &variables, delegates[i]);
        QMetaObject::invokeMethod(tasks[i], "performTaskSlot", Qt::AutoConnection);
    }

    if (threads != 0)
    {
        do
        {
            // The tasks are told once only. A cancel does not leave the loop, which still waits
            // for each worker to report completion.
            if (cancelled.load() && !cancelApplied)
            {
                for (TransferTask *task : tasks)
                    task->setAlive(false);
                cancelApplied = true;
            }
            QThread::msleep(50);
        } while (running.load() > 0);
    }

    int result = 0;
    for (int i = 0; i < threads; ++i)
    {
        // The results are acquired before errorSeen is read, since the worker's thread set them.
        tasks[i]->acquireResults();
        if (delegates[i]->errorSeen()) result = 1;
    }

    for (int i = 0; i < threads; ++i)
    {
        // The limit applies to each worker in turn, so several stuck threads add up their waits.
        // Task and delegate are deleted only once the thread has ended.
        if (tasks[i]->finish(stopLimitMs))
        {
            delete tasks[i];
            delete delegates[i];
            continue;
        }
        // A thread that does not end cannot be destroyed: it and its
        // delegate are left to it, and the transfer fails.
        transferLog(0, QStringLiteral("Transfer thread %1 did not stop; left running").arg(i));
        Error stuck;
        // Whole seconds: the default 30000 ms is shown as 30, and 1500 ms would be shown as 1.
        stuck.Set(WorkerDidNotStop) << (stopLimitMs / 1000);
        const Op::ErrorList list = Op::errorToList(stuck, unicode);
        // Delivered before the transfer returns, so that the report comes
        // ahead of the task's done.
        if (QThread::currentThread() == thread())
            emit pipeError(list);
        else
            QMetaObject::invokeMethod(
                this, [this, list] { emit pipeError(list); }, Qt::BlockingQueuedConnection);
        result = 1;
    }
    return result;
}

namespace Op
{

void registerTransferTypes()
{
    transferCategory();
}

} // namespace Op

#include "moc_korvextransfercontroller.cpp"
