// The controller of the framework's parallel transfer (op/korvextransfer.h):
// it starts one TransferTask per connection the server asked for (at most
// net.parallel.max of them), hands each its DelegateClientUser, waits on
// the calling pool thread until every worker has completed, and passes
// their messages and errors on to the owning task as queued signals. It
// lives on the thread that made the transfer object (the main thread),
// where the workers' completions and the cancel arrive; that thread's event
// loop must keep running while a transfer waits.

#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "op/handover.h"
#include "op/task.h"

class ClientApi;
class StrArray;
class StrDict;

namespace Op
{
class ProgressState;
}

class KorvexTransferController : public QObject
{
    Q_OBJECT

public:
    // How long a worker's thread may take to end once its command has
    // completed before it is reported as stuck.
    static constexpr int defaultStopLimitMs = 30000;

    KorvexTransferController();

    // Runs command with arguments on threads new connections like client's,
    // each with the protocol variables; 1 when any worker reported an error
    // or a failure, else 0. Blocks the calling thread until all workers have
    // completed.
    int transfer(ClientApi *client, const char *command, StrArray &arguments, StrDict &variables,
                 int threads, bool unicode, const QString &charset);

    // The owning task's progress state for the workers (not owned, may be
    // null: the workers report no progress).
    void setProgressState(Op::ProgressState *state) { progressState = state; }
    Op::ProgressState *progressStateForWorkers() const { return progressState; }
    void setStopLimitMs(int limit) { stopLimitMs = limit; }

signals:
    void runningParallel(int nrofThreads);
    void pipeMessage(const Op::ErrorList &list);
    void pipeError(const Op::ErrorList &list);

public slots:
    void cancel();
    void taskComplete();

private slots:
    // The workers' lists, on this object's thread, passed on as pipeError
    // and pipeMessage.
    void relayError(const Op::ErrorList &list);
    void relayMessage(const Op::ErrorList &list);

private:
    Op::HandOver workerLists;
    std::atomic<bool> cancelled{false};
    bool cancelApplied = false;
    std::atomic<int> running{0};
    Op::ProgressState *progressState = nullptr;
    int stopLimitMs = defaultStopLimitMs;
};
