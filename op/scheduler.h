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

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <functional>

#include "op/configuration.h"
#include "op/connectionretry.h"
#include "op/connectionsettings.h"
#include "op/connectionstatus.h"
#include "op/handover.h"
#include "op/message.h"

class QRunnable;

namespace Op
{

class Connection;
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

    // A task whose host sets this property (true) fails alone when its
    // connection retries are used up, provided some other command got an
    // answer since the last task failed that way: the link breaks for that
    // command only (a transfer the peer always drops), and the rest of the
    // work goes on. Otherwise, as for every task, the work is given up and
    // the scheduler turns unavailable.
    static constexpr const char *failsAloneProperty = "linkFailureFailsAlone";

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

    // The recovery flows (schedulerrecovery.cpp), in the order
    // onTaskCompleted offers a task to them; each returns whether it took
    // the task up.
    bool retryUnicode(Task *task, const ConnectionSettings &settings);
    // A new server key is trusted only when the prompter proceeds, once per
    // task, and only when the trust command succeeds; a changed key is
    // never trusted here, whatever the prompter answers.
    bool confirmFingerprint(Task *task, const ConnectionSettings &settings);
    // Each retry is asked of the prompter, waits its back-off first, and a
    // task gets at most connectionRetry().limit() of them.
    bool retryConnection(Task *task, const ConnectionSettings &settings);
    bool handleLoginError(Task *task, const ConnectionSettings &settings);
    bool handleMFAuth(Task *task, const ConnectionSettings &settings);
    // Called by handleLoginError by the stored status.
    bool handlePreflightResult(Task *task, const ConnectionSettings &settings);
    bool handleLoginResult(Task *task, const ConnectionSettings &settings);
    bool handlePasswdResult(Task *task, const ConnectionSettings &settings);
    // Their shared ends: a refusal for a password change suspends the task
    // and asks for the new password; another task refused for its login
    // while one runs waits for it.  True when the task was suspended.
    bool suspendForPasswordChange(Task *task, const ConnectionSettings &settings);
    bool suspendBehindLogin(Task *task);
    // A caller of these has taken the task up.
    void promptForLogin(Task *task, const ConnectionSettings &settings);
    void promptForPasswordChange(Task *task, const ConnectionSettings &settings);
    // Sets the unavailable flag and ends every queued and suspended task;
    // the status becomes CS_Unavailable (reported through statusChanged
    // with the reason, when there is one).
    void goUnavailable(const Op::Message &reason = Op::Message());

    // The host is stopping: every queued, suspended or retry-waiting task
    // ends with the reason, and so does every task scheduled from now on;
    // a running command that has had nothing of its answer yet (or is still
    // making its link) is broken off (its link closed) and ends with it
    // too. Running commands whose answer is under way go on while their
    // answer comes, and are broken off once their link falls silent
    // (Connection::stopSilenceMs); no recovery flow takes up one that
    // fails: nothing starts again.
    void stopWork(const Op::Message &why);
    // After stopWork: the commands still running, their answers still
    // coming, are broken off now (their links closed) and end with the
    // stop's reason; the host calls it when it will wait no longer.
    void breakOffAnswers();
    bool isStopped() const { return stopped; }

    // Leaves CS_Unavailable (once the scheduler gave up) or
    // CS_AuthenticationFailed for CS_Normal, so that new work runs again;
    // false (and nothing changes) while a recovery is under way or nothing
    // was given up.
    bool resetStatus();
    // The reason the work is refused while unavailable or after failed
    // authentication: the failure that led there. Empty otherwise.
    Op::Message statusReason() const { return reason; }

    // The connection-retry back-off and its cap; see ConnectionRetry.
    ConnectionRetry connectionRetry() const { return retryPolicy; }
    void setConnectionRetry(const ConnectionRetry &policy) { retryPolicy = policy; }

    // Whether the installed prompter can ask a person. A host without one
    // (the daemon) clears it: an expired ticket then sends no login with an
    // empty password, it asks the prompter for a password straight away.
    bool hasInteractivePrompter() const { return interactivePrompter; }
    void setInteractivePrompter(bool interactive) { interactivePrompter = interactive; }

    // Tests only: while held, runNextTask starts nothing, so the queue can
    // be looked at as the context filled it.
    void setHeldForTesting(bool held) { heldForTesting = held; }
    // Tests only: the thread pool's start of a runner goes through this
    // function (an empty one restores QThreadPool::tryStart).
    void setStartHookForTesting(std::function<bool(QRunnable *)> hook)
    {
        startHook = std::move(hook);
    }
    // Tests only: the connection the trust command runs on comes from this
    // function (an empty one restores plain connections); the flow owns it.
    void setTrustConnectionFactoryForTesting(std::function<Connection *()> factory)
    {
        trustConnectionFactory = std::move(factory);
    }

signals:
    void statusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                       const Op::Message &message);
    void cancel();
    void beginBusy();
    void endBusy();
    void configurationChanged(const Op::Configuration &newC, const Op::Configuration &oldC);
    void userChoseToDisconnect();

