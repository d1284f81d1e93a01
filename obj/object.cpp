// The object base: its update protocol, stash re-resolution, expiry test,
// property reading and the display names of the object types (see
// object.h).

#include "obj/object.h"

#include <QMetaMethod>

#include <memory>

#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "obj/stash.h"
#include "obj/translationmap.h"
#include "obj/typeregistry.h"
#include "op/commandgroupscope.h"

namespace Obj
{

// The stash pointer is stored together with its serial, because stash() later needs both to tell
// that stash from a new one at the same address. Without a stash the serial is 0.
Object::Object(int type, Stash *stash)
    : QObject(nullptr), QObjectQueryPropertyReader(this), objectType(type), stashPointer(stash),
      stashSerial(stash ? stash->serial() : 0)
{
    loadTranslations();
}

Object::~Object() = default;

Stash *Object::stash()
{
    // A private type keeps the pointer it was given. For a shared type a null answer is normal: no
    // cache exists, or the stash is no longer registered there.
    if (!ObjectCache::isShared(objectType)) return stashPointer;
    const ObjectCache *cache = ObjectCache::existingInstance();
    Stash *resolved = cache ? cache->currentStash(stashPointer, stashSerial) : nullptr;
    // A stash that left the cache is forgotten, so that a new one made at
    // its address is never taken for it.
    stashPointer = resolved;
    stashSerial = resolved ? resolved->serial() : 0;
    return resolved;
}

void Object::setStash(Stash *stash)
{
    stashPointer = stash;
    stashSerial = stash ? stash->serial() : 0;
}

QVariant Object::property(const QString &name) const
{
    return QObject::property(name.toUtf8().constData());
}

QString Object::typeName() const
{
    return typeDisplayName(objectType);
}

void Object::adoptThreadCommandGroup()
{
    if (!commandGroup().isNull()) return;
    const Op::CommandGroupRef current = currentCommandGroup(Op::CommandGroupRef());
    if (!current.isNull()) setCommandGroup(current);
}

// True means that this call started a refresh. With maxAge 5000 an object refreshed 3000 ms ago is
// left alone, and one refreshed 5000 ms ago is refreshed. After setDirty() the last update time is
// noUpdate, so no age holds the refresh back.
bool Object::update(Stash *stash, qint64 maxAge, bool force)
{
    if (receivers == 0 && !force) return false;
    if (updateState == UpdateRequested || updateState == UpdateStarted ||
        updateState == PendingDirty)
        return false;
    if (lastUpdateTime != noUpdate)
    {
        if (maxAge == -1) return false;
        if (ObjectClock::now() - lastUpdateTime < maxAge) return false;
    }
    adoptThreadCommandGroup();
    // State and counter change before performUpdate(), which may finish at once: updateFinished()
    // must find the refresh under way, and its result must not be overwritten here.
    updateState = UpdateRequested;
    ++refreshesStarted;
    // A refresh that finishes at once may release the last outside owner;
    // the object must outlive this call.
    Ptr<Object> guard;
    // An object without owners gets no guard, since letting the guard go would bring the count
    // back to zero and destroy it.
    if (refCount() > 0) guard = this;
    {
        const Op::CommandGroupScope scope(*this);
        performUpdate(stash);
        clearCommandGroup();
    }
    return true;
}

void Object::setDirty(Stash *stash)
{
    adoptThreadCommandGroup();
    switch (updateState)
    {
    case Valid:
    case Dirty:
        updateState = Dirty;
        // Wiping the time passes the age test in update() and force passes the receiver test, so a
        // dirtied object is refetched even when nobody listens.
        lastUpdateTime = noUpdate;
        update(stash, -1, true);
        break;
    case UpdateRequested:
    case UpdateStarted:
        // The running refresh may have read the server before this change. The mark makes
        // updateFinished() start one more refresh, however many changes arrive meanwhile.
        updateState = PendingDirty;
        break;
    case PendingDirty:
        break;
    }
}

void Object::markUpdateRunning()
{
    // Overwriting PendingDirty would lose the change noted during the refresh.
    if (updateState != PendingDirty) updateState = UpdateStarted;
}

void Object::markUpdateRequested()
{
    updateState = UpdateRequested;
}

void Object::notifyUpdated()
{
    emit updated();
    emit updated(this);
}

// A type that fetches from the server overrides this and has to end in updateFinished(). Until
// then the state stays at a running refresh and update() refuses to start another.
void Object::performUpdate(Stash *) {}

void Object::updateFinished(bool ok)
{
    const State oldState = updateState;
    updateState = ok ? Valid : Dirty;
    lastUpdateTime = ok ? ObjectClock::now() : noUpdate;

    // The re-run and the receivers work inside the refresh's group.
    std::unique_ptr<Op::CommandGroupScope> scope;
    if (!commandGroup().isNull())
    {
        scope = std::make_unique<Op::CommandGroupScope>(commandGroup());
        clearCommandGroup();
    }

    if (oldState == PendingDirty)
    {
        // The result is already outdated, so receivers hear nothing until the re-run succeeds.
        // setDirty() can start it only because the state was moved off PendingDirty above.
        setDirty(stash());
        return;
    }
    // A failure is not announced, so callbacks from connectOnce() keep waiting for a later
    // success.
    if (!ok) return;

    // A receiver that lets the last outside owner go must not destroy the
    // object in the middle of the emission.
    Ptr<Object> guard;
    if (refCount() > 0) guard = this;
    emit updated();
    emit updated(this);
    if (ObjectCache::isShared(objectType))
    {
        if (Stash *current = stash())
            current->recordObjectUpdate(Stash::SIG_STATUS_UPDATED, this, Stash::UpdateData());
    }
}

void Object::connectNotify(const QMetaMethod &)
{
    // Connections to any signal count, not just those to updated(). An object that is already
    // Valid is not fetched again, because maxAge -1 refuses once a valid time exists.
    if (receivers++ == 0) update(stash(), -1, true);
}

void Object::disconnectNotify(const QMetaMethod &)
{
    if (receivers > 0) --receivers;
}

namespace
{

void connectOnce(Object *object, QObject *context, std::function<void(Object *)> callback)
{
    struct Once
    {
        QMetaObject::Connection connection;
        bool fired = false;
    };
    auto once = std::make_shared<Once>();
    once->connection =
        QObject::connect(object, qOverload<>(&Object::updated), context ? context : object,
                         [once, object, callback = std::move(callback)]()
                         {
                             if (once->fired) return;
                             // Set before the callback runs, so that an updated() raised from
                             // inside it does not call it again.
                             once->fired = true;
                             QObject::disconnect(once->connection);
                             callback(object);
                         });
    // A refresh that the connection itself started may have ended before
    // connect returned the handle to disconnect.
    if (once->fired) QObject::disconnect(once->connection);
}

} // namespace

void Object::callWhenUpdated(Object *object, Stash *stash, bool force, QObject *context,
                             std::function<void(Object *)> callback)
{
    if (!object) return;
    if (!force && object->isUpToDate())
    {
        callback(object);
        return;
    }
    // A PendingDirty object does not stop here, since isUpdating() is false for it; it goes on to
    // connectUpdatedOnce() and its callback waits for the re-run.
    if (!force && object->isUpdating())
    {
        // Not forced and a refresh is on its way: its end is the answer.
        connectOnce(object, context, std::move(callback));
        return;
    }
    connectUpdatedOnce(object, stash, context, std::move(callback));
}

void Object::connectUpdatedOnce(Object *object, Stash *stash, QObject *context,
                                std::function<void(Object *)> callback)
{
    if (!object) return;
    // The first receiver starts a refresh by itself; dirtying on top of it
    // would run the command twice.
    const quint64 startedBefore = object->refreshesStarted;
    connectOnce(object, context, std::move(callback));
    // For an idle, dirty object without receivers, connecting takes the counter from, say, 4 to 5
    // and nothing more is needed. With other receivers connected it stays at 4 and setDirty()
    // starts the refresh, or marks a running one for a re-run.
    if (object->refreshesStarted == startedBefore) object->setDirty(stash);
}

bool Object::isExpired(qint64 now, int highestCount) const
{
    if (refCount() > highestCount) return false;
    if (lastUpdateTime == noUpdate) return true;
    const qint64 age = now - lastUpdateTime;
    const qint64 limit = ObjectCache::isShared(objectType) ? sharedAgeLimitMs : privateAgeLimitMs;
    // A shared object refreshed 3600000 ms ago is expired, one at 3599999 ms is not. An age of
    // zero or less also counts as expired.
    return age <= 0 || age >= limit;
}

QVariant Object::readProperty(const char *name) const
{
    const QVariant value = property(QString::fromUtf8(name));
    if (!value.isNull()) return value;
    return QObject::property(name);
}

QList<QByteArray> Object::propertyNames() const
{
    QList<QByteArray> names = QObjectQueryPropertyReader::propertyNames();
    // The cast is needed because stash() stores the stash it resolves back into the object.
    const QStringList typeNames =
        typePropertyNames(typeRegistry(), const_cast<Object *>(this)->stash(), objectType);
    for (const QString &name : typeNames)
        names.append(name.toUtf8());
    return names;
}

namespace
{

// One row of the type display names: a literal, or the display name of
// a field of a form type.
struct TypeDisplayRow
{
    const char *literal;
    int labelType;
    const char *labelField;
};

// Indexed by type id, so a row's position is its meaning: the row for id 14 must stay the
// fifteenth. Ids 32 and 34 have no name.
const TypeDisplayRow typeDisplayRows[] = {
    {nullptr, 0, "Branch"},
    {nullptr, 1, "SubmittedChange"},
    {nullptr, 2, "Client"},
    {nullptr, 3, "Depot"},
    {nullptr, 4, "Group"},
    {nullptr, 5, "Job"},
    {nullptr, 6, "Label"},
    {nullptr, 7, "PendingChange"},
    {QT_TRANSLATE_NOOP("Obj::Object", "Protect"), 0, nullptr},
    {nullptr, 9, "RemoteID"},
    {QT_TRANSLATE_NOOP("Obj::Object", "Repo"), 0, nullptr},
    {nullptr, 11, "Name"},
    {QT_TRANSLATE_NOOP("Obj::Object", "Triggers"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "TypeMap"), 0, nullptr},
    {nullptr, 14, "User"},
    {QT_TRANSLATE_NOOP("Obj::Object", "CommitFile"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Folder"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "File"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Revision"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Reference"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Shelved File"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Diff"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Text"), 0, nullptr},
    {nullptr, 2, "View"},
    {QT_TRANSLATE_NOOP("Obj::Object", "Server"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Reconcile"), 0, nullptr},
    {nullptr, 11, "Name"},
    {nullptr, 27, "Name"},
    {QT_TRANSLATE_NOOP("Obj::Object", "Shelved Stream"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "RepologEntry"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Commit"), 0, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Git Ref"), 0, nullptr},
    {nullptr, -1, nullptr},
    {QT_TRANSLATE_NOOP("Obj::Object", "Stream"), 0, nullptr},
    {nullptr, -1, nullptr},
};

} // namespace

QString typeDisplayName(int type)
{
    if (type < 0 || type >= int(std::size(typeDisplayRows))) return QString();
    const TypeDisplayRow &row = typeDisplayRows[type];
    if (row.literal) return Object::tr(row.literal);
    if (!row.labelField) return QString();
    return propertyDisplayName(typeRegistry(), row.labelType, QString::fromLatin1(row.labelField));
}

} // namespace Obj

#include "moc_object.cpp"
