// The scheduler's recovery flows (scheduler.h): after a task's runner has
// reported and its connection is back in the pool, onTaskCompleted offers
// the task to the unicode retry (scheduler.cpp), then to the flows here:
// server-key trust, connection retry, login and password change, and
// multi-factor authentication. They ask the host through the error
// prompter, move the stored status, and retry, suspend or finish the task,
// or give the work up.
//
// Kept apart from the queueing in scheduler.cpp because it is the
// scheduler's error path only. Unattended hosts live on these paths, so
// beyond the plain flows: a changed server key is never trusted; a trust is
// tried once per task and its outcome checked; connection retries back off
// and stop at a cap; work that is given up ends with the failure that
// stopped it; and no password or ticket reaches a log line.

#include "op/scheduler.h"

#include <QCoreApplication>

#include <memory>

#include "coreutil/debuglog.h"
#include "op/connection.h"
#include "op/connectionpool.h"
#include "op/context.h"
#include "op/errorprompter.h"
#include "op/resultitem.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "support/environment.h"
#include "support/msgcatalog.h"

namespace Op
{

namespace
{

bool recoveryLogs(int level)
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Scheduler");
    return category->isEnabled(level);
}

void recoveryLogLine(int level, const QString &line)
{
    if (recoveryLogs(level)) DebugLog::write(level, "Op.Scheduler", line);
}

// A line about a task: the text, then the task's log form.
void recoveryLogTask(const char *text, const Task *task, int level = 1)
{
    if (recoveryLogs(level))
        DebugLog::write(level, "Op.Scheduler", QLatin1String(text) + taskLogForm(task));
}

bool isPasswordError(const Message &m)
{
    return m.isId(MsgServer::QuarnelPasswordZVPASSWDInvalidUnset) ||
           m.isId(MsgServer::PasswordInvalid);
}

bool isReloginError(const Message &m)
{
    return m.isId(MsgServer::PasswordNotAllowedServerSecurity) ||
           m.isId(MsgServer::SessionHasExpiredPleaseLogin) ||
           m.isId(MsgServer::SessionLoggedOutPleaseLogin);
}

bool isPasswordChangeError(const Message &m)
{
    return m.isId(MsgServer::PasswordMustSetBeforeAccess) ||
           m.isId(MsgServer::PasswordHasExpiredPleaseChange);
}

bool isConnectionFailure(const Message &m)
{
    return !m.isEmpty() && m.generic() == 38;
}

bool isLoginTask(const Task *task)
{
    return task->type() == OpTypes_h::OT_Login;
}

// The scheduler's own password change, as against the user's.
bool isOwnPasswd(const Task *task)
{
    return task->type() == OpTypes_h::OT_Passwd && task->property("autopasswd").toBool();
}

struct Remote
{
    QString name;
    bool remote = false;
};

Remote remoteOf(const Task *task, const Configuration &configuration)
{
    Remote result;
    switch (task->type())
    {
    case OpTypes_h::OT_Clone:
    case OpTypes_h::OT_Fetch:
    case OpTypes_h::OT_Push:
    {
        const QStringList args = task->args();
        const qsizetype flag = args.indexOf(QStringLiteral("-r"));
        // A trailing "-r" names nothing: the default remote then.
        result.name =
            (flag >= 0 && flag + 1 < args.size()) ? args.at(flag + 1) : QStringLiteral("origin");
        result.remote = true;
        break;
    }
    case OpTypes_h::OT_Reconcile:
        result.remote = configuration.isLocalServer();
        break;
    default:
        break;
    }
    return result;
}

} // namespace

// Common steps ---------------------------------------------------------

void Scheduler::suspendTask(Task *task)
{
    taskQueue->suspend(task);
    if (!suspendedTasks.contains(task)) suspendedTasks.append(task);
}

void Scheduler::retryTask(Task *task)
{
    taskQueue->prepend(task);
}

void Scheduler::resumeSuspended()
{
    suspendedTasks.clear();
    taskQueue->resumeSuspended();
}

void Scheduler::finishTask(Task *task)
{
    task->postResult(ResultItem(ResultItem::Done));
}

void Scheduler::endWithReason(Task *task, const Op::Message &why)
{
    // The reason was reported where the work stopped; the prompter need not
    // hear it once per task.
    task->setSuppressErrorDialog(true);
    if (task->succeeded())
    {
        task->postResult(ResultItem(ResultItem::Start));
        task->postResult(ResultItem(why));
    }
    finishTask(task);
}