public slots:
    // Connected to handleUrl of the login tasks that promptForLogin queues.
    // The operations layer builds no widgets: it logs which user is being
    // authenticated to which server and returns, as a host on a core
    // application needs.
    void showAuthenticationDialog();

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

    // Recovery helpers (schedulerrecovery.cpp).
    void suspendTask(Task *task);
    void retryTask(Task *task);
    void resumeSuspended();
    void finishTask(Task *task);
    // Ends every queued and suspended task (a queued one with the reason,
    // a suspended one with the failure it carries) and breaks off the
    // running ones, which then end with the reason too.
    void giveUpWork(const Op::Message &why);
    void endQueuedWork(const Op::Message &why);
    // A task that no recovery may take up because the work was given up.
    bool endBrokenOffTask(Task *task);
    void setUnavailable(const Op::Message &why);
    void closeAuthenticationDialog();
    // A queued task that never ran ends with the reason; one that holds a
    // failure ends with it.
    void endWithReason(Task *task, const Op::Message &why);
    // Counts the task as outstanding and owns it until it is done.
    void trackTask(Task *task);
    // The same for a login or passwd task a flow made, announced through
    // the context and never bound to the prompter.
    void adoptFlowTask(Task *task);
    void watchLastMessage(Task *task);
    Task *createLoginTask(const QString &remoteName, bool remote,
                          const Configuration &configuration);
    // Runs "trust -i key" at once on a connection of its own; true when it
    // succeeded.
    bool runTrust(const QString &key, const ConnectionSettings &settings);
    // The back-off of a connection retry has passed.
    void runConnectionRetry();
    void forgetTask(const Task *task);

    ConnectionStatus connectionStatus = CS_Normal;
    bool unavailable = false;
    // The host stopped the work for good (stopWork), and why.
    bool stopped = false;
    Op::Message stopReason;
    ErrorPrompter *prompter = nullptr;
    int outstanding = 0;
    // One permit per runner that reported; a wait sleeps on it. Declared
    // before the pool so that runners still running when the scheduler goes
    // can release it to the end. It guards no data, so nothing depends on
    // the sanitizer seeing inside it.
    QSemaphore wake;
    // Held by each runner while it reports, acquired where the report
    // arrives and by the destructor after the pool's wait: the queued
    // signal's path through Qt, and the pool's own wait, hide from the
    // thread sanitizer that the command's writes and the signal's arguments
    // come first. Declared before the pool for the same reason as wake.
    HandOver completions;
    QThreadPool threads;
    TaskQueue *taskQueue;
    ConnectionPool *pool;
    QList<Task *> runningTasks;
    // The connection each running task was handed, known from its start on
    // (the task learns it only once its thread runs it).
    QHash<const Task *, Connection *> runningConnections;
    // Every task taken and not yet done; the scheduler owns them until then.
    QSet<Task *> takenTasks;
    // Tasks already retried once for a unicode server.
    QSet<const Task *> unicodeRetried;
    // Tasks whose server key a trust command was run for.
    QSet<const Task *> trustRetried;
    // Tasks that waited behind a login or password change they started.
    QSet<const Task *> loginRetried;
    // Connection retries made per task.
    QHash<const Task *, int> connectionRetries;
    // Tasks that ended with an answer (anything but a connection failure),
    // and their count when a task last failed alone (failsAloneProperty).
    int answeredTasks = 0;
    int answeredAtLastAloneFailure = -1;
    // Mirror of the queue's suspended list, so that a give-up can end them
    // without resuming them first.
    QList<Task *> suspendedTasks;
    // Running tasks broken off by a give-up, and why.
    QHash<const Task *, Op::Message> brokenOff;
    // The last message each login task received (the journal warning).
    QHash<const Task *, Op::Message> lastMessages;
    // Why work is refused in the current give-up state.
    Op::Message reason;
    ConnectionRetry retryPolicy;
    // The task waiting for its connection retry's back-off, and the status
    // to restore then.
    QTimer backoffTimer;
    // The same moment for the waits, which deliver posted events only and
    // so never see the timer fire.
    QDeadlineTimer backoffDeadline;
    QPointer<Task> waitingTask;
    ConnectionStatus statusAfterBackoff = CS_Normal;
    bool interactivePrompter = true;
    // Stands for the authentication dialog of a graphical host.
    bool authenticationShown = false;
    std::function<Connection *()> trustConnectionFactory;
    bool allHostTicket = false;
    QTimer retryTimer;
    bool heldForTesting = false;
    std::function<bool(QRunnable *)> startHook;
};

} // namespace Op
