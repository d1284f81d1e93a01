// The stash's registration with the object cache, its serial number and
// its update announcements (see stash.h).

#include "obj/stash.h"

#include <atomic>

#include "obj/object.h"
#include "obj/objectcache.h"

namespace Obj
{

namespace
{

quint64 nextStashSerial()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

} // namespace

Stash::Stash() : QObject(nullptr), serialNumber(nextStashSerial())
{
    ObjectCache::instance()->registerStash(this);
}

Stash::~Stash()
{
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

} // namespace Obj
