// The task runner: the job the scheduler hands to its thread pool for one
// started task. It runs the task's command on the connection the scheduler
// acquired for it (a HelperConnection for clones) and reports back with
// taskCompleted, which reaches the scheduler on the main thread through a
// queued connection. The pool deletes the runner when its run returns.
// Both crossings go through Qt's own queues, so each is marked with a
// HandOver (op/handover.h): one shared by all runners on the way in, the
// scheduler's on the way back.

#pragma once

#include <QObject>
#include <QRunnable>
#include <QVariant>

#include <functional>

#include "op/connection.h"
#include "op/handover.h"
#include "op/helperconnection.h"
#include "op/task.h"

namespace Op
{

class TaskRunner : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // connection: the pool's connection for the task; for an OT_Clone task
    // it is a HelperConnection. Neither is owned.
    TaskRunner(Task *task, Connection *connection);
    ~TaskRunner() override;

    // Called on the pool thread once taskCompleted is emitted, so that a
    // main thread sleeping in a wait can wake up early.
    void setCompletionNotice(std::function<void()> notice) { completionNotice = std::move(notice); }

    // The scheduler's hand-over for completions: run holds it across the
    // emit of taskCompleted and the completion notice, and the receiving
    // slot (or the scheduler's destructor) acquires it, so what the
    // command wrote to the task and its connection, and the signal's copied
    // arguments, are seen as ordered. Not owned; it must outlive every
    // runner (the scheduler's does, as the scheduler waits for its pool).
    void setCompletionHandOver(HandOver *handOver) { completionHandOver = handOver; }

    // Publishes the runner, its task and its connection as the scheduler's
    // thread left them; called last, just before the pool is given the
    // runner. run acquires the same mark before it reads anything.
    void handOver();

    Task *task() const { return runTask; }

    // On a pool thread: runs the command, then emits taskCompleted with the
    // task and its connection (as "Op::HelperConnection*" for clones, else
    // "Op::Connection*").
    void run() override;

signals:
    void taskCompleted(Op::Task *task, const QVariant &connection);

private:
    Task *runTask;
    Connection *connection = nullptr;
    HelperConnection *helperConnection = nullptr;
    std::function<void()> completionNotice;
    HandOver *completionHandOver = nullptr;
};

} // namespace Op
