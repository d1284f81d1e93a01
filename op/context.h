// The operations context: the one object through which everything in the
// framework runs its operations and learns the state of the connection. It
// owns the scheduler and hands it every operation it is given.
//
// So far it carries the shut-down state, the status and the hand-over to
// the scheduler; the configuration, the sniffers and the server facts come
// with the context proper.

#pragma once

#include <QObject>

#include "op/connectionstatus.h"

namespace Op
{

class ErrorPrompter;
class Operation;
class Scheduler;

class Context : public QObject
{
    Q_OBJECT

public:
    explicit Context(QObject *parent = nullptr);
    ~Context() override;

    // Announces the operation (schedulingOperation) and hands it over
    // (scheduleOperation); a context that is shut down deletes it instead.
    void runOperation(Operation *op);

    // CS_Shutdown while shut down, else the scheduler's status.
    ConnectionStatus status() const;
    bool isShutDown() const { return shutDown; }

    Scheduler *scheduler() const { return taskScheduler; }
    // Installs the prompter in the scheduler and returns the previous one;
    // changes nothing, and returns null, while shut down.
    ErrorPrompter *setErrorPrompter(ErrorPrompter *prompter);

signals:
    void schedulingOperation(Op::Operation *op);

protected:
    // Hands the operation to the scheduler; subclasses may take over the
    // queueing.
    virtual bool scheduleOperation(Operation *op);

private:
    Scheduler *taskScheduler;
    bool shutDown = false;
};

} // namespace Op
