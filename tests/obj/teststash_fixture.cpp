// The recording stash and object of the object model's tests (see
// teststash_fixture.h).

#include "teststash_fixture.h"

#include "obj/server.h"
#include "op/operation.h"

namespace ObjTest
{

RecordingObject::RecordingObject(int type, Obj::Stash *stash, const QString &key)
    : Obj::Object(type, stash), objectKey(key)
{
}

// Counts the refresh, then sends one fixed command, "changes -s submitted -m 1", that a test can
// look for in the stash's commands. Without a stash the refresh is counted but nothing is sent.
// The command goes out before the update is reported finished; with finishesAtOnce off, this
// method leaves the update open.
void RecordingObject::performUpdate(Obj::Stash *stash)
{
    ++refreshes;
    if (stash)
    {
        Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Changes);
        operation->addArgs({QStringLiteral("-s"), QStringLiteral("submitted"), QStringLiteral("-m"),
                            QStringLiteral("1")});
        stash->runOperation(operation);
    }
    if (finishesAtOnce) updateFinished(true);
}

TestStash::TestStash(const QString &user, const QString &port) : Obj::Stash(PlaysContext())
{
    config.setUser(user);
    config.setPort(port);
}

TestStash::~TestStash()
{
    // Deletes what is still in the list, so a test that deletes a kept operation itself must
    // remove it from the list first.
    qDeleteAll(operations);
}

// Records the command line and plays nothing: no signal is emitted here. A kept operation waits in
// the list for the test to play it; otherwise it is deleted at once, so the caller must not use it
// afterwards.
void TestStash::runOperation(Op::Operation *operation)
{
    commands.append(operation->commandLine());
    if (keepsOperations)
        operations.append(operation);
    else
        delete operation;
}

// Plays the whole life of an operation before returning, in the order start, records, done,
// finished. The replies are found by the exact command line; a line without an entry finishes with
// no records. The operation never enters the list, so it is deleted here.
void TestStash::runOperationAndWait(Op::Operation *operation)
{
    const QString line = operation->commandLine();
    commands.append(line);
    emit operation->start(*operation);
    for (const Op::TagDict &record : replies.value(line))
        emit operation->taggedData(*operation, record);
    emit operation->done(*operation);
    emit operation->finished(*operation);
    delete operation;
}

Op::FormDesc TestStash::formDesc(int objectType)
{
    return descriptions.value(objectType);
}

Obj::Ptr<Obj::Object> TestStash::formList(int objectType)
{
    // An entry set by a test wins even if it holds a null pointer, which lets a test play a
    // missing list.
    const auto set = formLists.constFind(objectType);
    if (set != formLists.constEnd()) return set.value();
    return Obj::Stash::formList(objectType);
}

Obj::Ptr<Obj::Object> TestStash::newServerObject(const QString &identityKey)
{
    if (makesServers) return Obj::Ptr<Obj::Object>(new Obj::Server(this, identityKey));
    return Obj::Ptr<Obj::Object>(new RecordingObject(24, this, identityKey));
}

Obj::Ptr<Obj::Object> TestStash::newLocalFile(const QString &key)
{
    return Obj::Ptr<Obj::Object>(new RecordingObject(17, this, key));
}

Obj::Ptr<Obj::Object> TestStash::newLocalDirectory(const QString &path)
{
    return Obj::Ptr<Obj::Object>(new RecordingObject(16, this, path));
}

Obj::Ptr<Obj::Object> TestStash::newDepotFile(const QString &key)
{
    return Obj::Ptr<Obj::Object>(new RecordingObject(17, this, key));
}

Obj::Ptr<Obj::Object> TestStash::newDepotDirectory(const QString &path)
{
    return Obj::Ptr<Obj::Object>(new RecordingObject(16, this, path));
}

Obj::Ptr<Obj::Object> TestStash::newFileRevision(const QString &text)
{
    return Obj::Ptr<Obj::Object>(new RecordingObject(18, this, text));
}

Obj::Ptr<Obj::Object> TestStash::newShelvedFile(const QString &depotPath, const QString &change)
{
    // For example, "//depot/a" and "12" give the key "//depot/a@12".
    return Obj::Ptr<Obj::Object>(
        new RecordingObject(20, this, depotPath + QLatin1Char('@') + change));
}

Obj::Ptr<Obj::Object> TestStash::createStreamRevision(const QStringList &row)
{
    return Obj::Ptr<Obj::Object>(new RecordingObject(27, this, row.join(QLatin1Char(' '))));
}

bool TestStash::findFileState(const QString &path, FileStateFacts *facts) const
{
    const auto hit = fileStates.constFind(path);
    // On an unknown path the caller's facts stay untouched. On a hit the pointer is written
    // through unchecked, so it must not be null.
    if (hit == fileStates.constEnd()) return false;
    *facts = hit.value();
    return true;
}

} // namespace ObjTest

#include "moc_teststash_fixture.cpp"
