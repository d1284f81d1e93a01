// The file manager's history fetches (see filemanager.h): revisions that
// want their change data wait in the revision set until the next tick
// sends them all in one "filelog -l -m 1" command. The set travels with the
// operation as a property and shrinks as rows fill its revisions, so the
// end of the command knows which revisions the output never mentioned.

#include <QVariant>

#include <utility>

#include "coreutil/escapedpath.h"
#include "obj/filemanager.h"
#include "obj/filerevision.h"
#include "obj/stash.h"
#include "op/operation.h"
#include "op/task.h"

namespace Obj
{

const char FileManager::revSetProperty[] = "Obj::FileManager::RevSet";

namespace
{

RevSet revSetOf(const Op::Operation &op)
{
    return op.property(FileManager::revSetProperty).value<RevSet>();
}

} // namespace

void FileManager::requestRevision(const Ptr<FileRevision> &revision)
{
    if (revision) revSet.append(revision);
}

Op::Operation *FileManager::createRevSetOperation()
{
    Op::Operation *op = Op::Task::create(Op::OpTypes_h::OT_Filelog, QString());
    if (!op) return nullptr;
    op->setProperty(revSetProperty, QVariant::fromValue(revSet));
    Op::connectOperationSlots(op, this, "filelog");
    op->setTagged(true);
    op->addArgs({QStringLiteral("-l"), QStringLiteral("-m"), QStringLiteral("1")});
    for (const Ptr<FileRevision> &revision : std::as_const(revSet))
        op->addArg(revision->spec());
    revSet.clear();
    return op;
}

void FileManager::filelogStart(const Op::Operation &op)
{
    for (const Ptr<FileRevision> &revision : revSetOf(op))
        revision->markUpdateRunning();
}

void FileManager::filelogTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    RevSet carried = revSetOf(op);
    const QString depotPath = unescapePathWildcards(data.value(QStringLiteral("depotFile")));
    if (!stash || depotPath.isEmpty()) return;
    for (int row = 0;; ++row)
    {
        const QString rev = data.value(QStringLiteral("rev") + QString::number(row));
        if (rev.isEmpty()) break;
        const Ptr<Object> found = stash->fileRevision(depotPath, rev);
        FileRevision *revision = qobject_cast<FileRevision *>(found.get());
        if (!revision) continue;
        revision->updateFromTaggedData(data, row);
        if (!revision->isUpToDate()) continue;
        revision->setLoadMark(FileRevision::changeDataLoaded);
        carried.removeIf([revision](const Ptr<FileRevision> &held)
                         { return held.get() == revision; });
    }
    // The operation is the sender's, delivered here on the main thread; only
    // its property changes.
    const_cast<Op::Operation &>(op).setProperty(revSetProperty, QVariant::fromValue(carried));
}

void FileManager::filelogDone(const Op::Operation &op)
{
    // A command that failed leaves what it carried as it was, not up to
    // date, so the next refresh asks again.
    finishRevisions(revSetOf(op), op.succeeded());
}

void FileManager::finishRevisions(const RevSet &revisions, bool ok)
{
    for (const Ptr<FileRevision> &revision : revisions)
        revision->updateFinished(ok);
}

} // namespace Obj