void Scheduler::endQueuedWork(const Op::Message &why)
{
    if (why.isEmpty())
    {
        suspendedTasks.clear();
        taskQueue->cancelAll();
    }
    else
    {
        recoveryLogLine(1, QStringLiteral("Ending all tasks with: ") + why.text().trimmed());
        while (!taskQueue->isEmpty())
            endWithReason(taskQueue->takeFirst(), why);
        const QList<Task *> held = std::exchange(suspendedTasks, {});
        for (Task *task : held)
        {
            if (!taskQueue->contains(task)) continue;
            taskQueue->remove(task);
            endWithReason(task, why);
        }
        // Anything suspended without the mirror knowing.
        taskQueue->cancelAll();
    }
    // A task waiting for its connection retry is queued work too.
    if (Task *waiting = waitingTask.data())
    {
        backoffTimer.stop();
        waitingTask.clear();
        endWithReason(waiting, why);
    }
}

void Scheduler::giveUpWork(const Op::Message &why)
{
    endQueuedWork(why);
    for (const Task *task : std::as_const(runningTasks))
        brokenOff.insert(task, why);
    emit cancel();
}

void Scheduler::stopWork(const Op::Message &why)
{
    if (stopped) return;
    stopped = true;
    stopReason = why;
    recoveryLogLine(1, QStringLiteral("Work stopped by the host"));
    endQueuedWork(stopReason);
    // Every running command ends with the stop's reason: one that only
    // waits (or has not reached the server yet) is broken off now, one whose
    // answer is under way once its link falls silent or when it ends.
    for (const Task *task : std::as_const(runningTasks))
    {
        Connection *running = runningConnections.value(task);
        if (!running) continue;
        running->cancelIfUnanswered();
        brokenOff.insert(task, stopReason);
    }
}

void Scheduler::breakOffAnswers()
{
    if (!stopped) return;
    for (const Task *task : std::as_const(runningTasks))
    {
        Connection *running = runningConnections.value(task);
        if (!running) continue;
        recoveryLogTask("Breaking off the answer still coming to ", task);
        running->cancel(true);
        brokenOff.insert(task, stopReason);
    }
}

bool Scheduler::endBrokenOffTask(Task *task)
{
    const auto found = brokenOff.constFind(task);
    if (found == brokenOff.cend()) return false;
    const Op::Message why = found.value();
    brokenOff.erase(found);
    recoveryLogTask("Work was given up; finishing ", task);
    // Broken off by the give-up: it fails with what stopped the work, not
    // as if the user had cancelled it. A command that ended first keeps its
    // own result.
    if (!why.isEmpty() && task->resultMessage().isId(MsgFramework::OperationCancelledUser))
        task->postResult(ResultItem(why));
    task->setSuppressErrorDialog(true);
    finishTask(task);
    return true;
}

void Scheduler::setUnavailable(const Op::Message &why)
{
    const ConnectionStatus before = status();
    if (!why.isEmpty()) reason = why;
    if (unavailable) return;
    unavailable = true;
    // Reported even when a retry had already shown CS_Unavailable: this is
    // the moment the scheduler gives up, which the host must see.
    emit statusChanged(before, CS_Unavailable, reason);
}

void Scheduler::goUnavailable(const Op::Message &why)
{
    setUnavailable(why);
    endQueuedWork(reason);
    if (runningTasks.isEmpty()) connectionStatus = CS_Unavailable;
}

bool Scheduler::resetStatus()
{
    const bool gaveUp = unavailable || connectionStatus == CS_AuthenticationFailed;
    if (!gaveUp || waitingTask) return false;
    const ConnectionStatus before = status();
    recoveryLogLine(1, QStringLiteral("Status reset by the host"));
    unavailable = false;
    reason = Op::Message();
    connectionStatus = CS_Normal;
    emit statusChanged(before, CS_Normal, Op::Message());
    runNextTask();
    return true;
}

void Scheduler::forgetTask(const Task *task)
{
    unicodeRetried.remove(task);
    trustRetried.remove(task);
    loginRetried.remove(task);
    connectionRetries.remove(task);
    lastMessages.remove(task);
    brokenOff.remove(task);
    suspendedTasks.removeAll(const_cast<Task *>(task));
}

