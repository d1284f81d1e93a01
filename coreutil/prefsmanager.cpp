// The settings manager and the free read and watch operations
// (prefsmanager.h, prefs.h).

#include "coreutil/prefsmanager.h"

#include <QMetaMethod>
#include <QMetaObject>

#include "coreutil/hooks.h"
#include "coreutil/korvexsettings.h"
#include "coreutil/xmlsettingsstore.h"

namespace
{

// Made and deleted by the hooks in registerManagerHooks; setInstanceForTesting swaps the pointer
// without deleting the manager it replaces.
Prefs::Manager *theManager = nullptr;

} // namespace

namespace Prefs
{

Manager::Manager()
{
    connect(&flushTimer, &QTimer::timeout, this, &Manager::onFlushTimeout);
}

Manager::~Manager()
{
    // Pending values are not flushed here; the documents are dropped unwritten.
    for (const QString &name : std::as_const(openFiles))
        XMLSettingsStore::closeFile(name);
}

Manager *Manager::instance()
{
    return theManager;
}

void setInstanceForTesting(Manager *manager)
{
    theManager = manager;
}

void Manager::openFile(const QString &directory, const QString &fileName,
                       const QString &relativeName)
{
    // A set, so the destructor closes a name once however often it was opened.
    openFiles.insert(relativeName);
    XMLSettingsStore::openFile(directory, fileName, relativeName, false);
}

// Tries overrides, cache, pending values and then the file. A null entry in a table counts as a
// miss and the search goes on to the next.
QVariant Manager::lookup(const Path &path)
{
    if (auto it = overrides.constFind(path); it != overrides.constEnd() && !it->isNull())
        return *it;
    if (cacheEnabled)
        if (auto it = cache.constFind(path); it != cache.constEnd() && !it->isNull()) return *it;
    if (auto it = pending.constFind(path); it != pending.constEnd() && !it->isNull())
    {
        if (cacheEnabled) cache.insert(path, *it);
        return *it;
    }

    QVariant result;
    {
        KorvexSettings settings(path.fileName, path.rootName, path.clientsDir);
        QString section, subPath;
        splitKeyPath(path.keyPath, &section, &subPath);
        // A key path of one component names a section, which has a value of its own; deeper paths
        // are read inside the section.
        result = subPath.isEmpty() ? settings.sectionValue(section, QVariant())
                                   : settings.value(section, subPath, QVariant());
    }
    if (cacheEnabled) cache.insert(path, result);
    return result;
}

QVariant Manager::value(const Path &path, const QVariant &defaultValue)
{
    if (path.isNull()) return QVariant();
    QVariant v = lookup(path);
    if (v.isNull() && path.isWorkspacePath())
    {
        // The same key path in the application file, so "1666Clients/WorkspaceSettings.xml:A/B" is
        // retried as "ApplicationSettings.xml:A/B". It goes through lookup again, so overrides and
        // cached values of that path count too.
        const QByteArray spec = ("ApplicationSettings.xml:" + path.keyPath).toLatin1();
        v = lookup(Path(Key(spec.constData())));
    }
    // The types must be identical, nothing is converted: a stored int 1 read with the default true
    // gives true because the default is returned. Callers must therefore pass a default of the
    // type they expect.
    return v.metaType() == defaultValue.metaType() ? v : defaultValue;
}

void Manager::watch(const Path &path, QObject *object, const char *slot)
{
    if (!object || !slot) return;
    QByteArray signature = QMetaObject::normalizedSignature(slot);
    // SLOT() puts the code "1" before the signature, and indexOfSlot would not find the slot with
    // it.
    if (signature.startsWith('1')) signature.remove(0, 1);
    if (object->metaObject()->indexOfSlot(signature.constData()) < 0) return;
    connect(object, &QObject::destroyed, this, &Manager::onObjectDestroyed);
    listenerList.append(Listener{path, object, signature});
}

void Manager::onObjectDestroyed(QObject *object)
{
    // When destroyed() arrives the derived part of the object is already gone, so only its address
    // is compared. All its entries go at once, however many settings it watched.
    listenerList.removeIf([object](const Listener &l) { return l.object == object; });
}

void Manager::setValue(const Path &path, const QVariant &newValue)
{
    if (path.isNull()) return;
    // Read before the tables change; afterwards lookup would already find the new value.
    const QVariant oldValue = lookup(path);
    pending.insert(path, newValue);
    if (cacheEnabled) cache.insert(path, newValue);
    // A running timer is not restarted, so steady writing cannot put the flush off: writes at 0
    // and 900 ms both go out at about 1000 ms.
    if (!flushTimer.isActive())
    {
        flushTimer.setSingleShot(true);
        flushTimer.start(flushDelayMs);
    }
    // An unchanged value is still queued for the file; only the notifications are skipped.
    if (oldValue == newValue) return;
    // The signal carries the address of the caller's path, so receivers must not keep the pointer
    // after the call.
    emit changed(&path, oldValue, newValue);
    const QList<Listener> watchers = listenerList; // a slot may watch or unwatch
    for (const Listener &l : watchers)
    {
        if (!(l.path == path)) continue;
        const int index = l.object->metaObject()->indexOfSlot(l.slot.constData());
        if (index >= 0 && l.object->metaObject()->method(index).parameterCount() == 0)
            l.object->metaObject()->method(index).invoke(l.object, Qt::DirectConnection);
    }
}

// Storing a null value lifts an override, because lookup passes over null entries. Watchers are
// not told of either change.
void Manager::setOverride(const Path &path, const QVariant &value)
{
    if (!path.isNull()) overrides.insert(path, value);
}

void Manager::onFlushTimeout()
{
    // flush() also comes here directly, and the timer may still be running then.
    flushTimer.stop();
    QHash<Path, QVariant> taken;
    // The table is emptied before any file is touched, so values set from here on wait for the
    // next flush.
    taken.swap(pending);

    QHash<QString, KorvexSettings *> groups;
    QList<KorvexSettings *> order;
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
    {
        const Path &path = it.key();
        // One settings object for each file, so ten changed keys in one file cost a single save.
        // Files outside a workspace directory have an empty first part, as in "/filters.xml".
        const QString group = path.clientsDir + u'/' + path.fileName;
        KorvexSettings *settings = groups.value(group);
        if (!settings)
        {
            settings = new KorvexSettings(path.fileName, path.rootName, path.clientsDir);
            groups.insert(group, settings);
            order.append(settings);
        }
        QString section, subPath;
        splitKeyPath(path.keyPath, &section, &subPath);
        if (subPath.isEmpty())
            settings->setSectionValue(section, it.value());
        else
            settings->setValue(section, subPath, it.value());
    }
    for (KorvexSettings *settings : order)
    {
        settings->save(); // a failed save is not reported
        delete settings;
    }
}

void registerManagerHooks()
{
    registerHooks(
        3,
        []
        {
            // A manager installed beforehand by setInstanceForTesting is kept, and the end hook
            // then deletes it, so it must be on the heap or be taken out first.
            if (!theManager) theManager = new Manager;
            return 1;
        },
        []
        {
            delete theManager;
            theManager = nullptr;
            return 1;
        });
}

// The instance is used without a null check, so this and watch below may be called only while a
// manager exists.
QVariant value(const Key &key, const QVariant &defaultValue)
{
    return Manager::instance()->value(Path(key), defaultValue);
}

void watch(const Key &key, QObject *object, const char *slot)
{
    Manager::instance()->watch(Path(key), object, slot);
}

} // namespace Prefs

#include "moc_prefsmanager.cpp"
