// The operations context: the one object through which everything in the
// framework runs its operations and learns the state of the connection. It
// owns the scheduler and the sniffers (QObject children), announces every
// operation it is given (schedulingOperation, where the sniffers attach) and
// hands it to the scheduler; it answers questions about the connection from
// them and re-emits the scheduler's and the connection pool's changes as its
// own signals, so the rest of the system listens to one object. Main thread
// only.

#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include "op/clientchangeevent.h"
#include "op/clientroot.h"
#include "op/configuration.h"
#include "op/connectionstatus.h"
#include "op/logdesc.h"
#include "op/message.h"
#include "op/optypes.h"
#include "op/serverprotocol.h"
#include "op/tagdict.h"

namespace Op
{

class ClientRootSniffer;
class CommandGroup;
class ErrorPrompter;
class InfoSniffer;
class Operation;
class ProtectsSniffer;
class Scheduler;

class Context : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Op::Configuration configuration READ configuration WRITE setConfiguration)
    Q_PROPERTY(QString host READ host)
    Q_PROPERTY(Op::MaxPerm maximumPermission READ maximumPermission)
    Q_PROPERTY(bool useAllHostTicket READ useAllHostTicket WRITE setUseAllHostTicket)
    Q_PROPERTY(int maxScheduledThreads READ maxScheduledThreads WRITE setMaxScheduledThreads)

public:
    explicit Context(QObject *parent = nullptr);
    ~Context() override;

    // Stamps the server's time-zone offset into the operation, announces it
    // and hands it to the scheduler. What is not scheduled (the context is
    // shut down, or it is no task) is ended with a cancellation (message,
    // done, finished) and deleted, so nobody waits for it in vain.
    void runOperation(Operation *op);
    // schedulingOperation for an operation the scheduler queues itself.
    void announceOperation(Operation *op);

    bool isBusy() const;
    // Delivers posted events until no operation runs (true) or, above 0,
    // timeoutMs have passed (false).
    bool waitUntilIdle(int timeoutMs);

    Configuration configuration() const;
    // Clears the shut-down state and installs the configuration once the
    // outstanding work has drained (Scheduler::setConfiguration).
    void setConfiguration(const Configuration &configuration);
    // The same with a limit on the wait; false when it was reached.
    bool changeConfiguration(const Configuration &configuration, int drainLimitMs);

    // CS_Shutdown while shut down, else the scheduler's status.
    ConnectionStatus status() const;
    ServerProtocol serverProtocol() const;
    bool isUnicode() const;
    // Case-sensitive when the server protocol says the server is.
    int comparePaths(const QString &a, const QString &b) const;

    Scheduler *scheduler() const { return taskScheduler; }
    ClientRootSniffer *clientRootSniffer() const { return clientRoots; }
    InfoSniffer *infoSniffer() const { return info; }
    ProtectsSniffer *protectsSniffer() const { return protects; }
    // Installs the prompter in the scheduler and returns the previous one;
    // changes nothing, and returns null, while shut down.
    ErrorPrompter *setErrorPrompter(ErrorPrompter *prompter);
    bool useAllHostTicket() const;
    void setUseAllHostTicket(bool on);
    // Applied to the scheduler's threads at the next configuration change.
    int maxScheduledThreads() const { return scheduledThreads; }
    void setMaxScheduledThreads(int count) { scheduledThreads = count; }

    // Facts from the last "info" reply.
    QString host() const;
    QString serverId() const;
    TagDict serverInfo() const;
    bool isEdgeServer() const;
    bool isLdapAuth() const;
    bool isServerCaseSensitive() const;
    int serverTimeZoneOffset() const;
    bool useServerTimeZone() const;
    void setUseServerTimeZone(bool on);
    MaxPerm maximumPermission() const;
    // The client address as the server sees it, for "protects -h": with
    // "proxy-" in front behind a proxy that keeps protections by proxy.
    QString clientAddress() const;

    // The current client record; empty while shut down or unavailable.
    ClientRoot clientInfo() const;
    // A usable root without "..." in it (a root with a wildcard would map
    // files to nowhere).
    bool hasValidClientRoot() const;
    // "ZVUSER", "ZVHOST", "ZVPORT", "ZVCHARSET" and, with a valid client
    // root, "ZVCLIENT": the variables by which queries and filters refer to
    // this connection.
    QHash<QString, QVariant> connectionEnvironment() const;

    // Depot facts the object model records after listing the depots.
    bool hasStreamDepots() const { return streamDepots; }
    bool hasGraphDepots() const { return graphDepots; }
    bool hasUnloadDepot() const { return unloadDepot; }
    void setHasStreamDepots(bool on);
    void setHasGraphDepots(bool on);
    // True counts only from protocol level 33 once the level is known.
    void setHasUnloadDepot(bool on);
    static void setStreamsEnabled(bool on);

    bool isShutdown() const { return shutDown; }
    // Sets the shut-down state (until the next configuration) and emits
    // shuttingDown.
    void shutdown();

signals:
    void statusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                       const Op::Message &message);
    void beginBusy();
    void endBusy();
    void commandGroupBegan(const Op::CommandGroup *group);
    void commandGroupEnded(const Op::CommandGroup *group);
    void connected(int numConnections);
    void disconnected(int numConnections);
    void unicodeEnabled(bool enabled);
    void clientChanged(const Op::ClientChangeEvent &e);
    // Right after the event, when at least one verdict is true.
    void clientChanged(bool differentClient, bool rootChanged, bool viewChanged);
    void maxPermChanged(Op::MaxPerm permission);
    void logItem(const Op::LogDesc &item);
    void configurationChanging(const Op::Configuration &newConfiguration,
                               const Op::Configuration &oldConfiguration);
    void schedulingOperation(Op::Operation *op);
    void updateWindowTitle();
    void shuttingDown();

public slots:
    void logItemDescription(Op::LogDesc::Type type, const QString &text);

protected:
    // Hands the operation to the scheduler; subclasses may take over the
    // queueing.
    virtual bool scheduleOperation(Operation *op);

private:
    void endUnscheduled(Operation *op);
    void onClientChanged(const Op::ClientChangeEvent &event);
    void onCommandGroupFinished(const CommandGroup *group, const QString &identifier);

    Scheduler *taskScheduler;
    ClientRootSniffer *clientRoots;
    InfoSniffer *info;
    ProtectsSniffer *protects;
    bool shutDown = false;
    int scheduledThreads;
    bool streamDepots = true;
    bool graphDepots = true;
    bool unloadDepot = false;
    QSet<const CommandGroup *> activeGroups;
};

} // namespace Op
