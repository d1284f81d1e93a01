// The root of the object model for one connection configuration.
//
// A stash owns (or borrows) the operations context through which every
// command of its objects runs, owns the file manager, keeps the default
// pending change, and hands out the server objects: forms, form lists,
// files, directories, revisions, shelved files and stream revisions, most
// of them through the process-wide object cache (obj/objectcache.h) and
// the server object of its identity (obj/server.h). It runs the blocking
// connection check, follows the context's connection status and
// configuration, reads four settings, and is where finished object updates
// are announced as signals, on every stash of the same identity.
//
// The daemon owns one stash, made without a context (so it makes and owns
// its own), with fetch mode 1, and calls checkConnection when it starts.
//
// The services the objects ask of a stash are virtual: the tests' and
// benchmarks' stashes play the context themselves and are made with the
// PlaysContext constructor, which creates nothing and watches nothing. A
// stash registers with the object cache while it lives and carries a
// serial number that no later stash repeats, so the cache never mistakes a
// new stash at a reused address for an old one. Main thread only.

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include "coreutil/ptrutil.h"
#include "obj/agency.h"
#include "obj/filemanager.h"
#include "obj/istash.h"
#include "op/configuration.h"
#include "op/connectionstatus.h"
#include "op/formdesc.h"
#include "op/message.h"
#include "op/optypes.h"
#include "op/serverprotocol.h"

namespace Op
{
class Context;
class Operation;
} // namespace Op

namespace Obj
{

using PtrUtil::Ptr;

class Client;
class Directory;
class File;
class FileRevision;
class Form;
class FormList;
class Object;
class PendingChange;
class Server;
class Stream;
class User;

class Stash : public Agency, public IStash
{
    Q_OBJECT
    Q_INTERFACES(Obj::IStash)
    Q_PROPERTY(
        int maxChangelistFileCount READ maxChangelistFileCount WRITE setMaxChangelistFileCount)
    Q_PROPERTY(int maxSpecListFetchCount READ maxSpecListFetchCount WRITE setMaxSpecListFetchCount)
    Q_PROPERTY(int specListFetchMode READ specListFetchMode WRITE setSpecListFetchMode)

public:
    enum SignalStatus
    {
        SIG_STATUS_UPDATED = 0,
        SIG_STATUS_CREATED = 1
    };
    Q_ENUM(SignalStatus)

    // Changed values that travel with an update announcement.
    using UpdateData = QVariantHash;

    // What the stash's file manager knows of a path: the open action (0 when
    // the file is not opened) and the path on the other side (the depot path
    // of a local file, the local path of a depot file; empty when unknown).
    struct FileStateFacts
    {
        int openAction = 0;
        QString counterpartPath;
    };

    static constexpr int defaultMaxChangelistFileCount = 1000;
    static constexpr int defaultMaxSpecListFetchCount = 100;

    // With a context, the stash uses it and leaves it alive; without one it
    // makes its own (a child) and deletes it. The settings name selects the
    // workspace settings file of the "%:" settings; empty, they are read
    // from "ApplicationSettings.xml".
    explicit Stash(const QString &settingsName = QString(), Op::Context *context = nullptr);
    // Unregisters; the server object of the identity goes when no other
    // stash shares it.
    ~Stash() override;

    quint64 serial() const { return serialNumber; }
    QString settingsName() const { return settings; }

    // The agency's questions: the stash itself and its context.
    Stash *stash() const override { return const_cast<Stash *>(this); }
    Op::Context *context() const override { return operationsContext; }
    // The file manager; a stash that plays its context makes it on first
    // use, with the context it has then.
    FileManager *fileManager() const override;
    // The file manager when it has been made; never makes one.
    FileManager *existingFileManager() const { return files; }

    // The blocking connection check: of the client when one is configured,
    // else of the password; events are delivered while it runs. A check
    // asked for while one runs answers CCS_GeneralError at once.
    Op::CheckConnectionStatus checkConnection();
    // A check is running.
    bool isCheckRunning() const { return checkRunning; }

