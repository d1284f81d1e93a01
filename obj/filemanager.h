// The file manager of a stash: the one place where the server's and the
// workspace's facts about files live. It keeps a cache of file states
// (obj/filestate.h) keyed by path, shared by the file objects (obj/file.h)
// that stand for the depot and the workspace side of one file, links the
// two sides to one state, maps directory paths through the client view,
// reacts to the file sniffer's announcements of changed files
// (obj/filesniffercontextadapter.h, which it owns) and runs a 250 ms work
// tick for the whole life of its stash. Paths asked about wait for the
// tick, which sends at most one command over all of them (limited specs,
// then plain depot specs; local paths are first mapped to depot paths by a
// where agent) and drives the object cache's dirty pass. Fstat results are
// queued and turned into states in slices of at most 200 ms, so a listing
// of many thousand files never holds the main thread
// (filemanagerresults.cpp);
// revisions waiting for their history travel together in one filelog
// command, the revision set riding with the operation as a property
// (filemanagerhistory.cpp). The object cache's collection
// chain calls purgeFileStates, a bounded step that resumes where the last
// one stopped, so a daemon that runs for months keeps only the states of
// files that still exist as objects. Main thread only.
//
// Key rules: a depot path is its own key; a local path is normalised; both
// are folded to lower case when the server is case-insensitive (local
// paths are compared case-sensitively otherwise, as the platform's are).

#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "obj/filestate.h"
#include "obj/fstatinfo.h"
#include "op/clientchangeevent.h"
#include "op/filespecarg.h"
#include "op/fstat.h"
#include "op/message.h"
#include "op/tagdict.h"

class QTimer;

namespace Op
{
class Operation;
}

namespace Obj
{

class File;
class FileRevision;

// One local digest computation's result: what the file manager's digest
// table keeps for a path.
struct LocalDigest
{
    QString path;
    qint64 timeStamp = 0;
    qint64 number = 0;
    QString digest;
};
class FileSnifferContextAdapter;
class Stash;

// Revisions waiting for their history, in request order; one may occur
// more than once. Its meta type is declared beside FileRevision.
using RevSet = QList<PtrUtil::Ptr<FileRevision>>;

class FileManager : public QObject
{
    Q_OBJECT

public:
    // The digest table seen from tests (nothing else fills it).
    void addDigestPathForTesting(const QString &path);
    LocalDigest digestForTesting(const QString &path) const;

    // At most this many cache entries are examined per purge call.
    static constexpr int purgeStepEntries = 1000;
    static constexpr int workIntervalMs = 250;
    // One slice of the fstat result queue, and the pause between slices.
    static constexpr int fstatSliceMs = 200;
    static constexpr int fstatQueueIntervalMs = 10;
    // Operation properties: the revisions a filelog is about, and whether a
    // scheduled fstat names depot paths.
    static const char revSetProperty[];
    static const char isDepotPathProperty[];

    // A path and disposition named by an fstat message.
    struct MessagePath
    {
        QString path;
        int disposition = Op::OpFstat_h::FileDisp_Unknown;
    };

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

    // History fetches: a revision waits here until the next tick sends all
    // waiting ones in one filelog command.
    void requestRevision(const PtrUtil::Ptr<FileRevision> &revision);
    Op::Operation *createRevSetOperation();
    int waitingRevisionCount() const { return int(revSet.size()); }

    // Files a request for the next tick's fstat: a depot spec with a
    // revision limit, one without, or a local path.
    void queueFstat(const Op::FileSpecArg &spec);
    // A tagged fstat wired to the result slots.
    Op::Operation *createScheduledFstatOperation();
    // Both flags true: the scheduled operation; otherwise a tagged fstat
    // carrying the flag as its depot-path property, with nothing connected.
    Op::Operation *createFstatOperation(bool isDepotPath, bool connected);
    // The tick's command, or null; processes one slice of results on the
    // way.
    Op::Operation *nextOperation();
    QStringList queuedDepotSpecs() const { return plainSpecs; }
    QStringList queuedLimitedSpecs() const { return limitedSpecs; }
    QStringList queuedLocalSpecs() const { return localSpecs; }

    // What an fstat message says about a path; an empty path when it names
    // none.
    MessagePath messagePath(const Op::Message &message) const;
    int fstatQueueLength() const { return int(fstatQueue.size()); }
    bool isFstatQueueTimerActive() const;
    QStringList lockPathList() const { return lockPaths; }
    // The slices' clock in milliseconds; a test may put its own in place.
    void setSliceClock(std::function<qint64()> clock);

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
    // queueFstat for a path in escaped form.
    void readyToFstat(const QString &fileToBeFstatted);
    // The depot paths a where agent found for queued local paths: queued,
    // then the tick's work follows at once.
    void whereDepotPaths(const QStringList &depotPaths);

    // Fstat results (connected to the scheduled operations).
    void fstatStart(const Op::Operation &op);
    void fstatData(const Op::Operation &op, const Op::Fstat &fstat);
    void processFstatDataQueue();
    void processfstatData(bool isDepotPath, const Obj::FstatInfo &info);
    void fstatMessage(const Op::Operation &op, const Op::Message &message);
    void fstatDone(const Op::Operation &op);
    // Connected by name (Op::connectOperationSlots), prefix "lockFstat"
    // (the lock check of filemanagerresults.cpp).
    void lockFstatFstatData(const Op::Operation &op, const Op::Fstat &fstat);
    void lockFstatDone(const Op::Operation &op);
    // Records about single revisions (fstat over limited paths, the
    // attribute agent's command).
    void processRevisionFstat(const Op::Operation &op, const Op::Fstat &fstat);

    // The history fetch's results: connected by name
    // (Op::connectOperationSlots), prefix "filelog".
    void filelogStart(const Op::Operation &op);
    void filelogTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void filelogDone(const Op::Operation &op);

private slots:
    void doWork();
    void onDirtyFiles(const QStringList &files);
    void onDirtyDirs(const QStringList &dirty, const QStringList &refresh);
    // A submit changed files: the stream of the current workspace, if it
    // has one, is refreshed at once.
    void onFilesSubmitted();
    // A digest computation ended (the sender is its QFutureWatcher of
    // LocalDigest): the result goes into the digest table when the table
    // holds its path, and the path's file objects finish their update.
    void localDigestFinished();

private:
    void dropAdapter();
    void finishRevisions(const RevSet &revisions, bool ok);
    qint64 sliceNow() const;

    Stash *stash;
    QHash<QString, FileStatePtr> stateCache;
    QHash<QString, QStringList> mappingCache;
    // Results of local digest computations. Nothing adds paths to it, and
    // nothing in this system starts such a computation yet.
    QHash<QString, LocalDigest> digestTable;
    QTimer *workTimer;                                   // a child
    FileSnifferContextAdapter *snifferAdapter = nullptr; // owned
    // Where the next purge step starts; empty: at the beginning.
    QString purgeResumeKey;
    int ticks = 0;

    RevSet revSet;
    QStringList plainSpecs;
    QStringList limitedSpecs;
    QStringList localSpecs;
    QList<Op::Fstat> fstatQueue;
    QTimer *fstatQueueTimer; // a child
    bool processingFstatQueue = false;
    QStringList lockPaths;
    std::function<qint64()> sliceClock; // empty: a monotonic timer
    QElapsedTimer monotonic;
};

} // namespace Obj
