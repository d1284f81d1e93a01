// The file revision (see filerevision.h): construction from its text, the
// readers of tagged rows, change descriptions and fstat records, and its
// properties.

#include "obj/filerevision.h"

#include "coreutil/escapedpath.h"
#include "coreutil/pathutil.h"
#include "coreutil/stringcache.h"
#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/formvalues.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "op/fstat.h"
#include "op/opfstat.h"

namespace Obj
{

namespace
{

// Passed to assertNotEscaped with the line number, so a failed check can be traced to this class.
const char revisionEscapeSource[] = "src\\zvapi\\obj\\ObjFileRevision";

// Goes through the object cache's string pool, for words that recur across many revisions: users,
// clients, actions and file types.
QString intern(const QString &text)
{
    return ObjectCache::stringPool()->intern(text);
}

// A revision text as the integration fields give it ("#3", "#none").
quint32 revisionOf(const QString &text)
{
    // "#none" becomes 0 and "#3" becomes 3: the first character is skipped without a check, and
    // text that is no number after it also gives 0.
    if (text == QLatin1String("#none")) return 0;
    return text.mid(1).toUInt();
}

} // namespace

// Splits at the last "#", so "//depot/a.txt#7" gives the path "//depot/a.txt" and revision 7.
// Without a "#" the whole text is the path, and the revision is 0 unless that text is itself a
// number. The path is held unescaped: key() returns it as it stands and spec() escapes it, so an
// escaped path here would be escaped twice.
FileRevision::FileRevision(Stash *stash, const QString &text) : Object(objectType, stash)
{
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    path = hash < 0 ? text : text.left(hash);
    revision = (hash < 0 ? text : text.mid(hash + 1)).toUInt();
    assertNotEscaped(path, revisionEscapeSource, __LINE__);
}

FileRevision::~FileRevision() = default;

QStringList FileRevision::defaultFields()
{
    return {QStringLiteral("size"), QStringLiteral("shortDescription")};
}

QString FileRevision::name() const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString FileRevision::key() const
{
    // The same form the constructor takes, so a key can be turned back into a revision.
    return path + QLatin1Char('#') + ObjectCache::stringPool()->number(revision);
}

void FileRevision::performUpdate(Stash *stash)
{
    // With a file manager the revision is only queued, and nothing finishes the refresh here. That
    // happens later, when one of the readers below calls updateFinished(), or through the file
    // manager, which is a friend for this purpose.
    FileManager *files = stash ? stash->fileManager() : nullptr;
    if (!files)
    {
        // Nobody would ever fetch it: the refresh ends here, not up to date.
        updateFinished(false);
        return;
    }
    files->requestRevision(Ptr<FileRevision>(this));
}

QString FileRevision::spec() const
{
    return escapePathWildcards(path) + QLatin1Char('#') + QString::number(revision);
}

void FileRevision::updateFromTaggedData(const Op::TagDict &record, int row)
{
    // Row 2 reads "rev2", "change2" and so on, while row -1 reads "rev" and "change".
    const QString suffix = row >= 0 ? ObjectCache::stringPool()->number(quint32(row)) : QString();
    auto value = [&](const char *name) { return record.value(QLatin1String(name) + suffix); };

    const QString rev = value("rev");
    // A record without a revision keeps the number given to the constructor, which is part of the
    // key.
    if (!rev.isEmpty()) revision = rev.toUInt();
    const QString changeText = value("change");
    // Decides at the end whether this row completes the load. A row without a change number still
    // fills its fields, but leaves the mark and the refresh alone, so that setChangeInfo() can
    // complete them.
    const bool carriesChange = !changeText.isEmpty();
    if (carriesChange) change = changeText.toUInt();
    const QString actionWord = intern(value("action"));
    openAction = Op::fileOpenActionFromString(actionWord);
    const QString timeText = value("time");
    if (!timeText.isEmpty())
    {
        // The date field is converted with the server's time zone settings. Without a stash the
        // offset is 0 and the server's zone is not used.
        Stash *current = stash();
        time = dateFieldToEpochSeconds(timeText, current ? current->serverTimeZoneOffset() : 0,
                                       current && current->useServerTimeZone())
                   .toUInt();
    }
    const QString userKey = QStringLiteral("user") + suffix;
    // Tests for the field and not for text, so a user reported as empty still counts as known,
    // unlike one the record does not mention.
    if (record.contains(userKey))
    {
        userKnown = true;
        user = intern(record.value(userKey));
    }
    // Client, description and digest are taken even when the record lacks them, which empties the
    // old value. Revision, change, time, user and size keep theirs.
    client = intern(value("client"));
    description = value("desc");
    if (!description.isEmpty()) shortDescription = description.section(QLatin1Char('\n'), 0, 0);
    type.parse(intern(value("type")));
    contentDigest = value("digest");
    // The size of a deleted revision is not read, so bytes stays at -1, the mark for unknown,
    // unless it was set before.
    if (actionWord != QLatin1String("delete"))
    {
        const QString sizeText = value("fileSize");
        if (!sizeText.isEmpty()) bytes = qint64(sizeText.toULongLong());
    }
    integratedFrom = value("fromFile");
    integratedFromRev = value("fromRev");
    readIntegrations(record, suffix);
    // Comes last, so whoever reacts to the finished update finds all fields and integration
    // records in place.
    if (carriesChange)
    {
        mark = changeDataLoaded;
        updateFinished(true);
    }
}

void FileRevision::readIntegrations(const Op::TagDict &record, const QString &row)
{
    // Integration fields carry two indexes, the row and the record: "how2,0" is the first record
    // of row 2, and "how,0" that of a record without rows.
    auto value = [&](const char *name, int j)
    { return record.value(QLatin1String(name) + row + QLatin1Char(',') + QString::number(j)); };

    // Without a first record the earlier records and summary stay. Only a row that brings
    // integrations replaces them.
    if (value("how", 0).isEmpty()) return;
    records.clear();
    summary.clear();
    // The walk ends at the first index without "how". A record of "branch from", "//depot/a",
    // "#none" and "#3" adds the summary line "branch from //depot/a#none,#3" and an entry with
    // start revision 0 and end revision 3.
    for (int j = 0;; ++j)
    {
        const QString how = intern(value("how", j));
        if (how.isEmpty()) break;
        if (!summary.isEmpty()) summary += QLatin1Char('\n');
        summary += how + QLatin1Char(' ');
        // Server output carries the four fields together; a record without
        // all of them ends the walk.
        const QString file = value("file", j);
        if (file.isEmpty()) break;
        summary += file;
        const QString start = value("srev", j);
        if (start.isEmpty()) break;
        summary += start;
        const QString end = value("erev", j);
        if (end.isEmpty()) break;
        summary += QLatin1Char(',') + end;
        Ptr<BranchRecord> entry(new BranchRecord);
        // The entry holds the plain path, as FileRevision does, while the summary keeps the
        // server's escaped spelling.
        entry->file = unescapePathWildcards(file);
        entry->how = how;
        entry->startRevision = revisionOf(start);
        entry->endRevision = revisionOf(end);
        entry->index = j;
        records.append(entry);
    }
}

void FileRevision::setChangeInfo(quint32 changeNumber, const QString &date, const QString &userName,
                                 const QString &clientName, const QString &text,
                                 const QString &firstLine)
{
    // Overwrites whatever was there, unlike updateFromFstat(). The date must already be in epoch
    // seconds: a formatted date such as "2024/01/02" does not parse and gives 0.
    change = changeNumber;
    user = intern(userName);
    client = intern(clientName);
    userKnown = true;
    time = date.toUInt();
    description = text;
    shortDescription = firstLine;
    mark = changeDataLoaded;
    updateFinished(true);
}

void FileRevision::updateFromFstat(const Op::Fstat &fstat)
{
    // Fills gaps only: 0, a negative size and an empty digest stand for unknown, and values
    // already read from a row win. The action is the exception and is always taken. The user is
    // not set, so isUserKnown() does not change.
    if (change == 0) change = quint32(fstat.headChange);
    openAction = fstat.headAction;
    if (time == 0) time = fstat.headTime;
    if (type.baseType == 0) type = fstat.headType;
    if (bytes < 0) bytes = fstat.fileSize;
    if (contentDigest.isEmpty()) contentDigest = fstat.digest;
    mark = changeDataLoaded;
    updateFinished(true);
}

void FileRevision::mergeSizeAndDigest(qint64 size, const QString &digest)
{
    // Fills gaps in the same way, but leaves the load mark alone and finishes no refresh, so a
    // revision that is waiting for its change data goes on waiting.
    if (bytes < 0) bytes = size;
    if (contentDigest.isEmpty()) contentDigest = digest;
}

QDateTime FileRevision::depotDate() const
{
    // An unknown time of 0 gives the start of 1970 and not an invalid date; depotTime() lets a
    // caller tell the two apart.
    return QDateTime::fromSecsSinceEpoch(qint64(time));
}

QString FileRevision::actionText() const
{
    return openAction == 0 ? QString() : File::actionName(openAction);
}

QString FileRevision::fileTypeText() const
{
    // With no type of its own, the revision borrows that of the workspace file, but only if the
    // workspace has exactly this revision, since a file's type can differ between revisions. A
    // file that is not found leaves the text as it is.
    if (type.baseType == 0)
    {
        Stash *current = const_cast<FileRevision *>(this)->stash();
        const Ptr<Object> found = current ? current->findFile(path) : Ptr<Object>();
        const auto *file = qobject_cast<const File *>(found.get());
        if (file && file->haveRevision() == revision) return file->fileType().text;
    }
    return type.text;
}

QString FileRevision::fileSizeText() const
{
    // An unknown size gives no text, while a size of 0 is formatted like any other.
    return bytes < 0 ? QString() : File::formatFileSize(bytes);
}

QString FileRevision::directoryPath() const
{
    return parentPath(path, QLatin1Char('/'));
}

} // namespace Obj

#include "moc_filerevision.cpp"