    // The context's view of the connection.
    virtual Op::Configuration configuration() const;
    // Resets the file manager's caches, then hands the configuration to
    // the context; the check and the announcements follow its signals.
    void setConfiguration(const Op::Configuration &configuration);
    // The context's server protocol record (level, security, case,
    // unicode); an empty record without a context.
    virtual Op::ServerProtocol serverVersion() const;
    // The context's status is the normal one (connections work).
    virtual bool isConnected() const;
    // The server's case handling: false folds keys to lower case. Until a
    // server has answered, local paths compare as the platform's do.
    virtual bool isCaseSensitive() const;
    // The context's client has a usable root (set, usable, without "...").
    virtual bool hasClientRoot() const;
    // The chosen root of the context's client record.
    QString clientRoot() const;
    // "//", the configured client and "/"; empty without a client.
    QString clientPathPrefix() const;
    // The edge-server features (off: nothing in this system turns them on).
    virtual bool isEdgeServerFeatureOn() const;
    // What the server's "info" output reported for the configured port
    // ("serverName" and "serverAddress"); empty before any info output.
    virtual QString reportedServerName() const;
    virtual QString reportedServerAddress() const;
    // The context's status (CS_Unavailable without a context).
    virtual Op::ConnectionStatus status() const;
    // The status last announced by connectionStatusChanged.
    Op::ConnectionStatus lastAnnouncedStatus() const { return lastConnectionStatus; }
    // Hands an operation to the context, which schedules it and owns it
    // (without a context it is deleted).
    virtual void runOperation(Op::Operation *operation);
    // Runs the operation and returns once it has finished, delivering the
    // thread's posted events meanwhile, so its results have arrived (the
    // task waiter). The context owns the operation.
    virtual void runOperationAndWait(Op::Operation *operation);
    // The server's time-zone offset in seconds, and whether dates are shown
    // in the server's time zone.
    virtual int serverTimeZoneOffset() const;
    virtual bool useServerTimeZone() const;
    // The user's maximum permission (from the context's protections check).
    virtual Op::MaxPerm maximumPermission() const;

    // The row limit the form list managers put on list commands: mode 0
    // none (0), mode 1 one row, any other mode maxSpecListFetchCount.
    int specListFetchLimit() const;
    int specListFetchMode() const { return fetchMode; }
    void setSpecListFetchMode(int mode) { fetchMode = mode; }
    int maxSpecListFetchCount() const { return maxFetchCount; }
    int maxChangelistFileCount() const { return maxChangelistFiles; }

    // The objects. Each comes back counted, null when there is none, with
    // the stash stored into it.
    Ptr<Object> server();
    // The server object's list of the type, made on first use.
    virtual Ptr<Object> formList(int objectType);
    // The form list of the type, then the list's form of the name.
    Ptr<Object> form(int objectType, const QString &name) override;
    // The description of an object type's form type (Obj::formTypeOf),
    // fetched first when it was never loaded; empty for a type without one.
    virtual Op::FormDesc formDesc(int objectType);
    // Null without a usable client root.
    Ptr<Client> currentClient();
    // The user form of the configured user.
    Ptr<User> currentUser();
    // The stream the current client is on; null without one.
    Ptr<Stream> currentClientStream();
    // Refreshes the current client's stream and watches it until it has.
    void refreshClientStream();
    // The pending change "default".
    virtual Ptr<Object> defaultPendingChange();
    Ptr<Object> directory(const QString &path);
    Ptr<Object> file(const QString &path);
    // Existing only; null for an empty path.
    Ptr<Object> findFile(const QString &path);
    Ptr<Object> clientRootDirectory();
    Ptr<Object> fileRevision(const QString &depotPath, const QString &revision);
    // key: depot path, "#", revision.
    Ptr<Object> findFileRevision(const QString &key);
    Ptr<Object> shelvedFile(const QString &depotPath, const QString &change);
    Ptr<Object> findShelvedFile(const QString &depotPath, const QString &change);
    // A new stream revision from a stream log row (stream name, change
    // number, a second number, owner, three texts, change text), filed
    // under its stream; the one of exactly that change number.
    Ptr<Object> newStreamRevision(const QStringList &row);
    Ptr<Object> streamRevision(const QString &stream, uint change);

