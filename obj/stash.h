// The root of the object model for one connection configuration, as far as
// the object base and the object cache use it so far.
//
// A stash hands out the server objects of its connection and is where their
// updates are announced. The full stash (its context, file manager, forms
// and connection check) is still to come; until then the few services the
// object base and the cache need of it, and of the neighbours it will own
// (the context, the info sniffer, the file manager, the file, directory and
// server classes), are the pure virtual operations below, which tests fill
// with a stash of their own. A stash registers with the object cache while
// it lives and carries a serial number that no later stash repeats, so the
// cache never mistakes a new stash at a reused address for an old one.

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include "coreutil/ptrutil.h"
#include "obj/formdesc.h"
#include "op/configuration.h"
#include "op/connectionstatus.h"
#include "op/optypes.h"

namespace Op
{
class Context;
class Operation;
} // namespace Op

namespace Obj
{

class FileManager;
class Form;
class Object;

class Stash : public QObject
{
    Q_OBJECT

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

    // Registers with the object cache.
    Stash();
    // Unregisters; the server object of the identity goes when no other
    // stash shares it.
    ~Stash() override;

    quint64 serial() const { return serialNumber; }

    // The context's view of the connection.
    virtual Op::Configuration configuration() const = 0;
    // The context's status is the normal one (connections work).
    virtual bool isConnected() const = 0;
    // The server's case handling: false folds local keys to lower case.
    virtual bool isCaseSensitive() const = 0;
    // What the server's "info" output reported for the configured port
    // ("serverName" and "serverAddress"); empty before any info output.
    virtual QString reportedServerName() const = 0;
    virtual QString reportedServerAddress() const = 0;
    // Hands an operation to the context, which schedules it and owns it.
    virtual void runOperation(Op::Operation *operation) = 0;
    // The services of the forms. The defaults serve a stash that has no
    // forms: no server to ask, no descriptions, no lists.
    //
    // The context's status (CS_Unavailable: no server to ask).
    virtual Op::ConnectionStatus status() const { return Op::CS_Unavailable; }
    // Runs the operation and returns once it has finished, delivering the
    // thread's posted events meanwhile, so its results have arrived (the
    // task waiter). The context owns the operation.
    virtual void runOperationAndWait(Op::Operation *operation);
    // The server's time-zone offset in seconds, and whether dates are shown
    // in the server's time zone.
    virtual int serverTimeZoneOffset() const { return 0; }
    virtual bool useServerTimeZone() const { return false; }
    // The description of an object type's form type (Obj::formTypeOf);
    // empty for a type that has none.
    virtual Op::FormDesc formDesc(int objectType);
    // The form list of an object type, from the server object of the
    // stash's identity (created on first use); null when the stash has none.
    virtual PtrUtil::Ptr<Object> formList(int objectType);
    // The pending change named "default"; null until the stash keeps one.
    virtual PtrUtil::Ptr<Object> defaultPendingChange();
    // The operations context; null for a stash without one.
    virtual Op::Context *context() const { return nullptr; }
    // The user's maximum permission (from the context's protections check).
    virtual Op::MaxPerm maximumPermission() const { return Op::OpTypes_h::MP_Unknown; }

    // The row limit the form list managers put on list commands: mode 0
    // none (0), mode 1 one row, any other mode maxSpecListFetchCount.
    int specListFetchLimit() const;
    int specListFetchMode() const { return fetchMode; }
    void setSpecListFetchMode(int mode) { fetchMode = mode; }
    int maxSpecListFetchCount() const { return maxFetchCount; }
    // Negative counts are stored as 0.
    void setMaxSpecListFetchCount(int count) { maxFetchCount = count < 0 ? 0 : count; }

    // The objects the cache files, made for it: the server object of an
    // identity, a local file for its key, a local directory for its
    // normalised path.
    // Files are Obj::File objects (obj/file.h) unless a stash makes others.
    virtual PtrUtil::Ptr<Object> newServerObject(const QString &identityKey) = 0;
    virtual PtrUtil::Ptr<Object> newLocalFile(const QString &key);
    virtual PtrUtil::Ptr<Object> newLocalDirectory(const QString &path) = 0;
    // The depot-side objects the server object files, made for it: a depot
    // file for its key, a depot directory for its path, a revision for its
    // "<depot path>#<revision>" text, a shelved file for its depot path and
    // shelving change, a stream revision for its stream log row (stream
    // name, change number, a second number, owner, three texts, change
    // text). Null where the stash makes none.
    virtual PtrUtil::Ptr<Object> newDepotFile(const QString &key);
    virtual PtrUtil::Ptr<Object> newDepotDirectory(const QString &path);
    virtual PtrUtil::Ptr<Object> newFileRevision(const QString &text);
    virtual PtrUtil::Ptr<Object> newShelvedFile(const QString &depotPath, const QString &change);
    virtual PtrUtil::Ptr<Object> newStreamRevision(const QStringList &row);
    // The file manager's state of a path; false when it holds none.
    virtual bool findFileState(const QString &path, FileStateFacts *facts) const;

    // The stash's file manager (obj/filemanager.h), a child made on first
    // use with the context the stash has then.
    FileManager *fileManager();
    // The file manager when it has been made; never makes one.
    FileManager *existingFileManager() const { return files; }
    // The context's client has a usable root (set, usable, without "...").
    virtual bool hasClientRoot() const;

    // Announces a finished refresh: on every stash of the same identity for
    // a shared type, on this stash alone for a private object (type 34).
    void recordObjectUpdate(SignalStatus status, Object *object, const UpdateData &changes);
    // Announces the end of a form's own fetch, on every live stash of the
    // same identity.
    void notifyFormUpdated(Form *form, bool ok);

signals:
    void objectUpdated(Obj::Object *object);
    void formUpdated(Obj::Form *form, bool ok);

private:
    const quint64 serialNumber;
    FileManager *files = nullptr; // a child
    int fetchMode = 2;
    int maxFetchCount = 100;
};

} // namespace Obj
