// The operations context (context.h).

#include "op/context.h"

#include "op/operation.h"
#include "op/scheduler.h"

namespace Op
{

Context::Context(QObject *parent) : QObject(parent), taskScheduler(new Scheduler(this)) {}

Context::~Context() = default;

void Context::runOperation(Operation *op)
{
    if (!op)
        return;
    if (shutDown)
    {
        delete op;
        return;
    }
    emit schedulingOperation(op);
    scheduleOperation(op);
}

ConnectionStatus Context::status() const
{
    return shutDown ? CS_Shutdown : taskScheduler->status();
}

ErrorPrompter *Context::setErrorPrompter(ErrorPrompter *prompter)
{
    if (shutDown)
        return nullptr;
    return taskScheduler->setErrorPrompter(prompter);
}

bool Context::scheduleOperation(Operation *op)
{
    return taskScheduler->scheduleOperation(op);
}

} // namespace Op
