// The task runner: the job the scheduler hands to its thread pool for one
// started task. It runs the task's command on the connection the scheduler
// acquired for it (a HelperConnection for clones) and reports back with
// taskCompleted, which reaches the scheduler on the main thread through a
// queued connection. The pool deletes the runner when its run returns.

#pragma once

#include <QObject>
#include <QRunnable>
#include <QVariant>

#include <functional>

#include "op/connection.h"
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
};

} // namespace Op