void Scheduler::watchLastMessage(Task *task)
{
    connect(task, &Operation::message, this,
            [this, task](const Op::Operation &, const Op::Message &msg)
            { lastMessages.insert(task, msg); });
}

void Scheduler::adoptFlowTask(Task *task)
{
    if (auto *context = qobject_cast<Context *>(parent())) context->announceOperation(task);
    // Inside a recovery the failing task is outstanding, so this never
    // starts a busy spell.
    ++outstanding;
    trackTask(task);
    if (isLoginTask(task)) watchLastMessage(task);
}

Task *Scheduler::createLoginTask(const QString &remoteName, bool remote,
                                 const Configuration &configuration)
{
    Task *login = Task::create(OpTypes_h::OT_Login, QString());
    if (configuration.isLocalServer() && remote)
        login->addArgs({QStringLiteral("-r"), remoteName});
    else if (allHostTicket)
        login->addArg(QStringLiteral("-a"));
    adoptFlowTask(login);
    return login;
}

// Server-key trust -------------------------------------------------------

bool Scheduler::runTrust(const QString &key, const ConnectionSettings &settings)
{
    std::unique_ptr<Task> trust(Task::create(OpTypes_h::OT_Trust, QString()));
    trust->addArgs({QStringLiteral("-i"), key});
    std::unique_ptr<Connection> connection(trustConnectionFactory ? trustConnectionFactory()
                                                                  : new Connection());
    connection->setSettings(settings);
    trust->run(connection.get());
    // Its results were posted to itself: deliver them so its outcome shows.
    QCoreApplication::sendPostedEvents(trust.get(), 0);
    const bool trusted = trust->succeeded();
    if (!trusted)
        recoveryLogLine(1,
                        QStringLiteral("Trust failed: ") + trust->resultMessage().text().trimmed());
    return trusted;
}

bool Scheduler::confirmFingerprint(Task *task, const ConnectionSettings &settings)
{
    const Op::Message msg = task->resultMessage();
    const bool changed = msg.containsId(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED);
    if (!changed && !msg.containsId(MsgRpc::AuthenticityHostCantEstablishedMay)) return false;
    if (unavailable)
    {
        // Given up already: no new prompt, the task ends with its error.
        recoveryLogTask("Previously unavailable; failing", task);
        task->setSuppressErrorDialog(true);
        finishTask(task);
        return true;
    }
    if (connectionStatus == CS_ConfirmingFingerprint)
    {
        recoveryLogTask("Already confirming fingerprint; suspending", task);
        suspendTask(task);
        return true;
    }

    if (trustRetried.contains(task))
    {
        // Trusted once already and refused again: another trust would only
        // loop.
        recoveryLogTask("Server key was trusted once for this task already; failing ", task);
        task->setSuppressErrorDialog(true);
        finishTask(task);
        giveUpWork(msg);
        setUnavailable(msg);
        return true;
    }

    const ConnectionStatus remembered = connectionStatus;
    reason = msg;
    setStatus(CS_ConfirmingFingerprint, msg);
    recoveryLogTask("Prompting for fingerprint error retry", task);
    QPointer<Task> guard(task);
    const int answer = prompter ? prompter->promptFingerprint(settings.configuration(), msg)
                                : ErrorPrompter::Cancel;

    bool trusted = false;
    if (answer == ErrorPrompter::Proceed && guard)
    {
        if (changed)
            // The key the server now shows differs from the trusted one:
            // possibly someone in between. Only a person with the trust
            // command may accept it, never this flow.
            recoveryLogTask("Server key has changed; never trusted automatically ", task);
        else
        {
            recoveryLogTask("Retrying", task);
            trustRetried.insert(task);
            trusted = runTrust(msg.arguments().value(QStringLiteral("key")), settings);
        }
    }

    if (trusted && guard)
    {
        reason = Op::Message();
        setStatus(remembered, msg);
        retryTask(task);
        resumeSuspended();
        return true;
    }
    if (guard)
    {
        recoveryLogTask("Cancelling", task);
        task->setSuppressErrorDialog(true);
        finishTask(task);
    }
    giveUpWork(msg);
    setUnavailable(msg);
    return true;
}

// Connection retry -------------------------------------------------------

