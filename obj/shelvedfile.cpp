// Shelved files (see shelvedfile.h).

#include "obj/shelvedfile.h"

#include "coreutil/escapedpath.h"
#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"
#include "coreutil/stringcache.h"
#include "obj/file.h"
#include "obj/fstatoptions.h"
#include "obj/localfileinfo.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "obj/viewmapping.h"
#include "op/context.h"
#include "op/operation.h"
#include "op/opfstat.h"

namespace Obj
{

namespace
{

// A file object's local facts are read at most this old.
constexpr qint64 counterpartMaxAgeMs = 5;

// Text that is empty, negative, not a number or too large for uint gives 0.
uint unsignedNumber(const QString &text)
{
    bool ok = false;
    const uint number = text.toUInt(&ok);
    return ok ? number : 0;
}

// The stash's file object for the depot path, asked to refresh when it is
// not up to date; its answers are read at once.
Ptr<Object> counterpartOf(Stash *stash, const QString &depotPath)
{
    if (!stash) return Ptr<Object>();
    const Ptr<Object> file = stash->file(depotPath);
    if (file && !file->isUpToDate()) file->update(stash, counterpartMaxAgeMs, false);
    return file;
}

} // namespace

// A change text that is not a number leaves the change at 0.
ShelvedFile::ShelvedFile(Stash *stash, const QString &depotPath, const QString &changeText)
    : FileSpec(objectType, stash), depot(depotPath), change(unsignedNumber(changeText))
{
}

QString ShelvedFile::name() const
{
    // "//depot/a/b.c" gives "b.c"; a path without a slash gives a null string.
    const qsizetype slash = depot.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : depot.mid(slash + 1);
}

QString ShelvedFile::key() const
{
    // Path and number are joined directly: "//depot/b.c" in change 12 gives "//depot/b.c12". The
    // server's table key differs, with an "@" between them.
    return depot + QString::number(change);
}

QString ShelvedFile::localPath(Stash *stash) const
{
    // The path from the last fstat record wins; only without one is the ordinary file object of
    // the same depot path consulted, which may start a refresh.
    if (!local.isEmpty()) return local;
    const auto *file = qobject_cast<const FileSpec *>(counterpartOf(stash, depot).get());
    return file ? file->localPath(stash) : QString();
}

QString ShelvedFile::clientPath(Stash *stash) const
{
    return depotToClientPath(depot, stash ? stash->context() : nullptr);
}

bool ShelvedFile::existsLocally(Stash *stash) const
{
    const auto *file = qobject_cast<const FileSpec *>(counterpartOf(stash, depot).get());
    // False also when there is no stash or no file object to ask.
    return file && file->existsLocally(stash);
}

QString ShelvedFile::directoryPath(Stash *)
{
    const qsizetype slash = depot.lastIndexOf(QLatin1Char('/'));
    // Cuts before the last slash, so "//depot/a/b.c" gives "//depot/a".
    return slash < 0 ? QString() : depot.left(slash);
}

Op::FileSpecArg ShelvedFile::fileSpecArg(Stash *) const
{
    Op::FileSpecArg arg = Op::FileSpecArg::fromPlain(depot);
    // For change 1234 the argument means "//depot/b.c@=1234", the form that names the content
    // shelved in that change.
    arg.setLimit(Op::FileSpecLimit(Op::OpTypes_h::ChangeLimit, QString::number(change),
                                   Op::OpTypes_h::OperatorEqual));
    return arg;
}

void ShelvedFile::performUpdate(Stash *stash)
{
    if (!stash) return;
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Fstat, QString());
    if (!op)
    {
        // No signal will come without an operation, so the refresh is ended here as failed.
        updateFinished(false);
        return;
    }
    op->setTagged(true);
    connect(op, &Op::Operation::fstatData, this, &ShelvedFile::fstatData);
    // An fstat that ends without a record must still end the refresh, or
    // the object would refuse every later one.
    connect(op, &Op::Operation::done, this, &ShelvedFile::fstatDone);
    FstatOptions options;
    options.setClientMode(stash->hasClientRoot());
    options.setOutputFlags(FstatOptions::OutputPermissions);
    options.setRestrictFlags(FstatOptions::RestrictShelved);
    op->addArgs(options.arguments());
    // The change must directly follow "-e". The path is escaped so that an "@" in a file name is
    // not read as the start of a revision limit.
    op->addArgs({QStringLiteral("-e"), QString::number(change), escapePathWildcards(depot)});
    // Cleared before the run starts, so fstatDone() judges this run alone.
    recordSeen = false;
    stash->runOperation(op);
}

