// ISConverter (see isconverter.h): construction, the start check, the poll
// cycle (counter read, change list, the walk through the change numbers
// with its next-change questions), the end of a change with its counter
// read and write, and the shutdown.

#include "daemon/isconverter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "coreutil/appidentity.h"
#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "coreutil/tempfile.h"
#include "daemon/daemonstatus.h"
#include "daemon/daemonversion.h"
#include "daemon/printline.h"
#include "daemon/render/thumbrenderpool.h"
#include "daemon/stopsignalnotifier.h"
#include "daemon/systemdnotify.h"
#include "daemon/testsettings.h"
#include "daemon/ticketreason.h"
#include "obj/attribfilesagent.h"
#include "obj/attributeagent.h"
#include "obj/change.h"
#include "obj/changeformlist.h"
#include "obj/counteragent.h"
#include "obj/nextchangeagent.h"
#include "obj/stash.h"
#include "obj/unsigneddecimal.h"
#include "op/connectionretry.h"
#include "op/context.h"
#include "op/infosniffer.h"
#include "op/operation.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/errorid.h"
#include "support/msgcatalog.h"

namespace
{

const char converterLogName[] = "ISConverter";
constexpr int firstPollMs = 500;
// The stash's list commands fetch one row: the change list is read for its
// newest change only.
constexpr int oneRowSpecLists = 1;
constexpr int endChangePollMs = 1000;
// The connection retries of the checks before the start.
constexpr int startCheckRetries = 2;
// How often the shutdown looks whether the work has ended.
constexpr int quitCheckMs = 5;
// How long before the end of the stop's wait the answers still coming are
// broken off: time for their links to close and their tasks to end, so a
// stop that only such answers hold up ends as a clean one.
constexpr int answerBreakOffMarginMs = 1500;
constexpr int maxPollIntervalSeconds = 2147483;
// A command without any answer for this many status ticks (seconds) shows
// as a wait for the server.
constexpr int silentTicksForServerWait = 5;
constexpr int statusTickMs = 1000;
// The release name of server protocol level 32, the oldest server served.
const char oldestServerRelease[] = "2012.1";

DebugLog::Category *converterLogCategory()
{
    static DebugLog::Category *const category = DebugLog::Category::get(converterLogName);
    return category;
}

void converterLog(int level, const QString &text)
{
    if (converterLogCategory()->isEnabled(level)) DebugLog::write(level, converterLogName, text);
}

QString connectionReason(Op::CheckConnectionStatus status, const Op::Configuration &config)
{
    using namespace Op::OpTypes_h;
    switch (status)
    {
    case CCS_UnicodeServerNeedsCharset:
        return QStringLiteral("A valid charset is required by the server at %1").arg(config.port());
    case CCS_InvalidPassword:
    case CCS_NeedPassword:
        return QStringLiteral("A valid password is required for user '%1' on\nthe server at %2")
            .arg(config.user(), config.port());
    case CCS_NoSuchClient:
    case CCS_ClientLockedHost:
    case CCS_ClientNoValidRoot:
        return QStringLiteral("Client workspace '%1' is not valid on the server at %2")
            .arg(config.client(), config.port());
    case CCS_ClientIsUnloaded:
        return QStringLiteral("This workspace cannot be used because it has been unloaded. It "
                              "must be reloaded to be used (zv reload -c).");
    case CCS_ServerTooOld:
        return QStringLiteral("ZVTD requires a Quarnel server version %1 or newer")
            .arg(QLatin1String(oldestServerRelease));
    default:
        return QStringLiteral("Could not connect to Quarnel server at\n%1 with user '%2' and "
                              "client workspace '%3'")
            .arg(config.port(), config.user(), config.client());
    }
}

QString trimmedText(const Op::Message &msg)
{
    QString text = msg.text();
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// The server's or the library's reason, then the daemon's own words: a
// reason that ends its sentence ("Password invalid.") is followed by a new
// one, not by "; stopping".
QString endedSentence(const QString &reason, const QString &then)
{
    if (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char('!')) ||
        reason.endsWith(QLatin1Char('?')))
        return reason + QLatin1Char(' ') + then.at(0).toUpper() + then.mid(1);
    return reason + QStringLiteral("; ") + then;
}

} // namespace