bool Scheduler::retryConnection(Task *task, const ConnectionSettings &settings)
{
    const Op::Message msg = task->resultMessage();
    if (!isConnectionFailure(msg)) return false;
    task->setSuppressErrorDialog(true);
    if (unavailable)
    {
        recoveryLogTask("Previously unavailable; failing", task);
        finishTask(task);
        return true;
    }
    if (status() == CS_Unavailable)
    {
        recoveryLogTask("Already checking for connection; suspending", task);
        suspendTask(task);
        return true;
    }

    const int attempt = connectionRetries.value(task) + 1;
    if (!retryPolicy.allows(attempt) && task->property(failsAloneProperty).toBool() &&
        answeredTasks != answeredAtLastAloneFailure)
    {
        // The server answered other commands meanwhile: the broken links
        // are this command's own, and the rest of the work goes on.
        answeredAtLastAloneFailure = answeredTasks;
        recoveryLogTask("Connection retries used up; failing this task alone ", task);
        finishTask(task);
        return true;
    }
    if (!retryPolicy.allows(attempt))
    {
        // The server stays out of reach: the task fails with its connection
        // error, and so does the rest of the work, until the host resets.
        recoveryLogTask("Connection retries used up; failing ", task);
        finishTask(task);
        giveUpWork(msg);
        goUnavailable(msg);
        return true;
    }

    const ConnectionStatus remembered = connectionStatus;
    reason = msg;
    setStatus(CS_Unavailable, msg);
    recoveryLogTask("Prompting for connection error retry", task);
    QPointer<Task> guard(task);
    const int answer = prompter ? prompter->promptConnection(settings.configuration(), msg)
                                : ErrorPrompter::Cancel;
    if (answer == ErrorPrompter::Proceed && guard)
    {
        connectionRetries.insert(task, attempt);
        const int delay = retryPolicy.delayMs(attempt);
        recoveryLogTask("Retrying", task);
        recoveryLogLine(1, QStringLiteral("Connection retry ") + QString::number(attempt) +
                               QStringLiteral(" after ") + QString::number(delay) +
                               QStringLiteral(" ms"));
        // The back-off runs on a timer: the main thread goes on with its
        // events, and the status stays CS_Unavailable until the retry.
        waitingTask = task;
        statusAfterBackoff = remembered;
        backoffDeadline.setRemainingTime(delay);
        backoffTimer.start(delay);
        return true;
    }
    if (guard)
    {
        recoveryLogTask("Cancelling", task);
        finishTask(task);
    }
    giveUpWork(msg);
    goUnavailable(msg);
    emit userChoseToDisconnect();
    return true;
}

void Scheduler::runConnectionRetry()
{
    backoffTimer.stop();
    QPointer<Task> task = waitingTask;
    waitingTask.clear();
    if (unavailable) return;
    reason = Op::Message();
    // Back in the queue before the status changes: the host may run work of
    // its own on the change (a connection check, waited for right there)
    // that gives up or stops the work, which must then end this task with
    // the rest of the queue rather than leave it outstanding for good.
    if (task) retryTask(task);
    setStatus(statusAfterBackoff, task ? task->resultMessage() : Op::Message());
    resumeSuspended();
    runNextTask();
}

// Login and password change ---------------------------------------------

bool Scheduler::handleLoginError(Task *task, const ConnectionSettings &settings)
{
    if (task->type() == OpTypes_h::OT_Passwd && !isOwnPasswd(task)) return false;
    if (isLoginTask(task) && task->args() == QStringList{QStringLiteral("-s")}) return false;
    if (unavailable)
    {
        recoveryLogTask("Previously unavailable; failing", task);
        return false;
    }

    const Op::Message msg = task->resultMessage();
    const bool loginNeeded = isPasswordError(msg) || isReloginError(msg);
    switch (connectionStatus)
    {
    case CS_Normal:
        if ((loginNeeded || isPasswordChangeError(msg)) && loginRetried.contains(task))
        {
            // Logged in for this task once already and refused again: a
            // server that accepts the login but not the command would
            // otherwise be asked to log in without end.
            recoveryLogTask("Logged in once for this task already; failing ", task);
            return false;
        }
        if (isPasswordChangeError(msg))
        {
            promptForPasswordChange(task, settings);
            return true;
        }
        if (!loginNeeded) return false;
        endQueuedWork(msg);
        promptForLogin(task, settings);
        return true;
    case CS_GettingLoginPassword:
    case CS_GettingNewPassword:
        if (!loginNeeded &&
            !(connectionStatus == CS_GettingNewPassword && isPasswordChangeError(msg)))
            return false;
        recoveryLogTask("Already getting password; suspending", task);
        suspendTask(task);
        return true;
    case CS_LoginPreflight:
        return handlePreflightResult(task, settings);
    case CS_LoggingIn:
        return handleLoginResult(task, settings);
    case CS_ChangingPassword:
        return handlePasswdResult(task, settings);
    case CS_AuthenticationFailed:
        recoveryLogTask("Previous authentication failed; failing", task);
        return false;
    case CS_Unavailable:
        recoveryLogTask("Previously unavailable; failing", task);
        return false;
    default:
        return false;
    }
}