void ShelvedFile::fstatData(const Op::Operation &, const Op::Fstat &fstat)
{
    updateFromFstat(fstat);
}

void ShelvedFile::fstatDone(const Op::Operation &)
{
    // A record has already ended the refresh as a success through updateFromFstat(); only a run
    // without one is reported as failed here.
    if (!recordSeen) updateFinished(false);
    recordSeen = false;
}

void ShelvedFile::updateFromFstat(const Op::Fstat &fstat)
{
    const Op::FstatClientState current = fstat.currentRecord();
    rev = uint(current.haveRev);
    action = current.action;
    // The local path and its kind come from the client's part of the record; without a path there,
    // the stored one is dropped and localPath() falls back to the file object.
    if (!current.path.isEmpty())
    {
        local = normalizeLocalPath(current.path);
        if (Stash *owner = stash())
            localKindText = Obj::localKind(ObjectCache::instance()->fileInfo(owner, local));
    }
    else
    {
        local.clear();
    }
    moved = fstat.movedFile;
    // Type, size and digest are filled in only while still unknown, so values already taken from a
    // describe record stay.
    if (typeOfFile.baseType == 0) typeOfFile = fstat.type;
    if (fileSize < 0 && fstat.fileSize > 0) fileSize = fstat.fileSize;
    if (contentDigest.isEmpty() && !fstat.digest.isEmpty()) contentDigest = fstat.digest;
    unresolved = current.unresolved;
    resolved = current.resolved;
    // Tells fstatDone(), which runs later, that the refresh has been ended.
    recordSeen = true;
    updateFinished(true);
}

void ShelvedFile::updateFromDescribe(const Op::TagDict &record, int index)
{
    StringCache *pool = ObjectCache::stringPool();
    // A describe record numbers its fields per file: index 2 reads "rev2", "action2" and so on,
    // while a negative index reads the bare names.
    const QString suffix = index < 0 ? QString() : pool->number(quint32(index));
    const auto field = [&](const char *name) { return record.value(QLatin1String(name) + suffix); };
    const QString revision = field("rev");
    // A missing revision or an unreadable size keeps the earlier value, whereas action, type and
    // digest are overwritten even when their fields are absent.
    if (!revision.isEmpty()) rev = unsignedNumber(revision);
    action = Op::fileOpenActionFromString(pool->intern(field("action")));
    typeOfFile = FileType(pool->intern(field("type")));
    contentDigest = field("digest");
    bool ok = false;
    const qint64 size = field("fileSize").toLongLong(&ok);
    if (ok) fileSize = size;
    // Counts as a finished refresh, though no fstat was run and the local path is untouched.
    updateFinished(true);
}

QString ShelvedFile::directoryPathProperty() const
{
    return parentPath(depot, QLatin1Char('/'));
}

QString ShelvedFile::depotPathProperty() const
{
    // Revision 0 means none is known, so only the path is shown; revision 3 adds " #3".
    return rev == 0 ? path() : path() + QStringLiteral(" #") + QString::number(rev);
}

QString ShelvedFile::fileSizeText() const
{
    // A size of -1 means unknown and gives no text, while 0 is formatted like other sizes.
    return fileSize == -1 ? QString() : File::formatFileSize(fileSize);
}

QString ShelvedFile::localKind() const
{
    if (!localKindText.isEmpty()) return localKindText;
    const QString fileName = name();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Needs a dot after the first character: "b.txt" gives "txt", but ".profile" and "README" give
    // nothing.
    if (dot <= 0) return QString();
    const QString suffix = fileName.mid(dot + 1);
    if (suffix.isEmpty()) return QString();
    StringCache *memo = ObjectCache::stringPool();
    const QString known = memo->lookup(suffix);
    if (!known.isNull()) return known;
    // The suffix is stored as its own value, so later calls for that suffix share the pooled
    // string.
    memo->store(suffix, suffix);
    return suffix;
}

QString ShelvedFile::pendingActionText() const
{
    return File::actionName(action);
}

QString ShelvedFile::resolveStatus() const
{
    // Unresolved is tested first and wins when both flags are set.
    if (unresolved) return File::unresolvedText();
    if (resolved) return File::resolvedText();
    return QString();
}

} // namespace Obj

#include "moc_shelvedfile.cpp"