    // The objects the cache and the server object file, made for them:
    // the server object of an identity, a local file for its key, a local
    // directory for its normalised path, a depot file for its key, a depot
    // directory for its path, a revision for its "<depot path>#<revision>"
    // text, a shelved file for its depot path and shelving change, a
    // stream revision for its stream log row. Null where the stash makes
    // none.
    virtual Ptr<Object> newServerObject(const QString &identityKey);
    virtual Ptr<Object> newLocalFile(const QString &key);
    virtual Ptr<Object> newLocalDirectory(const QString &path);
    virtual Ptr<Object> newDepotFile(const QString &key);
    virtual Ptr<Object> newDepotDirectory(const QString &path);
    virtual Ptr<Object> newFileRevision(const QString &text);
    virtual Ptr<Object> newShelvedFile(const QString &depotPath, const QString &change);
    virtual Ptr<Object> createStreamRevision(const QStringList &row);
    // The file manager's state of a path; false when it holds none.
    virtual bool findFileState(const QString &path, FileStateFacts *facts) const;

    // Announces a finished refresh: on every stash of the same identity for
    // a shared type, on this stash alone for a private object (type 34);
    // then, for files, revisions and streams, the typed signal.
    void recordObjectUpdate(SignalStatus status, Object *object, const UpdateData &changes);
    // Announces the end of a form's own fetch, on every live stash of the
    // same identity.
    void notifyFormUpdated(Form *form, bool ok);

public slots:
    // Negative counts are stored as 0.
    void setMaxChangelistFileCount(int count);
    void setMaxSpecListFetchCount(int count);

signals:
    void objectUpdated(Obj::Object *object);
    void fileUpdated(Obj::Stash::SignalStatus status, Obj::File *pFile);
    void directoryUpdated(Obj::Stash::SignalStatus status, Obj::Directory *pDir,
                          Obj::Stash::UpdateData data);
    void revisionUpdated(Obj::Stash::SignalStatus status, Obj::FileRevision *pRev);
    void streamUpdated(Obj::Stash::SignalStatus status, Obj::Stream *pStream);
    void labelUpdated(QString name);
    void configurationChanged(Op::Configuration newC, Op::Configuration oldC);
    void configurationChangedStat(Op::Configuration newC, Op::Configuration oldC,
                                  Op::CheckConnectionStatus status);
    void connectionStatusChanged(Op::ConnectionStatus status, Op::Message message);
    void formUnloaded(Obj::Form *form);
    void formReloaded(Obj::Form *form);
    void formDeleted(Obj::Form *form);
    void formSaved(Obj::Form *form, bool success, QString newName);
    void formUpdated(Obj::Form *form, bool success);
    void changeSubmitted(Obj::PendingChange *change, QString name, bool success);
    void repoUpdated();
    void moreFilesRequested(Obj::File *file);
    void pathToBeFstatted(QString path);
    void configurablesReloaded();

protected:
    // For stashes that play the context themselves: no context, file
    // manager, settings watch or default change is made.
    struct PlaysContext
    {
    };
    explicit Stash(PlaysContext);

private slots:
    void onContextConfigurationChanged(Op::Configuration newC, Op::Configuration oldC);
    void onContextStatusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                                Op::Message message);
    void onPrefsChanged();
    void streamUpdated();
    void appendFstatPath(QString localPpath);

private:
    Server *serverObject();

    const quint64 serialNumber;
    Op::Context *operationsContext = nullptr;
    bool ownsContext = false;
    QString settings;
    mutable FileManager *files = nullptr; // a child
    Ptr<Object> defaultChange;
    bool checkRunning = false;
    bool inCheck = false;
    bool edgeServerFeature = false;
    int maxChangelistFiles = defaultMaxChangelistFileCount;
    int maxFetchCount = defaultMaxSpecListFetchCount;
    int fetchMode = 2;
    Op::ConnectionStatus lastConnectionStatus = Op::CS_Unavailable;
    Ptr<Object> followedStream;
};

} // namespace Obj
