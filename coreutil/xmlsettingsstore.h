// The process-wide store of XML settings files: each open file is a document
// in memory under a key (as a rule its path relative to the settings
// directory), read with a version check that archives older files and
// leaves newer ones alone, and written back with a fixed header. The store
// also owns the registry of factories by type name and the settings
// directory.
//
// Not locked: it is set up at start-up and then used from the main thread.

#pragma once

#include <QString>

class XMLSerializable;

class XMLSettingsStore
{
public:
    // The version this system writes, "1.0"; versions compare as numbers.
    static QString currentVersion();

    // openPath for the file name within directory.
    static bool openFile(const QString &directory, const QString &fileName, const QString &key,
                         bool reload);
    // Loads the file at path into a document under key. A file of an older
    // version is copied to "archives/<version>/" in the settings directory
    // and rewritten at once; a file of a newer version is not used: its
    // copy in "archives/1.0/" is read instead, or an empty document when
    // there is none. False when key is open and reload is false, or when
    // that copy exists and cannot be read.
    static bool openPath(const QString &path, const QString &key, bool reload);
    static bool isOpen(const QString &key);
    // A new object, owned by the caller, from the first top-level element
    // named name; null when there is none or its type has no factory.
    static XMLSerializable *readObject(const QString &key, const QString &name);
    // Writes the document of key to its file through a temporary file and
    // a rename. A file on disk of a newer version is never replaced: the
    // document goes to its copy in "archives/1.0/", where the next open
    // looks for it.
    static bool save(const QString &key);
    // Forgets the key without writing its document; false when not open.
    static bool closeFile(const QString &key);

    // The absolute path the key's document was read from; empty when none.
    static QString path(const QString &key);

    static QString settingsDirectory();
    static void setSettingsDirectory(const QString &path);

    // The version of the file at path, as the header comment gives it; 1
    // for a missing or empty file or one without the comment.
    static double fileVersion(const QString &path);
};