bool Scheduler::suspendForPasswordChange(Task *task, const ConnectionSettings &settings)
{
    if (!isPasswordChangeError(task->resultMessage())) return false;
    recoveryLogTask("Password needs to be changed error; suspending ", task);
    suspendTask(task);
    promptForPasswordChange(task, settings);
    return true;
}

bool Scheduler::suspendBehindLogin(Task *task)
{
    const Op::Message &msg = task->resultMessage();
    if (!isPasswordError(msg) && !isReloginError(msg)) return false;
    recoveryLogTask("Login already in progress; suspending ", task);
    suspendTask(task);
    return true;
}

bool Scheduler::handlePreflightResult(Task *task, const ConnectionSettings &settings)
{
    if (suspendForPasswordChange(task, settings)) return true;
    const Op::Message msg = task->resultMessage();
    if (isLoginTask(task))
    {
        if (msg.isEmpty())
        {
            closeAuthenticationDialog();
            recoveryLogTask("Login succeeded; resuming ", task);
            setStatus(CS_Normal, Op::Message());
            resumeSuspended();
            return false;
        }
        recoveryLogTask("Login has error ", task);
        setStatus(CS_LoginPreflightCompleted, Op::Message());
        promptForLogin(task, settings);
        return true;
    }
    return suspendBehindLogin(task);
}

bool Scheduler::handleLoginResult(Task *task, const ConnectionSettings &settings)
{
    if (suspendForPasswordChange(task, settings)) return true;
    const Op::Message msg = task->resultMessage();
    if (isLoginTask(task))
    {
        if (msg.isEmpty())
        {
            recoveryLogTask("Login succeeded; resuming ", task);
            setStatus(CS_Normal, Op::Message());
            const Op::Message last = lastMessages.value(task);
            if (prompter && last.containsId(MsgServer2::NoJournalRotationPastDays))
                prompter->showWarning(tr("Journal rotate warning"), last.text());
            resumeSuspended();
            return false;
        }
        recoveryLogTask("Login has error ", task);
        promptForLogin(task, settings);
        return true;
    }
    return suspendBehindLogin(task);
}

bool Scheduler::handlePasswdResult(Task *task, const ConnectionSettings &settings)
{
    const Op::Message msg = task->resultMessage();
    if (!isOwnPasswd(task))
    {
        if (!isPasswordError(msg) && !isReloginError(msg)) return false;
        recoveryLogTask("Passwd already in progress; suspending", task);
        suspendTask(task);
        return true;
    }
    if (isPasswordError(msg))
    {
        recoveryLogTask("Passwd has password error ", task);
        promptForPasswordChange(task, settings);
        return true;
    }
    if (!msg.isEmpty())
    {
        recoveryLogTask("Passwd has other error", task);
        reason = msg;
        setStatus(CS_AuthenticationFailed, msg);
        giveUpWork(msg);
        return false;
    }

    recoveryLogTask("Passwd succeeded; running login", task);
    setStatus(CS_LoggingIn, Op::Message());
    const QString newPassword = task->variable(QStringLiteral("newPassword"));
    Task *login = nullptr;
    if (taskQueue->canRunNext(CS_LoggingIn))
    {
        Task *head = taskQueue->takeFirst();
        if (isLoginTask(head))
            login = head;
        else
            taskQueue->prepend(head);
    }
    if (!login)
    {
        const Remote remote = remoteOf(task, settings.configuration());
        login = createLoginTask(remote.name, remote.remote, settings.configuration());
    }
    login->setVariable(QStringLiteral("password"), newPassword);
    retryTask(login);
    return false;
}