ISConverter::ISConverter(const Op::Configuration &configuration, int nativeWidth, int nativeHeight,
                         qint64 maxFileSize, const ThumbConversionList &conversions,
                         QObject *parent)
    : ISErrorPrompter(parent), boxWidth(nativeWidth), boxHeight(nativeHeight),
      counterName(QStringLiteral("zvtd-") + configuration.client()),
      attributeName(QStringLiteral("thumb")), conversionList(conversions), sizeLimit(maxFileSize)
{
    ownStash = new Obj::Stash(QString(), nullptr);
    pollTimer = new QTimer(this);
    watchdogTimer = new QTimer(this);
    attribFilesAgent = new Obj::AttribFilesAgent(ownStash, attributeName, true);
    renderPool = new ThumbRenderPool(this);
    daemonStatus = new DaemonStatus(QString(), this);
    daemonStatus->setProgressInterval(
        int(TestSettings::tightened(TestSettings::reportIntervalsVariable, "progress",
                                    DaemonStatus::defaultProgressIntervalMs)));
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &ISConverter::onStatusTick);

    ownStash->setSpecListFetchMode(oneRowSpecLists);
    Op::Context *context = ownStash->context();
    Op::Scheduler *scheduler = context->scheduler();
    // No person answers: an expired ticket asks the prompter (which gives no
    // password) instead of trying a login with an empty one.
    scheduler->setInteractivePrompter(false);
    // The checks before the start end the program when they fail: a link
    // that broke once is retried as for any command, but only a few times,
    // so that a server out of reach is still reported within seconds. The
    // start gives the full retries back.
    linkRetry = scheduler->connectionRetry();
    // Tests that wait out the back-off of a link that always breaks shorten
    // it (never lengthen it); how many retries there are stays the daemon's
    // own.
    const char *retryVariable = TestSettings::linkRetryVariable;
    const qint64 maxDelayMs = TestSettings::tightened(retryVariable, "max", linkRetry.maxDelayMs());
    linkRetry.setDelays(
        int(TestSettings::tightened(retryVariable, "first",
                                    qMin<qint64>(linkRetry.firstDelayMs(), maxDelayMs))),
        int(maxDelayMs));
    // Tests of a stop that outlasts its wait shorten the wait instead of
    // holding a render past its own time.
    quitWaitMs =
        int(TestSettings::tightened(TestSettings::renderLimitsVariable, "stop", defaultQuitWaitMs));
    Op::ConnectionRetry startRetry = linkRetry;
    startRetry.setLimit(qMin(startCheckRetries, linkRetry.limit()));
    scheduler->setConnectionRetry(startRetry);
    checking = true;
    context->setErrorPrompter(this);
    // The stash checks the connection as it takes the configuration below:
    // a stop must end that check's waits too.
    if (StopSignalNotifier *stopSignals = StopSignalNotifier::instance())
        connect(stopSignals, &StopSignalNotifier::stopRequested, this, &ISConverter::stop);
    connect(ownStash, &Obj::Stash::configurationChangedStat, this,
            [this](const Op::Configuration &, const Op::Configuration &,
                   Op::CheckConnectionStatus status) { configurationCheck = status; });
    ownStash->setConfiguration(configuration);
    Op::Context::setStreamsEnabled(true);

    connect(context, &Op::Context::logItem, this, &ISConverter::onContextLogItem);
    connect(context, &Op::Context::beginBusy, this, &ISConverter::onContextBeginBusy);
    connect(context, &Op::Context::endBusy, this, &ISConverter::onContextEndBusy);
    connect(context, &Op::Context::connected, this, &ISConverter::onContextConnected);
    connect(context, &Op::Context::disconnected, this, &ISConverter::onContextDisconnected);
    connect(context, &Op::Context::statusChanged, this, &ISConverter::onContextStatusChanged);
    connect(context, &Op::Context::schedulingOperation, this, &ISConverter::onOperationScheduled);

    changeList = ownStash->formList(Obj::Change::objectType);
    if (auto *list = qobject_cast<Obj::FormList *>(changeList.get()))
        connect(list, &Obj::FormList::fetchFailed, this, &ISConverter::onChangeListFetchFailed);

    connect(attribFilesAgent, &Obj::AttribFilesAgent::done, this, &ISConverter::onFilesUpdated);
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ISConverter::onExit);

    pollTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &ISConverter::onPollTimerTimeout);
    connect(watchdogTimer, &QTimer::timeout, this, &ISConverter::onWatchdogTimerTimeout);
    watchdogTimer->start(watchdogIntervalMs);

    QStringList formats;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        formats << QString::fromLatin1(format);
    converterLog(1,
                 QStringLiteral("Supported qt image formats : ") + formats.join(QLatin1Char(' ')));
}

ISConverter::~ISConverter()
{
    // The renders first: their results must not reach a half-destroyed
    // engine.
    delete renderPool;
    renderPool = nullptr;
    // Stores still in flight: their answers must not reach the engine
    // either.
    const QList<const Obj::Agent *> stores = storesInFlight.keys();
    storesInFlight.clear();
    for (const Obj::Agent *agent : stores)
        delete agent;
    delete attribFilesAgent;
    changeList = PtrUtil::Ptr<Obj::Object>();
    if (ownStash)
    {
        // The scheduler owns an installed prompter; this one is the
        // converter itself, which must not be deleted twice.
        if (Op::Context *context = ownStash->context())
            context->scheduler()->setErrorPrompter(nullptr);
        delete ownStash;
    }
    TempFile::removeAll();
}

bool ISConverter::start(int pollInterval)
{
    countActivity();
    started = true;
    if (verboseOutput && !unshownStopLine.isEmpty()) printLine(unshownStopLine);
    checking = true;
    const bool verified = verifyConnection();
    checking = false;
    ownStash->context()->scheduler()->setConnectionRetry(linkRetry);
    // A stop during the check ended it: the stop, not the check's verdict,
    // is what the start reports (its line is written already).
    if (pendingStop != 0)
    {
        quit(0);
        return true;
    }
    if (!verified) return false;

    attribFilesAgent->setSkipExisting(!forced);
    connect(this, &ISConverter::changeComplete, this, &ISConverter::processChange,
            Qt::QueuedConnection);
    pollTimer->start(firstPollMs);
    const int seconds = qBound(1, pollInterval, maxPollIntervalSeconds);
    pollIntervalMs = lastChange != 0 ? endChangePollMs : seconds * 1000;
    daemonStatus->setIdentity(daemonVersion(), ownStash->configuration().port(),
                              pollIntervalMs / 1000);
    daemonStatus->update();
    statusTimer->start(statusTickMs);
    return true;
}

void ISConverter::reconfigure(int pollInterval, int nativeWidth, int nativeHeight,
                              qint64 maxFileSize, const ThumbConversionList &conversions)
{
    boxWidth = nativeWidth;
    boxHeight = nativeHeight;
    sizeLimit = maxFileSize;
    conversionList = conversions;
    // A run up to an end change keeps its own quick pace.
    if (lastChange == 0)
    {
        pollIntervalMs = qBound(1, pollInterval, maxPollIntervalSeconds) * 1000;
        if (pollTimer && pollTimer->isActive() && pollTimer->remainingTime() > pollIntervalMs)
            pollTimer->start(pollIntervalMs);
    }
    daemonStatus->setIdentity(daemonVersion(), ownStash->configuration().port(),
                              pollIntervalMs / 1000);
    daemonStatus->update();
}

void ISConverter::setActiveState(int state, const QString &reason)
{
    const DaemonStatus::State now = daemonStatus->state();
    // A wait for room ends only with a change that got through; a wait for
    // the server with an answer (which sets its state itself).
    if (now == DaemonStatus::Stopping || now == DaemonStatus::Stopped ||
        now == DaemonStatus::WaitingForRoom || now == DaemonStatus::WaitingForServer)
        return;
    daemonStatus->setState(DaemonStatus::State(state), reason);
}

