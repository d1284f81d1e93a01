// The process's settings manager.
//
// Answers reads of settings through its override, cache and pending tables
// before the settings file, keeps a list of watchers per setting, writes
// pending values to their files in a flush, and closes the settings files it
// opened when it goes. Created by the start hook of order 3 and destroyed by
// the end hook of order 3 (registerHooks, prefsmanager.cpp). Main thread
// only.

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include "coreutil/prefs.h"

namespace Prefs
{

struct Listener
{
    Path path;
    QObject *object = nullptr; // not owned
    QByteArray slot;           // normalised signature, without the SLOT() code
};

class Manager : public QObject
{
    Q_OBJECT

public:
    Manager();
    ~Manager() override;

    // Null before the start hooks have run and after the end hooks.
    static Manager *instance();

    // The setting, or the default when the stored value has another type
    // (or there is none); invalid for a null path. A workspace setting
    // missing from the workspace file is read from the application file.
    QVariant value(const Path &path, const QVariant &defaultValue);
    void watch(const Path &path, QObject *object, const char *slot);

    // Records the file as opened by this manager and opens it in the
    // settings store (not again when it is open).
    void openFile(const QString &directory, const QString &fileName, const QString &relativeName);

    // Writing: the value waits in the pending table (a null value removes
    // the setting at the flush), watchers hear of the change at once, and
    // the flush runs after flushDelayMs unless flush() runs first.
    void setValue(const Path &path, const QVariant &value);
    void setOverride(const Path &path, const QVariant &value);
    void setCacheEnabled(bool enabled) { cacheEnabled = enabled; }
    // Writes the pending values now.
    void flush() { onFlushTimeout(); }

    const QList<Listener> &listeners() const { return listenerList; }

    static const int flushDelayMs = 1000;

signals:
    void changed(const Prefs::Path *path, QVariant oldValue, QVariant newValue);

private slots:
    void onFlushTimeout();
    void onObjectDestroyed(QObject *object);

private:
    QVariant lookup(const Path &path);

    QHash<Path, QVariant> pending;
    QHash<Path, QVariant> cache;
    QHash<Path, QVariant> overrides;
    QList<Listener> listenerList;
    QTimer flushTimer;
    bool cacheEnabled = true;
    QSet<QString> openFiles;
};

// Registers the start and end hooks of order 3 that create and destroy the
// manager. Called from main and the test main.
void registerManagerHooks();

// For tests: the manager the hooks would make, or none.
void setInstanceForTesting(Manager *manager);

} // namespace Prefs
