// The scheduler of one context: it queues the tasks the context hands it,
// starts each on a thread of its own pool with a connection from its own
// connection pool (through a TaskRunner), and when the runner reports back
// it returns the connection and offers the task to the recovery flows, which
// retry it, put it aside or let it finish. It counts the tasks not yet done
// (busy and idle), keeps the connection status the context reports, applies
// configuration changes once the work has drained, and owns the host's error
// prompter.
//
// Everything here runs on the main thread except TaskRunner::run. Waits on
// the main thread (waitUntilIdle, setConfiguration) deliver posted events
// only, sleep between rounds, and give up at a limit they report.

#pragma once

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <functional>

#include "op/configuration.h"
#include "op/connectionsettings.h"
#include "op/connectionstatus.h"
#include "op/message.h"

class QRunnable;

namespace Op
{

class ConnectionPool;
class ErrorPrompter;
class Operation;
class Task;
class TaskQueue;

class Scheduler : public QObject
{
    Q_OBJECT

public:
    // How long setConfiguration waits for the outstanding work by default.
    static constexpr int defaultDrainLimitMs = 120000;
    // The pause before a start refused for want of a thread is tried again.
    static constexpr int retryIntervalMs = 100;

    explicit Scheduler(QObject *parent = nullptr);
    // Breaks off running commands, waits for the pool threads and deletes
    // every task taken and not yet done, and the installed prompter.
    ~Scheduler() override;

    // The machine's ideal thread count when it is 5 or more, else 4.
    static int defaultMaxThreadCount();

    // Null when none is installed. Owned while installed.
    ErrorPrompter *errorPrompter() const { return prompter; }
    // Installs the prompter (taking ownership) and hands the previous one
    // back to the caller, who then owns it.
    ErrorPrompter *setErrorPrompter(ErrorPrompter *newPrompter);

    // The effective status: CS_Unavailable while unavailable, else the
    // stored one.
    ConnectionStatus status() const;
    ConnectionStatus storedStatus() const { return connectionStatus; }
    bool isUnavailable() const { return unavailable; }

    // Queued and suspended tasks; owned (a child).
    TaskQueue *queue() const { return taskQueue; }
    // Owned (a child).
    ConnectionPool *connectionPool() const { return pool; }
    QThreadPool *threadPool() { return &threads; }
    int outstandingTasks() const { return outstanding; }
    int runningTaskCount() const { return static_cast<int>(runningTasks.size()); }

    bool useAllHostTicket() const { return allHostTicket; }
    void setUseAllHostTicket(bool on) { allHostTicket = on; }

    // Takes the task: binds it to this scheduler, counts it, queues it and
    // tries to start work; the result is runNextTask's.
    bool schedule(Task *task);
    // schedule for a task; any other operation is deleted (false).
    bool scheduleOperation(Operation *op);
    // Starts the head task when the queue's gate, a thread and a connection
    // allow; true when a task thread was started.
    bool runNextTask();

    Configuration configuration() const;
    // Waits (up to limitMs; 0 or below: the default limit) until no task is
    // outstanding, then applies the parent's "maxScheduledThreads" to the
    // thread pool, installs the configuration in the connection pool and
    // emits configurationChanged. When the limit passes it logs, gives up
    // the queued and running work, waits once more as long for it to end,
    // installs the configuration anyway and returns false.
    bool setConfiguration(const Configuration &configuration, int limitMs = defaultDrainLimitMs);
    void setWorkingDirectory(const QString &path);

    // Delivers posted events, sleeping between rounds, until no task is
    // outstanding (true) or, with timeoutMs above 0, that long has passed
    // (false). 0 or below waits without limit.
    bool waitUntilIdle(int timeoutMs);

    // The recovery flows, in the order onTaskCompleted offers a task to
    // them; each returns whether it took the task up.
    bool retryUnicode(Task *task, const ConnectionSettings &settings);
    // Not taken up in this build: the task finishes with its error.
    bool confirmFingerprint(Task *task, const ConnectionSettings &settings);
    bool retryConnection(Task *task, const ConnectionSettings &settings);
    bool handleLoginError(Task *task, const ConnectionSettings &settings);
    bool handleMFAuth(Task *task, const ConnectionSettings &settings);

    // Tests only: while held, runNextTask starts nothing, so the queue can
    // be looked at as the context filled it.
    void setHeldForTesting(bool held) { heldForTesting = held; }
    // Tests only: the thread pool's start of a runner goes through this
    // function (an empty one restores QThreadPool::tryStart).
    void setStartHookForTesting(std::function<bool(QRunnable *)> hook) { startHook = std::move(hook); }

signals:
    void statusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                       const Op::Message &message);
    void cancel();
    void beginBusy();
    void endBusy();
    void configurationChanged(const Op::Configuration &newC, const Op::Configuration &oldC);
    void userChoseToDisconnect();

private slots:
    void onTaskCompleted(Op::Task *task, const QVariant &connection);
    void onTaskDone(Op::Task *task);

private:
    // Stores the status and emits statusChanged when it differs.
    void setStatus(ConnectionStatus status, const Op::Message &message);
    bool offerToRecoveryFlows(Task *task, const ConnectionSettings &settings);
    bool startRunner(QRunnable *runner);
    void armRetry();
    // Sleeps until a runner reports or a few milliseconds pass.
    void sleepBriefly(int maxMs);
    void noteRunnerCompleted();

    ConnectionStatus connectionStatus = CS_Normal;
    bool unavailable = false;
    ErrorPrompter *prompter = nullptr;
    int outstanding = 0;
    // One permit per runner that reported; a wait sleeps on it. Declared
    // before the pool so that runners still running when the scheduler goes
    // can release it to the end. It guards no data, so nothing depends on
    // the sanitizer seeing inside it.
    QSemaphore wake;
    QThreadPool threads;
    TaskQueue *taskQueue;
    ConnectionPool *pool;
    QList<Task *> runningTasks;
    // Every task taken and not yet done; the scheduler owns them until then.
    QSet<Task *> takenTasks;
    // Tasks already retried once for a unicode server.
    QSet<const Task *> unicodeRetried;
    bool allHostTicket = false;
    QTimer retryTimer;
    bool heldForTesting = false;
    std::function<bool(QRunnable *)> startHook;
};

} // namespace Op
