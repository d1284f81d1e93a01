// The file tests' stash (see filestash_fixture.h).

#include "filestash_fixture.h"

#include "obj/objectcache.h"

namespace ObjTest
{

FileStash::FileStash() : TestStash(QStringLiteral("bob"), QStringLiteral("files:1666"))
{
    setMakesServers(true);
}

Op::Configuration FileStash::configuration() const
{
    // Starts from the base class's configuration and replaces the client alone, so its other
    // settings stay as they are.
    Op::Configuration configured = TestStash::configuration();
    configured.setClient(QStringLiteral("ws"));
    return configured;
}

Obj::Ptr<Obj::Object> FileStash::newLocalFile(const QString &key)
{
    // The call is qualified with Obj::Stash and so skips TestStash, the direct base. The product's
    // own code makes the file object instead of the recording stash; the two overrides below do
    // the same.
    return Obj::Stash::newLocalFile(key);
}

Obj::Ptr<Obj::Object> FileStash::newDepotFile(const QString &key)
{
    return Obj::Stash::newDepotFile(key);
}

bool FileStash::findFileState(const QString &path, FileStateFacts *facts) const
{
    return Obj::Stash::findFileState(path, facts);
}

Obj::Ptr<Obj::File> FileStash::fileOf(const QString &path)
{
    // Held in a Ptr until the returned one has taken its own hold. An object that is not an
    // Obj::File makes the cast null, and the result is an empty Ptr that callers can test.
    const Obj::Ptr<Obj::Object> made = Obj::ObjectCache::instance()->file(this, path);
    return Obj::Ptr<Obj::File>(qobject_cast<Obj::File *>(made.get()));
}

Obj::FileStatePtr depotState(const QString &depotPath, const QString &localPath, quint32 have,
                             quint32 head)
{
    // Fields not set here keep their defaults. The record is shared, so a test may go on filling
    // it in after the call, or even after a file has received it.
    Obj::FileStatePtr state(new Obj::FileState);
    state->depotPath = depotPath;
    state->localPath = localPath;
    state->haveRevision = have;
    state->headRevision = head;
    state->disposition = Op::OpFstat_h::FileDisp_InDepot;
    return state;
}

} // namespace ObjTest

#include "moc_filestash_fixture.cpp"
