// The task waiter (taskwaiter.h).

#include "op/taskwaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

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

    QMutex mutex;
    QWaitCondition nothing;
    QDeadlineTimer deadline(timeLimitMs);
    QMutexLocker locker(&mutex);
    for (;;)
    {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        if (finishedFlag || operationGone) break;
        if (deadline.hasExpired())
        {
            timeLimitReached = true;
            qWarning("TaskWaiter: gave up waiting for zv %s after %d ms", qPrintable(word),
                     timeLimitMs);
            break;
        }
        // Sleeps: results posted meanwhile are delivered in the next round.
        nothing.wait(&mutex, QDeadlineTimer(qMin<qint64>(stepMs, deadline.remainingTime())));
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
