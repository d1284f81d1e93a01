// The tasks the scheduler has taken but not yet started, and the tasks it
// has put aside while it recovers a login, a password change, a server
// trust or a lost connection. It decides which task may start in each
// connection status. Main thread only; it does not own the tasks.
//
// A task leaves the queue when it is started, when everything is
// cancelled, and through remove: the scheduler calls it when a task has
// sent its done item and when a task that is not running is cancelled, so a
// finished or cancelled task is never taken again.

#pragma once

#include <QList>
#include <QObject>

#include "op/connectionstatus.h"

namespace Op
{

class Task;

class TaskQueue : public QObject
{
    Q_OBJECT

public:
    explicit TaskQueue(QObject *parent = nullptr);
    ~TaskQueue() override;

    // At the end; an info or protects task overtakes a non-empty queue.
    void append(Task *task);
    // At the head: a retried task.
    void prepend(Task *task);
    // The head task, removed; ask canRunNext first (the queue must not be
    // empty).
    Task *takeFirst();
    // Whether the head task may start in the status.
    bool canRunNext(ConnectionStatus status) const;
    void suspend(Task *task);
    // Every suspended task to the head, the most recently suspended first
    // to run last (each is taken from the front of the suspended list and
    // put at the head).
    void resumeSuspended();
    // Removes and cancels every queued task, then every suspended one.
    void cancelAll();
    // Takes the task out of both lists, wherever it is.
    void remove(Task *task);

    bool isEmpty() const { return queue.isEmpty(); }
    int count() const { return queue.size(); }
    int suspendedCount() const { return suspended.size(); }
    bool contains(const Task *task) const;

private:
    QList<Task *> queue;
    QList<Task *> suspended;
};

} // namespace Op
