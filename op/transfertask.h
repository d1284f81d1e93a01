// One worker of the framework's parallel transfer (op/korvextransfer.h): a
// thread of its own with one new client library connection, which runs the
// transfer command the server asked for ("transmit" with its token) and
// delivers everything through its DelegateClientUser. The connection is
// made by the client library's one way of starting a worker connection
// (ThreadedTransfer::OpenWorker), from the parent connection's settings as
// the parent holds them.
//
// It is also the connection's keep-alive: clearing alive makes the
// connection break its command off at its next poll.

#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

#include "client/threadedtransfer.h"
#include "net/keepalive.h"
#include "op/handover.h"

class DelegateClientUser;
class StrArray;
class StrDict;

class TransferTask : public QObject, public KeepAlive
{
    Q_OBJECT

public:
    // Starts its thread (inheriting the caller's priority) and moves itself
    // there.
    explicit TransferTask(bool unicode);
    // The thread must have ended (finish returned true).
    ~TransferTask() override;

    // What the worker runs: the settings copied from the parent, the
    // charset text ("none" for a server that is not a unicode server, empty
    // to keep the parent's translation), the command, its arguments and the
    // protocol variables (not owned, must outlive the worker) and the
    // delegate (not owned).
    void setWork(const ThreadedTransfer::WorkerSettings &settings, const QString &charset,
                 const char *command, StrArray *arguments, StrDict *variables,
                 DelegateClientUser *clientUser);

    bool IsAlive() override { return alive.load() != 0; }
    void setAlive(bool value) { alive.store(value ? 1 : 0); }

    // Ends the thread, waiting for it at most limitMs; false when it is
    // still running then (the task must not be deleted).
    bool finish(int limitMs);
    // The caller: before it reads what the worker left (its delegate's
    // state), once the worker has completed.
    void acquireResults() { handOver.acquire(); }

signals:
    void TaksCompleted();

private slots:
    void performTaskSlot();
    void doQuit();

private:
    ThreadedTransfer::WorkerSettings settings;
    const char *command = nullptr;
    StrArray *arguments = nullptr;
    StrDict *variables = nullptr;
    DelegateClientUser *clientUser = nullptr;
    QThread thread;
    // The work goes to the thread, and the worker's results come back,
    // through Qt's queues.
    Op::HandOver handOver;
    std::atomic<int> alive{1};
    const bool unicode;
};
