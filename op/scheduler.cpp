// The scheduler (scheduler.h).

#include "op/scheduler.h"

#include "op/errorprompter.h"
#include "op/task.h"
#include "op/taskqueue.h"

namespace Op
{

Scheduler::Scheduler(QObject *parent) : QObject(parent), taskQueue(new TaskQueue(this)) {}

Scheduler::~Scheduler()
{
    delete prompter;
}

ErrorPrompter *Scheduler::setErrorPrompter(ErrorPrompter *newPrompter)
{
    ErrorPrompter *previous = prompter;
    prompter = newPrompter;
    return previous;
}

bool Scheduler::scheduleOperation(Operation *op)
{
    Task *task = qobject_cast<Task *>(op);
    if (!task)
    {
        delete op;
        return false;
    }
    task->setScheduler(this);
    connect(task, &Task::doneSent, this, &Scheduler::onTaskDone);
    taskQueue->append(task);
    return true;
}

void Scheduler::onTaskDone(Op::Task *task)
{
    taskQueue->remove(task);
    emit task->finished(*task);
    task->deleteLater();
}

} // namespace Op
