// A stash for the object model's tests: it plays the context (a settable
// configuration, connection state and server case handling, the server
// name an "info" would have reported), records every operation handed to
// it by command line instead of running it, and makes RecordingObjects
// for the object cache. It can keep the operations instead of deleting
// them, so a test plays the command's signals itself, answers the waiting
// runs with scripted tagged records, and hands out form descriptions and
// form lists set by the test; on request the cache gets a real server
// object from it, whose depot-side objects are RecordingObjects, with a
// context, a permission and a default pending change set by the test.
// RecordingObject is the smallest concrete object:
// its refresh sends one command through its stash, and the test ends the
// refresh by hand.

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "op/tagdict.h"

#include "obj/object.h"
#include "obj/stash.h"

namespace ObjTest
{

class RecordingObject : public Obj::Object
{
    Q_OBJECT
    Q_PROPERTY(QString path READ key)
    Q_PROPERTY(int size READ size)

public:
    RecordingObject(int type, Obj::Stash *stash, const QString &key);

    QString name() const override { return objectKey; }
    QString key() const override { return objectKey; }
    int size() const { return 7; }

    int refreshCount() const { return refreshes; }
    // Ends the running refresh as the command would.
    void finishRefresh(bool ok) { updateFinished(ok); }
    // When set, a refresh ends successfully at once, inside update().
    void setFinishesAtOnce(bool atOnce) { finishesAtOnce = atOnce; }

protected:
    void performUpdate(Obj::Stash *stash) override;

private:
    QString objectKey;
    int refreshes = 0;
    bool finishesAtOnce = false;
};

class TestStash : public Obj::Stash
{
    Q_OBJECT

public:
    TestStash(const QString &user, const QString &port);
    ~TestStash() override;

    Op::Configuration configuration() const override { return config; }
    bool isConnected() const override { return connected; }
    bool isCaseSensitive() const override { return caseSensitive; }
    QString reportedServerName() const override { return serverName; }
    QString reportedServerAddress() const override { return serverAddress; }
    void runOperation(Op::Operation *operation) override;
    Op::ConnectionStatus status() const override { return connectionStatus; }
    // Records the command, plays start, the scripted records of its command
    // line, done and finished, and deletes the operation.
    void runOperationAndWait(Op::Operation *operation) override;
    int serverTimeZoneOffset() const override { return timeZoneOffset; }
    bool useServerTimeZone() const override { return serverTimeZone; }
    Op::FormDesc formDesc(int objectType) override;
    // A list set by the test, else the server object's (with real servers).
    Obj::Ptr<Obj::Object> formList(int objectType) override;
    Obj::Ptr<Obj::Object> defaultPendingChange() override { return defaultChange; }
    Op::Context *context() const override { return operationsContext; }
    Op::MaxPerm maximumPermission() const override { return permission; }

    Obj::Ptr<Obj::Object> newServerObject(const QString &identityKey) override;
    Obj::Ptr<Obj::Object> newLocalFile(const QString &key) override;
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &path) override;
    // Depot-side objects are RecordingObjects too: files (17), directories
    // (16), revisions (18), shelved files (20), stream revisions (27).
    Obj::Ptr<Obj::Object> newDepotFile(const QString &key) override;
    Obj::Ptr<Obj::Object> newDepotDirectory(const QString &path) override;
    Obj::Ptr<Obj::Object> newFileRevision(const QString &text) override;
    Obj::Ptr<Obj::Object> newShelvedFile(const QString &depotPath, const QString &change) override;
    Obj::Ptr<Obj::Object> createStreamRevision(const QStringList &row) override;
    bool findFileState(const QString &path, FileStateFacts *facts) const override;

    void setConnected(bool on) { connected = on; }
    void setCaseSensitive(bool on) { caseSensitive = on; }
    void setReportedServer(const QString &name, const QString &address)
    {
        serverName = name;
        serverAddress = address;
    }
    void setFileState(const QString &path, int openAction, const QString &counterpart)
    {
        fileStates.insert(path, FileStateFacts{openAction, counterpart});
    }

    void setStatus(Op::ConnectionStatus status) { connectionStatus = status; }
    void setServerTimeZone(int offset, bool use)
    {
        timeZoneOffset = offset;
        serverTimeZone = use;
    }
    // When set, runOperation keeps the operations (owned) in `operations`.
    void setKeepsOperations(bool on) { keepsOperations = on; }
    // When set, the cache gets a real Obj::Server for the identity instead
    // of a RecordingObject.
    void setMakesServers(bool on) { makesServers = on; }
    void setContext(Op::Context *context) { operationsContext = context; }
    void setMaximumPermission(Op::MaxPerm value) { permission = value; }
    void setDefaultPendingChange(const Obj::Ptr<Obj::Object> &change) { defaultChange = change; }

    // The command lines of the operations handed over, oldest first.
    QStringList commands;
    QList<Op::Operation *> operations;
    // Tagged replies of runOperationAndWait by command line.
    QHash<QString, QList<Op::TagDict>> replies;
    // Form descriptions by object type, form lists by object type.
    QHash<int, Op::FormDesc> descriptions;
    QHash<int, Obj::Ptr<Obj::Object>> formLists;

private:
    Op::Configuration config;
    bool connected = true;
    bool caseSensitive = true;
    Op::ConnectionStatus connectionStatus = Op::CS_Normal;
    int timeZoneOffset = 0;
    bool serverTimeZone = false;
    bool keepsOperations = false;
    bool makesServers = false;
    Op::Context *operationsContext = nullptr; // not owned
    Op::MaxPerm permission = Op::OpTypes_h::MP_Unknown;
    Obj::Ptr<Obj::Object> defaultChange;
    QString serverName;
    QString serverAddress;
    QHash<QString, FileStateFacts> fileStates;
};

} // namespace ObjTest
