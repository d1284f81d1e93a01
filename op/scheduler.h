// The scheduler: takes the operations the context hands it, binds each task
// to itself, and finishes a task once its results are delivered. It holds
// the host's error prompter, which the tasks ask about failures that no
// recovery flow takes up.
//
// So far it holds the prompter, the queue of taken tasks and the finishing
// of tasks; starting tasks on the pool through the task runner, the
// connection pool and the recovery flows come with the scheduler proper.

#pragma once

#include <QObject>

#include "op/connectionstatus.h"

namespace Op
{

class ErrorPrompter;
class Operation;
class Task;
class TaskQueue;

class Scheduler : public QObject
{
    Q_OBJECT

public:
    explicit Scheduler(QObject *parent = nullptr);
    // Deletes the installed prompter.
    ~Scheduler() override;

    // Null when none is installed. Owned while installed.
    ErrorPrompter *errorPrompter() const { return prompter; }
    // Installs the prompter (taking ownership) and hands the previous one
    // back to the caller, who then owns it.
    ErrorPrompter *setErrorPrompter(ErrorPrompter *newPrompter);

    ConnectionStatus status() const { return connectionStatus; }
    // The taken tasks not yet started; owned (a child).
    TaskQueue *queue() const { return taskQueue; }

    // Takes the operation: binds the task to this scheduler, queues it and
    // finishes it (out of the queue, finished, then a deferred delete) once
    // it has sent its done item.
    // False, and the operation deleted, when it is not a task.
    bool scheduleOperation(Operation *op);

private slots:
    void onTaskDone(Op::Task *task);

private:
    ErrorPrompter *prompter = nullptr;
    TaskQueue *taskQueue;
    ConnectionStatus connectionStatus = CS_Normal;
};

} // namespace Op
