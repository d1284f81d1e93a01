// The one process-wide store behind every stash.
//
// Stashes connected as the same user to the same server share one identity
// key and one server object, which holds that identity's forms, depot files
// and revisions; the cache itself holds the workspace side: local files,
// local directories and one QFileInfo per local file, by local key. It turns
// stale stash pointers into live ones, re-announces updates on every stash
// of an identity, owns the string pool and collects what nobody uses: a
// chain of 60-second steps, files and directories on alternate steps, each
// step examining at most 1000 entries, so a daemon that runs for months
// stays bounded without ever stalling its event loop.
//
// Depot paths belong to the server object of the stash's identity
// (obj/server.h), which also runs its own collection step with each of the
// cache's steps. Main thread only.

#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "coreutil/ptrutil.h"

class QFileInfo;
class QTimer;
class StringCache;

namespace Obj
{

class Object;
class Server;
class Stash;

class ObjectCache : public QObject
{
    Q_OBJECT

public:
    // At most this many table entries are examined per purge step.
    static constexpr int purgeStepEntries = 1000;
    static constexpr int collectionIntervalMs = 60000;

    // Created on first use; when the calling thread has an event loop the
    // collection chain starts with it.
    static ObjectCache *instance();
    // The cache's pool of shared texts (the cache is made first).
    static StringCache *stringPool();
    // The instance when one exists; never creates.
    static ObjectCache *existingInstance();

    void registerStash(Stash *stash);
    // Drops the stash's identity entry; the server object of the identity
    // goes when no registered stash shares it; with no stash and no server
    // object left the cache deletes itself.
    void unregisterStash(Stash *stash);

    // The stash to work through for an object that was handed out by
    // `stash`: the stash itself while registered and connected, else a
    // registered stash of the same identity (a connected one first), else
    // the stash itself. Null for a stash that is not registered, or whose
    // serial differs (a new stash at a reused address).
    Stash *currentStash(const Stash *stash, quint64 serial) const;
    // The identity key stored for a registered stash; empty when none.
    QString storedIdentityKey(const Stash *stash) const;
    // user ":::" then, once "info" reported one, the server name (else its
    // address) and ":::", then the configured port.
    static QString identityKey(const Stash *stash);

    PtrUtil::Ptr<Object> server(Stash *stash);
    // Computes the key anew (the info output may have named the server by
    // now) and makes sure its server object exists.
    PtrUtil::Ptr<Object> refreshServer(Stash *stash);

    PtrUtil::Ptr<Object> directory(Stash *stash, const QString &path);
    PtrUtil::Ptr<Object> findDirectory(Stash *stash, const QString &path) const;
    // Dirties the stash's client root directory when its listing holds
    // nothing (the first step of dirtyAfterChange).
    void dirtyEmptyClientRoot(Stash *stash);
    PtrUtil::Ptr<Object> file(Stash *stash, const QString &path);
    PtrUtil::Ptr<Object> findFile(Stash *stash, const QString &path) const;
    // Cache-owned; null for an empty or depot path.
    QFileInfo *fileInfo(Stash *stash, const QString &path);
    QFileInfo *findFileInfo(Stash *stash, const QString &path) const;
    QFileInfo *findFileInfoByKey(const QString &key) const;

    // Depot paths lose one trailing "/" (never "//" itself); local paths are
    // cleaned, normalised and lose one trailing separator.
    static QString normalizeDirectoryPath(const QString &path);
    // The normalised text, folded to lower case unless the stash's server is
    // case-sensitive.
    static QString localFileKey(const Stash *stash, const QString &path);
    static QString localDirectoryKey(const Stash *stash, const QString &path);

    static bool isShared(int type) { return type != 34; }
    // False while a stash's file manager has the file opened or still uses
    // its counterpart object.
    bool canPurgeFile(const Object *file, qint64 now) const;

    // Emits objectUpdated on every registered stash of the stash's identity.
    void broadcastObjectUpdated(Stash *stash, Object *object);

    // A refreshed file is asked about again by every other connected stash
    // that knows it: a depot file its server object holds, a local file in
    // its workspace view. Each such stash queues an fstat for its next tick.
    void propagateFileChange(const Stash *origin, const Object *file);

    // The dirty pass after a workspace change: the named directories are
    // dirtied at once, and every directory not refreshed since the change
    // is dirtied by the slices that follow, at most dirtySliceMs each.
    static constexpr qint64 dirtySliceMs = 100;
    void dirtyAfterChange(Stash *stash, const QStringList &first, const QStringList &second);
    // One slice on the file manager's tick; false when no pass is pending.
    bool dirtyStaleObjects(Stash *stash);
    // The slice itself, against a clock started at `sliceStart`.
    bool continueDirtyPass(Stash *stash, qint64 sliceStart);
    bool isDirtyPassPending() const { return dirtyPassPending; }
    // The slices' clock in milliseconds; a test may put its own in place.
    void setDirtySliceClock(std::function<qint64()> clock) { dirtyClock = std::move(clock); }

    int fileCount() const { return fileTable.size(); }
    int directoryCount() const { return directoryTable.size(); }
    int serverCount() const { return serverTable.size(); }

public slots:
    // One collection step; the next follows after collectionIntervalMs.
    void collectGarbage();

private:
    ObjectCache();
    ~ObjectCache() override;

    PtrUtil::Ptr<Object> serverForIdentity(Stash *stash, const QString &key);
    // The server object of the stash's identity, when there is one already.
    const Server *serverObjectOf(const Stash *stash) const;
    bool isRegisteredKey(const QString &key, const Stash *except) const;
    void dropServerUnlessShared(const QString &key, const Stash *except);
    void purgeFiles();
    void purgeDirectories();
    void scheduleCollection();

    QList<Stash *> stashes;
    // By stash serial; an entry lives as long as its stash is registered.
    QHash<quint64, QString> stashIdentities;
    QHash<QString, PtrUtil::Ptr<Object>> serverTable;
    QHash<QString, PtrUtil::Ptr<Object>> fileTable;
    QHash<QString, QFileInfo *> fileInfoTable; // owned
    QHash<QString, PtrUtil::Ptr<Object>> directoryTable;
    bool collectFilesNext = true;
    // Keys at which the next purge steps resume; empty: at the beginning.
    QString fileResumeKey;
    QString directoryResumeKey;
    StringCache *strings;              // owned
    QTimer *collectionTimer = nullptr; // a child, made with the first step
    bool shuttingDown = false;
    bool dirtyPassPending = false;
    // ObjectClock time at which the pending pass began.
    qint64 dirtyPassStart = -1;
    // Where the next slice goes on, so a table larger than one slice is
    // walked once and not from its beginning on every tick.
    QString dirtyResumeKey;
    std::function<qint64()> dirtyClock; // empty: the monotonic timer
    QElapsedTimer monotonic;
    qint64 dirtyNow() const { return dirtyClock ? dirtyClock() : monotonic.elapsed(); }
};

} // namespace Obj
