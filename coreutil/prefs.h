// Settings keys and their resolution to the known settings files.
//
// A key names one setting as "file:key/path" ("ApplicationSettings.xml:Skin")
// or, for workspace settings, "%:key/path", where "%" stands for the
// caller's workspace directory ("0001Clients"). A key resolves to a Path
// against the fixed table of known settings files, which also gives the name
// of the file's root property list. Prefs::value and Prefs::watch go through
// the process's Prefs::Manager (prefsmanager.h); Prefs::defaults is the
// catalogue of settings with their default values, which fixes each
// setting's type.

#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

class QObject;

namespace Prefs
{

struct Key
{
    // "file:key/path", read as Latin-1.
    Key(const char *spec);
    // As above, with "%" standing for the workspace.
    Key(const QString &workspace, const char *spec);

    QString file;
    QString keyPath;
};

struct Path
{
    Path() = default;
    explicit Path(const Key &key);

    // The resolution failed.
    bool isNull() const { return fileName.isEmpty(); }
    // A file "WorkspaceSettings.xml" inside a workspace directory.
    bool isWorkspacePath() const;

    bool operator==(const Path &other) const = default;

    QString file;
    QString keyPath;
    QString clientsDir;
    QString fileName;
    QString rootName;
};

size_t qHash(const Path &path, size_t seed = 0);

// The section (first component, "%2F" read as '/') and the sub-path (the
// remaining components) of a key path.
void splitKeyPath(const QString &keyPath, QString *section, QString *subPath);

// The setting's value from the process's manager, or the default when the
// stored value has another type; invalid for a key that does not resolve.
QVariant value(const Key &key, const QVariant &defaultValue);
// Registers the object's slot (a SLOT() text) as a watcher of the setting.
void watch(const Key &key, QObject *object, const char *slot);

// The catalogue of settings and their defaults, keyed by the exact spec text.
const QVariantHash &defaults();
// "Merge", "Copy", "Branch", "Integrate", "Branch", "SparseMerge", else
// "Generic".
QString integTypeName(int number);

} // namespace Prefs
