// The file reference record (see filereference.h).

#include "obj/filereference.h"

#include "op/numberedtags.h"

namespace Obj
{

// Copies a tagged record about one path into plain fields: object hashes, action, parents, people,
// dates and message. setFromTaggedData overwrites them all and then finishes the update.
FileReference::FileReference(Stash *stash, const QString &path)
    : Object(objectType, stash), filePath(path)
{
}

QStringList FileReference::defaultFields()
{
    return {QStringLiteral("name"), QStringLiteral("tree"), QStringLiteral("parents")};
}

void FileReference::setFromTaggedData(const Op::TagDict &record)
{
    commitSha = record.value(QStringLiteral("commit"));
    treeSha = record.value(QStringLiteral("tree"));
    blobSha = record.value(QStringLiteral("blob"));
    fileAction = record.value(QStringLiteral("action"));
    // Parents come as numbered tags, so they are gathered into a list.
    parentShas = Op::readNumberedTaggedValues(record, QStringLiteral("parent"));
    authorName = record.value(QStringLiteral("author"));
    // A missing or non-numeric date becomes 0.
    authorDate = record.value(QStringLiteral("date")).toUInt();
    committerName = record.value(QStringLiteral("committer"));
    commitDate = record.value(QStringLiteral("committerDate")).toUInt();
    message = record.value(QStringLiteral("desc"));
    // Comes last, so listeners see complete fields.
    updateFinished(true);
}

} // namespace Obj

#include "moc_filereference.cpp"
