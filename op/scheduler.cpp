// The scheduler (scheduler.h): queueing, starting tasks on the pool,
// completion and the recovery chain, busy and idle, configuration changes
// and the bounded waits. Every log line goes to "Op.Scheduler".

#include "op/scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "coreutil/debuglog.h"
#include "op/connection.h"
#include "op/connectionpool.h"
#include "op/errorprompter.h"
#include "op/registration_p.h"
#include "op/resultitem.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "op/taskrunner.h"
#include "support/errorid.h"
#include "support/msgcatalog.h"

namespace Op
{

namespace
{

DebugLog::Category *schedulerLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Scheduler");
    return category;
}

bool schedulerLogs(int level)
{
    return schedulerLog()->isEnabled(level);
}

void writeLog(int level, const QString &line)
{
    DebugLog::write(level, "Op.Scheduler", line);
}

// A line about a task: the text, then the task's log form.
void schedulerLogTask(int level, const char *text, const Task *task)
{
    if (schedulerLogs(level)) writeLog(level, QLatin1String(text) + taskLogForm(task));
}

QString address(const void *object)
{
    return taskAddress(object);
}

// The longest sleep of one round of a wait: short enough that result events
// posted while a command runs are handed on promptly.
const int waitSliceMs = 5;

bool needsLoginFirst(ConnectionStatus status)
{
    return status == CS_LoggingIn || status == CS_GettingLoginPassword ||
           status == CS_GettingMFAuth || status == CS_LoginPreflight;
}

} // namespace

int Scheduler::defaultMaxThreadCount()
{
    const int ideal = QThread::idealThreadCount();
    return ideal >= 5 ? ideal : 4;
}

Scheduler::Scheduler(QObject *parent)
    : QObject(parent), threads(this), taskQueue(new TaskQueue(this)),
      pool(new ConnectionPool(this)), backoffTimer(this), retryTimer(this)
{
    backoffTimer.setSingleShot(true);
    connect(&backoffTimer, &QTimer::timeout, this, &Scheduler::runConnectionRetry);
    threads.setMaxThreadCount(defaultMaxThreadCount());
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(retryIntervalMs);
    connect(&retryTimer, &QTimer::timeout, this, &Scheduler::runNextTask);
}

Scheduler::~Scheduler()
{
    if (schedulerLogs(4)) writeLog(4, QStringLiteral("Destruct OpScheduler") + address(this));
    retryTimer.stop();
    // Running commands are broken off so that the wait for the pool ends.
    for (Task *task : std::as_const(runningTasks))
        task->cancel();
    threads.waitForDone();
    // The pool's wait is ordered inside Qt, out of the thread sanitizer's
    // sight: taking the runners' completion mark states that every runner's
    // use of its task and of this scheduler (the mark itself) came before
    // the deletes below, also for completions not yet delivered.
    completions.acquire();
    runningTasks.clear();
    // The tasks never done are still ours; their queued results go with
    // them.
    const QList<Task *> taken = takenTasks.values();
    takenTasks.clear();
    for (Task *task : taken)
    {
        disconnect(task, nullptr, this, nullptr);
        delete task;
    }
    delete prompter;
}

ErrorPrompter *Scheduler::setErrorPrompter(ErrorPrompter *newPrompter)
{
    ErrorPrompter *previous = prompter;
    prompter = newPrompter;
    return previous;
}

ConnectionStatus Scheduler::status() const
{
    return unavailable ? CS_Unavailable : connectionStatus;
}

void Scheduler::setStatus(ConnectionStatus status, const Op::Message &message)
{
    if (status == connectionStatus) return;
    const ConnectionStatus previous = connectionStatus;
    connectionStatus = status;
    // While unavailable the host sees CS_Unavailable whatever is stored.
    if (!unavailable) emit statusChanged(previous, status, message);
}

bool Scheduler::scheduleOperation(Operation *op)
{
    Task *task = qobject_cast<Task *>(op);
    if (!task)
    {
        delete op;
        return false;
    }
    return schedule(task);
}

bool Scheduler::schedule(Task *task)
{
    task->setScheduler(this);
    if (schedulerLogs(1))
        writeLog(1, QStringLiteral("Starting operation ") + task->logCommandLine() +
                        QStringLiteral("  ") + QString::number(outstanding) +
                        QStringLiteral(" currently running before this one"));
    if (schedulerLogs(4))
        writeLog(4, QStringLiteral("Task starting: ") + address(this) + task->command() +
                        QStringLiteral(", OutstandingTasks: ") + QString::number(outstanding));

    if (outstanding++ == 0) emit beginBusy();
    trackTask(task);
    if (task->type() == OpTypes_h::OT_Login) watchLastMessage(task);
    taskQueue->append(task);

    // Work refused in these states ends with the failure that led there.
    if (stopped)
    {
        endQueuedWork(stopReason);
    }
    else if (unavailable)
    {
        if (schedulerLogs(1))
            writeLog(1, QStringLiteral("Trying to run operation ") + task->logCommandLine() +
                            QStringLiteral(" while disconnected"));
        endQueuedWork(reason);
    }
    else if (connectionStatus == CS_ConfirmingFingerprint ||
             connectionStatus == CS_AuthenticationFailed || connectionStatus == CS_GettingMFAuth)
    {
        endQueuedWork(reason);
    }
    // CS_Unavailable without the give-up is a connection retry on its way:
    // new work waits in the queue and runs after it, as work that failed
    // meanwhile does. Ending it here would also end the waiting retry and
    // leave the status behind it for good.
    return runNextTask();
}

