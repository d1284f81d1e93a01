// The task waiter (taskwaiter.h).

#include "op/taskwaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "coreutil/debuglog.h"
#include "op/context.h"
#include "op/operation.h"

namespace Op
{

namespace
{

const int stepMs = 100;

} // namespace

TaskWaiter::TaskWaiter(Operation *op, Context *context, int timeLimitMs) : QObject(nullptr)
{
    const QString word = op->command();
    connect(op, &Operation::finished, this, &TaskWaiter::finished);
    connect(op, &QObject::destroyed, this, [this]() { operationGone = true; });
    context->runOperation(op);

    QDeadlineTimer deadline(timeLimitMs);
    // Each slice sleeps until an event comes; the timer makes sure one does
    // at least every slice, so the wait neither spins nor outlasts its limit.
    QTimer wake;
    wake.start(stepMs);
    for (;;)
    {
        if (finishedFlag || operationGone) break;
        if (deadline.hasExpired())
        {
            timeLimitReached = true;
            qWarning("TaskWaiter: gave up waiting for zv %s after %d ms", qPrintable(word),
                     timeLimitMs);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

TaskWaiter::~TaskWaiter() = default;

void TaskWaiter::finished(const Op::Operation &op)
{
    if (DebugLog::Category::get("Op.Task")->isEnabled(4))
        DebugLog::write(4, "Op.Task",
                        QStringLiteral("TaskWaiter: task finished slot: ") + op.command());
    finishedFlag = true;
}

} // namespace Op

#include "moc_taskwaiter.cpp"