void Scheduler::promptForLogin(Task *task, const ConnectionSettings &settings)
{
    recoveryLogTask("Got password error; Prompting for password", task);
    const Op::Message copied = task->resultMessage();
    const bool loginTask = isLoginTask(task);
    const bool urlRequested = task->urlShown();
    const Configuration configuration = settings.configuration();
    const Remote remote = remoteOf(task, configuration);
    const ConnectionStatus giveUpStatus =
        (configuration.isLocalServer() && remote.remote) ? CS_Normal : CS_AuthenticationFailed;
    QPointer<Task> guard(task);

    if (!loginTask)
    {
        suspendTask(task);
        loginRetried.insert(task);
        if (!unavailable &&
            (connectionStatus == CS_LoggingIn || connectionStatus == CS_GettingLoginPassword ||
             connectionStatus == CS_LoginPreflight))
            return;
    }

    // The setting may be a command line that carries a token: only whether
    // it is set is logged.
    if (recoveryLogs(5))
    {
        Environment environment;
        recoveryLogLine(5, QStringLiteral("ZVLOGINSSO value: ") + (environment.Get("ZVLOGINSSO")
                                                                       ? QStringLiteral("set")
                                                                       : QStringLiteral("unset")));
    }
    recoveryLogLine(1,
                    QStringLiteral("URL Auth requested: ") + QString::number(urlRequested ? 1 : 0));

    if (urlRequested)
    {
        closeAuthenticationDialog();
        const bool again = prompter ? prompter->promptUrlAuthRetry(configuration) : true;
        if (!again)
        {
            recoveryLogLine(1, QStringLiteral("User decided to stop trying to authenticate"));
            if (loginTask && guard) finishTask(task);
            reason = copied;
            setStatus(giveUpStatus, copied);
            if (guard) task->setSuppressErrorDialog(true);
            giveUpWork(copied);
            goUnavailable(copied);
            emit userChoseToDisconnect();
            return;
        }
        setStatus(CS_LoginPreflight, Op::Message());
    }

    QString password;
    // A host without a person to ask never sends the empty-password login
    // meant for URL-based authentication: on servers that count failed
    // logins it could lock the account.
    const bool preflight =
        interactivePrompter && (unavailable || connectionStatus != CS_LoginPreflightCompleted);
    if (preflight)
    {
        recoveryLogLine(1, QStringLiteral("Will run login with empty password for URL-based auth"));
        setStatus(CS_LoginPreflight, Op::Message());
    }
    else
    {
        recoveryLogLine(1, QStringLiteral("Will run login with new password"));
        setStatus(CS_LoggingIn, Op::Message());
        if (loginTask || !interactivePrompter)
        {
            const int answer =
                prompter ? prompter->promptPassword(configuration, copied, remote.name, true)
                         : ErrorPrompter::Cancel;
            if (answer == ErrorPrompter::Proceed && prompter)
            {
                recoveryLogLine(
                    1, QStringLiteral("Got password; will retry task using supplied password "));
                password = prompter->password();
            }
            else
            {
                recoveryLogLine(1, QStringLiteral("Did not get password; will fail"));
                if (loginTask && guard) finishTask(task);
                reason = copied;
                setStatus(giveUpStatus, copied);
                if (guard) task->setSuppressErrorDialog(true);
                giveUpWork(copied);
                return;
            }
        }
    }

    if (loginTask && !guard) return;
    Task *login = loginTask ? task : createLoginTask(remote.name, remote.remote, configuration);
    login->setVariable(QStringLiteral("password"), password);
    connect(login, &Task::handleUrl, this, &Scheduler::showAuthenticationDialog,
            Qt::UniqueConnection);
    retryTask(login);
}