void Scheduler::trackTask(Task *task)
{
    takenTasks.insert(task);
    connect(task, &Task::doneSent, this, &Scheduler::onTaskDone);
    // A task its owner deletes early is no longer outstanding.
    connect(task, &QObject::destroyed, this,
            [this, task]()
            {
                runningTasks.removeAll(task);
                runningConnections.remove(task);
                forgetTask(task);
                if (takenTasks.remove(task) && --outstanding == 0) emit endBusy();
            });
}

void Scheduler::armRetry()
{
    // One timer for every refused start: a burst of schedules while the
    // pool is full leaves one retry cycling, not one per call.
    if (!retryTimer.isActive()) retryTimer.start();
}

bool Scheduler::startRunner(QRunnable *runner)
{
    return startHook ? startHook(runner) : threads.tryStart(runner);
}

bool Scheduler::runNextTask()
{
    if (schedulerLogs(3)) writeLog(3, QStringLiteral("runNextTask"));
    if (heldForTesting) return false;
    if (!taskQueue->canRunNext(connectionStatus))
    {
        if (schedulerLogs(3)) writeLog(3, QStringLiteral("no work ready"));
        return false;
    }
    if (threads.activeThreadCount() >= threads.maxThreadCount())
    {
        if (schedulerLogs(3)) writeLog(3, QStringLiteral("over thread quota"));
        armRetry();
        return false;
    }
    if (!pool->hasFreeSlot())
    {
        if (schedulerLogs(3)) writeLog(3, QStringLiteral("no connection available"));
        return false;
    }

    Task *task = taskQueue->takeFirst();
    if (needsLoginFirst(status()) && task->type() != OpTypes_h::OT_Login)
    {
        if (schedulerLogs(3)) writeLog(3, QStringLiteral("not logged in"));
        taskQueue->prepend(task);
        return false;
    }

    Connection *connection = pool->acquire(task->type());
    runningTasks.append(task);
    runningConnections.insert(task, connection);
    connect(this, &Scheduler::cancel, task, &Task::cancel, Qt::QueuedConnection);
    auto *runner = new TaskRunner(task, connection);
    connect(runner, &TaskRunner::taskCompleted, this, &Scheduler::onTaskCompleted);
    runner->setCompletionNotice([this]() { noteRunnerCompleted(); });
    runner->setCompletionHandOver(&completions);

    if (schedulerLogs(3)) writeLog(3, QStringLiteral("trying to start task thread"));
    // Last before the pool sees it: everything above is what the runner reads.
    runner->handOver();
    if (startRunner(runner))
    {
        if (schedulerLogs(3)) writeLog(3, QStringLiteral("task thread started"));
        return true;
    }

    // The pool refused although a thread looked free: undo the start, so
    // the task keeps its place and nothing stays held, and try again soon.
    if (schedulerLogs(0)) writeLog(0, QStringLiteral("unexpected problem starting task"));
    delete runner;
    disconnect(this, &Scheduler::cancel, task, &Task::cancel);
    runningTasks.removeAll(task);
    runningConnections.remove(task);
    pool->release(connection, nullptr);
    taskQueue->prepend(task);
    armRetry();
    return false;
}

void Scheduler::noteRunnerCompleted()
{
    wake.release();
}

void Scheduler::sleepBriefly(int maxMs)
{
    // Woken by the first report; the others of the round are taken along.
    if (wake.tryAcquire(1, qMax(1, maxMs))) wake.tryAcquire(wake.available());
}

void Scheduler::onTaskCompleted(Op::Task *task, const QVariant &connection)
{
    completions.acquire();
    if (!task) return;
    // A task deleted while it ran left only its connection to give back.
    const bool known = takenTasks.contains(task);
    Connection *used = connection.value<HelperConnection *>();
    if (!used) used = connection.value<Connection *>();
    if (!known)
    {
        if (used) pool->release(used, nullptr);
        runNextTask();
        return;
    }
    if (task->hasUnprocessedResults())
    {
        // The task's delivery loop let this completion in before the
        // results posted ahead of it, and the flows decide by the failure
        // among them: the completion waits until they are processed.
        QPointer<Task> guard(task);
        QMetaObject::invokeMethod(
            this,
            [this, guard, connection]()
            {
                if (guard)
                {
                    onTaskCompleted(guard.data(), connection);
                    return;
                }
                // Deleted meanwhile: only its connection is left to give back.
                Connection *used = connection.value<HelperConnection *>();
                if (!used) used = connection.value<Connection *>();
                if (used) pool->release(used, nullptr);
                runNextTask();
            },
            Qt::QueuedConnection);
        return;
    }

    schedulerLogTask(1, "Task completed ", task);
    disconnect(this, &Scheduler::cancel, task, &Task::cancel);
    runningTasks.removeAll(task);
    runningConnections.remove(task);

    ConnectionSettings settings;
    if (used)
    {
        settings = used->settings();
        pool->release(used, task);
    }

    if (task->resultMessage().generic() != EV_COMM) ++answeredTasks;
    if (!endBrokenOffTask(task) && (stopped || !offerToRecoveryFlows(task, settings)))
        task->postResult(ResultItem(ResultItem::Done));
    runNextTask();
}

