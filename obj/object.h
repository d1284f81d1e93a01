// The base of every server object of the framework: forms and form lists,
// the server object, files, directories and revisions.
//
// An object has a type id, the stash that last handed it out, a reference
// count shared by its owners (Ptr), readable properties for queries and a
// command group for the commands it runs. It refreshes itself on demand: it
// is dirty until a refresh from the server has finished; the first receiver
// that connects, setDirty or update starts a refresh, at most one at a
// time; a change that arrives while one runs makes it run again; success is
// announced by updated() and reported to the stash. Objects live on the
// main thread and are destroyed when the last Ptr lets go.

#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

#include "coreutil/ptrutil.h"
#include "coreutil/querypropertyreader.h"
#include "op/commandgroupaware.h"

namespace Obj
{

using PtrUtil::Ptr;

class Stash;

class Object : public QObject,
               public PtrUtil::Countable,
               public QObjectQueryPropertyReader,
               public Op::CommandGroupAware
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name)

public:
    enum State
    {
        Valid,
        Dirty,
        UpdateRequested,
        UpdateStarted,
        PendingDirty
    };
    Q_ENUM(State)

    // Shared types expire after an hour unused, private ones (type 34)
    // after five minutes.
    static constexpr qint64 sharedAgeLimitMs = 3600000;
    static constexpr qint64 privateAgeLimitMs = 300000;
    // lastUpdate() of an object never refreshed, or dirtied since.
    static constexpr qint64 noUpdate = -1;

    Object(int type, Stash *stash);
    ~Object() override;

    int type() const { return objectType; }
    // For a shared type the stored stash is re-resolved through the object
    // cache (and stored back), so the object keeps working through another
    // stash of its identity; null once no stash of it is left.
    Stash *stash();
    // Stored by every stash accessor that hands the object out.
    void setStash(Stash *stash);

    State state() const { return updateState; }
    // ObjectClock time of the last successful refresh, or noUpdate.
    qint64 lastUpdate() const { return lastUpdateTime; }
    int connectionCount() const { return receivers; }

    using QObject::property;
    virtual QVariant property(const QString &name) const;
    virtual QString typeName() const;
    virtual QString name() const = 0;
    virtual void setDirty(Stash *stash);
    // Starts a refresh unless nobody listens (and force is off), one is on
    // its way, or the last one is younger than maxAge ms; maxAge -1 refreshes
    // only what was never refreshed or has been dirtied.
    virtual bool update(Stash *stash, qint64 maxAge, bool force);
    virtual bool isUpToDate() const { return updateState == Valid; }
    virtual bool isUpdating() const
    {
        return updateState == UpdateRequested || updateState == UpdateStarted;
    }
    virtual bool exists() const { return true; }
    virtual QString key() const { return QString(); }

    void markUpdateRunning();
    void markUpdateRequested();
    void notifyUpdated();
    // Ends the object's refresh state as a failed refresh would: dirty,
    // with no valid time, so holders refetch it.
    void markNotUpToDate() { updateFinished(false); }

    // Calls back once the object is up to date: at once when it is and
    // force is off, else after the next successful refresh.
    static void callWhenUpdated(Object *object, Stash *stash, bool force, QObject *context,
                                std::function<void(Object *)> callback);
    // Calls back once, after the next successful refresh, which this starts
    // (exactly one refresh, whether or not the connection itself started it).
    static void connectUpdatedOnce(Object *object, Stash *stash, QObject *context,
                                   std::function<void(Object *)> callback);

    // The cache's expiry test: never while more than highestCount owners
    // hold the object; else when it was never refreshed or is at least the
    // age limit old at `now` (ObjectClock milliseconds).
    bool isExpired(qint64 now, int highestCount) const;

    QVariant readProperty(const char *name) const override;
    QList<QByteArray> propertyNames() const override;

signals:
    void updated();
    void updated(Obj::Object *object);

protected:
    virtual void performUpdate(Stash *stash);
    virtual void updateFinished(bool ok);

    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void adoptThreadCommandGroup();

    const int objectType;
    Stash *stashPointer;
    quint64 stashSerial;
    State updateState = Dirty;
    int receivers = 0;
    qint64 lastUpdateTime = noUpdate;
    // Counts the refreshes started, so connectUpdatedOnce can tell whether
    // its connection already started one.
    quint64 refreshesStarted = 0;
};

// The display name of an object type: a translated literal, or the display
// name of one field of a form type; empty for the types without one.
QString typeDisplayName(int type);
// Ids 0 to 14 are the server's forms.
inline bool isFormType(int type)
{
    return type >= 0 && type < 15;
}

} // namespace Obj
