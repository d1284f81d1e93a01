// The connections of one scheduler: at most 8 in use at a time, idle ones
// handed out again most recently released first, each given the one shared
// settings record when it goes out. Clone operations get a HelperConnection.
// The pool counts connections that hold a live link and reports the count;
// twenty seconds after the last ordinary release it closes the links of the
// idle ones. Everything here runs on the owner's (main) thread.

#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

#include "op/connectionsettings.h"

namespace Op
{

class Connection;
class HelperConnection;
class Operation;

class ConnectionPool : public QObject
{
    Q_OBJECT

public:
    static constexpr int idleIntervalMs = 20000;

    explicit ConnectionPool(QObject *parent = nullptr);
    ~ConnectionPool() override;

    bool hasFreeSlot() const { return inUse < limit; }
    // A connection for an operation of that type (a HelperConnection for
    // OT_Clone), handed the pool's settings; null at the limit.
    Connection *acquire(int operationType);
    // Gives a connection back after operation ran on it.
    void release(Connection *connection, Operation *operation);

    Configuration configuration() const { return settings.configuration(); }
    ServerProtocol serverProtocol() const { return settings.serverProtocol(); }
    bool isUnicode() const { return settings.serverProtocol().isUnicode(); }
    // True when port, user or charset changed.
    bool setConfiguration(const Configuration &configuration);
    void setWorkingDirectory(const QString &path);

    int connectedCount() const { return connectedLinks; }
    int inUseCount() const { return inUse; }
    int freeCount() const { return free.size(); }

    // Tests only: every ordinary connection the pool makes comes from the
    // factory (an empty function restores plain connections). Process-wide,
    // so a test that builds a scheduler reaches the pool inside it.
    static void setConnectionFactoryForTesting(std::function<Connection *()> factory);
    // Tests only: the same for the connections of clone operations.
    static void setHelperConnectionFactoryForTesting(std::function<HelperConnection *()> factory);
    // Tests only: the idle close after this many milliseconds.
    void setIdleIntervalForTesting(int milliseconds) { idleInterval = milliseconds; }

signals:
    void connected(int numConnections);
    void disconnected(int numConnections);
    void unicodeEnabled(bool enabled);

public slots:
    void onConnected();
    void onDisconnected();
    void idleTimeout();

private:
    struct Entry
    {
        Connection *connection = nullptr;
        HelperConnection *helperConnection = nullptr;
    };

    Entry makeConnection(bool helper);
    Connection *takeFree(bool helper);
    void deleteHelper(HelperConnection *helper);

    ConnectionSettings settings;
    QList<Entry> free;
    int connectedLinks = 0;
    int inUse = 0;
    QTimer idleTimer;
    const int limit = 8;
    int idleInterval = idleIntervalMs;
};

} // namespace Op