bool Scheduler::offerToRecoveryFlows(Task *task, const ConnectionSettings &settings)
{
    return retryUnicode(task, settings) || confirmFingerprint(task, settings) ||
           retryConnection(task, settings) || handleLoginError(task, settings) ||
           handleMFAuth(task, settings);
}

void Scheduler::onTaskDone(Op::Task *task)
{
    if (schedulerLogs(1))
        writeLog(1, QStringLiteral("Task being finished ") + taskLogForm(task) +
                        QStringLiteral(" ") + QString::number(outstanding - 1) +
                        QStringLiteral(" remaining"));
    if (schedulerLogs(4))
        writeLog(4, QStringLiteral("Task Done:") + address(this) +
                        QStringLiteral("OutstandingTasks: ") + QString::number(outstanding - 1));
    taskQueue->remove(task);
    forgetTask(task);
    if (takenTasks.remove(task) && --outstanding == 0) emit endBusy();
    if (schedulerLogs(4))
        writeLog(4, QStringLiteral("Task Done: emit task->finished(): ") + task->command());
    disconnect(task, &QObject::destroyed, this, nullptr);
    emit task->finished(*task);
    task->deleteLater();
}

Configuration Scheduler::configuration() const
{
    return pool->configuration();
}

void Scheduler::setWorkingDirectory(const QString &path)
{
    pool->setWorkingDirectory(path);
}

bool Scheduler::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;)
    {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        if (outstanding == 0) return true;
        // A connection retry whose back-off has passed: its timer cannot
        // fire while only posted events are delivered.
        if (waitingTask && backoffDeadline.hasExpired()) runConnectionRetry();
        int slice = waitSliceMs;
        if (timeoutMs > 0)
        {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0) return false;
            slice = static_cast<int>(qMin<qint64>(slice, left));
        }
        sleepBriefly(slice);
    }
}

bool Scheduler::setConfiguration(const Configuration &configuration, int limitMs)
{
    const int limit = limitMs > 0 ? limitMs : defaultDrainLimitMs;
    bool drained = waitUntilIdle(limit);
    if (!drained)
    {
        if (schedulerLogs(0))
            writeLog(0, QStringLiteral("setConfiguration: ") + QString::number(outstanding) +
                            QStringLiteral(" tasks still outstanding after ") +
                            QString::number(limit) + QStringLiteral(" ms; cancelling them"));
        taskQueue->cancelAll();
        emit cancel();
        waitUntilIdle(limit);
    }

    if (QObject *owner = parent())
    {
        bool ok = false;
        const int count = owner->property("maxScheduledThreads").toInt(&ok);
        if (ok && count > 0) threads.setMaxThreadCount(count);
    }
    const Configuration previous = pool->configuration();
    pool->setConfiguration(configuration);
    emit configurationChanged(configuration, previous);
    return drained;
}

bool Scheduler::retryUnicode(Task *task, const ConnectionSettings &settings)
{
    if (!task->resultMessage().isId(MsgServer::UnicodeServerPermitsOnlyUnicode)) return false;
    // Only a charset the client library knows changes what the next link
    // sends, and one retry shows whether it did: anything else would refuse
    // the same way again, without end.
    const bool charsetKnown =
        !settings.configuration().charset().isEmpty() && settings.charsetIfUnicode() != -1;
    if (charsetKnown && !unicodeRetried.contains(task))
    {
        schedulerLogTask(1, "Will retry in unicode mode", task);
        unicodeRetried.insert(task);
        taskQueue->prepend(task);
        return true;
    }
    if (charsetKnown)
        schedulerLogTask(1, "Unicode server refused the retry; failing", task);
    else
        schedulerLogTask(1, "Unicode server but no charset; failing", task);
    task->postResult(ResultItem(ResultItem::Done));
    return true;
}

void registerSchedulerTypes()
{
    schedulerLog();
    DebugLog::Category::get("Op.Context");
    qRegisterMetaType<Op::HelperConnection *>("Op::HelperConnection*");
    qRegisterMetaType<Op::MaxPerm>("Op::OpTypes_h::MaxPerm");
}

} // namespace Op

#include "moc_scheduler.cpp"