void ISConverter::onStatusTick()
{
    daemonStatus->keepFresh();
    if (isStopping()) return;
    // Renders may take their time without a word; commands that hear
    // nothing wait for the server.
    const bool waitsForServer = !operations.isEmpty() && renderPool->activeCount() == 0;
    if (activityCount != tickActivityCount || !waitsForServer)
    {
        tickActivityCount = activityCount;
        silentTicks = 0;
        if (stateBeforeSilence >= 0 && daemonStatus->state() == DaemonStatus::WaitingForServer &&
            !connectionLost)
            daemonStatus->setState(DaemonStatus::State(stateBeforeSilence));
        stateBeforeSilence = -1;
        return;
    }
    if (++silentTicks < silentTicksForServerWait ||
        daemonStatus->state() == DaemonStatus::WaitingForServer)
        return;
    stateBeforeSilence = daemonStatus->state();
    QStringList commands(operations.cbegin(), operations.cend());
    commands.removeDuplicates();
    commands.sort();
    daemonStatus->setState(DaemonStatus::WaitingForServer,
                           QStringLiteral("no answer from the server at %1 for %2 s (%3)")
                               .arg(ownStash->configuration().port())
                               .arg(silentTicks)
                               .arg(commands.join(QStringLiteral(", "))));
}

Op::CheckConnectionStatus ISConverter::checkConnection(Op::Message *failure)
{
    // The stash already checked when it took the configuration. When that
    // check made the scheduler give up (a refused login, an unreachable
    // server), another check would only meet the given-up state: its
    // verdict is the one to report.
    Op::Context *context = ownStash->context();
    Op::Scheduler *scheduler = context->scheduler();
    const bool gaveUp =
        scheduler->isUnavailable() || scheduler->status() == Op::CS_AuthenticationFailed;
    // The last failure the check's commands met is the reason the console
    // shows (a service journal keeps nothing else): the server's refusal or
    // the client's own, such as an address that does not answer.
    const auto lastFailure = std::make_shared<Op::Message>();
    Op::CheckConnectionStatus status = configurationCheck;
    if (!gaveUp || status == Op::OpTypes_h::CCS_Ok)
    {
        const QMetaObject::Connection watch =
            connect(context, &Op::Context::schedulingOperation, this,
                    [this, lastFailure](Op::Operation *op)
                    {
                        connect(op, &Op::Operation::message, this,
                                [lastFailure](const Op::Operation &, const Op::Message &msg)
                                {
                                    if (msg.isFailure()) *lastFailure = msg;
                                });
                    });
        status = ownStash->checkConnection();
        disconnect(watch);
    }
    *failure = lastFailure->isEmpty() ? scheduler->statusReason() : *lastFailure;
    countActivity();
    return status;
}

bool ISConverter::verifyConnection()
{
    const Op::Configuration config = ownStash->configuration();
    Op::Message failure;
    const Op::CheckConnectionStatus status = checkConnection(&failure);
    // Stopped meanwhile: the check's commands were broken off, which says
    // nothing about the server.
    if (pendingStop != 0) return false;

    if (config.client().isEmpty())
    {
        announce(QStringLiteral("No client is provided. zvthumb requires a client."),
                 LinePriority::Error);
        return false;
    }
    if (status == Op::OpTypes_h::CCS_Ok)
    {
        if (!takeServerLock()) return false;
        announce(QStringLiteral("Starting connection: port=%1, client=%2, user=%3")
                     .arg(config.port(), config.client(), config.user()));
        return true;
    }
    announce(QStringLiteral("Connection check failed: port=%1, client=%2, user=%3")
                 .arg(config.port(), config.client(), config.user()),
             LinePriority::Error);
    const QString why = portOrigin.advise(trimmedText(failure));
    if (!why.isEmpty()) announce(why, LinePriority::Error);
    using namespace Op::OpTypes_h;
    // The server only says the password is invalid or unset; the daemon,
    // which gives nothing but its ticket, can say what is wrong with that.
    if (status == CCS_InvalidPassword || status == CCS_NeedPassword)
        announce(ticketReason(config.port(), config.user()), LinePriority::Error);
    // Without a failure of its own (a user or workspace the server does not
    // know), the verdict's reason is all the console can tell.
    const QString reason = connectionReason(status, config);
    if (why.isEmpty())
        announce(reason, LinePriority::Error);
    else
        report(reason);
    if (status == CCS_NoSuchUser)
        announce(QStringLiteral("The server at %1 has no user '%2' (no such user).")
                     .arg(config.port(), config.user()),
                 LinePriority::Error);
    return false;
}

bool ISConverter::takeServerLock()
{
    if (serverLockFolder.isEmpty()) return true;
    const Op::Configuration config = ownStash->configuration();
    // The id names a server whatever address it answers at; without one,
    // the address it reports for itself.
    QString id = ownStash->context()->serverId();
    if (id.isEmpty()) id = Op::InfoSniffer::serverIdForPort(config.port());
    const QString address = ownStash->reportedServerAddress();
    const QString identity = !id.isEmpty() ? QStringLiteral("id ") + id : address;
    // A server that says nothing of itself: the address's lock alone.
    if (identity.isEmpty()) return true;
    serverLock = std::make_unique<WorkspaceLock>();
    const WorkspaceLock::Outcome outcome = serverLock->takeFile(
        serverLockFolder, WorkspaceLock::identityFileName(identity, config.client()));
    const QString server =
        config.port() + (!id.isEmpty() ? QStringLiteral(" (server id %1)").arg(id)
                                       : QStringLiteral(" (which names itself %1)").arg(address));
    switch (outcome)
    {
    case WorkspaceLock::Taken:
        return true;
    case WorkspaceLock::HeldByAnother:
        announce(serverLock->refusal(config.client(), server), LinePriority::Error);
        lockRefused = true;
        return false;
    case WorkspaceLock::Planted:
        announce(serverLock->plantedRefusal(config.client()), LinePriority::Error);
        lockRefused = true;
        return false;
    case WorkspaceLock::Failed:
        break;
    }
    // The address's lock was taken in the same folder, or its warning is
    // on the console already.
    report(QStringLiteral("The lock file %1 cannot be made (%2); only the lock of the address "
                          "%3 keeps a second daemon off workspace %4.")
               .arg(serverLock->path(), serverLock->reason(), config.port(), config.client()));
    return true;
}

