// The operations context (context.h): construction and relays, running an
// operation, command-group begin and end, and the facts read from the
// scheduler and the sniffers. Log lines go to "Op.Context".

#include "op/context.h"

#include <QTextStream>

#include "coreutil/debuglog.h"
#include "op/clientrootsniffer.h"
#include "op/commandgroup.h"
#include "op/commandgroupref.h"
#include "op/connectionpool.h"
#include "op/infosniffer.h"
#include "op/operation.h"
#include "op/protectssniffer.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace Op
{

namespace
{

DebugLog::Category *contextLog()
{
    // Looked up on the first call and kept for the life of the process, so later level checks cost
    // only a pointer read.
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Context");
    return category;
}

// Shared by all contexts. It is read when setHasStreamDepots runs, so a later setStreamsEnabled
// leaves the flag a context has already stored as it was.
bool streamSupport = true;
const bool graphSupport = true;

QString pointerText(const void *pointer)
{
    QString text;
    QTextStream stream(&text);
    stream << pointer;
    return text;
}

} // namespace

Context::Context(QObject *parent)
    : QObject(parent), taskScheduler(new Scheduler(this)),
      scheduledThreads(Scheduler::defaultMaxThreadCount())
{
    if (contextLog()->isEnabled(4))
        DebugLog::write(4, "Op.Context",
                        QStringLiteral("New OpScheduler: ") + pointerText(taskScheduler));
    // The sniffers connect to this context as they are made, so they are
    // the first listeners of configurationChanging and schedulingOperation.
    clientRoots = new ClientRootSniffer(this);
    info = new InfoSniffer(this);
    protects = new ProtectsSniffer(this);

    connect(taskScheduler, &Scheduler::beginBusy, this, &Context::beginBusy);
    connect(taskScheduler, &Scheduler::endBusy, this, &Context::endBusy);
    // The relays are tied to this one pool object; a scheduler that replaced its pool would have
    // to be connected again.
    ConnectionPool *pool = taskScheduler->connectionPool();
    connect(pool, &ConnectionPool::connected, this, &Context::connected);
    connect(pool, &ConnectionPool::disconnected, this, &Context::disconnected);
    connect(pool, &ConnectionPool::unicodeEnabled, this, &Context::unicodeEnabled);
    connect(taskScheduler, &Scheduler::statusChanged, this, &Context::statusChanged);
    connect(taskScheduler, &Scheduler::configurationChanged, this,
            [this](const Op::Configuration &newC, const Op::Configuration &oldC)
            { emit configurationChanging(newC, oldC); });
    connect(taskScheduler, &Scheduler::userChoseToDisconnect, this, &Context::updateWindowTitle);
    connect(clientRoots, &ClientRootSniffer::clientChanged, this, &Context::onClientChanged);
}

Context::~Context()
{
    // The scheduler and the sniffers are QObject children, so they are deleted by the base class
    // destructor, after this body has run and the context's own members are gone.
    if (contextLog()->isEnabled(4))
        DebugLog::write(4, "Op.Context", QStringLiteral("Destruct OpContext"));
    activeGroups.clear();
}

// Takes ownership of op. The deletion is immediate, so a slot must not keep the pointer past
// finished, and the caller must not touch op after this returns.
void Context::endUnscheduled(Operation *op)
{
    // Whoever waits for the operation learns that it will never run.
    Error e;
    e.Set(MsgFramework::OperationCancelledUser);
    const Op::Message cancelled(e, true);
    emit op->message(*op, cancelled);
    emit op->done(*op);
    emit op->finished(*op);
    delete op;
}

// Null is ignored. Otherwise the operation is either ended through endUnscheduled or passes on in
// a fixed order: time-zone offset, command group, announcement, scheduler. The group is announced
// before the operation, so listeners see commandGroupBegan ahead of the first schedulingOperation
// that belongs to it.
void Context::runOperation(Operation *op)
{
    if (!op) return;
    if (shutDown)
    {
        endUnscheduled(op);
        return;
    }
    // Set ahead of the announcement, so that listeners of schedulingOperation already find the
    // offset in the operation.
    op->setServerTimeZoneOffset(info->serverTimeZoneOffset());
    if (!qobject_cast<Task *>(op))
    {
        endUnscheduled(op);
        return;
    }

    const CommandGroupRef ref = op->commandGroup();
    if (const CommandGroup *group = ref.data())
    {
        // Connects once per active group. If three operations of one group arrive before it
        // finishes, only the first connects and emits commandGroupBegan; a second connection would
        // report the end twice.
        if (!activeGroups.contains(group))
        {
            // Copied into the lambda, so the log line at the end does not have to ask the group
            // for its identifier again.
            const QString identifier = group->identifier();
            connect(group, &CommandGroup::finished, this,
                    [this, group, identifier]() { onCommandGroupFinished(group, identifier); });
            if (contextLog()->isEnabled(1))
                DebugLog::write(1, "Op.Context",
                                QStringLiteral("CommandGroup begin: ") + identifier);
            emit commandGroupBegan(group);
        }
        activeGroups.insert(group);
    }

    // The sniffers attach to the operation during this signal, so it has to come before the
    // scheduler gets the chance to start it.
    emit schedulingOperation(op);
    scheduleOperation(op);
}

void Context::onCommandGroupFinished(const CommandGroup *group, const QString &identifier)
{
    // Removed before commandGroupEnded goes out, so a listener that runs another operation of the
    // same group from that signal finds it inactive and starts it afresh, with a new connection
    // and a new commandGroupBegan.
    activeGroups.remove(group);
    // A group that brings another operation later begins again.
    disconnect(group, &CommandGroup::finished, this, nullptr);
    if (contextLog()->isEnabled(1))
        DebugLog::write(1, "Op.Context", QStringLiteral("CommandGroup end: ") + identifier);
    emit commandGroupEnded(group);
}

void Context::announceOperation(Operation *op)
{
    emit schedulingOperation(op);
}

bool Context::scheduleOperation(Operation *op)
{
    return taskScheduler->scheduleOperation(op);
}

bool Context::isBusy() const
{
    return taskScheduler->outstandingTasks() != 0;
}

bool Context::waitUntilIdle(int timeoutMs)
{
    return taskScheduler->waitUntilIdle(timeoutMs);
}

Configuration Context::configuration() const
{
    return taskScheduler->configuration();
}

// The property's setter: it waits with the scheduler's default drain limit and drops the result.
// Callers that need to know whether the change went through use changeConfiguration.
void Context::setConfiguration(const Configuration &configuration)
{
    changeConfiguration(configuration, Scheduler::defaultDrainLimitMs);
}

bool Context::changeConfiguration(const Configuration &configuration, int drainLimitMs)
{
    // Cleared before the scheduler is asked, so the shut-down state is over even when the call
    // returns false, and while the scheduler drains its work status() already shows the
    // scheduler's own status.
    shutDown = false;
    return taskScheduler->setConfiguration(configuration, drainLimitMs);
}

ConnectionStatus Context::status() const
{
    return shutDown ? CS_Shutdown : taskScheduler->status();
}

ServerProtocol Context::serverProtocol() const
{
    return taskScheduler->connectionPool()->serverProtocol();
}

bool Context::isUnicode() const
{
    return serverProtocol().isUnicode();
}

int Context::comparePaths(const QString &a, const QString &b) const
{
    // Negative, zero or positive as in QString::compare. "//depot/A" and "//depot/a" give 0 unless
    // the protocol reports a case-sensitive server. The "info" reply is not consulted here, unlike
    // in isServerCaseSensitive.
    return QString::compare(
        a, b, serverProtocol().caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

ErrorPrompter *Context::setErrorPrompter(ErrorPrompter *prompter)
{
    // A null result is therefore ambiguous for the caller: it can also be what the scheduler
    // returns for the previous prompter.
    if (shutDown) return nullptr;
    return taskScheduler->setErrorPrompter(prompter);
}

bool Context::useAllHostTicket() const
{
    return taskScheduler->useAllHostTicket();
}

void Context::setUseAllHostTicket(bool on)
{
    taskScheduler->setUseAllHostTicket(on);
}

QString Context::host() const
{
    return info->clientHost();
}

QString Context::serverId() const
{
    return info->serverId();
}

TagDict Context::serverInfo() const
{
    return info->serverInfo();
}

bool Context::isEdgeServer() const
{
    return info->serverServices() == QLatin1String("edge-server");
}

bool Context::isLdapAuth() const
{
    return info->isLdapAuth();
}

bool Context::isServerCaseSensitive() const
{
    // Any value but 0 from the "info" reply decides alone: 2 gives true, and 1 gives false even if
    // the protocol says case-sensitive. With 0 the protocol decides.
    const int handling = info->caseHandling();
    if (handling != 0) return handling == 2;
    return serverProtocol().caseSensitive();
}

int Context::serverTimeZoneOffset() const
{
    return info->serverTimeZoneOffset();
}

bool Context::useServerTimeZone() const
{
    return info->useServerTimeZone();
}

void Context::setUseServerTimeZone(bool on)
{
    info->setUseServerTimeZone(on);
}

MaxPerm Context::maximumPermission() const
{
    return protects->maximumPermission();
}

QString Context::clientAddress() const
{
    const TagDict record = info->serverInfo();
    const QString address = record.value(QStringLiteral("clientAddress"));
    // Leaving here keeps a missing address from turning into a bare "proxy-".
    if (address.isEmpty()) return QString();
    // A server that does not list the configurable counts as having it set to "1", so behind a
    // proxy the prefix is added unless another value is reported.
    const QString byProxy =
        info->configurables().value(QStringLiteral("dm.proxy.protects"), QStringLiteral("1"));
    if (byProxy == QLatin1String("1") && info->isProxied())
        return QStringLiteral("proxy-") + address;
    return address;
}

ClientRoot Context::clientInfo() const
{
    // Asks the scheduler directly because shutDown is tested beside it; both cases yield a default
    // record instead of the sniffer's last one.
    if (shutDown || taskScheduler->status() == CS_Unavailable) return ClientRoot();
    return clientRoots->clientRoot();
}

bool Context::hasValidClientRoot() const
{
    const ClientRoot record = clientInfo();
    // Tested first, so that a null root, which contains no "..." either, does not pass as valid.
    if (record.isNullRoot()) return false;
    return !record.root().contains(QLatin1String("..."));
}

QHash<QString, QVariant> Context::connectionEnvironment() const
{
    const Configuration current = configuration();
    QHash<QString, QVariant> environment;
    environment.insert(QStringLiteral("ZVUSER"), current.user());
    environment.insert(QStringLiteral("ZVHOST"), host());
    environment.insert(QStringLiteral("ZVPORT"), current.port());
    environment.insert(QStringLiteral("ZVCHARSET"), current.charset());
    // Without a valid root the key is left out, not set to an empty value, so readers must check
    // whether it is there.
    if (hasValidClientRoot()) environment.insert(QStringLiteral("ZVCLIENT"), current.client());
    return environment;
}

// Three steps in order: the full event goes out, new links get the new root as working directory,
// then the three verdicts follow. Slots of the first signal thus run before the scheduler has the
// new directory, slots of the second after it.
void Context::onClientChanged(const Op::ClientChangeEvent &event)
{
    emit clientChanged(event);
    // The root comes from clientInfo() and not from the event, so while shut down or unavailable
    // the directory is taken from a default record.
    if (event.oldRoot() != event.newRoot()) taskScheduler->setWorkingDirectory(clientInfo().root());
    const bool differentClient = event.differentClient();
    const bool rootChanged = event.rootChanged();
    const bool viewChanged = event.viewChanged();
    if (differentClient || rootChanged || viewChanged)
        emit clientChanged(differentClient, rootChanged, viewChanged);
}

void Context::setHasStreamDepots(bool on)
{
    streamDepots = streamSupport && on;
}

void Context::setHasGraphDepots(bool on)
{
    graphDepots = graphSupport && on;
}

void Context::setHasUnloadDepot(bool on)
{
    // Level 0 means the level is not known yet and lets the caller's value stand: on with level 0
    // or 33 gives true, with 32 false. The result is stored, so a level learned later does not
    // change it until the setter runs again.
    const int level = serverProtocol().level();
    unloadDepot = on && (level == 0 || level >= 33);
}

void Context::setStreamsEnabled(bool on)
{
    streamSupport = on;
}

void Context::shutdown()
{
    // Set before the signal, so a slot of shuttingDown already sees CS_Shutdown, and an operation
    // it passes to runOperation is cancelled.
    shutDown = true;
    emit shuttingDown();
}

void Context::logItemDescription(Op::LogDesc::Type type, const QString &text)
{
    emit logItem(LogDesc(type, text, this));
}

} // namespace Op

#include "moc_context.cpp"
