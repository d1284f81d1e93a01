// The result and history tests' stash (see historystash_fixture.h).

#include "historystash_fixture.h"

#include "coreutil/escapedpath.h"
#include "op/operation.h"

namespace ObjTest
{

// Turns the inherited stash into one that keeps the operations it is handed: the constructor
// switches the keeping on, and takeOperation then empties the list from its newest end. Revision
// text goes straight to Obj::Stash, and revision() narrows the object that comes back. fstatRecord
// does not touch the stash.
HistoryStash::HistoryStash()
{
    setKeepsOperations(true);
}

Obj::Ptr<Obj::Object> HistoryStash::newFileRevision(const QString &text)
{
    return Obj::Stash::newFileRevision(text);
}

Obj::Ptr<Obj::FileRevision> HistoryStash::revision(const QString &depotPath, int revision)
{
    const Obj::Ptr<Obj::Object> made = fileRevision(depotPath, QString::number(revision));
    return Obj::Ptr<Obj::FileRevision>(qobject_cast<Obj::FileRevision *>(made.get()));
}

Op::Operation *HistoryStash::takeOperation()
{
    if (operations.isEmpty()) return nullptr;
    return operations.takeLast();
}

Op::Fstat fstatRecord(const QString &depotPath, int head, const QString &localPath, int have)
{
    Op::Fstat record;
    record.depotFile = depotPath;
    record.plainDepotFile = depotPath;
    record.headRev = head;
    record.headAction = Op::OpFstat_h::FileOpen_Edit;
    // Change and size follow from the head revision: head 3 gives change 103 and size 30.
    record.headChange = 100 + head;
    record.fileSize = 10 * head;
    if (localPath.isEmpty()) return record;
    Op::FstatClientState state;
    // The eight characters cut off below are the length of "//depot/", so "//depot/a.png" becomes
    // "//ws/a.png".
    state.path = localPath;
    // Servers send the client-syntax path with its wildcards escaped.
    state.clientFile = QStringLiteral("//ws/") + escapePathWildcards(depotPath.mid(8));
    state.haveRev = have;
    state.disposition = Op::OpFstat_h::FileDisp_InDepot;
    record.clientStates.insert(localPath, state);
    record.clientStates.insert(depotPath, state);
    return record;
}

} // namespace ObjTest

#include "moc_historystash_fixture.cpp"