void Scheduler::promptForPasswordChange(Task *task, const ConnectionSettings &settings)
{
    recoveryLogTask("Got password error; Prompting for password", task);
    setStatus(CS_GettingNewPassword, Op::Message());
    const Op::Message copied = task->resultMessage();
    const QString storedNewPassword = task->variable(QStringLiteral("newPassword"));
    const bool promptNeeded = isPasswordError(copied) || storedNewPassword.isEmpty();
    const bool own = isOwnPasswd(task);
    QPointer<Task> guard(task);

    if (!own && !taskQueue->contains(task))
    {
        if (isLoginTask(task))
            // A login the server answered with "change your password" first:
            // the password change and the login after it are the
            // scheduler's own, so this one ends with its error rather than
            // waiting for nothing.
            finishTask(task);
        else
        {
            suspendTask(task);
            loginRetried.insert(task);
        }
    }

    QString oldPassword;
    QString newPassword = storedNewPassword;
    if (promptNeeded)
    {
        const int answer = prompter
                               ? prompter->promptOldAndNewPassword(settings.configuration(), copied)
                               : ErrorPrompter::Cancel;
        if (answer != ErrorPrompter::Proceed || !prompter)
        {
            recoveryLogLine(1, QStringLiteral("Did not get password; will fail"));
            if (own && guard) finishTask(task);
            reason = copied;
            setStatus(CS_AuthenticationFailed, copied);
            giveUpWork(copied);
            return;
        }
        recoveryLogLine(1,
                        QStringLiteral("Got password; will retry task using supplied password "));
        oldPassword = prompter->oldPassword();
        newPassword = prompter->password();
    }

    recoveryLogLine(1, QStringLiteral("Will run passwd with new, old passwords"));
    setStatus(CS_ChangingPassword, Op::Message());
    Task *passwd = (own && guard) ? guard.data() : nullptr;
    if (!passwd)
    {
        passwd = Task::create(OpTypes_h::OT_Passwd, QString());
        passwd->setProperty("autopasswd", true);
        adoptFlowTask(passwd);
    }
    if (promptNeeded) passwd->setVariable(QStringLiteral("oldPassword"), oldPassword);
    passwd->setVariable(QStringLiteral("newPassword"), newPassword);
    retryTask(passwd);
}

// Multi-factor authentication ------------------------------------------

bool Scheduler::handleMFAuth(Task *task, const ConnectionSettings &settings)
{
    const Op::Message msg = task->resultMessage();
    if (!msg.isId(MsgServer::MultiFactorAuthenticationRequiredRun)) return false;
    task->setSuppressErrorDialog(true);
    if (unavailable)
    {
        recoveryLogTask("Previously unavailable; failing", task);
        finishTask(task);
        return true;
    }
    if (connectionStatus == CS_GettingMFAuth)
    {
        recoveryLogTask("Already getting MFA auth; suspending", task);
        suspendTask(task);
        return true;
    }

    const ConnectionStatus remembered = connectionStatus;
    reason = msg;
    setStatus(CS_GettingMFAuth, Op::Message());
    QPointer<Task> guard(task);
    const int answer =
        prompter ? prompter->promptMFAuth(settings.configuration(), msg) : ErrorPrompter::Cancel;
    if (answer == ErrorPrompter::Proceed && guard)
    {
        recoveryLogLine(1, QStringLiteral("Got MFA loging required"));
        recoveryLogLine(1, QStringLiteral("MFA Authentication succeeded, resume tasks"));
        reason = Op::Message();
        setStatus(remembered, msg);
        retryTask(task);
        resumeSuspended();
        return true;
    }
    if (guard) finishTask(task);
    recoveryLogLine(1, QStringLiteral("MFA Authentication failed, cancel tasks"));
    giveUpWork(msg);
    setUnavailable(msg);
    return true;
}

// URL-based authentication -----------------------------------------------

void Scheduler::showAuthenticationDialog()
{
    if (authenticationShown) return;
    authenticationShown = true;
    const Configuration configuration = pool->configuration();
    QString user = configuration.user();
    if (user.isEmpty()) user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = tr("*unknown*");
    // Both at once, so that a port or user holding "%2" stays as it is.
    const QString text = tr("\nAuthenticating user '%2' to server '%1'\n\nThis dialog will time "
                            "out if no external authentication is provided\n")
                             .arg(configuration.port(), user);
    // No widgets in this layer: the host learns of the authentication from
    // the log, and the login goes on.
    recoveryLogLine(1, QCoreApplication::applicationName() + tr(" Authentication") +
                           QStringLiteral(": ") + text.simplified());
}

void Scheduler::closeAuthenticationDialog()
{
    if (!authenticationShown) return;
    authenticationShown = false;
    recoveryLogLine(1, QStringLiteral("Authentication ended"));
}

} // namespace Op
