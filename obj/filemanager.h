// The file manager of a stash: the one place where the server's and the
// workspace's facts about files live. It keeps a cache of file states
// (obj/filestate.h) keyed by path, shared by the file objects (obj/file.h)
// that stand for the depot and the workspace side of one file, links the
// two sides to one state, maps directory paths through the client view,
// reacts to the file sniffer's announcements of changed files
// (obj/filesniffercontextadapter.h, which it owns) and runs a 250 ms work
// tick for the whole life of its stash. The object cache's collection
// chain calls purgeFileStates, a bounded step that resumes where the last
// one stopped, so a daemon that runs for months keeps only the states of
// files that still exist as objects. Main thread only.
//
// Key rules: a depot path is its own key; a local path is normalised; both
// are folded to lower case when the server is case-insensitive (local
// paths are compared case-sensitively otherwise, as the platform's are).

#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "obj/filestate.h"
#include "op/clientchangeevent.h"

class QTimer;

namespace Obj
{

class File;
class FileSnifferContextAdapter;
class Stash;

class FileManager : public QObject
{
    Q_OBJECT

public:
    // At most this many cache entries are examined per purge call.
    static constexpr int purgeStepEntries = 1000;
    static constexpr int workIntervalMs = 250;

    // The stash becomes the parent; with a context the adapter is made.
    explicit FileManager(Stash *stash);
    ~FileManager() override;

    // The cache key of a path; empty for an empty path.
    QString stateKey(const QString &path) const;
    // The cached state of the path, created when absent; null for an
    // empty path.
    FileStatePtr fileStateFor(const QString &path);
    FileStatePtr fileState(const QString &path, const QString &key);
    // Never creates.
    FileState *findFileState(const QString &key) const;
    // Stores a new state for one file object, merging it into the cached
    // one when allowed and safe.
    void setFileState(File *file, const FileStatePtr &state, bool merge);
    // Stores one state for the two sides of a file.
    void linkFileState(const FileStatePtr &state, File *depotFile, File *workspaceFile,
                       bool depotFound, bool workspaceFound);
    // The counterparts of a directory path in the other syntax (depot or
    // local); an empty answer is asked again next time.
    QStringList mappedPaths(const QString &path);
    // One bounded step of the collection of states no file object uses.
    void purgeFileStates();
    // Forgets what the workspace facts were built on (client root, view or
    // configuration changed).
    void reset();

    int stateCount() const { return int(stateCache.size()); }
    FileSnifferContextAdapter *adapter() const { return snifferAdapter; }
    bool isWorkTimerActive() const;
    int workTicks() const { return ticks; }

signals:
    void dirtyFiles(const QStringList &files);
    void dirtyDirs(const QStringList &dirty, const QStringList &refresh);
    void localFilesDeleted(const QStringList &files);
    void refreshAll();
    void dataCleared(bool depotFilesCleared, bool workspaceFilesCleared);

public slots:
    void clientChanged(const Op::ClientChangeEvent &event);

private slots:
    void doWork();
    void onDirtyFiles(const QStringList &files);
    void onDirtyDirs(const QStringList &dirty, const QStringList &refresh);
    // A submit changed files: the stream of the current workspace, if it
    // has one, is refreshed at once.
    void onFilesSubmitted();

private:
    void dropAdapter();

    Stash *stash;
    QHash<QString, FileStatePtr> stateCache;
    QHash<QString, QStringList> mappingCache;
    QTimer *workTimer;                                   // a child
    FileSnifferContextAdapter *snifferAdapter = nullptr; // owned
    // Where the next purge step starts; empty: at the beginning.
    QString purgeResumeKey;
    int ticks = 0;
};

} // namespace Obj
