// The file manager's state cache, its linking of the two sides of a file,
// the sniffer's announcements, the bounded purge and the work tick (see
// filemanager.h).

#include "obj/filemanager.h"

#include <QTimer>

#include <utility>

#include "coreutil/escapedpath.h"
#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"
#include "obj/file.h"
#include "obj/filemanager_p.h"
#include "obj/filerevision.h"
#include "obj/filesniffercontextadapter.h"
#include "obj/objectcache.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "obj/stream.h"
#include "obj/viewmapping.h"
#include "op/context.h"
#include "op/operation.h"

namespace Obj
{

using FileManagerPrivate::asFile;

using namespace Op::OpFstat_h;

namespace
{

const char *const managerEscapeSource = "obj/filemanager.cpp";

// Open actions that bring a file into the workspace.
bool isWorkspaceAction(FileOpenAction action)
{
    return action == FileOpen_Add || action == FileOpen_Branch || action == FileOpen_Import ||
           action == FileOpen_Integrate || action == FileOpen_MoveAdd;
}

// A have revision of 0 is not enough to rule a file out: one opened for add has no have revision
// yet and counts through its action, and pending resolve work counts as well. A state with an
// action outside the five above, no have revision or commit and nothing to resolve is treated as
// depot only.
bool isInWorkspace(const FileState &state)
{
    return state.haveRevision != 0 || !state.haveCommit.isEmpty() ||
           isWorkspaceAction(state.action) || state.unresolved || state.reresolvable;
}

} // namespace

FileManager::FileManager(Stash *stash)
    : QObject(stash), stash(stash), workTimer(new QTimer(this)), fstatQueueTimer(new QTimer(this))
{
    monotonic.start();
    fstatQueueTimer->setSingleShot(true);
    connect(fstatQueueTimer, &QTimer::timeout, this, &FileManager::processFstatDataQueue);
    // The work timer is single shot and doWork arms it again at its end, so the pause is counted
    // from the end of one tick and a slow tick cannot pile up further ones.
    workTimer->setSingleShot(true);
    workTimer->setTimerType(Qt::CoarseTimer);
    connect(workTimer, &QTimer::timeout, this, &FileManager::doWork);
    // Started before the context check, so the tick also runs for a manager without a context.
    workTimer->start(workIntervalMs);
    Op::Context *context = stash ? stash->context() : nullptr;
    if (!context) return;
    connect(context, qOverload<const Op::ClientChangeEvent &>(&Op::Context::clientChanged), this,
            &FileManager::clientChanged);
    snifferAdapter = new FileSnifferContextAdapter(context);
    // The adapter watches this context only: it goes with it.
    connect(context, &QObject::destroyed, this, &FileManager::dropAdapter);
    connect(snifferAdapter, &FileSnifferContextAdapter::dirtyFiles, this, &FileManager::dirtyFiles);
    connect(snifferAdapter, &FileSnifferContextAdapter::dirtyDirs, this, &FileManager::dirtyDirs);
    connect(snifferAdapter, &FileSnifferContextAdapter::refreshAll, this, &FileManager::refreshAll);
    connect(snifferAdapter, &FileSnifferContextAdapter::dirtyFiles, this,
            &FileManager::onDirtyFiles);
    connect(snifferAdapter, &FileSnifferContextAdapter::dirtyDirs, this, &FileManager::onDirtyDirs);
    connect(snifferAdapter, &FileSnifferContextAdapter::filesSubmitted, this,
            &FileManager::onFilesSubmitted);
}

FileManager::~FileManager()
{
    dropAdapter();
    workTimer->stop();
}

// Reached both when the context is destroyed and from the destructor. Clearing the pointer makes
// the second call a harmless delete of null.
void FileManager::dropAdapter()
{
    delete snifferAdapter;
    snifferAdapter = nullptr;
}

bool FileManager::isWorkTimerActive() const
{
    return workTimer->isActive();
}

// Without a stash, paths count as case-sensitive. On a case-insensitive server "//Depot/A.png" and
// "//depot/a.png" both give the key "//depot/a.png", so they share one entry.
QString FileManager::stateKey(const QString &path) const
{
    if (path.isEmpty()) return QString();
    const bool caseSensitive = !stash || stash->isCaseSensitive();
    if (isDepotPath(path))
    {
        assertNotEscaped(path, managerEscapeSource, __LINE__);
        return caseSensitive ? path : path.toLower();
    }
    const QString normalized = normalizeLocalPath(path);
    return caseSensitive ? normalized : normalized.toLower();
}

FileStatePtr FileManager::fileStateFor(const QString &path)
{
    if (path.isEmpty()) return FileStatePtr();
    return fileState(path, stateKey(path));
}

// The key must be the stateKey of the path, which is not checked here. The state itself stores the
// path as given, not the folded key.
FileStatePtr FileManager::fileState(const QString &path, const QString &key)
{
    // The lookup inserts a null pointer when the key is absent; the lines below fill it through
    // this reference.
    FileStatePtr &entry = stateCache[key];
    if (entry) return entry;
    entry = new FileState;
    if (isDepotPath(path))
    {
        entry->depotPath = path;
    }
    else
    {
        entry->localPath = path;
        entry->disposition = FileDisp_NotInDepot;
        // No file information is made for the path here: the object cache
        // frees an entry only with its file object, so one made for a state
        // alone would outlive it. The file object brings its own.
    }
    return entry;
}

// The result is borrowed. The cache entry holds it, so a later purge, reset or replacement under
// this key can end its life; don't keep it across such calls.
FileState *FileManager::findFileState(const QString &key) const
{
    return stateCache.value(key).get();
}

void FileManager::setFileState(File *file, const FileStatePtr &state, bool merge)
{
    if (!file || !state) return;
    const QString key = file->filePathKey();
    const FileStatePtr cached = stateCache.value(key);
    if (cached && stash)
    {
        // Merging into a state the other side shares would move that side
        // too; only while it names the same counterpart.
        const bool workspaceSide = file->isLocal();
        const QString other = workspaceSide ? cached->depotPath : cached->localPath;
        const Ptr<Object> counterpart = ObjectCache::instance()->findFile(stash, other);
        File *otherFile = asFile(counterpart);
        if (otherFile && otherFile != file &&
            findFileState(otherFile->filePathKey()) == cached.get())
        {
            // Example: the depot entry is shared with a workspace file at "/w/a", and the new
            // state names "/x/a". Merging would rewrite the workspace file's facts too, so merge
            // is turned off and only this file's key gets the new state.
            merge = merge && (workspaceSide ? cached->depotPath == state->depotPath
                                            : cached->localPath == state->localPath);
        }
    }
    if (cached && merge)
    {
        // The content is overwritten in place, so every holder of the cached pointer, including
        // the other side's key, sees the new facts without being linked again.
        if (cached.get() != state.get()) *cached = *state;
    }
    else
    {
        // Only this key changes its pointer; another key that shared the former state keeps it.
        // Passing a state cached under another key is how two sides come to share one.
        stateCache.insert(key, state);
    }
}

void FileManager::linkFileState(const FileStatePtr &state, File *depotFile, File *workspaceFile,
                                bool depotFound, bool workspaceFound)
{
    Q_UNUSED(depotFound);
    if (!state) return;
    const bool inWorkspace = isInWorkspace(*state);
    if (depotFile && state->haveRevision != 0 && state->headRevision == 0)
    {
        // A have-only record must not spoil a complete depot state.
        FileState *complete = findFileState(depotFile->filePathKey());
        if (complete && complete->haveRevision != 0 && complete->headRevision != 0)
        {
            // Only the disposition and a higher have revision are taken over. With have 2 and head
            // 5 cached, a record with have 3 and head 0 leaves have 3 and head 5; a record with
            // have 1 leaves have at 2.
            complete->disposition = state->disposition;
            if (state->haveRevision > complete->haveRevision)
                complete->haveRevision = state->haveRevision;
            return;
        }
    }
    if (depotFile && !workspaceFound)
    {
        setFileState(depotFile, state, true);
        // The state is fetched from the cache again because a merge copies into the older object:
        // the cached pointer, not the one passed in, is what both sides must share.
        if (workspaceFile) setFileState(workspaceFile, fileStateFor(depotFile->path()), false);
        return;
    }
    if (depotFile)
    {
        setFileState(depotFile, state, true);
        // A file that is not in the workspace keeps its own local state, and sides already sharing
        // a state have received the facts through the merge above.
        if (inWorkspace && workspaceFile && !workspaceFile->sharesState(depotFile))
            setFileState(workspaceFile, fileStateFor(depotFile->path()), false);
        return;
    }
    if (!workspaceFound || !workspaceFile) return;
    // Here the workspace file is the only known side. When the file is in the workspace its entry
    // is filled first, since the depot object made below is then pointed at that entry; otherwise
    // only the depot side receives the state.
    if (inWorkspace) setFileState(workspaceFile, state, true);
    if (!stash) return;
    const Ptr<Object> made = ObjectCache::instance()->file(stash, state->depotPath);
    File *depotSide = asFile(made);
    if (!depotSide) return;
    if (inWorkspace)
        setFileState(depotSide, fileStateFor(workspaceFile->path()), false);
    else
        setFileState(depotSide, state, true);
}

QStringList FileManager::mappedPaths(const QString &path)
{
    // The path is used as given, not as a stateKey, so two spellings of one directory have
    // separate entries. An entry left empty is indistinguishable from a new one and is computed
    // again.
    QStringList &entry = mappingCache[path];
    if (!entry.isEmpty()) return entry;
    Op::Context *context = stash ? stash->context() : nullptr;
    if (isDepotPath(path))
    {
        const QString local = depotDirectoryToLocal(path, context);
        if (!local.isEmpty()) entry.append(local);
    }
    else
    {
        entry.append(localDirectoryToDepot(path, context));
    }
    return entry;
}

void FileManager::purgeFileStates()
{
    ObjectCache *cache = ObjectCache::instance();
    // Resume where the last call stopped: the entries behind the first
    // thousand are examined too.
    auto it = purgeResumeKey.isEmpty() ? stateCache.end() : stateCache.find(purgeResumeKey);
    // Covers both an empty resume key and one no longer in the cache: the round starts over.
    if (it == stateCache.end()) it = stateCache.begin();
    int examined = 0;
    while (it != stateCache.end() && examined < purgeStepEntries)
    {
        ++examined;
        const FileState *state = it.value().get();
        bool used = false;
        if (state && stash)
        {
            // One state may sit under two keys, so the syntax of the key decides which side's
            // object must exist. The depot entry can therefore go while the local entry, and the
            // shared state with it, stays.
            const QString &path = isDepotPath(it.key()) ? state->depotPath : state->localPath;
            used = bool(cache->findFile(stash, path));
        }
        if (used)
            ++it;
        else
            it = stateCache.erase(it);
    }
    // With 2500 entries all in use and none added, three calls examine 1000, 1000 and 500; the
    // last reaches the end and empties the key, so the fourth starts at the beginning.
    purgeResumeKey = it == stateCache.end() ? QString() : it.key();
}

void FileManager::reset()
{
    workTimer->stop();
    // What waits for the next tick was asked of the old configuration.
    const RevSet waiting = std::exchange(revSet, RevSet());
    // The member set is already empty at this point, so a revision requested while these are being
    // finished waits for the next tick and is not mixed with the old ones.
    finishRevisions(waiting, false);
    plainSpecs.clear();
    limitedSpecs.clear();
    for (auto it = stateCache.begin(); it != stateCache.end(); ++it)
    {
        if (isDepotPath(it.key())) continue;
        // A new object replaces the pointer instead of clearing the old one, because a depot entry
        // may share it. That entry keeps its facts, and the two sides are separate until they are
        // linked again.
        FileStatePtr fresh(new FileState);
        if (it.value())
        {
            fresh->localPath = it.value()->localPath;
            if (it.value()->disposition == FileDisp_NotInDepot)
                fresh->disposition = FileDisp_NotInDepot;
        }
        it.value() = fresh;
    }
    // The cached counterparts were computed from the former root and view.
    mappingCache.clear();
    workTimer->start(workIntervalMs);
}

void FileManager::clientChanged(const Op::ClientChangeEvent &event)
{
    // Another client comes with a configuration change, which resets.
    if (event.differentClient()) return;
    if (event.rootChanged() || event.viewChanged()) reset();
}

void FileManager::doWork()
{
    ++ticks;
    // One command per tick at most; the object cache's dirty pass joins
    // here.
    if (Op::Operation *op = nextOperation())
    {
        op->setSuppressArgumentsInLog(true);
        if (stash)
            stash->runOperation(op);
        else
            delete op;
    }
    if (stash) ObjectCache::instance()->dirtyStaleObjects(stash);
    // Starting a running timer restarts it, so a call outside the timer's turn also moves the next
    // tick a full interval away.
    workTimer->start(workIntervalMs);
}

void FileManager::onDirtyFiles(const QStringList &files)
{
    if (!stash) return;
    ObjectCache *cache = ObjectCache::instance();
    for (const QString &escaped : files)
    {
        // The names arrive escaped, while the object cache and the states are searched by plain
        // paths.
        const QString path = unescapePathWildcards(escaped);
        if (const Ptr<Object> found = cache->findFile(stash, path))
        {
            found->setDirty(stash);
            continue;
        }
        if (path.startsWith(QLatin1String("//"))) continue;
        // A local path the server reported: its depot side may be known.
        QStringList depotPaths;
        // The whole cache is walked, because the local path may be recorded only in a state stored
        // under a depot key. The comparison is exact, without normalising or folding case.
        for (auto it = stateCache.cbegin(); it != stateCache.cend(); ++it)
        {
            if (it.value() && it.value()->localPath == path)
                depotPaths.append(it.value()->depotPath);
        }
        // The objects are marked only after the walk has ended, so nothing setDirty leads to can
        // disturb the iteration over the cache. A state shared by two keys lists its depot path
        // twice.
        for (const QString &depotPath : depotPaths)
        {
            if (const Ptr<Object> depotSide = cache->findFile(stash, depotPath))
                depotSide->setDirty(stash);
        }
    }
}

void FileManager::onDirtyDirs(const QStringList &dirty, const QStringList &refresh)
{
    if (stash) ObjectCache::instance()->dirtyAfterChange(stash, dirty, refresh);
}

void FileManager::onFilesSubmitted()
{
    if (!stash) return;
    // A maximum age of 0 together with the force flag asks for a refresh however recent the
    // stream's last one was.
    if (const Ptr<Stream> stream = stash->currentClientStream()) stream->update(stash, 0, true);
}

// The strings are the names Qt looks the types up by, so they must match the spelling used in
// signatures and by-name lookups, such as the qualified Obj::FstatInfo in the slot declaration.
void registerFileManagerTypes()
{
    qRegisterMetaType<Obj::RevSet>("RevSet");
    qRegisterMetaType<Obj::FstatInfo>("Obj::FstatInfo");
}

} // namespace Obj

#include "moc_filemanager.cpp"