// Names in a line are escaped where it is made; this catches the control
// characters of any other text from outside (a server's reason).
void ISConverter::report(const QString &text)
{
    const QString line = ControlText::escaped(text, ControlText::LineBreaks::Kept);
    converterLog(0, line);
    if (verboseOutput) printLine(line);
}

void ISConverter::announce(const QString &text, LinePriority priority)
{
    const QString line = ControlText::escaped(text, ControlText::LineBreaks::Kept);
    converterLog(0, line);
    printLine(line, priority);
}

void ISConverter::restartPollTimer()
{
    if (!isStopping()) pollTimer->start(pollIntervalMs);
}

void ISConverter::onPollTimerTimeout()
{
    countActivity();
    pollTimer->setInterval(pollIntervalMs);
    converterLog(2, QStringLiteral("onPollTimerTimeout"));
    if (isStopping()) return;
    if (ownStash->context()->isBusy())
    {
        pollTimer->start();
        return;
    }
    // The stash's agency deletes the agent once it is done.
    auto *agent = new Obj::CounterAgent(ownStash);
    connect(agent, &Obj::CounterAgent::done, this, &ISConverter::onReadCounterDone);
    connect(agent, &Obj::CounterAgent::message, this, &ISConverter::onReadCounterMessage);
    report(QStringLiteral("reading counter: %1").arg(counterName));
    converterLog(2, QStringLiteral("reading counter ") + counterName);
    setActiveState(DaemonStatus::Polling, QStringLiteral("reading counter %1").arg(counterName));
    agent->readCounter(counterName);
}

void ISConverter::onReadCounterDone(bool success, const Obj::Agent &agent)
{
    countActivity();
    if (isStopping()) return;
    const auto &counter = static_cast<const Obj::CounterAgent &>(agent);
    const QString text = counter.counterValueString();
    // A failed read, or a value that is no change number (the agent's one
    // reading of it), says nothing about where the work stands: taken as 0
    // it would restart at change 1 and write the counter back down.
    if (!success || !counter.hasCounterValue())
    {
        const QString line =
            success ? QStringLiteral("Counter %1 holds \"%2\", which is no change number; trying "
                                     "again at the next poll.")
                          .arg(counterName, text)
                    : QStringLiteral("Can't read counter %1; trying again at the next poll.")
                          .arg(counterName);
        report(line);
        if (!success && daemonStatus->state() != DaemonStatus::Stopping)
            daemonStatus->setState(DaemonStatus::WaitingForServer, line);
        else
            daemonStatus->update();
        restartPollTimer();
        return;
    }
    daemonStatus->pollReachedServer();
    if (daemonStatus->state() == DaemonStatus::WaitingForServer && !connectionLost)
        daemonStatus->setState(DaemonStatus::Polling);
    // A command on a new link worked: the server answers, so the revisions
    // whose own commands kept breaking their links take their attempt now.
    countLinkBreaks();
    const quint64 held = counter.counterValue();
    // Lower than this daemon left it (a server restored from a backup, or
    // the counter set back): the walk starts over from there, and the
    // journal is told once, before it does.
    if (changeInWork == 0 && held < counterChange)
        announce(QStringLiteral("Counter %1 holds %2, below the %3 this daemon left it at (a "
                                "server restored from a backup, or the counter set back); the "
                                "changes from %4 on are examined again.")
                     .arg(counterName)
                     .arg(held)
                     .arg(counterChange)
                     .arg(qMax<quint64>(held, 1)),
                 LinePriority::Warning);
    counterChange = held;
    daemonStatus->setCounter(counterChange == 0 ? 1 : counterChange);
    converterLog(2, QStringLiteral("read counter ") + counterName + QStringLiteral(", got ") +
                        QString::number(counterChange));
    if (changeInWork == 0) changeInWork = counterChange == 0 ? 1 : counterChange;
    report(QStringLiteral("Checking for work at changelist number ") +
           QString::number(changeInWork));
    const quint64 request = ++listRequest;
    Obj::Object::callWhenUpdated(changeList.get(), ownStash, true, this,
                                 [this, request](Obj::Object *) { onChangeListUpdated(request); });
}

void ISConverter::onReadCounterMessage(const Op::Message &msg, const Op::Operation *)
{
    countActivity();
    converterLog(2, trimmedText(msg));
}

