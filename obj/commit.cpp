// The commit record (see commit.h).

#include "obj/commit.h"

#include "coreutil/escapedpath.h"
#include "obj/commitfile.h"
#include "obj/filereference.h"
#include "obj/formvalues.h"
#include "obj/graphref.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "obj/typeregistry.h"
#include "op/numberedtags.h"

namespace Obj
{

// Turns one tagged record into the fields of a commit and its file objects. The repository and the
// action come from the creator; updateTaggedData sets the rest, using dateOf for both dates, and
// reports the update as finished. updateDone comes with the end of the command, clears the loading
// flag and emits filesLoaded. Until a record is read the identifier is empty, so key() is just the
// repository and an at sign.
Commit::Commit(Stash *stash, const QString &repoName, const QString &action)
    : Object(objectType, stash), repository(repoName), commitAction(action)
{
}

QStringList Commit::defaultFields()
{
    return {QStringLiteral("name"), QStringLiteral("parents"), QStringLiteral("tree")};
}

// A stored 0 comes out as the start of 1970, which is a valid QDateTime; dateSeconds() is the way
// to recognise a missing date.
QDateTime Commit::date() const
{
    return QDateTime::fromSecsSinceEpoch(qint64(authorDate));
}

QDateTime Commit::committerDate() const
{
    return QDateTime::fromSecsSinceEpoch(qint64(commitDate));
}

// Without a stash the conversion runs with offset 0 and without the server's time zone. A result
// that is not a number, or exceeds 4294967295, becomes 0 in toUInt, the same as no date.
quint32 Commit::dateOf(const QString &text)
{
    if (text.isEmpty()) return 0;
    Stash *owner = stash();
    const QString seconds = dateFieldToEpochSeconds(text, owner ? owner->serverTimeZoneOffset() : 0,
                                                    owner ? owner->useServerTimeZone() : false);
    return seconds.toUInt();
}

void Commit::updateTaggedData(const Op::Operation &, const Op::TagDict &record)
{
    commitSha = record.value(QStringLiteral("commit"));
    treeSha = record.value(QStringLiteral("tree"));
    parentShas = Op::readNumberedTaggedValues(record, QStringLiteral("parent"));
    // The test is for presence, not content: an empty "Author" still wins over a filled "author".
    // The description below is chosen the same way.
    authorName = record.contains(QStringLiteral("Author")) ? record.value(QStringLiteral("Author"))
                                                           : record.value(QStringLiteral("author"));
    authorDate = dateOf(record.value(QStringLiteral("date")));
    committerName = record.value(QStringLiteral("committer"));
    commitDate = dateOf(record.value(QStringLiteral("committerDate")));
    message = record.contains(QStringLiteral("desc")) ? record.value(QStringLiteral("desc"))
                                                      : record.value(QStringLiteral("Description"));
    // A further record replaces the files of the one before instead of adding to them.
    fileList.clear();
    const QList<Op::TagDict> rows = Op::readNumberedTaggedRecords(
        record, {QStringLiteral("action"), QStringLiteral("depotFile")});
    for (const Op::TagDict &row : rows)
    {
        // Each file copies the commit identifier, so commitSha has to be set before this loop.
        fileList.append(Ptr<Object>(
            new CommitFile(stash(), unescapePathWildcards(row.value(QStringLiteral("depotFile"))),
                           row.value(QStringLiteral("action")), commitSha, repository)));
    }
    updateFinished(true);
}

void Commit::updateMessage(const Op::Operation &, const Op::Message &) {}

void Commit::updateDone(const Op::Operation &)
{
    // Cleared before the signals, so a receiver that asks loadingFiles() already gets false. The
    // outcome of the command is not consulted, so filesLoaded can also arrive with an empty list.
    loading = false;
    notifyUpdated();
    emit filesLoaded();
}

void registerCommitTypes()
{
    registerType(typeRegistry(), CommitFile::objectType, &CommitFile::staticMetaObject);
    registerType(typeRegistry(), FileReference::objectType, &FileReference::staticMetaObject);
    registerType(typeRegistry(), Commit::objectType, &Commit::staticMetaObject);
    registerType(typeRegistry(), GraphRef::objectType, &GraphRef::staticMetaObject);
}

} // namespace Obj

#include "moc_commit.cpp"
