// The object for one directory of a stash: a depot directory ("//depot/a")
// or a local directory of the workspace. One object per path and stash,
// created by the object cache (local) and the server object (depot).
//
// A depot directory is a name only: it keeps no list of what lies in it
// and its refresh reports success at once. A local directory watches its
// own contents: each refresh lists it on the global thread pool with a
// LocalDirectoryReader (obj/localdirectoryreader.h), announces through the
// stash which subdirectories and files appeared ("addedDirectories",
// "addedFiles") and, when the listing is complete, which of the previous
// listing were not seen again ("removedDirectories", "removedFiles"), and
// queues every file under the workspace root for the file manager's fstat,
// so the file objects of a browsed folder learn their server state.
// Main thread only; the reader's results arrive as queued signals.

#pragma once

#include <QDir>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "obj/filespec.h"

namespace Op
{
class HandOver;
}

class LocalDirectoryReader;

namespace Obj
{

class Directory : public FileSpec
{
    Q_OBJECT
    Q_PROPERTY(bool isRootDir READ isRootDir)
    Q_PROPERTY(QString path READ path)
    Q_PROPERTY(QString depotPath READ depotPathProperty)
    Q_PROPERTY(QString localPath READ localPathProperty)
    Q_PROPERTY(bool isLocal READ isLocal)
    Q_PROPERTY(bool isSymLink READ isSymLink)
    Q_PROPERTY(bool isHidden READ isHidden)
    Q_PROPERTY(bool isTopDepot READ isTopDepot)

public:
    static constexpr int objectType = 16;
    // Folders, files and hidden entries, without "." and "..".
    static constexpr int listingFilter = 0x6103;

    // A path beginning with "//" makes a depot directory, any other a local
    // one.
    Directory(Stash *stash, const QString &path);
    ~Directory() override;

    // The fields a list of directories shows by default.
    static QStringList defaultFields();

    QString name() const override;
    QString path() const override;
    QString depotPath(Stash *stash) const override;
    QString localPath(Stash *stash) const override;
    QString clientPath(Stash *stash) const override;
    bool existsLocally(Stash *stash) const override;
    QString directoryPath(Stash *stash) override;
    bool isLocal() const override { return localScan != nullptr; }
    bool isSymLink() const override;
    bool isHidden() const override;
    int depotType(Stash *stash) const override;

    // What the current (or last completed) listing of a local directory
    // holds, in no particular order; empty for a depot directory.
    QStringList localSubdirectories() const;
    QStringList localFiles() const;

    // Properties; the two paths answer through the directory's own stash.
    bool isRootDir();
    QString depotPathProperty();
    QString localPathProperty();
    bool isTopDepot();

public slots:
    // The reader's increments and its end.
    void localUpdate(const QStringList &dirsIncrement, const QStringList &filesIncrement);
    void localUpdateDone();

protected:
    void performUpdate(Stash *stash) override;

private:
    struct LocalScan
    {
        QDir dir;
        QSet<QString> seenDirs;
        QSet<QString> seenFiles;
        // Entries of the previous listing not reported again yet.
        QSet<QString> goneDirs;
        QSet<QString> goneFiles;
        QString nativePath;
        bool isSymLink = false;
        bool isHidden = false;
    };

    void readLocalFlags();
    // The last counterpart of the path in the other syntax, when the stash
    // has a usable root.
    static QString mappedCounterpart(Stash *stash, const QString &path);

    std::unique_ptr<LocalScan> localScan; // local directories only
    QString depotDirPath;                 // depot directories only
    QString cachedParentPath;
    QPointer<LocalDirectoryReader> reader;
    // The current reader's hand-over point, acquired before its reports
    // are read.
    std::shared_ptr<Op::HandOver> readerHandOver;
};

} // namespace Obj
