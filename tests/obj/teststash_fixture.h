// A stash for the object model's tests: it plays the context (a settable
// configuration, connection state and server case handling, the server
// name an "info" would have reported), records every operation handed to
// it by command line instead of running it, and makes RecordingObjects
// for the object cache. RecordingObject is the smallest concrete object:
// its refresh sends one command through its stash, and the test ends the
// refresh by hand.

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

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

    Op::Configuration configuration() const override { return config; }
    bool isConnected() const override { return connected; }
    bool isCaseSensitive() const override { return caseSensitive; }
    QString reportedServerName() const override { return serverName; }
    QString reportedServerAddress() const override { return serverAddress; }
    void runOperation(Op::Operation *operation) override;

    Obj::Ptr<Obj::Object> newServerObject(const QString &identityKey) override;
    Obj::Ptr<Obj::Object> newLocalFile(const QString &key) override;
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &path) override;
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

    // The command lines of the operations handed over, oldest first.
    QStringList commands;

private:
    Op::Configuration config;
    bool connected = true;
    bool caseSensitive = true;
    QString serverName;
    QString serverAddress;
    QHash<QString, FileStateFacts> fileStates;
};

} // namespace ObjTest
