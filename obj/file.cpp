// The file object: its accessors read the file manager's state and the
// object cache's local information afresh on every call (see file.h).

#include "obj/file.h"

#include <QFileInfo>
#include <QSet>

#include "coreutil/frameworkutil.h"
#include "coreutil/stringcache.h"
#include "obj/filemanager.h"
#include "obj/formlist.h"
#include "obj/localfileinfo.h"
#include "obj/objectcache.h"
#include "obj/pendingchange.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "obj/typeregistry.h"
#include "obj/viewmapping.h"

namespace Obj
{

using namespace Op::OpFstat_h;

// Presents one file by its depot or its local path, while the server state stays with the file
// manager and is looked up by filePath on each call. A refresh queues an fstat with the manager.
// setFileState compares a handed state with the old one and asks the pending change list about the
// changes involved; the answers arrive in the two isInlistCallback slots, which remove the file
// from its old change or add it to the new one. Facts about the local copy come from the object
// cache's file info.
File::File(Stash *stash, const QString &path)
    : FileSpec(objectType, stash), depotSide(isDepotPath(path)), filePath(path)
{
}

File::~File() = default;

Ptr<File> File::create(Stash *stash, const QString &path)
{
    Ptr<File> file(new File(stash, path));
    // Nothing to ask the server about a local path until it is mapped.
    if (!file->depotSide) file->updateFinished(true);
    return file;
}

QStringList File::defaultFields()
{
    return {QStringLiteral("haveRevision"), QStringLiteral("headRevision"), QStringLiteral("size")};
}

Stash *File::currentStash() const
{
    return const_cast<File *>(this)->stash();
}

// The state is borrowed from the manager and null when there is no stash, no manager or no entry
// for the path. Look it up again instead of keeping the pointer.
FileState *File::state() const
{
    Stash *stash = currentStash();
    FileManager *manager = stash ? stash->fileManager() : nullptr;
    return manager ? manager->findFileState(filePath) : nullptr;
}

bool File::isGraphFile(const FileState *state) const
{
    return state && (!state->repoName.isEmpty() || !state->haveBlob.isEmpty());
}

QString File::name() const
{
    // A depot file takes its name from the depot path, so "//depot/a/b.txt" gives "b.txt" without
    // a local copy. A local file asks the file info first and cuts up the state's local path only
    // when that has no name.
    const FileState *s = state();
    if (depotSide && s && s->depotPath.contains(QLatin1Char('/')))
        return s->depotPath.mid(s->depotPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QFileInfo *info = fileInfo();
    if (info && !info->fileName().isEmpty()) return info->fileName();
    if (!s) return QString();
    const qsizetype last = s->localPath.lastIndexOf(nativeSeparator());
    return last < 0 ? QString() : s->localPath.mid(last + 1);
}

bool File::update(Stash *stash, qint64 maxAge, bool force)
{
    // The result tells only whether this side started a refresh; it stays false even when the
    // counterpart below starts one.
    const bool started = FileSpec::update(stash, maxAge, force);
    const FileState *s = state();
    if (started || !s || !stash) return started;
    // The other side of the file may be out of date even when this one is
    // not.
    const QString other = depotSide ? s->localPath : s->depotPath;
    const Ptr<Object> counterpart = ObjectCache::instance()->findFile(stash, other);
    if (counterpart && counterpart.get() != this) counterpart->update(stash, maxAge, true);
    return started;
}

void File::performUpdate(Stash *stash)
{
    // Without a usable root a local file has nothing to learn; anything
    // else is asked of the server in the file manager's next fstat, whose
    // result finishes the refresh.
    if (!stash) return;
    if (!depotSide && !stash->hasClientRoot())
    {
        updateFinished(true);
        return;
    }
    if (FileManager *files = stash->fileManager())
        files->queueFstat(Op::FileSpecArg::fromPlain(path()));
    // The other connected stashes that know the file ask again too.
    ObjectCache::instance()->propagateFileChange(stash, this);
}

bool File::exists() const
{
    if (!depotSide) return existsLocally(currentStash());
    const FileState *s = state();
    // A file outside the client's mapping still exists on the server, so NotMapped counts as
    // existing here.
    return s && (s->isNewlyAdded() || s->disposition == FileDisp_InDepot ||
                 s->disposition == FileDisp_NotMapped);
}

QString File::path() const
{
    const FileState *s = state();
    if (!s) return filePath;
    // Once a state is known, its spelling of the path replaces the one given at creation; filePath
    // remains the key for the lookup.
    return depotSide ? s->depotPath : s->localPath;
}

QString File::depotPath(Stash *) const
{
    const FileState *s = state();
    return s ? s->depotPath : QString();
}

QString File::localPath(Stash *) const
{
    const FileState *s = state();
    return s ? s->localPath : QString();
}

QString File::clientPath(Stash *) const
{
    const FileState *s = state();
    return s ? s->clientPath : QString();
}

bool File::existsLocally(Stash *) const
{
    const QFileInfo *info = fileInfo();
    return info && info->exists();
}

QString File::directoryPath(Stash *)
{
    if (!cachedDirectoryPath.isEmpty()) return cachedDirectoryPath;
    const FileState *s = state();
    QString directory;
    if (depotSide && s)
    {
        directory = s->depotPath.left(s->depotPath.lastIndexOf(QLatin1Char('/')));
    }
    else if (s && !s->localPath.isEmpty())
    {
        const QFileInfo *info = fileInfo();
        if (info && !info->fileName().isEmpty())
        {
            // "/ws/a/b.txt" loses the 5 characters of "b.txt" and then the separator, which gives
            // "/ws/a"; for "/b.txt" the single "/" is kept as the root. qMin is needed because
            // chopped is undefined for a count above the string's length.
            directory = s->localPath.chopped(qMin(info->fileName().size(), s->localPath.size()));
            if (directory.size() > 1) directory.chop(1);
        }
        else
        {
            const qsizetype last = s->localPath.lastIndexOf(nativeSeparator());
            directory = last < 0 ? QString() : s->localPath.left(last);
        }
    }
    // An empty result doesn't count as cached, so the directory is worked out again on the next
    // call, when a state may have arrived. A result that isn't empty is kept for the object's
    // life.
    cachedDirectoryPath = ObjectCache::stringPool()->intern(directory);
    return cachedDirectoryPath;
}

bool File::isSymLink() const
{
    const FileState *s = state();
    // The server's file type decides for a depot file with a state, whatever lies on disk;
    // otherwise the local entry is asked.
    if (depotSide && s) return s->type.isSymlink();
    const QFileInfo *info = fileInfo();
    return info && info->isSymLink();
}

bool File::isHidden() const
{
    return !depotSide && isHiddenFile(fileInfo());
}

bool File::isMapped(Stash *stash) const
{
    if (!stash || !stash->hasClientRoot()) return false;
    const FileState *s = state();
    // A known disposition settles the question. Only without one is the path run through the view
    // mapping, where an empty result means not mapped.
    if (s && s->disposition != FileDisp_Unknown) return s->disposition != FileDisp_NotMapped;
    if (depotSide) return !depotToLocalPath(path(), stash->context()).isEmpty();
    return !localToDepotPaths(path(), stash->context()).isEmpty();
}

bool File::isInDepot() const
{
    const FileState *s = state();
    return s && s->disposition == FileDisp_InDepot;
}

void File::setFileState(const FileStatePtr &handed, Stash *stash)
{
    if (!handed || handed->andmap) return;
    // The manager may already hold the new state under the key.
    const FileStatePtr old(state());
    // Stored before the early returns below, because isInlistCallbackNewChange reads the depot
    // path and the unresolved flag from it, possibly after this call has ended.
    lastHandedState = handed;
    if (!old) return;
    // With nothing known before, a difference is no sign that the file moved between changes; only
    // a file opened for add goes on.
    if (old->disposition == FileDisp_Unknown && !handed->isOpenedForAdd()) return;
    // Goes on only if the pending changes could be affected. The same owner, unresolved flag and
    // change name on both sides means no news, and so does no action on either side. A move from
    // change 12 to 15 passes: 12 is asked about as the old change and 15 as the new one.
    if (old->hasAction())
    {
        if (handed->hasAction() && handed->actionOwner == old->actionOwner &&
            handed->unresolved == old->unresolved && handed->changeName == old->changeName)
            return;
    }
    else if (!handed->hasAction())
    {
        return;
    }
    if (!stash) return;
    const Op::Configuration configuration = stash->configuration();
    const Qt::CaseSensitivity cs =
        stash->isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The old change has to be asked about first. When only the unresolved flag differs, both
    // names are the same change, and answers that come at once then remove the file and add it
    // back; the other order would leave it out.
    if (old->hasAction())
    {
        QString changeName = old->changeName;
        // Another user's default change is listed under its owner's name.
        if (old->actionOwner.compare(configuration.user(), cs) != 0 &&
            changeName == QLatin1String("default"))
            changeName +=
                QLatin1String(" - ") + old->actionOwner + QLatin1Char('@') + configuration.client();
        // For a default change of another user "sam" with the configured client "ws", the name is
        // now "default - sam@ws". The slot needs it later to find the change, so it is kept in a
        // member.
        oldChangeName = changeName;
        askChangeList(stash, oldChangeName, SLOT(isInlistCallbackOldChange(bool)));
    }
    // Only the current user's own files are added to a change here, while the removal above covers
    // other owners too.
    if (handed->hasAction() && handed->actionOwner.compare(configuration.user(), cs) == 0)
    {
        newChangeName = handed->changeName;
        askChangeList(stash, newChangeName, SLOT(isInlistCallbackNewChange(bool)));
    }
}

// answerSlot is a SLOT() string that Qt resolves by name at run time. If one of the slots is
// renamed, the calls in setFileState must follow, as the compiler doesn't check them.
void File::askChangeList(Stash *stash, const QString &changeName, const char *answerSlot)
{
    const Ptr<Object> list = stash->formList(PendingChange::objectType);
    FormList *changes = qobject_cast<FormList *>(list.get());
    if (!changes) return;
    // The check answers on the slot, at once when the list holds the name;
    // it is dropped when this file object goes first.
    changes->checkInList(changeName, stash, this, answerSlot, false);
}

PendingChange *File::pendingChangeNamed(Stash *stash, const QString &changeName) const
{
    const Ptr<Object> list = stash->formList(PendingChange::objectType);
    FormList *changes = qobject_cast<FormList *>(list.get());
    if (!changes) return nullptr;
    // "default" is the stash's default pending change.
    const Ptr<Form> change = changes->form(changeName);
    return qobject_cast<PendingChange *>(change.get());
}

void File::isInlistCallbackNewChange(bool inList)
{
    Stash *stash = currentStash();
    // The answer may come later than the question, so the stash and the state are tested again
    // here.
    if (!stash || !inList || !lastHandedState) return;
    PendingChange *change = pendingChangeNamed(stash, newChangeName);
    if (!change) return;
    // A change marked dirty doesn't get the file added, but the probe for unresolved files below
    // still runs for it. The slot for the old change skips both.
    if (!change->isDirty())
    {
        // The change receives the file object for the depot path, even if this object stands for
        // the local side.
        const Ptr<Object> opened = stash->file(lastHandedState->depotPath);
        if (File *openedFile = qobject_cast<File *>(opened.get()))
            change->addOpenedFile(Ptr<File>(openedFile));
    }
    if (lastHandedState->unresolved) change->requestFstat(stash, PendingChange::UnresolvedProbe);
}

void File::isInlistCallbackOldChange(bool inList)
{
    Stash *stash = currentStash();
    if (!stash || !inList) return;
    PendingChange *change = pendingChangeNamed(stash, oldChangeName);
    if (!change || change->isDirty()) return;
    change->removeOpenedFile(this);
    // Read afresh instead of using lastHandedState, so the probe depends on what the manager holds
    // now.
    const FileState *now = state();
    if (now && now->unresolved) change->requestFstat(stash, PendingChange::UnresolvedProbe);
}

Ptr<File> File::depotFile(Stash *stash) const
{
    const FileState *s = state();
    if (!s || !stash) return Ptr<File>();
    const Ptr<Object> made = ObjectCache::instance()->file(stash, s->depotPath);
    return Ptr<File>(qobject_cast<File *>(made.get()));
}

QString File::haveRevisionText() const
{
    const FileState *s = state();
    if (!s) return QString();
    // Graph files have a commit in place of a revision number, and its last 8 characters are
    // shown: "0123456789abcdef" gives "89abcdef".
    if (isGraphFile(s)) return s->haveCommit.isEmpty() ? QString() : s->haveCommit.right(8);
    return ObjectCache::stringPool()->number(s->haveRevision);
}

bool File::sharesState(const File *other) const
{
    // Compares pointers, not contents: the depot and local objects of one file match when the
    // manager gives both the same state.
    return other && state() == other->state();
}

FileType File::fileType() const
{
    const FileState *s = state();
    return s ? s->type : FileType();
}

void File::markUnmapped()
{
    FileState *s = state();
    if (!s) return;
    // A file with a have revision keeps its disposition, and so does one that is not in the depot.
    // The write goes to the manager's state, so other objects that share it see the change.
    if (s->disposition != FileDisp_NotInDepot && s->haveRevision == 0)
        s->disposition = FileDisp_NotMapped;
    updateFinished(true);
}

QFileInfo *File::fileInfo() const
{
    Stash *stash = currentStash();
    ObjectCache *cache = ObjectCache::existingInstance();
    if (!cache || !stash) return nullptr;
    const FileState *s = state();
    // A depot file has no place on disk of its own, so its info is found through the state's local
    // path. Without a state, filePath is the only key there is.
    if (!depotSide || !s) return cache->findFileInfo(stash, filePath);
    return cache->findFileInfo(stash, s->localPath);
}

ImageInfo File::imageInfo() const
{
    FileState *s = state();
    if (!s) return ImageInfo();
    // Computed once per state, image or not: a file that is none is not
    // read again on every query.
    if (!s->imageInfo.computed && !s->localPath.isEmpty())
        s->imageInfo = ImageInfo::fromPath(s->localPath);
    return s->imageInfo;
}

// A code without a case gives a null string, which pendingAction and actionAtHead pass on as no
// action.
QString File::actionName(int action)
{
    switch (action)
    {
    case FileOpen_Add:
        return tr("add");
    case FileOpen_Archive:
        return tr("archive");
    case FileOpen_Branch:
        return tr("branch");
    case FileOpen_Copy:
        return tr("copy");
    case FileOpen_Delete:
        return tr("delete");
    case FileOpen_Edit:
        return tr("edit");
    case FileOpen_Ignore:
        return tr("ignore");
    case FileOpen_Undid:
        return tr("undid");
    case FileOpen_Import:
        return tr("import");
    case FileOpen_Integrate:
        return tr("integrate");
    case FileOpen_Merge:
        return tr("merge");
    case FileOpen_MoveAdd:
        return tr("move/add");
    case FileOpen_MoveDelete:
        return tr("move/delete");
    case FileOpen_Purge:
        return tr("purge");
    default:
        return QString();
    }
}

QString File::resolvedText()
{
    return tr("resolved");
}

QString File::unresolvedText()
{
    return tr("unresolved");
}

QString File::formatFileSize(qint64 size)
{
    return formatByteSize(double(size));
}

QString File::directoryPathProperty()
{
    return directoryPath(currentStash());
}

QString File::localPathProperty() const
{
    // Null is fine here because File's localPath ignores its stash argument; the same goes for
    // depotPath below.
    return localPath(nullptr);
}

QString File::depotPathProperty() const
{
    return depotPath(nullptr);
}

QString File::haveHeadRevision() const
{
    const FileState *s = state();
    if (!s) return QString();
    if (isGraphFile(s))
    {
        // Four characters of each blob are enough for display: "1a2b3c" and "4d5e6f" give
        // "#1a2b/4d5e". A missing side is written as "none".
        const QString have = s->haveBlob.left(4);
        const QString head = s->headBlob.left(4);
        if (s->haveBlob.isEmpty()) return QLatin1String("#none/") + head;
        if (s->headBlob.isEmpty()) return QLatin1Char('#') + have + QLatin1String("/none");
        return QLatin1Char('#') + have + QLatin1Char('/') + head;
    }
    // A head revision of 0 means there is nothing to compare with. Otherwise have 3 of head 5
    // gives "#3/5", and a file not in the workspace gives "#0/5".
    if (s->headRevision == 0) return QString();
    return QLatin1Char('#') + QString::number(s->haveRevision) + QLatin1Char('/') +
           QString::number(s->headRevision);
}

QString File::revisionStatus() const
{
    if (!isInDepot()) return QString();
    const FileState *s = state();
    if (!s || s->isNewlyAdded()) return QString();
    // Tested before isNotLatest, so a file without a local revision is reported as missing from
    // the workspace and not as outdated.
    if (s->haveRevision == 0) return tr("not in workspace");
    if (s->isNotLatest()) return tr("not latest");
    return tr("latest");
}

QDateTime File::localModificationDate() const
{
    return modificationTime(fileInfo());
}

qint64 File::size() const
{
    const QFileInfo *info = fileInfo();
    // The copy on disk wins over the size the server reported, since an edited file may differ
    // from its revision.
    if (info && info->exists()) return info->size();
    const FileState *s = state();
    return s ? s->fileSize : 0;
}

QString File::fileSizeText() const
{
    return formatFileSize(size());
}

QString File::localKindText() const
{
    return localKind(fileInfo());
}

bool File::localDownloaded() const
{
    return isDownloaded(fileInfo());
}

QString File::fileTypeText() const
{
    const FileState *s = state();
    return s ? s->type.text : QStringLiteral("none");
}

QString File::pendingChange() const
{
    const FileState *s = state();
    // Tests the same two fields as isGraphFile, so a graph file has no pending change name.
    return s && s->repoName.isEmpty() && s->haveBlob.isEmpty() ? s->changeName : QString();
}

QString File::pendingAction() const
{
    const FileState *s = state();
    return s ? actionName(s->action) : QString();
}

QString File::resolveStatus() const
{
    const FileState *s = state();
    if (!s) return QString();
    // Unresolved is tested first and wins when both flags are set.
    if (s->unresolved) return unresolvedText();
    if (s->resolved) return resolvedText();
    return QString();
}

namespace
{

QString userOf(const QString &userAtWorkspace)
{
    // Cuts at the first "@": "sam@ws" gives "sam", and a name without "@" is returned whole.
    const qsizetype at = userAtWorkspace.indexOf(QLatin1Char('@'));
    return at < 0 ? userAtWorkspace : userAtWorkspace.left(at);
}

} // namespace

QString File::checkedOutBy() const
{
    const FileState *s = state();
    if (!s) return QString();
    // The set lists a user once even with the file open in several workspaces. It has no fixed
    // order, so the names are sorted below to keep the text the same from call to call.
    QSet<QString> users;
    if (s->hasAction() && s->openedByCurrentUser)
    {
        if (Stash *stash = currentStash()) users.insert(stash->configuration().user());
    }
    for (const FileState::OtherOpen &open : s->otherOpens)
        users.insert(userOf(open.user));
    QStringList sorted(users.begin(), users.end());
    sorted.sort(Qt::CaseSensitive);
    return sorted.join(QLatin1String(", "));
}

QString File::lockedByUser() const
{
    const FileState *s = state();
    return s && !s->lockOwner.isEmpty() ? userOf(s->lockOwner) : QString();
}

uint File::headChange() const
{
    const FileState *s = state();
    return s ? s->headChange : 0;
}

QDateTime File::depotHeadDate() const
{
    const FileState *s = state();
    // headTime counts seconds since 1970 in UTC; without a state the result is an invalid date.
    return s ? QDateTime::fromSecsSinceEpoch(s->headTime) : QDateTime();
}

QString File::actionAtHead() const
{
    const FileState *s = state();
    return s ? actionName(s->headAction) : QString();
}

uint File::haveRevision() const
{
    const FileState *s = state();
    return s ? s->haveRevision : 0;
}

uint File::headRevision() const
{
    const FileState *s = state();
    return s ? s->headRevision : 0;
}

QString File::haveBlob() const
{
    const FileState *s = state();
    return s ? s->haveBlob : QString();
}

QString File::headBlob() const
{
    const FileState *s = state();
    return s ? s->headBlob : QString();
}

QString File::haveCommit() const
{
    const FileState *s = state();
    return s ? s->haveCommit : QString();
}

QString File::headCommit() const
{
    const FileState *s = state();
    return s ? s->headCommit : QString();
}

QString File::repoName() const
{
    const FileState *s = state();
    return s ? s->repoName : QString();
}

void registerFileTypes()
{
    registerType(typeRegistry(), File::objectType, &File::staticMetaObject);
}

} // namespace Obj

#include "moc_file.cpp"
