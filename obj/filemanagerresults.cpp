// The file manager's fstat results (see filemanager.h): records are queued
// as they arrive and turned into file states in slices of at most 200 ms,
// ten milliseconds apart, so a listing of many thousand files leaves the
// event loop responsive; messages about paths the server cannot report
// give those files a disposition; on an edge server the files of local and
// stream depots get their lock facts from a second fstat; records about
// single revisions fill the revision objects.

#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <memory>

#include "coreutil/escapedpath.h"
#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"
#include "coreutil/stringcache.h"
#include "obj/checkwhereagent.h"
#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/filemanager_p.h"
#include "obj/filerevision.h"
#include "obj/fstatoptions.h"
#include "obj/localfileinfo.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/operation.h"
#include "op/task.h"
#include "support/msgcatalog.h"

namespace Obj
{

using FileManagerPrivate::asFile;

using namespace Op::OpFstat_h;

// Turns server fstat records into the state shared by a depot file object and its workspace
// counterpart. Requests enter through queueFstat and leave as commands built by nextOperation;
// replies land in fstatData, wait in fstatQueue and reach processfstatData, which looks up both
// objects, links them to one state and finishes their update. Messages bypass the queue and touch
// only files that already have an object. While records are processed, lockPaths fills up, and
// fstatDone spends it on the lock query. The operation's IsDepotPath property tells fstatMessage
// which side it may make an object for.
const char FileManager::isDepotPathProperty[] = "Obj::FileManager::IsDepotPath";

namespace
{

// Handed with the line number to the escape assertions in processfstatData.
const char *const escapeSource = "obj/filemanagerresults.cpp";

// Depot type bits whose files carry locks an edge server keeps apart.
constexpr int localDepotBit = 1;
// Used as a mask with localDepotBit: 1 | 8 is 9, so a depot type passes if either bit is set,
// whatever other bits it has.
constexpr int streamDepotBit = 8;

// The cached file information of a local path, brought up to date from
// the disk. It is made only for a path a file object stands for: the
// cache frees an entry with its file object, so one made for a record
// alone would stay for good.
void refreshLocalInfo(Stash *stash, const QString &localPath, bool create)
{
    // An empty path means the record names no local file. With create false a missing cache entry
    // stays missing and nothing is read from the disk.
    if (localPath.isEmpty()) return;
    ObjectCache *cache = ObjectCache::instance();
    QFileInfo *info =
        create ? cache->fileInfo(stash, localPath) : cache->findFileInfo(stash, localPath);
    if (info) refreshFileInfo(info, localPath);
}

} // namespace

bool FileManager::isFstatQueueTimerActive() const
{
    return fstatQueueTimer->isActive();
}

// An empty function brings back the monotonic timer, as sliceNow tests the clock before calling
// it. The values are compared with fstatSliceMs, so a clock has to count in milliseconds.
void FileManager::setSliceClock(std::function<qint64()> clock)
{
    sliceClock = std::move(clock);
}

// Only differences between two readings are used, so the clock may start at any value.
qint64 FileManager::sliceNow() const
{
    return sliceClock ? sliceClock() : monotonic.elapsed();
}

// There is nothing to prepare; the slot is here because createScheduledFstatOperation connects the
// start signal to it.
void FileManager::fstatStart(const Op::Operation &) {}

// Only queues the record. The timer is started just when idle: restarting it for each arriving
// record would push the tick back for as long as records keep coming.
void FileManager::fstatData(const Op::Operation &, const Op::Fstat &fstat)
{
    const Op::Context *context = stash ? stash->context() : nullptr;
    // Once the context is shutting down, queued records are dropped and the timer stops, so no
    // further slice is started from here.
    if (context && context->isShutdown())
    {
        fstatQueue.clear();
        fstatQueueTimer->stop();
        return;
    }
    fstatQueue.append(fstat);
    if (!fstatQueueTimer->isActive()) fstatQueueTimer->start(fstatQueueIntervalMs);
}

// Works off one slice of the queue. It runs from nextOperation as well as between ticks, so
// records already here are applied before the next command is built.
void FileManager::processFstatDataQueue()
{
    // A nested run would begin again at record 0, handle records the outer run has already done
    // and remove them, after which the outer run's count would cut away records nobody has
    // handled.
    if (processingFstatQueue)
    {
        qWarning("FileManager::processFstatDataQueue has been called twice on the stack. Maybe a "
                 "call withing the processing loop led to a local event loop running?");
        return;
    }
    // The count is fixed on entry. Records that arrive during the slice are appended behind it and
    // wait for the next one.
    const qsizetype waiting = fstatQueue.size();
    if (waiting == 0)
    {
        fstatQueueTimer->stop();
        return;
    }
    processingFstatQueue = true;
    const qint64 started = sliceNow();
    qsizetype taken = 0;
    FstatInfo info;
    while (taken < waiting)
    {
        // The clock is read before each record after the first, so every
        // slice makes progress.
        if (taken > 0 && sliceNow() - started >= fstatSliceMs) break;
        // Taken as a copy, because handling a record may append to the queue and move its storage.
        const Op::Fstat record = fstatQueue.at(taken);
        ++taken;
        info.setRecord(record);
        // One depot record can carry several client states. Those under other depot paths go
        // first, as workspace-only passes; the state under the record's own path goes last, as the
        // depot pass.
        for (auto it = record.clientStates.cbegin(); it != record.clientStates.cend(); ++it)
        {
            if (it.key() == record.plainDepotFile) continue;
            info.setClientState(it.value());
            processfstatData(false, info);
        }
        // When the record has no client state of its own, value() yields an empty one, so the
        // depot file still gets its pass.
        info.setClientState(record.clientStates.value(record.plainDepotFile));
        processfstatData(true, info);
    }
    // Handled records leave in one cut from the front. With 500 waiting and 120 taken when the
    // time is up, 380 stay, followed by those that arrived meanwhile.
    fstatQueue.remove(0, taken);
    processingFstatQueue = false;
    // Started even when the queue is now empty; the next run then finds nothing waiting and stops
    // the timer.
    fstatQueueTimer->start(fstatQueueIntervalMs);
}

// Builds one state from a record and a client state, finds or makes the two file objects, links
// them to the state and only then finishes their updates, so whoever reacts to the end of an
// update finds the new state in place. With isDepotPath false the depot object is looked up but
// not made here.
void FileManager::processfstatData(bool isDepotPath, const FstatInfo &info)
{
    if (!stash) return;
    StringCache *pool = ObjectCache::stringPool();
    FileStatePtr state(new FileState);
    state->disposition = FileDisposition(info.disposition);
    state->action = FileOpenAction(info.action);
    state->headAction = FileOpenAction(info.headAction);
    state->otherAction = FileOpenAction(info.otherAction);
    for (const Op::FstatOtherOpen &open : info.otherOpens)
        state->otherOpens.append(
            {open.otherOpen, pool->intern(open.otherAction), pool->intern(open.otherChange)});

    if (!isDepotPath && info.headAction == FileOpen_MoveDelete && !info.clientFile.isEmpty())
        stateCache.remove(info.clientFile);

    // The depot path arrives plain while the client and moved paths arrive escaped, hence only
    // those two are unescaped below: //ws/a%40b becomes //ws/a@b. Unescaping a plain path would
    // damage a name that really contains such a sequence.
    assertNotEscaped(info.depotFile, escapeSource, __LINE__);
    if (!info.clientFile.isEmpty()) assertEscaped(info.clientFile, escapeSource, __LINE__);
    if (!info.movedFile.isEmpty()) assertEscaped(info.movedFile, escapeSource, __LINE__);

    state->depotPath = info.depotFile;
    state->clientPath = unescapePathWildcards(info.clientFile);
    state->movedPath = unescapePathWildcards(info.movedFile);
    state->localPath = info.path.isEmpty() ? QString() : normalizeLocalPath(info.path);
    // Change 0 is the default changelist, a positive number is kept as pooled text, and a negative
    // one leaves the name unset.
    if (info.change == 0)
        state->changeName = QStringLiteral("default");
    else if (info.change > 0)
        state->changeName = pool->number(quint32(info.change));

    state->ourLock = info.ourLock;
    state->lockOwner = info.otherLockOwner;
    state->otherLock = info.otherLock;
    state->unresolved = info.unresolved;
    state->resolved = info.resolved;
    state->reresolvable = info.reresolvable;
    state->writable = info.writable;
    state->headType = info.headType;
    state->type = info.type;
    state->actionOwner = info.actionOwner;
    // Clamped before the cast to unsigned: -1 would otherwise turn into 4294967295 and count as a
    // revision the workspace has. Zero stands for no revision in the tests below.
    state->haveRevision = quint32(qMax(info.haveRev, 0));
    state->headRevision = quint32(qMax(info.headRev, 0));
    state->movedRevision = quint32(qMax(info.movedRev, 0));
    state->haveBlob = info.haveBlob;
    state->headBlob = info.headBlob;
    state->changeCommit = info.changeCommit;
    state->haveCommit = info.haveCommit;
    state->headCommit = info.headCommit;
    state->repoName = info.repoName;
    state->headChange = quint32(qMax(info.headChange, 0));
    state->headTime = info.headTime;
    state->fileSize = info.fileSize;
    state->andmap = info.andmap;
    state->digest = info.digest;

    const Qt::CaseSensitivity cs =
        stash->isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The comparison follows the server's case rule: "Ann" and "ann" match only on a
    // case-insensitive server. An empty owner does not count as the current user, even if no user
    // is configured.
    state->openedByCurrentUser = !state->actionOwner.isEmpty() &&
                                 state->actionOwner.compare(stash->configuration().user(), cs) == 0;

    const Ptr<Object> depotObject =
        state->depotPath.isEmpty()
            ? Ptr<Object>()
            : (isDepotPath ? stash->file(state->depotPath) : stash->findFile(state->depotPath));
    // With no revision in the workspace the head action decides, otherwise the open action does. A
    // file deleted at head and not synced (have 0, head action delete) therefore gets no new
    // workspace object, while one synced at revision 2 and opened for edit does. An unresolved
    // file gets one in either pass.
    const FileOpenAction governing = state->haveRevision == 0 ? state->headAction : state->action;
    const bool makeWorkspace = state->unresolved || (!isDepotPath && governing != FileOpen_Delete &&
                                                     governing != FileOpen_MoveDelete);
    const Ptr<Object> workspaceObject =
        state->localPath.isEmpty()
            ? Ptr<Object>()
            : (makeWorkspace ? stash->file(state->localPath) : stash->findFile(state->localPath));
    File *depotFile = asFile(depotObject);
    File *workspaceFile = asFile(workspaceObject);
    refreshLocalInfo(stash, state->localPath, workspaceFile != nullptr);

    // At most one side takes the state here, the depot side first, and only if it had a state
    // before; linkFileState then deals with both.
    if (depotFile && depotFile->state())
        depotFile->setFileState(state, stash);
    else if (workspaceFile && workspaceFile->state())
        workspaceFile->setFileState(state, stash);

    // With neither object there is nobody to show the state to, so the record is dropped.
    if (!depotFile && !workspaceFile) return;
    linkFileState(state, depotFile, workspaceFile, depotFile != nullptr, workspaceFile != nullptr);

    // The link may have made the depot side.
    const Ptr<Object> linkedDepot =
        depotFile || state->depotPath.isEmpty() ? depotObject : stash->findFile(state->depotPath);
    File *depotSide = asFile(linkedDepot);
    if (depotSide && !depotSide->state()) fileState(state->depotPath, depotSide->filePathKey());
    if (workspaceFile)
    {
        // The workspace file's cached state need not be the one just built. A record with andmap
        // set passes on its have revision and the flag; one without it clears a flag left from
        // before and leaves the revision alone.
        if (FileState *cached = workspaceFile->state())
        {
            if (state->andmap)
            {
                cached->haveRevision = state->haveRevision;
                cached->andmap = true;
            }
            else if (cached->andmap)
            {
                cached->andmap = false;
            }
        }
        else
        {
            fileState(state->localPath, workspaceFile->filePathKey());
        }
    }
    // With have 3 and head 5 the values go to the object for path#5, if there is one; it is looked
    // up, not made. Equal revisions, or a zero on either side, skip this step.
    if (depotSide && state->haveRevision != 0 && state->headRevision != 0 &&
        state->haveRevision != state->headRevision)
    {
        // The record's size and digest are the head revision's: they go to
        // that revision, never to the older one the workspace has.
        const QString key = state->depotPath + QLatin1Char('#') + pool->number(state->headRevision);
        const Ptr<Object> head = stash->findFileRevision(key);
        if (FileRevision *revision = qobject_cast<FileRevision *>(head.get()))
            revision->mergeSizeAndDigest(state->fileSize, state->digest);
    }
    // Only the depot pass adds a path, so a record with several client states is asked about once.
    // The path is escaped again for the command line: //depot/a@b with have 3 is sent as
    // //depot/a%40b#3.
    if (depotSide && isDepotPath && stash->isEdgeServerFeatureOn() &&
        (depotSide->depotType(stash) & (localDepotBit | streamDepotBit)))
    {
        lockPaths.append(escapePathWildcards(state->depotPath) + QLatin1Char('#') +
                         QString::number(state->haveRevision));
    }
    if (depotSide) depotSide->updateFinished(true);
    // Both lookups may give the same object, whose update must finish only once.
    if (workspaceFile && workspaceFile != depotSide) workspaceFile->updateFinished(true);
}

// Takes the path out of a message by the first rule whose error id matches, as the argument
// holding it differs between messages. An empty path in the result tells the caller to ignore the
// message.
FileManager::MessagePath FileManager::messagePath(const Op::Message &message) const
{
    struct Rule
    {
        const ErrorId *id;
        const char *argument;
        FileDisposition disposition;
    };
    static const Rule rules[] = {
        {&MsgDm::FileFileNotClientView, "argc", FileDisp_NotMapped},
        {&MsgDm::NoNoSuchFile, "argc", FileDisp_NotInDepot},
        {&MsgDb::PathNotUnderClientS, "path", FileDisp_NotMapped},
        {&MsgDm::ProtectedProtectedNamespaceAccessDenied, "argc", FileDisp_NotMapped},
        {&MsgDm::MustReferClientDepot, "path", FileDisp_NotInDepot},
    };
    MessagePath found;
    for (const Rule &rule : rules)
    {
        if (!message.isId(*rule.id)) continue;
        found.path = message.arguments().value(QLatin1String(rule.argument));
        found.disposition = rule.disposition;
        break;
    }
    if (found.path.isEmpty() || !stash) return MessagePath();
    const QString prefix = stash->clientPathPrefix();
    const QString root = stash->clientRoot();
    // Some messages name the file in client syntax, while workspace objects are found by local
    // path. With client ws rooted at /w, //ws/src/a.c becomes /w/src/a.c; if the mapping gives
    // nothing, the path stays as reported.
    if (!prefix.isEmpty() && !root.isEmpty() && found.path.startsWith(prefix))
    {
        const QString local =
            mapDepotPathToLocal(found.path, stash->configuration().client(), root);
        if (!local.isEmpty()) found.path = local;
    }
    return found;
}

// Gives the named file, and its counterpart on the other side, the disposition from the message. A
// path without a file object is ignored, since nothing waits for it.
void FileManager::fstatMessage(const Op::Operation &op, const Op::Message &message)
{
    if (!stash) return;
    const bool isDepot = op.property(isDepotPathProperty).toBool();
    const MessagePath named = messagePath(message);
    if (named.path.isEmpty()) return;
    const QString path = unescapePathWildcards(named.path);
    const Ptr<Object> firstObject = stash->findFile(path);
    File *first = asFile(firstObject);
    if (!first) return;

    FileStatePtr state(new FileState);
    state->disposition = FileDisposition(named.disposition);
    // A file without a state first gets a minimal one in the cache, holding the disposition and
    // the path on its own side, before its depot and local paths are asked for below.
    if (!first->state())
    {
        FileStatePtr recorded(new FileState);
        recorded->disposition = state->disposition;
        if (first->isLocal())
            recorded->localPath = path;
        else
            recorded->depotPath = path;
        stateCache.insert(first->filePathKey(), recorded);
    }
    const QString depotPath = first->depotPath(stash);
    const QString localPath = first->localPath(stash);
    // The side that was asked about may get a new object, the other one is only looked up: depot
    // for a depot operation, workspace otherwise.
    const Ptr<Object> depotObject =
        depotPath.isEmpty() ? Ptr<Object>()
                            : (isDepot ? stash->file(depotPath) : stash->findFile(depotPath));
    const Ptr<Object> workspaceObject =
        localPath.isEmpty() ? Ptr<Object>()
                            : (isDepot ? stash->findFile(localPath) : stash->file(localPath));
    File *depotFile = asFile(depotObject);
    File *workspaceFile = asFile(workspaceObject);
    refreshLocalInfo(stash, localPath, workspaceFile != nullptr);

    if (depotFile)
    {
        depotFile->setFileState(state, stash);
        state->depotPath = depotFile->path();
        if (workspaceFile) state->localPath = workspaceFile->path();
    }
    else if (workspaceFile)
    {
        workspaceFile->setFileState(state, stash);
        state->localPath = workspaceFile->path();
    }
    else
    {
        // Neither lookup gave a file, so the state goes to the object found by the message's own
        // path, and that one alone is finished.
        state->depotPath = depotPath;
        state->localPath = localPath;
        setFileState(first, state, true);
        first->updateFinished(true);
        return;
    }

    if (depotFile) setFileState(depotFile, state, true);
    if (workspaceFile && !depotFile)
    {
        FileState *cached = workspaceFile->state();
        // A lone workspace file turns to not mapped only while it has no revision and is not
        // already marked as not in the depot. One with a have revision keeps its disposition.
        if (cached && named.disposition == FileDisp_NotMapped &&
            cached->disposition != FileDisp_NotInDepot && cached->haveRevision == 0)
            cached->disposition = FileDisp_NotMapped;
        workspaceFile->updateFinished(true);
        return;
    }
    if (workspaceFile) setFileState(workspaceFile, state, true);
    if (depotFile) depotFile->updateFinished(true);
    if (workspaceFile && workspaceFile != depotFile) workspaceFile->updateFinished(true);
}

// Sends the second fstat, for locks only, once the first has ended. If no operation can be made,
// lockPaths is kept and the next command's end tries again.
void FileManager::fstatDone(const Op::Operation &op)
{
    if (lockPaths.isEmpty() || !stash) return;
    Op::Operation *check = Op::Task::create(Op::OpTypes_h::OT_Fstat, QString());
    if (!check) return;
    FstatOptions options;
    options.setOutputFlags(FstatOptions::OutputLocks);
    check->addArgs(options.arguments());
    check->addArg(QStringLiteral("-L"));
    check->setTagged(true);
    // The slots are matched by the "lockFstat" prefix, so renaming lockFstatFstatData or
    // lockFstatDone would break the link without a compile error.
    Op::connectOperationSlots(check, this, "lockFstat");
    check->setSuppressArgumentsInLog(true);
    check->addArgs(lockPaths);
    disconnect(&op, &Op::Operation::fstatData, this, &FileManager::fstatData);
    // Cleared only after the paths are handed over, and before the command runs, so a later
    // fstat's end does not ask about them again.
    lockPaths.clear();
    stash->runOperation(check);
}

// Merges the lock facts into the state the first fstat left in the cache instead of building a new
// one, because this reply was asked for locks only. Files without an object or a cached state are
// skipped.
void FileManager::lockFstatFstatData(const Op::Operation &, const Op::Fstat &fstat)
{
    if (!stash) return;
    const Ptr<Object> depotObject = stash->findFile(fstat.plainDepotFile);
    File *depotFile = asFile(depotObject);
    if (!depotFile) return;
    const Op::FstatClientState current = fstat.clientStates.value(fstat.plainDepotFile);
    const QString workspacePath =
        current.path.isEmpty() ? unescapePathWildcards(current.clientFile) : current.path;
    const Ptr<Object> workspaceObject =
        workspacePath.isEmpty() ? Ptr<Object>() : stash->findFile(workspacePath);
    File *workspaceFile = asFile(workspaceObject);
    const FileStatePtr state = fileStateFor(depotFile->path());
    if (!state) return;
    state->lockGlobal = fstat.lockGlobal;
    state->lockOnCommit = fstat.lockOnCommit;
    state->lockOwner = fstat.otherLockOwner;
    state->otherLock = fstat.otherLocked;
    linkFileState(state, depotFile, workspaceFile, true, workspaceFile != nullptr);
    depotFile->updateFinished(true);
    if (workspaceFile && workspaceFile != depotFile) workspaceFile->updateFinished(true);
}

void FileManager::lockFstatDone(const Op::Operation &op)
{
    // Connected by name, so undone by name.
    disconnect(&op, SIGNAL(fstatData(Op::Operation, Op::Fstat)), this,
               SLOT(lockFstatFstatData(Op::Operation, Op::Fstat)));
    disconnect(&op, SIGNAL(done(Op::Operation)), this, SLOT(lockFstatDone(Op::Operation)));
}

// Fills one revision object from a record about a limited spec, where headRev names the revision
// reported on. A record without a depot path or with revision 0 names no revision.
void FileManager::processRevisionFstat(const Op::Operation &, const Op::Fstat &fstat)
{
    if (!stash || fstat.plainDepotFile.isEmpty() || fstat.headRev == 0) return;
    const Ptr<Object> found =
        stash->fileRevision(fstat.plainDepotFile, QString::number(fstat.headRev));
    FileRevision *revision = qobject_cast<FileRevision *>(found.get());
    if (!revision) return;
    revision->updateFromFstat(fstat);

    const Ptr<Object> depotObject = stash->findFile(fstat.plainDepotFile);
    File *depotFile = asFile(depotObject);
    const FileState *current = depotFile ? depotFile->state() : nullptr;
    // The file's own size changes only when this is the revision the workspace has and it is older
    // than head: with have 3 and head 5, a record for 3 goes on, while one for 4 or 5 stops here.
    // At have equal to head the ordinary fstat already gave the right size.
    if (!current || current->haveRevision == 0 ||
        current->haveRevision != revision->revisionNumber() ||
        current->haveRevision == current->headRevision)
        return;
    const FileStatePtr state = fileStateFor(depotFile->path());
    state->fileSize = revision->size();
    refreshLocalInfo(stash, state->localPath, false);
    depotFile->updateFinished(true);
    const Ptr<Object> workspaceObject =
        state->localPath.isEmpty() ? Ptr<Object>() : stash->findFile(state->localPath);
    File *workspaceFile = asFile(workspaceObject);
    if (workspaceFile && workspaceFile != depotFile) workspaceFile->updateFinished(true);
}

// The tick's requests ---------------------------------------------------

void FileManager::queueFstat(const Op::FileSpecArg &spec)
{
    if (spec.isDepotPath() || spec.isEmpty())
    {
        const QString text = spec.escapedPathWithRevision();
        if (!spec.limit().isEmpty())
            limitedSpecs.append(text);
        else
            plainSpecs.append(text);
        return;
    }
    localSpecs.append(spec.escapedPathWithRevision());
}

// Connected by member pointer, which lets nextOperation and fstatDone disconnect fstatData in the
// same form.
Op::Operation *FileManager::createScheduledFstatOperation()
{
    Op::Operation *op = Op::Task::create(Op::OpTypes_h::OT_Fstat, QString());
    if (!op) return nullptr;
    op->setTagged(true);
    op->setProperty(isDepotPathProperty, true);
    connect(op, &Op::Operation::start, this, &FileManager::fstatStart);
    connect(op, &Op::Operation::message, this, &FileManager::fstatMessage);
    connect(op, &Op::Operation::fstatData, this, &FileManager::fstatData);
    connect(op, &Op::Operation::done, this, &FileManager::fstatDone);
    return op;
}

// Only a depot operation is ever connected here. For a local one the connected argument changes
// nothing and the caller has to attach its own slots.
Op::Operation *FileManager::createFstatOperation(bool isDepotPath, bool connected)
{
    if (isDepotPath && connected) return createScheduledFstatOperation();
    Op::Operation *op = Op::Task::create(Op::OpTypes_h::OT_Fstat, QString());
    if (!op) return nullptr;
    op->setTagged(true);
    op->setProperty(isDepotPathProperty, isDepotPath);
    return op;
}

// Returns at most one command per call: waiting revisions first, then limited specs, then plain
// ones. The rest stay queued for later calls, and null means there is nothing to send or no
// operation could be made. Each list is cleared only after its operation exists, so a failure
// loses no request.
Op::Operation *FileManager::nextOperation()
{
    if (!localSpecs.isEmpty() && stash)
    {
        // Local paths are asked about by their depot paths, which the where
        // agent reports back to whereDepotPaths.
        auto *where = new CheckWhereAgent(stash);
        // The paths the view leaves out get no row: they are finished as
        // not mapped when the command ends, or they would wait for ever.
        auto unmapped = std::make_shared<QSet<QString>>();
        for (const QString &spec : std::as_const(localSpecs))
        {
            const Op::FileSpecArg file = Op::FileSpecArg::fromEscaped(spec);
            where->addFile(file);
            // Normalized here and again when the agent reports a path, because the two spellings
            // must match for the entry to be removed.
            unmapped->insert(normalizeLocalPath(file.plainPath()));
        }
        localSpecs.clear();
        connect(where, &CheckWhereAgent::depotPaths, this, &FileManager::whereDepotPaths);
        connect(where, &CheckWhereAgent::localPath, this,
                [this, unmapped](const QString &client)
                {
                    const QString plain = unescapePathWildcards(client);
                    // The agent reports client syntax, so it is mapped to a local path first; a
                    // path that does not map is compared as it came.
                    const QString local = mapDepotPathToLocal(
                        plain, stash->configuration().client(), stash->clientRoot());
                    unmapped->remove(normalizeLocalPath(local.isEmpty() ? plain : local));
                });
        connect(where, &CheckWhereAgent::done, this,
                [this, unmapped](bool, const Agent &)
                {
                    for (const QString &path : std::as_const(*unmapped))
                    {
                        File *file = asFile(ObjectCache::instance()->findFile(stash, path));
                        // Files that finished by another route in the meantime are left alone.
                        if (!file || !file->isUpdating()) continue;
                        const FileStatePtr state = fileStateFor(path);
                        if (state->haveRevision == 0) state->disposition = FileDisp_NotMapped;
                        file->markUnmapped();
                    }
                });
        where->run();
    }
    processFstatDataQueue();
    if (!revSet.isEmpty()) return createRevSetOperation();
    FstatOptions options;
    if (!limitedSpecs.isEmpty())
    {
        Op::Operation *op = createScheduledFstatOperation();
        if (!op) return nullptr;
        options.setOutputFlags(FstatOptions::OutputLocalPath | FstatOptions::OutputPermissions);
        op->addArgs(options.arguments());
        // These records describe a chosen revision, perhaps an old one. Sent through fstatData
        // they would overwrite the file's current state.
        disconnect(op, &Op::Operation::fstatData, this, &FileManager::fstatData);
        connect(op, &Op::Operation::fstatData, this, &FileManager::processRevisionFstat);
        op->setTagged(true);
        op->addArgs(limitedSpecs);
        limitedSpecs.clear();
        return op;
    }
    if (plainSpecs.isEmpty()) return nullptr;
    Op::Operation *op = createScheduledFstatOperation();
    if (!op) return nullptr;
    options.setOutputFlags(FstatOptions::OutputLocalPath | FstatOptions::OutputHeadDetails |
                           FstatOptions::OutputPermissions);
    op->addArgs(options.arguments());
    op->addArgs(plainSpecs);
    plainSpecs.clear();
    return op;
}

void FileManager::readyToFstat(const QString &fileToBeFstatted)
{
    queueFstat(Op::FileSpecArg::fromEscaped(fileToBeFstatted));
}

void FileManager::whereDepotPaths(const QStringList &depotPaths)
{
    for (const QString &path : depotPaths)
    {
        // A row without a depot path names nothing to ask about; an empty
        // argument would only draw an error.
        if (path.isEmpty()) continue;
        readyToFstat(path);
    }
    // Called once after the loop, so all the paths can travel in one command.
    doWork();
}

} // namespace Obj
