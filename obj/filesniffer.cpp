// The file sniffer's readers of messages and tagged output and the end of
// a burst (see filesniffer.h).

#include "obj/filesniffer.h"

#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"
#include "op/operation.h"
#include "op/optypes.h"

namespace Obj
{

namespace
{

using namespace Op::OpTypes_h;

// Messages are recognised by subsystem and sub-code only.
constexpr ErrorId messageId(int subsystem, int subCode)
{
    return ErrorId{ErrorId::Make(0, 0, 0, subsystem, subCode), ""};
}

// "opened for" family.
constexpr ErrorId openedFor = messageId(6, 296);
// The forms without a revision number are messages of their own in another subsystem, so a reader
// that wants both has to list both ids.
constexpr ErrorId openedForNoRev = messageId(16, 200);
constexpr ErrorId currentlyOpened = messageId(6, 293);
constexpr ErrorId cantAlreadyOpened = messageId(6, 287);
constexpr ErrorId cantExclusive = messageId(6, 286);
constexpr ErrorId reopenedFor = messageId(6, 292);
// Integrations.
constexpr ErrorId integrateActionSync = messageId(6, 262);
constexpr ErrorId integrateSyncAction = messageId(6, 263);
constexpr ErrorId integrateSyncActionBase = messageId(6, 427);
constexpr ErrorId integrateAction = messageId(6, 261);
constexpr ErrorId integrateActionBase = messageId(6, 424);
constexpr ErrorId reopened = messageId(6, 322);
// Sync.
constexpr ErrorId syncUpdating = messageId(6, 345);
constexpr ErrorId syncOpenedNotChanged = messageId(6, 347);
constexpr ErrorId syncOpenedForNotChanged = messageId(6, 348);
constexpr ErrorId syncUpdatingNoRev = messageId(16, 208);
constexpr ErrorId syncOpenedNotChangedNoRev = messageId(16, 209);
constexpr ErrorId syncDeleteNotChangedNoRev = messageId(16, 258);
constexpr ErrorId syncReplacing = messageId(6, 342);
constexpr ErrorId syncAdded = messageId(6, 340);
constexpr ErrorId syncRefreshing = messageId(6, 346);
constexpr ErrorId syncDeleted = messageId(6, 341);
constexpr ErrorId syncAddedNoRev = messageId(16, 206);
constexpr ErrorId syncRefreshingNoRev = messageId(16, 276);
constexpr ErrorId syncDeletedNoRev = messageId(16, 207);

bool isAnyOf(const Op::Message &msg, std::initializer_list<ErrorId> ids)
{
    for (const ErrorId &id : ids)
    {
        if (msg.isId(id)) return true;
    }
    return false;
}

// "was <action>, abandoned" ... "unlocked and reverted": 6/314 to 6/321.
bool isRevertMessage(const Op::Message &msg)
{
    // Both ends are included, eight sub-codes in all.
    for (int subCode = 314; subCode <= 321; ++subCode)
    {
        if (msg.isId(messageId(6, subCode))) return true;
    }
    return false;
}

// These actions change which files a directory holds, so the directories above have to be looked
// at again too. An edit, for example, changes only the file.
bool isAddingOrDeleting(const QString &action)
{
    return action == QLatin1String("add") || action == QLatin1String("move/add") ||
           action == QLatin1String("branch") || action == QLatin1String("delete") ||
           action == QLatin1String("move/delete");
}

} // namespace

FileSniffer::FileSniffer(QObject *parent) : QObject(parent), separator(nativeSeparator()) {}

// Chooses by type whether the file names are read from messages, from tagged rows or from both.
// Types that are not watched, and previews other than of reopen, return before the count is
// raised. Only operations whose done signal is connected are counted, and done() relies on that to
// find the end of the burst.
void FileSniffer::connectOperation(Op::Operation *op)
{
    if (!op) return;
    bool onMessage = false;
    bool onTagged = false;
    switch (op->type())
    {
    case OT_Add:
    case OT_Delete:
    case OT_Edit:
    case OT_Resolve:
    case OT_Revert:
        if (op->isPreview()) return;
        onMessage = true;
        break;
    case OT_Reopen:
        // A preview reopen is watched all the same.
        onMessage = true;
        break;
    case OT_Copy:
    case OT_Merge:
    case OT_Move:
    case OT_Populate:
    case OT_Submit:
    case OT_Unshelve:
        if (op->isPreview()) return;
        onTagged = true;
        break;
    case OT_Integrate:
    case OT_Sync:
        if (op->isPreview()) return;
        onMessage = true;
        onTagged = true;
        break;
    case OT_Obliterate:
        if (op->isPreview()) return;
        // Set as soon as the command is connected, not when it ends. From then on the whole burst
        // stops collecting files, including those of other commands running beside it. Only the
        // done signal is needed.
        refreshAllPending = true;
        break;
    default:
        return;
    }
    if (onMessage) connect(op, &Op::Operation::message, this, &FileSniffer::message);
    if (onTagged) connect(op, &Op::Operation::taggedData, this, &FileSniffer::taggedData);
    connect(op, &Op::Operation::done, this, &FileSniffer::done);
    // Lowered again in done(); the burst stays open while it is above 0.
    ++pendingOperations;
}

QString FileSniffer::normalized(const QString &path) const
{
    // Depot paths and network paths begin with a doubled separator and pass unchanged; only other
    // local paths are normalized.
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"))) return path;
    return normalizeLocalPath(path, separator);
}

QString FileSniffer::parentOf(const QString &path, QChar sep) const
{
    // An empty result ends a climb. "//depot/a.txt" leads to "//depot", then "//", then nothing.
    // With "\" as separator, "C:\ws" leads to "C:" and then nothing.
    if (path == QLatin1String("//")) return QString();
    const qsizetype last = path.lastIndexOf(sep);
    if (last < 0) return QString();
    if (last == 1 && path.startsWith(QLatin1String("//"))) return QStringLiteral("//");
    return path.left(last);
}

void FileSniffer::sniffedFile(const QString &path)
{
    // Callers may pass a field the server left out, since an empty path is ignored. Once a full
    // refresh is due, nothing more is collected.
    if (path.isEmpty() || refreshAllPending) return;
    // A file reported twice is listed twice and counts twice. The 501st entry still fits; the next
    // one turns the burst into a full refresh.
    if (changedFiles.size() < fileLimit)
        changedFiles.append(normalized(path));
    else
        refreshAllPending = true;
}

void FileSniffer::sniffedFileAddDelete(const QString &depotPath, const QString &localPath)
{
    // Either path may be empty, and each side is then handled by itself.
    if ((depotPath.isEmpty() && localPath.isEmpty()) || refreshAllPending) return;
    if (changedFiles.size() >= fileLimit)
    {
        refreshAllPending = true;
        return;
    }
    if (!depotPath.isEmpty())
    {
        // Only the depot path joins the list of files. The local path contributes nothing but
        // directory marks.
        changedFiles.append(depotPath);
        // For "//depot/a/b.txt" this marks "//depot/a" and "//depot" and stops before "//".
        for (QString dir = parentOf(depotPath, QLatin1Char('/'));
             !dir.isEmpty() && dir != QLatin1String("//"); dir = parentOf(dir, QLatin1Char('/')))
        {
            // A directory already marked keeps its mark, the climb goes on.
            if (!dirMarks.contains(dir)) dirMarks.insert(dir, DepotSideChanged);
        }
    }
    if (!localPath.isEmpty())
    {
        // Normalized first, so that the same directory always gives the same key in dirMarks.
        QString dir = parentOf(normalized(localPath), separator);
        if (dir.isEmpty()) return;
        // Marked before the climb and without a look at earlier marks, so the file's own directory
        // is reread even when no client root is set.
        dirMarks.insert(dir, LocalRereadNeeded);
        // The climb ends at the client root, or where an earlier file's
        // climb has been already.
        if (clientRoot.isEmpty()) return;
        // With the root "/ws", the file "/ws/a/b/c.txt" marks "/ws/a/b", "/ws/a" and finally "/ws"
        // itself. The root is compared as plain text and setClientRoot() stores it as given, so it
        // has to be spelled the way normalized() spells paths. For a file outside the root the
        // climb runs on until no parent is left.
        while (dir != clientRoot)
        {
            dir = parentOf(dir, separator);
            if (dir.isEmpty() || dirMarks.contains(dir)) return;
            dirMarks.insert(dir, LocalRereadNeeded);
        }
    }
}

// The same message id can mean different things for different commands, so the command type is
// looked at first. Missing arguments come back empty and are ignored by the two sniffing methods.
void FileSniffer::message(const Op::Operation &op, const Op::Message &msg)
{
    const QHash<QString, QString> args = msg.arguments();
    const QString depotFile = args.value(QStringLiteral("depotFile"));
    const QString localPath = args.value(QStringLiteral("localPath"));
    switch (op.type())
    {
    case OT_Add:
        if (isAnyOf(msg, {openedFor, openedForNoRev})) sniffedFileAddDelete(depotFile, QString());
        break;
    case OT_Delete:
        // Messages about files that are already open count as well, not just those that report a
        // newly opened file.
        if (isAnyOf(msg,
                    {openedFor, currentlyOpened, cantAlreadyOpened, cantExclusive, openedForNoRev}))
            sniffedFileAddDelete(depotFile, QString());
        break;
    case OT_Edit:
        if (isAnyOf(msg, {openedFor, currentlyOpened, cantAlreadyOpened, cantExclusive, reopenedFor,
                          openedForNoRev}))
            sniffedFile(depotFile);
        break;
    case OT_Integrate:
    {
        if (isAnyOf(msg, {integrateActionSync, integrateSyncAction, integrateSyncActionBase,
                          integrateAction, integrateActionBase}))
            sniffedFileAddDelete(depotFile, QString());
        // The source of a remapped or moved integration changed too.
        QString source = args.value(QStringLiteral("remappedFrom"));
        // "movedFrom" is used only when "remappedFrom" is empty. Both are looked for in every
        // integrate message, not just those with the ids above.
        if (source.isEmpty()) source = args.value(QStringLiteral("movedFrom"));
        if (!source.isEmpty()) sniffedFileAddDelete(source, QString());
        break;
    }
    case OT_Reopen:
        if (msg.isId(reopened)) sniffedFile(depotFile);
        break;
    case OT_Resolve:
        // No id is tested here: any resolve message that names a local path marks that file.
        sniffedFile(localPath);
        break;
    case OT_Revert:
        if (isRevertMessage(msg))
        {
            const QString action = args.value(QStringLiteral("action"));
            // Reverting an add or a delete, for example, changes what the directories show, so
            // they are marked too. An edit, or a message without an action, concerns the file
            // alone.
            if (!action.isEmpty() && action != QLatin1String("edit"))
                sniffedFileAddDelete(depotFile, QString());
            else
                sniffedFile(depotFile);
        }
        break;
    case OT_Sync:
        // Three outcomes: an update or an unchanged open file is noted by depot path, a replaced
        // file by local path, and a file that was added, refreshed or deleted by both, together
        // with its directories.
        if (isAnyOf(msg, {syncUpdating, syncOpenedNotChanged, syncOpenedForNotChanged,
                          syncUpdatingNoRev, syncOpenedNotChangedNoRev, syncDeleteNotChangedNoRev}))
            sniffedFile(depotFile);
        else if (msg.isId(syncReplacing))
            sniffedFile(localPath);
        else if (isAnyOf(msg, {syncAdded, syncRefreshing, syncDeleted, syncAddedNoRev,
                               syncRefreshingNoRev, syncDeletedNoRev}))
        {
            // Both paths are required, because the depot directories and the workspace directories
            // each need their marks.
            if (!depotFile.isEmpty() && !localPath.isEmpty())
                sniffedFileAddDelete(depotFile, localPath);
        }
        break;
    default:
        break;
    }
}

void FileSniffer::taggedData(const Op::Operation &op, const Op::TagDict &data)
{
    const QString depotFile = data.value(QStringLiteral("depotFile"));
    switch (op.type())
    {
    case OT_Copy:
    case OT_Integrate:
    case OT_Merge:
    case OT_Populate:
    case OT_Unshelve:
        sniffedFileAddDelete(depotFile, QString());
        break;
    case OT_Move:
        // The target is new in its directories, so they are marked. The source is noted as a
        // changed file only.
        sniffedFileAddDelete(depotFile, QString());
        sniffedFile(data.value(QStringLiteral("fromFile")));
        break;
    case OT_Submit:
        // A submitted add or delete changes the depot's directories, while other actions leave the
        // set of files as it was.
        if (isAddingOrDeleting(data.value(QStringLiteral("action"))))
            sniffedFileAddDelete(depotFile, QString());
        else
            sniffedFile(depotFile);
        break;
    case OT_Sync:
    {
        // Follows the same split as the sync messages, by action word instead of id. Any action
        // other than "updated" and "replaced" is handled like an add or delete, provided both
        // paths are given.
        const QString action = data.value(QStringLiteral("action"));
        const QString clientFile = data.value(QStringLiteral("clientFile"));
        if (action == QLatin1String("updated"))
            sniffedFile(depotFile);
        else if (action == QLatin1String("replaced"))
            sniffedFile(clientFile);
        else if (!depotFile.isEmpty() && !clientFile.isEmpty())
            sniffedFileAddDelete(depotFile, clientFile);
        break;
    }
    default:
        break;
    }
}

void FileSniffer::done(const Op::Operation &op)
{
    // An operation is counted once, even should it report done twice.
    disconnect(&op, nullptr, this, nullptr);
    // While other operations are still running, what was collected stays and joins theirs, so
    // overlapping commands lead to a single announcement.
    if (--pendingOperations > 0) return;
    pendingOperations = 0;
    if (refreshAllPending)
    {
        changedFiles.clear();
    }
    else
    {
        // The marks come out sorted by path, and each directory goes into exactly one of the two
        // lists because it has a single mark.
        for (auto it = dirMarks.cbegin(); it != dirMarks.cend(); ++it)
            (it.value() == DepotSideChanged ? dirtyDirList : refreshDirList).append(it.key());
    }
    // Copies: a receiver may start the next burst.
    const QStringList files = changedFiles;
    const QStringList dirty = dirtyDirList;
    const QStringList refresh = refreshDirList;
    const bool everything = refreshAllPending;
    // Taken from the operation that closes the burst, and read before any signal is sent.
    const bool submitted = op.type() == OT_Submit;
    // The state is reset before the signals go out. Cleared afterwards, it would wipe whatever a
    // receiver's new command had already added.
    changedFiles.clear();
    dirMarks.clear();
    dirtyDirList.clear();
    refreshDirList.clear();
    refreshAllPending = false;
    // A full refresh stands in for all the other signals, so dirtyFiles, dirtyDirs and
    // filesSubmitted are not sent.
    if (everything)
    {
        emit refreshAll();
        return;
    }
    if (!files.isEmpty()) emit dirtyFiles(files);
    if (!dirty.isEmpty() || !refresh.isEmpty()) emit dirtyDirs(dirty, refresh);
    // Sent last, after the files themselves were announced, and not at all when the submit
    // reported no files.
    if (submitted && !files.isEmpty()) emit filesSubmitted();
}

} // namespace Obj

#include "moc_filesniffer.cpp"
