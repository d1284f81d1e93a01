// The connection pool of one scheduler; see connectionpool.h.

#include "op/connectionpool.h"

#include "coreutil/debuglog.h"
#include "op/connection.h"
#include "op/helperconnection.h"
#include "op/message.h"
#include "op/operation.h"
#include "op/optypes.h"
#include "support/errorid.h"
#include "support/msgcatalog.h"

namespace Op
{

namespace
{

std::function<Connection *()> &connectionFactory()
{
    static std::function<Connection *()> factory;
    return factory;
}

std::function<HelperConnection *()> &helperFactory()
{
    static std::function<HelperConnection *()> factory;
    return factory;
}

// A network failure, except the refusal of the server's key: that is the
// client's own check on a sound link, which the trust flow goes on using
// once the key is trusted.
bool linkFailed(const Message &result)
{
    return result.generic() == EV_COMM &&
           !result.isId(MsgRpc::AuthenticityHostCantEstablishedMay) &&
           !result.isId(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED);
}

} // namespace

void ConnectionPool::setConnectionFactoryForTesting(std::function<Connection *()> factory)
{
    connectionFactory() = std::move(factory);
}

void ConnectionPool::setHelperConnectionFactoryForTesting(
    std::function<HelperConnection *()> factory)
{
    helperFactory() = std::move(factory);
}

ConnectionPool::ConnectionPool(QObject *parent) : QObject(parent), idleTimer(this)
{
    idleTimer.setSingleShot(false);
    connect(&idleTimer, &QTimer::timeout, this, &ConnectionPool::idleTimeout);
}

ConnectionPool::~ConnectionPool()
{
    static DebugLog::Category *const schedulerLog = DebugLog::Category::get("Op.Scheduler");
    if (schedulerLog->isEnabled(4))
        DebugLog::write(4, "Op.Scheduler", QStringLiteral("Destruct OpConnectionPool"));
    for (const Entry &entry : std::as_const(free))
    {
        if (entry.connection)
            entry.connection->closeLink();
        else
            entry.helperConnection->closeLink();
    }
    // The connections still in use close their links as QObject children
    // below; the pool is no longer there to count them.
    for (QObject *child : children())
        child->disconnect(this);
}

ConnectionPool::Entry ConnectionPool::makeConnection(bool helper)
{
    Entry entry;
    if (helper)
    {
        HelperConnection *made = helperFactory() ? helperFactory()() : new HelperConnection;
        made->setParent(this);
        connect(made, &HelperConnection::helperConnected, this, &ConnectionPool::onConnected);
        connect(made, &HelperConnection::helperDisconnected, this, &ConnectionPool::onDisconnected);
        entry.helperConnection = made;
        return entry;
    }
    Connection *made = connectionFactory() ? connectionFactory()() : new Connection;
    made->setParent(this);
    connect(made, &Connection::connected, this, &ConnectionPool::onConnected);
    connect(made, &Connection::disconnected, this, &ConnectionPool::onDisconnected);
    connect(made, &Connection::unicodeEnabled, this, &ConnectionPool::unicodeEnabled);
    entry.connection = made;
    return entry;
}

Connection *ConnectionPool::takeFree(bool helper)
{
    for (qsizetype i = free.size() - 1; i >= 0; --i)
    {
        Connection *found = helper ? free[i].helperConnection : free[i].connection;
        if (found)
        {
            free.removeAt(i);
            return found;
        }
    }
    const Entry made = makeConnection(helper);
    return helper ? made.helperConnection : made.connection;
}

Connection *ConnectionPool::acquire(int operationType)
{
    if (inUse >= limit) return nullptr;
    const bool helper = operationType == OpTypes_h::OT_Clone;
    if (free.isEmpty()) free.append(makeConnection(helper));
    Connection *connection = takeFree(helper);
    ++inUse;
    connection->setSettings(settings);
    return connection;
}

void ConnectionPool::deleteHelper(HelperConnection *helper)
{
    // Closed first, so that its link is counted out before it goes.
    helper->closeLink();
    delete helper;
}

void ConnectionPool::release(Connection *connection, Operation *operation)
{
    --inUse;
    settings.setServerProtocol(connection->settings().serverProtocol());
    if (operation && operation->type() == OpTypes_h::OT_Clone)
    {
        HelperConnection *helper = qobject_cast<HelperConnection *>(connection);
        const QString step = HelperConnection::cloneStepName(operation->args());
        if (step == QLatin1String("Clone From Remote") || !operation->succeeded())
        {
            deleteHelper(helper);
            idleTimer.start(idleInterval);
            return;
        }
        Entry entry;
        entry.helperConnection = helper;
        free.append(entry);
        return;
    }
    // A link that failed is never used again: whatever the client library
    // still believes of it, the next command on this connection opens a new
    // one.
    if (operation && linkFailed(operation->resultMessage())) connection->closeLink();
    Entry entry;
    entry.connection = connection;
    free.append(entry);
    idleTimer.start(idleInterval);
}

bool ConnectionPool::setConfiguration(const Configuration &configuration)
{
    return settings.setConfiguration(configuration);
}

void ConnectionPool::setWorkingDirectory(const QString &path)
{
    settings.setWorkingDirectory(path);
}

void ConnectionPool::idleTimeout()
{
    // Helper connections keep their links: a clone paused between two steps
    // must go on with the helpers it prepared.
    for (const Entry &entry : std::as_const(free))
    {
        if (entry.connection) entry.connection->closeLink();
    }
}

void ConnectionPool::onConnected()
{
    ++connectedLinks;
    emit connected(connectedLinks);
}

void ConnectionPool::onDisconnected()
{
    --connectedLinks;
    emit disconnected(connectedLinks);
}

} // namespace Op

#include "moc_connectionpool.cpp"
