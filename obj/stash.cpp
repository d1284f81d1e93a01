// The stash's registration with the object cache, its serial number and
// its update announcements (see stash.h).

#include "obj/stash.h"

#include <QList>
#include <QPointer>

#include <atomic>

#include "coreutil/pathutil.h"
#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/formlist.h"
#include "obj/object.h"
#include "obj/objectcache.h"
#include "obj/server.h"
#include "op/context.h"

namespace Obj
{

namespace
{

quint64 nextStashSerial()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// The live stashes, for the announcements that go to every stash of an
// identity. Main thread only, like the stashes.
QList<Stash *> &liveStashes()
{
    static QList<Stash *> stashes;
    return stashes;
}

} // namespace

Stash::Stash() : QObject(nullptr), serialNumber(nextStashSerial())
{
    ObjectCache::instance()->registerStash(this);
    liveStashes().append(this);
}

Stash::~Stash()
{
    liveStashes().removeOne(this);
    if (ObjectCache *cache = ObjectCache::existingInstance()) cache->unregisterStash(this);
}

void Stash::recordObjectUpdate(SignalStatus, Object *object, const UpdateData &)
{
    if (!object) return;
    if (ObjectCache::isShared(object->type()))
        ObjectCache::instance()->broadcastObjectUpdated(this, object);
    else
        emit objectUpdated(object);
    // The typed announcements (files, directories, revisions, streams)
    // follow with the classes they announce.
}

PtrUtil::Ptr<Object> Stash::newLocalFile(const QString &key)
{
    return Ptr<Object>(File::create(this, key).get());
}

bool Stash::findFileState(const QString &path, FileStateFacts *facts) const
{
    if (!files) return false;
    const FileState *state = files->findFileState(files->stateKey(path));
    if (!state) return false;
    if (facts)
    {
        facts->openAction = int(state->action);
        facts->counterpartPath = isDepotPath(path) ? state->localPath : state->depotPath;
    }
    return true;
}

FileManager *Stash::fileManager()
{
    if (!files) files = new FileManager(this);
    return files;
}

bool Stash::hasClientRoot() const
{
    const Op::Context *operations = context();
    return operations && operations->hasValidClientRoot();
}

void Stash::runOperationAndWait(Op::Operation *operation)
{
    // Without a context of its own there is nothing to wait for.
    runOperation(operation);
}

Op::FormDesc Stash::formDesc(int)
{
    return Op::FormDesc();
}

PtrUtil::Ptr<Object> Stash::formList(int objectType)
{
    const Ptr<Object> found = ObjectCache::instance()->server(this);
    Server *server = qobject_cast<Server *>(found.get());
    if (!server) return Ptr<Object>();
    Ptr<Object> list(server->formList(objectType).get());
    if (list) list->setStash(this);
    return list;
}

PtrUtil::Ptr<Object> Stash::defaultPendingChange()
{
    return Ptr<Object>();
}

int Stash::specListFetchLimit() const
{
    switch (fetchMode)
    {
    case 0:
        return 0;
    case 1:
        return 1;
    default:
        return maxFetchCount;
    }
}

PtrUtil::Ptr<Object> Stash::newDepotFile(const QString &key)
{
    return Ptr<Object>(File::create(this, key).get());
}

PtrUtil::Ptr<Object> Stash::newDepotDirectory(const QString &)
{
    return Ptr<Object>();
}

PtrUtil::Ptr<Object> Stash::newFileRevision(const QString &)
{
    return Ptr<Object>();
}

PtrUtil::Ptr<Object> Stash::newShelvedFile(const QString &, const QString &)
{
    return Ptr<Object>();
}

PtrUtil::Ptr<Object> Stash::newStreamRevision(const QStringList &)
{
    return Ptr<Object>();
}

void Stash::notifyFormUpdated(Form *form, bool ok)
{
    if (!form) return;
    // The identity keys the cache shares objects by.
    const ObjectCache *cache = ObjectCache::existingInstance();
    const QString key = cache ? cache->storedIdentityKey(this) : QString();
    // A receiver may destroy a stash while the announcement goes round.
    QList<QPointer<Stash>> receivers;
    for (Stash *candidate : liveStashes())
    {
        if (candidate == this || (!key.isEmpty() && cache->storedIdentityKey(candidate) == key))
            receivers.append(candidate);
    }
    for (const QPointer<Stash> &receiver : receivers)
    {
        if (receiver) emit receiver->formUpdated(form, ok);
    }
}

} // namespace Obj
