// The process-wide object cache (see objectcache.h): identities and their
// server objects, the local file and directory tables, stale stash
// pointers, broadcasts and the bounded collection steps.

#include "obj/objectcache.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "coreutil/escapedpath.h"
#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"
#include "coreutil/stringcache.h"
#include "obj/directory.h"
#include "obj/filemanager.h"
#include "obj/filespec.h"
#include "obj/object.h"
#include "obj/objectclock.h"
#include "obj/server.h"
#include "obj/stash.h"
#include "obj/viewmapping.h"

namespace Obj
{

namespace
{

// Set by instance() and cleared by the destructor. It is still null while the constructor runs, so
// nothing called from there may ask instance() for the cache.
ObjectCache *theInstance = nullptr;

// The decimal texts that forms and revisions repeat most.
constexpr int pooledNumbers = 500;
// Interned texts are per file and per user; past this many the pool starts
// afresh rather than grow for the life of the process.
constexpr int stringPoolLimit = 65536;

} // namespace

ObjectCache::ObjectCache() : strings(new StringCache)
{
    monotonic.start();
    strings->fillNumbers(pooledNumbers);
    strings->setLimit(stringPoolLimit);
    scheduleCollection();
}

// The cache owns the file infos as plain pointers, so they are deleted by hand. The instance
// pointer is cleared last: an object destroyed with a table that asks existingInstance() still
// finds this cache.
ObjectCache::~ObjectCache()
{
    shuttingDown = true;
    stashIdentities.clear();
    qDeleteAll(fileInfoTable);
    fileInfoTable.clear();
    delete strings;
    strings = nullptr;
    fileTable.clear();
    directoryTable.clear();
    serverTable.clear();
    if (theInstance == this) theInstance = nullptr;
}

ObjectCache *ObjectCache::instance()
{
    // The cache deletes itself in unregisterStash() and a later call makes a new one, so callers
    // should not keep the pointer across a stash's end.
    if (!theInstance) theInstance = new ObjectCache;
    return theInstance;
}

ObjectCache *ObjectCache::existingInstance()
{
    return theInstance;
}

StringCache *ObjectCache::stringPool()
{
    return instance()->strings;
}

void ObjectCache::scheduleCollection()
{
    // Without an event loop on this thread there is nothing to run a step.
    // One timer, restarted, so that a step run by hand never starts a second
    // chain.
    if (!QAbstractEventDispatcher::instance()) return;
    if (!collectionTimer)
    {
        collectionTimer = new QTimer(this);
        collectionTimer->setSingleShot(true);
        collectionTimer->setTimerType(Qt::CoarseTimer);
        collectionTimer->setInterval(collectionIntervalMs);
        connect(collectionTimer, &QTimer::timeout, this, &ObjectCache::collectGarbage);
    }
    // Calling start() on a running timer restarts its interval. The timer fires once and
    // collectGarbage() starts it again at its end, so timed steps never overlap.
    collectionTimer->start();
}

void ObjectCache::registerStash(Stash *stash)
{
    // The stash has no identity yet; server() or refreshServer() stores it.
    stashes.append(stash);
}

void ObjectCache::unregisterStash(Stash *stash)
{
    stashes.removeAll(stash);
    const QString key = stashIdentities.take(stash->serial());
    if (!key.isEmpty()) dropServerUnlessShared(key, nullptr);
    // Deletes the cache itself, local tables included, so no member may be touched after this
    // line. A remaining server entry keeps it alive.
    if (stashes.isEmpty() && serverTable.isEmpty()) delete this;
}

bool ObjectCache::isRegisteredKey(const QString &key, const Stash *except) const
{
    for (const Stash *other : stashes)
    {
        // A stash without an identity reads as an empty key, so callers pass only non-empty keys.
        if (other != except && stashIdentities.value(other->serial()) == key) return true;
    }
    return false;
}

void ObjectCache::dropServerUnlessShared(const QString &key, const Stash *except)
{
    if (!isRegisteredKey(key, except)) serverTable.remove(key);
}

// The choice goes from the stash itself if connected, to a connected one of the same identity, to
// the first registered one of it. If A is offline and B is connected under the same key, asking
// with A gives B. A stash not registered under this serial gives null.
Stash *ObjectCache::currentStash(const Stash *stash, quint64 serial) const
{
    if (!stash) return nullptr;
    Stash *registered = nullptr;
    for (Stash *candidate : stashes)
    {
        // The serial tells a live stash from a new one at a reused address;
        // the pointer is compared only, never followed, until it matches.
        if (candidate == stash && candidate->serial() == serial)
        {
            registered = candidate;
            break;
        }
    }
    if (!registered) return nullptr;
    if (registered->isConnected()) return registered;
    const QString key = stashIdentities.value(serial);
    if (key.isEmpty()) return registered;
    for (Stash *candidate : stashes)
    {
        if (candidate->isConnected() && stashIdentities.value(candidate->serial()) == key)
            return candidate;
    }
    for (Stash *candidate : stashes)
    {
        if (stashIdentities.value(candidate->serial()) == key) return candidate;
    }
    return registered;
}

QString ObjectCache::storedIdentityKey(const Stash *stash) const
{
    return stash ? stashIdentities.value(stash->serial()) : QString();
}

// User u at port host:1666 gives u:::host:1666, and u:::srv:::host:1666 once the server has
// reported the name srv. The key can thus change during a connection, which is what
// refreshServer() deals with.
QString ObjectCache::identityKey(const Stash *stash)
{
    const Op::Configuration configuration = stash->configuration();
    QString reported = stash->reportedServerName();
    if (reported.isEmpty()) reported = stash->reportedServerAddress();
    // Two servers may report the same name; the port they are reached at
    // keeps their objects apart.
    QString key = configuration.user() + QLatin1String(":::");
    if (!reported.isEmpty()) key += reported + QLatin1String(":::");
    return key + configuration.port();
}

Ptr<Object> ObjectCache::server(Stash *stash)
{
    if (!stash) return Ptr<Object>();
    // The stored key is preferred to a fresh one, so that the objects stay with one identity until
    // refreshServer() changes it.
    const QString stored = stashIdentities.value(stash->serial());
    if (!stored.isEmpty())
    {
        Stash *current = currentStash(stash, stash->serial());
        return serverForIdentity(current ? current : stash, stored);
    }
    const QString key = identityKey(stash);
    // Only a registered stash gets an entry, since unregisterStash() is what removes it.
    if (stashes.contains(stash)) stashIdentities.insert(stash->serial(), key);
    return serverForIdentity(stash, key);
}

const Server *ObjectCache::serverObjectOf(const Stash *stash) const
{
    if (!stash) return nullptr;
    const QString stored = stashIdentities.value(stash->serial());
    const QString key = stored.isEmpty() ? identityKey(stash) : stored;
    return qobject_cast<const Server *>(serverTable.value(key).get());
}

Ptr<Object> ObjectCache::refreshServer(Stash *stash)
{
    if (!stash) return Ptr<Object>();
    const QString key = identityKey(stash);
    const QString previous = stashIdentities.value(stash->serial());
    // The new key is stored before the old one is given up; the old server object's entry goes
    // only when no other stash has that identity.
    if (stashes.contains(stash)) stashIdentities.insert(stash->serial(), key);
    // The server object of an identity nobody has any more would otherwise
    // stay until the process ends.
    if (!previous.isEmpty() && previous != key) dropServerUnlessShared(previous, stash);
    return serverForIdentity(stash, key);
}

Ptr<Object> ObjectCache::serverForIdentity(Stash *stash, const QString &key)
{
    if (key.isEmpty()) return Ptr<Object>();
    const auto hit = serverTable.constFind(key);
    if (hit != serverTable.constEnd())
    {
        hit.value()->setStash(stash);
        return hit.value();
    }
    Ptr<Object> created = stash->newServerObject(key);
    // A failed creation is not remembered, so the next call tries again.
    if (created) serverTable.insert(key, created);
    return created;
}

QString ObjectCache::normalizeDirectoryPath(const QString &path)
{
    if (isDepotPath(path))
    {
        // The path //depot/ becomes //depot, while a bare // is too short to lose a slash.
        if (path.size() >= 3 && path.endsWith(QLatin1Char('/'))) return path.chopped(1);
        return path;
    }
    QString local = normalizeLocalPath(QDir::cleanPath(path));
    if (local.size() >= 2 && local.endsWith(QDir::separator())) local.chop(1);
    return local;
}

namespace
{

QString foldedKey(const Stash *stash, const QString &normalized)
{
    // For a case-insensitive stash Src and src share one entry. A case-sensitive stash keeps them
    // apart in the same tables.
    return stash->isCaseSensitive() ? normalized : normalized.toLower();
}

} // namespace

QString ObjectCache::localFileKey(const Stash *stash, const QString &path)
{
    return foldedKey(stash, normalizeLocalPath(path));
}

QString ObjectCache::localDirectoryKey(const Stash *stash, const QString &path)
{
    return foldedKey(stash, normalizeDirectoryPath(path));
}

Ptr<Object> ObjectCache::directory(Stash *stash, const QString &path)
{
    if (path.isEmpty()) return Ptr<Object>();
    const QString normalized = normalizeDirectoryPath(path);
    if (isDepotPath(normalized))
    {
        // Depot directories belong to the server object of the identity, local ones to the table
        // all stashes share. The Ptr keeps that server object alive during the call.
        const Ptr<Object> owner = server(stash);
        Server *depotSide = qobject_cast<Server *>(owner.get());
        return depotSide ? depotSide->directory(normalized) : Ptr<Object>();
    }
    const QString key = foldedKey(stash, normalized);
    const auto hit = directoryTable.constFind(key);
    if (hit != directoryTable.constEnd()) return hit.value();
    Ptr<Object> created = stash->newLocalDirectory(normalized);
    if (created) directoryTable.insert(key, created);
    return created;
}

// Unlike directory(), this creates nothing and gives null for an unknown path, so callers can test
// what is loaded without filling the cache.
Ptr<Object> ObjectCache::findDirectory(Stash *stash, const QString &path) const
{
    if (path.isEmpty()) return Ptr<Object>();
    const QString normalized = normalizeDirectoryPath(path);
    if (isDepotPath(normalized))
    {
        const Server *depotSide = serverObjectOf(stash);
        return depotSide ? depotSide->findDirectory(normalized) : Ptr<Object>();
    }
    return directoryTable.value(foldedKey(stash, normalized));
}

void ObjectCache::dirtyEmptyClientRoot(Stash *stash)
{
    // A root that has never been listed (or listed nothing) lists again.
    const Ptr<Object> root = stash->clientRootDirectory();
    const auto *directory = qobject_cast<const Directory *>(root.get());
    if (directory && directory->isLocal() && directory->localSubdirectories().isEmpty() &&
        directory->localFiles().isEmpty())
        root->setDirty(stash);
}

Ptr<Object> ObjectCache::file(Stash *stash, const QString &path)
{
    if (path.isEmpty()) return Ptr<Object>();
    if (isDepotPath(path))
    {
        const Ptr<Object> owner = server(stash);
        Server *depotSide = qobject_cast<Server *>(owner.get());
        return depotSide ? depotSide->file(path) : Ptr<Object>();
    }
    const QString normalized = normalizeLocalPath(path);
    const QString key = foldedKey(stash, normalized);
    const auto hit = fileTable.constFind(key);
    if (hit != fileTable.constEnd()) return hit.value();
    const bool infoIsNew = !fileInfoTable.contains(key);
    // The info is made from the unfolded path, because the folded key may not name the file on a
    // case-sensitive disk. It is stored before newLocalFile(), which receives only the key.
    if (infoIsNew) fileInfoTable.insert(key, new QFileInfo(normalized));
    // If creation fails, an info made here is removed again, but an older one stays because
    // fileInfo() may have handed it out.
    Ptr<Object> created = stash->newLocalFile(key);
    if (created)
        fileTable.insert(key, created);
    else if (infoIsNew)
        delete fileInfoTable.take(key);
    return created;
}

Ptr<Object> ObjectCache::findFile(Stash *stash, const QString &path) const
{
    if (path.isEmpty()) return Ptr<Object>();
    if (isDepotPath(path))
    {
        const Server *depotSide = serverObjectOf(stash);
        return depotSide ? depotSide->findFile(path) : Ptr<Object>();
    }
    return fileTable.value(localFileKey(stash, path));
}

QFileInfo *ObjectCache::fileInfo(Stash *stash, const QString &path)
{
    if (path.isEmpty() || isDepotPath(path)) return nullptr;
    const QString normalized = normalizeLocalPath(path);
    const QString key = foldedKey(stash, normalized);
    // The reference points into the table, so a missing entry is filled in place. The cache keeps
    // ownership: callers must not delete the info, and purgeFiles() ends it together with its
    // file.
    QFileInfo *&info = fileInfoTable[key];
    if (!info) info = new QFileInfo(normalized);
    return info;
}

QFileInfo *ObjectCache::findFileInfo(Stash *stash, const QString &path) const
{
    if (path.isEmpty() || isDepotPath(path)) return nullptr;
    return fileInfoTable.value(localFileKey(stash, path));
}

QFileInfo *ObjectCache::findFileInfoByKey(const QString &key) const
{
    return fileInfoTable.value(key);
}

bool ObjectCache::canPurgeFile(const Object *file, qint64 now) const
{
    const QString path = file->key();
    for (Stash *stash : stashes)
    {
        Stash::FileStateFacts facts;
        if (!stash->findFileState(path, &facts)) continue;
        // A nonzero openAction in one stash is enough to keep the file; a stash with no state for
        // it has no say.
        if (facts.openAction != 0) return false;
        if (facts.counterpartPath.isEmpty()) continue;
        const Ptr<Object> counterpart = findFile(stash, facts.counterpartPath);
        if (counterpart && !counterpart->isExpired(now, 1)) return false;
    }
    return true;
}

void ObjectCache::propagateFileChange(const Stash *origin, const Object *file)
{
    const auto *spec = qobject_cast<const FileSpec *>(file);
    if (!spec) return;
    const QString path = spec->path();
    if (path.isEmpty()) return;
    const bool depotSide = isDepotPath(path);
    // Queueing may not change the list, but a copy keeps the walk safe.
    const QList<Stash *> candidates = stashes;
    for (Stash *stash : candidates)
    {
        if (stash == origin || stash->status() != Op::CS_Normal) continue;
        bool knows = false;
        if (depotSide)
        {
            // Looked up without creating, so that stashes whose server object does not hold the
            // depot file are not asked to refresh it.
            const Server *depot = serverObjectOf(stash);
            knows = depot && depot->findFile(path);
        }
        else
        {
            knows = stash->hasClientRoot() && isPathInClientView(path, stash->context());
        }
        if (!knows) continue;
        if (FileManager *files = stash->fileManager()) files->queueFstat(spec->fileSpecArg(stash));
    }
}

void ObjectCache::dirtyAfterChange(Stash *stash, const QStringList &first,
                                   const QStringList &second)
{
    if (!stash) return;
    if (!dirtyPassPending)
    {
        // A pass already under way keeps its start time and resume point, so a burst of changes
        // does not keep sending it back to the beginning.
        dirtyPassPending = true;
        dirtyPassStart = ObjectClock::now();
        dirtyResumeKey.clear();
    }
    dirtyEmptyClientRoot(stash);
    for (const QStringList *list : {&first, &second})
    {
        for (const QString &escaped : *list)
        {
            // The lists hold escaped paths, so wildcards are unescaped before the lookup. A
            // directory nobody has loaded is passed over.
            if (const Ptr<Object> found = findDirectory(stash, unescapePathWildcards(escaped)))
                found->setDirty(stash);
        }
    }
}

bool ObjectCache::dirtyStaleObjects(Stash *stash)
{
    return continueDirtyPass(stash, dirtyNow());
}

bool ObjectCache::continueDirtyPass(Stash *stash, qint64 sliceStart)
{
    // False means that no pass was pending. The slice that finishes the pass still returns true,
    // so a caller looping on the result makes one extra, empty call.
    if (!dirtyPassPending) return false;
    auto it = dirtyResumeKey.isEmpty() ? directoryTable.constEnd()
                                       : directoryTable.constFind(dirtyResumeKey);
    // A resume key purged in the meantime sends the walk back to the start. Directories already
    // dealt with are then passed over, since they are newer than the pass or not up to date.
    if (it == directoryTable.constEnd()) it = directoryTable.constBegin();
    // Dirtying tells the receivers, which may change the table: walk a
    // snapshot of the keys from the resume point on.
    QStringList keys;
    for (; it != directoryTable.constEnd(); ++it)
        keys.append(it.key());
    for (qsizetype i = 0; i < keys.size(); ++i)
    {
        // Looked up again because a receiver may have removed the entry. With a pass started at
        // 1000, a directory refreshed at 1200 is skipped, and a valid one refreshed at 900 or 1000
        // is dirtied.
        const Ptr<Object> directory = directoryTable.value(keys.at(i));
        if (!directory || directory->lastUpdate() > dirtyPassStart) continue;
        if (directory->isUpToDate()) directory->setDirty(stash);
        // Checked after the work, so each slice advances by at least one key. The last key ends
        // the pass instead of leaving a resume point.
        if (dirtyNow() - sliceStart > dirtySliceMs && i + 1 < keys.size())
        {
            dirtyResumeKey = keys.at(i + 1);
            return true;
        }
    }
    dirtyPassPending = false;
    dirtyResumeKey.clear();
    return true;
}

void ObjectCache::broadcastObjectUpdated(Stash *stash, Object *object)
{
    const QString key = stashIdentities.value(stash->serial());
    // A receiver may destroy a stash while the announcement goes round.
    QList<QPointer<Stash>> receivers;
    for (Stash *candidate : stashes)
    {
        if (stashIdentities.value(candidate->serial()) == key) receivers.append(candidate);
    }
    for (const QPointer<Stash> &receiver : receivers)
    {
        if (receiver) emit receiver->objectUpdated(object);
    }
}

void ObjectCache::collectGarbage()
{
    if (shuttingDown) return;
    // Files and directories take turns, so each table gets every second step.
    if (collectFilesNext)
        purgeFiles();
    else
        purgeDirectories();
    // Every server object runs its own step; a receiver of a list's
    // clearing must not change the table under the walk.
    const QList<Ptr<Object>> servers = serverTable.values();
    for (const Ptr<Object> &entry : servers)
    {
        if (Server *depotSide = qobject_cast<Server *>(entry.get())) depotSide->collectGarbage();
    }
    // Every stash's file manager drops the states no file object uses.
    const QList<Stash *> live = stashes;
    for (Stash *stash : live)
    {
        if (FileManager *manager = stash->existingFileManager()) manager->purgeFileStates();
    }
    scheduleCollection();
    collectFilesNext = !collectFilesNext;
}

void ObjectCache::purgeFiles()
{
    const qint64 now = ObjectClock::now();
    // Resume where the last step stopped, so that files behind the first
    // thousand entries are ever looked at.
    auto it = fileResumeKey.isEmpty() ? fileTable.end() : fileTable.find(fileResumeKey);
    if (it == fileTable.end()) it = fileTable.begin();
    int examined = 0;
    while (it != fileTable.end() && examined < purgeStepEntries)
    {
        ++examined;
        // A reference, not a copy: a second Ptr would raise the count to 2, and isExpired(now, 1)
        // could never be true.
        const Ptr<Object> &file = it.value();
        if (file->isExpired(now, 1) && canPurgeFile(file.get(), now))
        {
            // The info goes first, while the iterator still gives the key; erase() then returns
            // the next entry.
            delete fileInfoTable.take(it.key());
            it = fileTable.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // The first entry not yet examined, or empty after the end so that the next step starts over.
    fileResumeKey = it == fileTable.end() ? QString() : it.key();
}

void ObjectCache::purgeDirectories()
{
    const qint64 now = ObjectClock::now();
    auto it = directoryResumeKey.isEmpty() ? directoryTable.constEnd()
                                           : directoryTable.constFind(directoryResumeKey);
    if (it == directoryTable.constEnd()) it = directoryTable.constBegin();
    QStringList expired;
    int examined = 0;
    for (; it != directoryTable.constEnd() && examined < purgeStepEntries; ++it, ++examined)
    {
        // A folder whose parent is being read may be about to be refreshed.
        const auto parent = directoryTable.constFind(parentPath(it.key()));
        // A skipped folder still counts as examined, which keeps the step bounded.
        if (parent != directoryTable.constEnd() && parent.value()->isUpdating()) continue;
        if (it.value()->isExpired(now, 1)) expired.append(it.key());
    }
    directoryResumeKey = it == directoryTable.constEnd() ? QString() : it.key();
    // Removed only after the walk, since changing the table would invalidate its iterator. The
    // entry at the resume key was not examined and so is never among these.
    for (const QString &key : expired)
        directoryTable.remove(key);
}

} // namespace Obj

#include "moc_objectcache.cpp"
