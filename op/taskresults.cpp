// Result delivery of the task (task.h): items posted from any thread arrive
// as result events on the task's thread, are queued in order and processed
// one by one into the operation's signals. Failures are held one behind and
// the last is emitted at the done item; the scheduler's error prompter is
// asked about those the operation does not suppress or ignore. The loop
// hands control back to the event loop every 50 ms so a command with tens of
// thousands of records leaves the main thread responsive.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>

#include "coreutil/debuglog.h"
#include "op/commandgroupscope.h"
#include "op/errorprompter.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/msgcatalog.h"
#include "support/platform/syserror.h"

namespace Op
{

namespace
{

DebugLog::Category *resultsTaskLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Task");
    return category;
}

// How long the delivery loop keeps the thread before it lets other events in.
const qint64 yieldIntervalMs = 50;

} // namespace

void Task::postResult(const ResultItem &item)
{
    if (item.kind == ResultItem::Done)
    {
        // Only the first done item gets through; nothing follows it.
        if (donePosted.exchange(true)) return;
    }
    else if (donePosted.load())
        return;
    ResultEvent *event = new ResultEvent(item);
    results.release();
    QCoreApplication::postEvent(this, event, Qt::NormalEventPriority);
}

void Task::queueResultFirst(const ResultItem &item)
{
    pending.prepend(item);
}

bool Task::event(QEvent *e)
{
    // Before the event is read at all: a result event was built on the
    // thread that posted it.
    results.acquire();
    if (e->type() != ResultEvent::eventType) return Operation::event(e);
    const ResultEvent *resultEvent = static_cast<const ResultEvent *>(e);

    // Operations that receivers create while they handle these results
    // join the task's command group.
    CommandGroupScope scope(*this);
    pending.append(resultEvent->item());
    if (draining) return true;
    draining = true;

    // processEvents below may let a receiver delete this task; the guard
    // notices, and the loop stops touching it.
    QPointer<Task> guard(this);
    // The clock runs across events: Qt delivers every event already posted
    // in one go, so with one item per event the yield must count the time
    // since the last one, not since this event came.
    if (!sinceYield.isValid()) sinceYield.start();
    while (!pending.isEmpty())
    {
        if (sinceYield.elapsed() > yieldIntervalMs)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!guard) return true;
            sinceYield.restart();
            if (pending.isEmpty()) break;
        }
        const ResultItem item = pending.takeFirst();
        processResult(item);
        if (!guard) return true;
    }

    if (!doneWasSent)
    {
        draining = false;
        return true;
    }
    if (resultsTaskLog()->isEnabled(4))
        DebugLog::write(4, "Op.Task",
                        QStringLiteral("OpTask: event(): mDoneSent T, emit doneSent"));
    // draining stays set: nothing that arrives later is processed.
    emit doneSent(this);
    if (guard) clearConnectionPassword();
    return true;
}

void Task::processResult(const ResultItem &item)
{
    switch (item.kind)
    {
    case ResultItem::Start:
        logStart();
        emit start(*this);
        break;
    case ResultItem::Message:
        processMessage(item.message);
        break;
    case ResultItem::Text:
        emit text(*this, item.text);
        break;
    case ResultItem::Binary:
        emit binary(*this, item.data);
        break;
    case ResultItem::TaggedData:
        emit taggedData(*this, item.tags);
        break;
    case ResultItem::FstatData:
        emit fstatData(*this, item.fstat);
        break;
    case ResultItem::Progress:
        emit progress(*this, item.current, item.total);
        break;
    case ResultItem::Done:
        processDone();
        break;
    }
}

void Task::logStart() const
{
    // The command line honours suppressArgumentsInLog, so arguments marked
    // as not for the log (secrets among them) never reach it.
    const QString line = logCommandLine().mid(3);
    const CommandGroupRef group = commandGroup();
    if (resultsTaskLog()->isEnabled(1) && !group.isNull())
        DebugLog::write(1, "Op.Task",
                        QStringLiteral("[") + taskAddress(this) + QStringLiteral("] ") +
                            group.description() + QStringLiteral(" ") + line);
    else if (resultsTaskLog()->isEnabled(0))
        DebugLog::write(0, "Op.Task",
                        QStringLiteral("[") + taskAddress(this) + QStringLiteral("] ") + line);
}

bool Task::isHostReportedStorageFault(const Op::Message &message) const
{
    return Platform::IsStorageFault(message.localSystemError()) &&
           property(hostReportsStorageFaultsProperty).toBool();
}

void Task::logMessage(const Op::Message &message) const
{
    if (!resultsTaskLog()->isEnabled(0)) return;
    if (isHostReportedStorageFault(message)) return;
    DebugLog::write(0, "Op.Task",
                    QStringLiteral("[") + taskAddress(this) + QStringLiteral("][") +
                        QString::number(static_cast<quint32>(message.code()), 16) +
                        QStringLiteral("] ") + message.text().trimmed());
}

void Task::processMessage(Op::Message message)
{
    if (message.isFailure())
    {
        // Held one behind: the newest failure waits for done, the one it
        // replaces is emitted now.
        QMutexLocker locker(&failureLock);
        std::swap(message, heldFailure);
    }
    if (message.isEmpty()) return;
    const bool report = message.isFailure() && shouldReportToPrompter(message);
    message.setReportToPrompter(report);
    logMessage(message);
    emit this->message(*this, message);
    if (report) reportToPrompter(message);
}

void Task::processDone()
{
    const Op::Message held = failureMessage();
    if (!held.isEmpty())
    {
        Op::Message shown = held;
        shown.setReportToPrompter(shouldReportToPrompter(held));
        logMessage(shown);
        emit message(*this, shown);
        reportToPrompter(shown);
    }
    emit done(*this);
    if (resultsTaskLog()->isEnabled(4))
        DebugLog::write(4, "Op.Task",
                        QStringLiteral("OpTask: ResultItem::Done: setting mDoneSent to T"));
    doneWasSent = true;
}

bool Task::shouldReportToPrompter(const Op::Message &message) const
{
    if (suppressErrorDialog()) return false;
    if (!scheduler || !scheduler->errorPrompter()) return false;
    if (message.isId(MsgFramework::OperationCancelledUser)) return false;
    if (isIgnoredErrorCode(message.code())) return false;
    if (isIgnoredGeneric(message.generic())) return false;
    if (isHostReportedStorageFault(message)) return false;
    return true;
}

void Task::reportToPrompter(const Op::Message &message)
{
    if (!shouldReportToPrompter(message)) return;
    setSuppressErrorDialog(scheduler->errorPrompter()->promptUnhandledError(this, message));
}

} // namespace Op