void ISConverter::onChangeListFetchFailed(const Op::Message &failure)
{
    countActivity();
    if (isStopping() || changeActive) return;
    // The refresh that failed will not call back; a later one might, and
    // must not be taken for this cycle's.
    ++listRequest;
    const QString why = trimmedText(failure);
    report(QStringLiteral("Can't list the submitted changes%1; trying again at the next poll.")
               .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    restartPollTimer();
}

void ISConverter::onChangeListUpdated(quint64 request)
{
    converterLog(2, QStringLiteral("change list updated"));
    countActivity();
    if (request != listRequest || isStopping() || changeActive) return;
    ++listRequest;
    const QStringList names = static_cast<Obj::FormList *>(changeList.get())->names();
    quint64 first = 0;
    const bool isNumber = !names.isEmpty() && Obj::readChangeNumber(names.first(), &first);
    topChange = isNumber ? first : 0;
    daemonStatus->setNewestChange(topChange);
    daemonStatus->update();
    if (isNumber)
    {
        if (lastChange == -1) lastChange = qint64(topChange);
        processChange(changeInWork);
    }
    else if (changeInWork == 1 && counterChange == 0)
    {
        report(QStringLiteral("No changes to process.  Waiting for new submissions."));
        restartPollTimer();
    }
    else
    {
        converterLog(2, QStringLiteral("No changes found; currentChange: ") +
                            QString::number(changeInWork) + QStringLiteral(", counterChange: ") +
                            QString::number(counterChange));
        restartPollTimer();
    }
}

void ISConverter::processChange(quint64 changeNum)
{
    converterLog(2, QStringLiteral("processChange:") + QString::number(changeNum));
    countActivity();
    if (isStopping()) return;
    if (lastChange > 0 && changeNum > quint64(lastChange))
    {
        allChangesProcessed();
        return;
    }
    if (changeNum > topChange)
    {
        const QString caughtUp = daemonStatus->caughtUp();
        if (!caughtUp.isEmpty()) report(caughtUp);
        setActiveState(DaemonStatus::Polling, QStringLiteral("waiting for new submissions"));
        // An end change not submitted yet: the daemon waits for it, and
        // says so once rather than poll without a word.
        if (lastChange > 0 && quint64(lastChange) > topChange && !endWaitAnnounced)
        {
            endWaitAnnounced = true;
            announce(QStringLiteral("Waiting for changelist %1, the end change; the newest "
                                    "submitted change is %2.")
                         .arg(lastChange)
                         .arg(topChange));
        }
        // Between polls the next poll takes the change from the counter,
        // which an administrator may have moved; a range of -n keeps its
        // place instead: the counter (never written by -d) may stand
        // anywhere, before the range's start too.
        changeInWork = lastChange > 0 ? changeNum : 0;
        converterLog(2, QStringLiteral("restarting poll timer, topChange: ") +
                            QString::number(topChange));
        restartPollTimer();
        return;
    }
    // A change below the newest is listed only when it is known to exist,
    // so that a gap in the numbers costs no file listing per number.
    if (!changesFromRefused && changeNum < topChange && changeNum != listedUnasked &&
        !std::binary_search(answeredChanges.begin(), answeredChanges.end(), changeNum))
    {
        skipAbsentChanges(changeNum);
        return;
    }
    converterLog(2, QStringLiteral("getting file attributes for change: ") +
                        QString::number(changeNum));
    // The prints of this try go into a private folder of the daemon's own,
    // made again if a cleaner removed the one of the last try.
    TempFile::forgetDirectoryIfGone();
    changeActive = true;
    changeIncomplete = false;
    localFaultValue.clear();
    localFaultNoRoom = false;
    daemonStatus->changeStarted(changeNum);
    setActiveState(DaemonStatus::Working, QStringLiteral("changelist %1").arg(changeNum));
    temporaryFolderFault = false;
    attribFilesAgent->setChange(changeNum);
    attribFilesAgent->run();
}

void ISConverter::skipAbsentChanges(quint64 from)
{
    // Beyond what the last answer covers: one question for all the rest.
    if (from < answeredFrom || from > answeredThrough)
    {
        findNextChange(from);
        return;
    }
    const auto later = std::upper_bound(answeredChanges.begin(), answeredChanges.end(), from);
    if (later != answeredChanges.end() && *later <= topChange)
    {
        const quint64 next = *later;
        report(QStringLiteral("No submitted changes from %1 to %2; continuing at changelist %3.")
                   .arg(from)
                   .arg(next - 1)
                   .arg(next));
        changeInWork = next;
        processChange(next);
        return;
    }
    // The newest change grew past the answer since (a later poll): asked
    // again from here.
    if (answeredThrough < topChange)
    {
        findNextChange(from);
        return;
    }
    // The answer names none up to the newest change the change list named:
    // gone since (an obliterated change). As for a number above the
    // newest, the next poll decides, and asks again.
    answeredChanges.clear();
    answeredFrom = answeredThrough = 0;
    changeInWork = lastChange > 0 ? from : 0;
    restartPollTimer();
}

void ISConverter::findNextChange(quint64 from)
{
    // The stash's agency deletes the agent once it is done.
    auto *agent = new Obj::NextChangeAgent(ownStash);
    const quint64 newest = topChange;
    connect(agent, &Obj::NextChangeAgent::done, this,
            [this, from, newest](bool success, const Obj::Agent &done) {
                onNextChangeFound(from, newest, success,
                                  static_cast<const Obj::NextChangeAgent &>(done));
            });
    connect(agent, &Obj::Agent::message, this,
            [this](const Op::Message &msg, const Op::Operation *)
            {
                countActivity();
                converterLog(2, trimmedText(msg));
            });
    converterLog(2, QStringLiteral("listing the submitted changes from ") + QString::number(from) +
                        QStringLiteral(" on"));
    agent->find(from);
}

void ISConverter::onNextChangeFound(quint64 from, quint64 newest, bool success,
                                    const Obj::NextChangeAgent &agent)
{
    countActivity();
    if (isStopping()) return;
    const std::set<quint64> &changes = agent.changes();
    // An answer of changes below the number asked that lacks the newest
    // one the change list named (a server that takes the option for
    // something else) answers another question: walked as a refusal, not
    // asked again at every number.
    const bool otherQuestion = success && agent.listedBelow() && newest >= from &&
                               agent.completeThrough() >= newest && changes.count(newest) == 0;
    if ((!success && agent.refused()) || otherQuestion)
    {
        // Said once: from now on the walk is one number after the other,
        // as a server without the question expects.
        changesFromRefused = true;
        report(QStringLiteral("The server does not list changes from a number (changes -e); "
                              "each change number is examined in turn."));
        processChange(from);
        return;
    }
    if (!success)
    {
        // Without an answer the listing of this number answers for it, as
        // it would for a change that exists.
        listedUnasked = from;
        processChange(from);
        return;
    }
    answeredChanges.assign(changes.begin(), changes.end());
    answeredFrom = from;
    // Change numbers are given in order, so the listing holds every change
    // up to the newest one the change list named before it was asked, and
    // up to the highest it names; no further than the agent kept them all.
    const quint64 highest = changes.empty() ? from : *changes.rbegin();
    answeredThrough = qMin(agent.completeThrough(), qMax(qMax(newest, highest), from));
    processChange(from);
}

void ISConverter::postponeChange(const QString &why)
{
    changeActive = false;
    pendingFiles.clear();
    printsWaiting.clear();
    batchRemaining = 0;
    localFaultValue.clear();
    report(why);
    static_cast<Obj::FormList *>(changeList.get())->clear();
    TempFile::removeAll();
    restartPollTimer();
}

void ISConverter::allChangesProcessed()
{
    if (counterWriteFailed)
    {
        // The work is done but not recorded: a supervisor must know.
        announce(QStringLiteral("The changes up to %1 were processed, but counter %2 could not "
                                "be updated to %3.")
                     .arg(changeInWork - 1)
                     .arg(counterName)
                     .arg(changeInWork),
                 LinePriority::Error);
        quit(ExitCounterNotWritten);
        return;
    }
    report(QStringLiteral("All changes processed."));
    quit(0);
}

void ISConverter::finishChange()
{
    countActivity();
    changeActive = false;
    fileAttempts.clear();
    givenUp.clear();
    linkBreaks.clear();
    converterLog(2, QStringLiteral("finished change ") + QString::number(changeInWork));
    // The change's lines reach the file before its counter moves: whoever
    // reads the log after the counter finds them, and a SIGKILL loses at
    // most the change under way.
    DebugLog::flush();
    // Through: a wait for room is over.
    if (daemonStatus->state() == DaemonStatus::WaitingForRoom)
        daemonStatus->setState(DaemonStatus::Working,
                               QStringLiteral("changelist %1").arg(changeInWork));
    const QString progress = daemonStatus->changeDone(changeInWork);
    if (!progress.isEmpty()) report(progress);
    changeInWork += 1;
    static_cast<Obj::FormList *>(changeList.get())->clear();
    TempFile::removeAll();
    if (deleting || counterChange >= changeInWork)
    {
        emit changeComplete(changeInWork);
        return;
    }
    // Read before it is written: another daemon on this workspace (on
    // another machine) may have moved it on meanwhile, and the counter
    // never moves back. The stash's agency deletes the agent once it is
    // done.
    auto *check = new Obj::CounterAgent(ownStash);
    connect(check, &Obj::CounterAgent::done, this, &ISConverter::onCounterCheckDone);
    connect(check, &Obj::CounterAgent::message, this, &ISConverter::onWriteCounterMessage);
    converterLog(2, QStringLiteral("reading counter ") + counterName +
                        QStringLiteral(" before its update"));
    check->readCounter(counterName);
}

void ISConverter::onCounterCheckDone(bool success, const Obj::Agent &agent)
{
    countActivity();
    if (isStopping()) return;
    if (!success)
    {
        // Unread, it might be ahead: not written either, as a write that
        // failed.
        counterWriteFailed = true;
        reportCounterNotWritten();
        emit changeComplete(changeInWork);
        return;
    }
    const auto &counter = static_cast<const Obj::CounterAgent &>(agent);
    // A text that is no change number holds no place to keep: written over.
    const quint64 held = counter.hasCounterValue() ? counter.counterValue() : 0;
    if (held > counterChange)
    {
        // Moved on since this daemon last read or wrote it.
        if (!counterMovedAnnounced)
        {
            counterMovedAnnounced = true;
            announce(QStringLiteral("Counter %1 holds %2, ahead of the %3 this daemon left it "
                                    "at: another daemon moves this counter. This one takes the "
                                    "server's value and never writes a lower one.")
                         .arg(counterName)
                         .arg(held)
                         .arg(counterChange),
                     LinePriority::Warning);
        }
        counterChange = held;
        // The changes before it are the other daemon's work; a range of -n
        // keeps its own course.
        if (lastChange == 0 && held > changeInWork) changeInWork = held;
    }
    if (held >= changeInWork)
    {
        daemonStatus->setCounter(held);
        counterWriteFailed = false;
        emit changeComplete(changeInWork);
        return;
    }
    // The stash's agency deletes the agent once it is done.
    auto *write = new Obj::CounterAgent(ownStash);
    connect(write, &Obj::CounterAgent::done, this, &ISConverter::onWriteCounterDone);
    connect(write, &Obj::CounterAgent::message, this, &ISConverter::onWriteCounterMessage);
    converterLog(2, QStringLiteral("updating counter ") + counterName);
    write->writeCounter(counterName, changeInWork);
}

void ISConverter::reportCounterNotWritten()
{
    report(QStringLiteral("Can't update counter %1 to %2; after a restart the changes from "
                          "%3 on are examined again.")
               .arg(counterName)
               .arg(changeInWork)
               .arg(counterChange == 0 ? 1 : counterChange));
}

void ISConverter::onWriteCounterDone(bool success, const Obj::Agent &)
{
    countActivity();
    converterLog(2, QStringLiteral("counter ") + counterName + QStringLiteral(" updated"));
    counterWriteFailed = !success;
    // What the server holds now: where a restart would begin.
    if (success) counterChange = changeInWork;
    if (success) daemonStatus->setCounter(counterChange);
    if (!success) reportCounterNotWritten();
    if (isStopping()) return;
    emit changeComplete(changeInWork);
}

void ISConverter::onWriteCounterMessage(const Op::Message &msg, const Op::Operation *)
{
    countActivity();
    converterLog(2, QStringLiteral("onWriteCounterMessage: ") + trimmedText(msg));
}

void ISConverter::onWatchdogTimerTimeout()
{
    if (activityCount == lastActivityCount)
        converterLog(2, QStringLiteral("no activity detected for ") +
                            QString::number(watchdogIntervalMs / 1000) +
                            QStringLiteral(" seconds [") + QString::number(activityCount) +
                            QStringLiteral("]"));
    lastActivityCount = activityCount;
}

void ISConverter::onContextLogItem(const Op::LogDesc &desc)
{
    // A command line names depot files: one line, whatever they hold. A
    // server's message may have lines of its own.
    converterLog(0, ControlText::escaped(desc.text, desc.type == Op::LogDesc::Command
                                                        ? ControlText::LineBreaks::Escaped
                                                        : ControlText::LineBreaks::Kept));
}

void ISConverter::onContextBeginBusy()
{
    converterLog(2, QStringLiteral("onContextBeginBusy"));
}

void ISConverter::onContextEndBusy()
{
    converterLog(2, QStringLiteral("onContextEndBusy"));
}

void ISConverter::onContextConnected(int numConnections)
{
    converterLog(2, QStringLiteral("onContextConnected ") + QString::number(numConnections));
    // A new link after a lost one: the outage has ended.
    if (connectionLost && !isStopping())
    {
        connectionLost = false;
        announce(QStringLiteral("The connection to the server at %1 is back.")
                     .arg(ownStash->configuration().port()));
        if (daemonStatus->state() == DaemonStatus::WaitingForServer)
            daemonStatus->setState(changeActive ? DaemonStatus::Working : DaemonStatus::Polling);
    }
}

void ISConverter::onContextDisconnected(int numConnections)
{
    converterLog(2, QStringLiteral("onContextDisconnected ") + QString::number(numConnections));
}

void ISConverter::onContextStatusChanged(Op::ConnectionStatus, Op::ConnectionStatus newStatus,
                                         const Op::Message &msg)
{
    // A connection retry shows CS_Unavailable during its back-off; only the
    // scheduler's giving up counts.
    Op::Scheduler *scheduler = ownStash->context()->scheduler();
    // One line where an outage begins, so that the log tells it from a
    // quiet period; the next link that connects ends it.
    if (newStatus == Op::CS_Unavailable && !scheduler->isUnavailable() && !connectionLost &&
        !checking && !isStopping())
    {
        // While only prints and stores run, a link that broke on a server
        // that took it may be one revision's own doing (its print always
        // breaks the link while the server answers the rest): that is said
        // per attempt, naming the revision. A server that takes no link is
        // an outage.
        if (!onlyRevisionCommandsRun() || msg.containsId(MsgClient::ConnectServerFailedCheckZVPORT))
        {
            connectionLost = true;
            // The server that answers next may take the question again.
            changesFromRefused = false;
            const QString lost =
                portOrigin.advise(trimmedText(msg)).replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QString line =
                QStringLiteral("The connection to the server at %1 was lost%2; trying again.")
                    .arg(ownStash->configuration().port(),
                         lost.isEmpty() ? QString()
                                        : QStringLiteral(" (") + lost + QLatin1Char(')'));
            announce(line, LinePriority::Warning);
            daemonStatus->setState(DaemonStatus::WaitingForServer, line);
        }
    }
    const bool gaveUp = newStatus == Op::CS_AuthenticationFailed ||
                        (newStatus == Op::CS_Unavailable && scheduler->isUnavailable());
    // During the checks before the start their verdict is the report.
    if (!gaveUp || isStopping() || checking) return;
    Op::Message why = scheduler->statusReason();
    if (why.isEmpty()) why = msg;
    QString reason = trimmedText(why);
    QString server = ownStash->configuration().port();
    const QString stopping =
        changeForReport() == 0
            ? QStringLiteral("stopping before counter %1 was read.").arg(counterName)
            : QStringLiteral("stopping at changelist %1.").arg(changeForReport());
    // The server answered, with a key the trust file does not hold for it:
    // no outage, and no address to mend. The client library's warning
    // follows the daemon's sentence.
    if (why.containsId(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED))
    {
        announce(QStringLiteral("The server at %1 presented a different key; %2\n%3")
                     .arg(server, stopping, reason),
                 LinePriority::Error);
        quit(ExitServerUnavailable);
        return;
    }
    // An address that does not answer is named where it came from.
    if (newStatus != Op::CS_AuthenticationFailed)
    {
        bool advised = false;
        reason = portOrigin.advise(reason, &advised);
        if (!advised && !portOrigin.text().isEmpty())
            server += QStringLiteral(" (") + portOrigin.text() + QLatin1Char(')');
    }
    const QString text =
        (newStatus == Op::CS_AuthenticationFailed
             ? QStringLiteral("Authentication with the server at %1 failed")
             : QStringLiteral("The server at %1 is unavailable"))
            .arg(server) +
        (reason.isEmpty() ? QStringLiteral("; ") + stopping
                          : QStringLiteral(": ") + endedSentence(reason, stopping));
    announce(text, LinePriority::Error);
    quit(ExitServerUnavailable);
}

void ISConverter::onOperationScheduled(Op::Operation *op)
{
    if (!op) return;
    operations.insert(op, op->command());
    // A print or a store whose every link breaks fails alone while the
    // server answers the rest: that revision then counts an attempt, and
    // the daemon goes on.
    if (op->type() == Op::OpTypes_h::OT_Print || op->type() == Op::OpTypes_h::OT_Attribute)
        op->setProperty(Op::Scheduler::failsAloneProperty, true);
    // A print into a full or refused temporary folder: the poll's one line
    // names the folder and the reason.
    if (op->type() == Op::OpTypes_h::OT_Print)
        op->setProperty(Op::Task::hostReportsStorageFaultsProperty, true);
    const Op::Operation *key = op;
    connect(op, &Op::Operation::finished, this, [this, key]() { operations.remove(key); });
    connect(op, &QObject::destroyed, this, [this, key]() { operations.remove(key); });
}

void ISConverter::stop(int signalNumber)
{
    countActivity();
    if (isStopping() || pendingStop != 0) return;
    const quint64 change = changeForReport();
    const QString line = change == 0
                             ? QStringLiteral("Stopping on signal %1 before counter %2 was read.")
                                   .arg(signalNumber)
                                   .arg(counterName)
                             : QStringLiteral("Stopping on signal %1 at changelist %2.")
                                   .arg(signalNumber)
                                   .arg(change);
    // Renders under way are waited for, and what they make is not stored:
    // the journal hears of the stop and of them (those not begun are
    // dropped).
    renderPool->dropQueued();
    const int renders = renderPool->activeCount();
    if (renders > 0)
    {
        announce(line);
        announce(QStringLiteral("The stop waits for %1 render%2 under way; %3 made again at the "
                                "next start.")
                     .arg(renders)
                     .arg(renders == 1 ? "" : "s")
                     .arg(renders == 1 ? QStringLiteral("its preview is")
                                       : QStringLiteral("their previews are")));
    }
    else
        report(line);
    SystemdNotify::stopping();
    daemonStatus->setState(DaemonStatus::Stopping, line);
    // A stop during the construction's check comes before the console's
    // verbosity is set: start shows it then.
    if (!started) unshownStopLine = line;
    // In the file now: a second stop signal ends the process by the signal,
    // and nothing writes what the log still held.
    DebugLog::flush();
    if (checking)
    {
        // The start check's waits end now (a silent link, a back-off); the
        // start takes the stop once the check has returned.
        pendingStop = signalNumber;
        ownStash->context()->scheduler()->stopWork(stoppingMessage());
        return;
    }
    quit(0);
}

Op::Message ISConverter::stoppingMessage()
{
    Error stopping;
    stopping.Set(MsgFramework::Msg2) << "The daemon is stopping.";
    return Op::Message(stopping, true);
}

bool ISConverter::onlyRevisionCommandsRun() const
{
    // The connection check a retry runs first (the start check's commands)
    // belongs to the retry, not to the work.
    static const QStringList revisionCommands = {QStringLiteral("print"), QStringLiteral("attrib")};
    static const QStringList checkCommands = {QStringLiteral("info"), QStringLiteral("protects"),
                                              QStringLiteral("client"), QStringLiteral("login")};
    bool revision = false;
    for (const QString &command : operations)
    {
        if (revisionCommands.contains(command))
            revision = true;
        else if (!checkCommands.contains(command))
            return false;
    }
    return revision;
}

quint64 ISConverter::changeForReport() const
{
    // Between polls the current change is cleared (the next poll takes it
    // from the counter): the next one to examine follows the newest one
    // seen, unless the counter stood further ahead. Before the first read
    // of the counter (no change list asked for yet) nothing is known.
    quint64 change = changeInWork;
    if (change == 0 && listRequest != 0) change = qMax(topChange + 1, counterChange);
    return change;
}

QString ISConverter::commandsStillRunning() const
{
    QStringList running;
    QHash<QString, int> commands;
    for (const QString &command : operations)
        commands[command] += 1;
    QStringList names = commands.keys();
    names.sort();
    for (const QString &name : names)
        running << QStringLiteral("%1 %2").arg(commands.value(name)).arg(name);
    return running.join(QStringLiteral(", "));
}

QString ISConverter::stillRunning() const
{
    QStringList running;
    const QString commands = commandsStillRunning();
    if (!commands.isEmpty()) running << commands;
    if (const int renders = renderPool->activeCount())
        running << QStringLiteral("%1 conversion%2").arg(renders).arg(renders == 1 ? "" : "s");
    return running.join(QStringLiteral(", "));
}

void ISConverter::quit(int exitCode)
{
    quitting = true;
    // A stop signal has said so already.
    if (daemonStatus->state() != DaemonStatus::Stopping)
    {
        SystemdNotify::stopping();
        daemonStatus->setState(DaemonStatus::Stopping,
                               exitCode == 0
                                   ? QStringLiteral("the work is done")
                                   : QStringLiteral("ending with exit code %1").arg(exitCode));
    }
    daemonStatus->writeNow();
    if (pollTimer) pollTimer->stop();
    // Nothing waiting its turn starts any more: the renders and commands
    // in the queues are dropped, and a command that only waits for the
    // server is broken off. Renders running and commands whose answer is
    // under way get the wait below.
    renderPool->dropQueued();
    ownStash->context()->scheduler()->stopWork(stoppingMessage());
    // The wait runs from the event loop: a caller may be inside the very
    // command (or the recovery flow around it) that the wait waits for.
    QMetaObject::invokeMethod(
        this, [this, exitCode]() { waitAndExit(exitCode); }, Qt::QueuedConnection);
}

void ISConverter::waitAndExit(int exitCode)
{
    // One limit for the whole wait: the renders and the commands share it,
    // and workers still busy then are killed.
    quitDeadline = QDeadlineTimer(quitWaitMs);
    quitCode = exitCode;
    exitWhenIdle();
}

void ISConverter::exitWhenIdle()
{
    // Looked at from the event loop in short slices, never waited for in
    // place: a wait here may sit inside the delivery of the very results it
    // waits for (a command's delivery lets other events in, and a recovery
    // flow's connection check waits with events running). Results that
    // arrive meanwhile are taken in (and ignored) by the slots, which start
    // nothing new from here on.
    const bool commandsRun = ownStash->context()->isBusy();
    const bool idle = !commandsRun && renderPool->activeCount() == 0;
    // An answer that goes on and on must not outlast the wait: what is still
    // coming is broken off within it, and the rest of the wait sees its
    // command end.
    if (commandsRun && !answersBrokenOff &&
        quitDeadline.remainingTime() <= qMin(answerBreakOffMarginMs, quitWaitMs / 2))
    {
        answersBrokenOff = true;
        const QString commands = commandsStillRunning();
        report(QStringLiteral("Breaking off the answers still coming %1 ms into the stop: %2")
                   .arg(quitWaitMs - quitDeadline.remainingTime())
                   .arg(commands.isEmpty() ? QStringLiteral("unknown commands") : commands));
        ownStash->context()->scheduler()->breakOffAnswers();
    }
    if (!idle && !quitDeadline.hasExpired())
    {
        QTimer::singleShot(quitCheckMs, this, &ISConverter::exitWhenIdle);
        return;
    }
    int code = quitCode;
    if (!idle)
    {
        const QString running = stillRunning();
        renderPool->stopWorkers();
        const QString text = QStringLiteral("Quitting with work still running after %1 ms: %2")
                                 .arg(quitWaitMs)
                                 .arg(running.isEmpty() ? QStringLiteral("unknown work") : running);
        announce(text, LinePriority::Warning);
        if (code == 0) code = ExitWorkStillRunning;
    }
    if (statusTimer) statusTimer->stop();
    // The last word of the file: a monitor tells a stop from a hang.
    daemonStatus->setState(DaemonStatus::Stopped,
                           code == 0 ? QStringLiteral("ended with exit code 0")
                                     : QStringLiteral("ended with exit code %1").arg(code));
    daemonStatus->writeNow();
    // Posted, so that it also ends an event loop that has not started yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code]() { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

void ISConverter::onExit()
{
    converterLog(2, QStringLiteral("QUITTING!"));
    quitting = true;
    if (pollTimer)
    {
        pollTimer->stop();
        delete pollTimer;
        pollTimer = nullptr;
    }
    delete attribFilesAgent;
    attribFilesAgent = nullptr;
    changeList = PtrUtil::Ptr<Obj::Object>();
    TempFile::removeAll();
}

#include "moc_isconverter.cpp"
