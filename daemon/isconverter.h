// ISConverter: the daemon's engine. It follows the submitted changes through
// the workspace counter "zvtd-" + client, which holds the next change to
// examine, and stores a PNG preview as the attribute "thumb" of every image
// file revision of a change that lacks one; then it moves the counter on.
//
// It owns the stash through which every command runs (as agents), a
// single-shot poll timer (500 ms after start, then every polling interval)
// and a 30-second watchdog; everything runs on the main thread except the
// renders, which a pool of worker processes does (ThumbRenderPool), their
// results coming back to the main thread. isconverter.cpp holds the polling and the
// sequencing of changes, isconverterpipeline.cpp the work inside one change.
//
// What it promises: no change is skipped, none counts as done while a
// preview it could make is missing, and the counter never moves back: it is
// read before each write, and a value ahead of where this daemon left it
// (another daemon on the workspace, on another machine) is taken, said
// once, and never written below. A change below the newest one that is
// not known to exist is first looked up with one question that lists every
// submitted change from it on; the walk goes through that answer, so gaps
// in the numbers and a catch-up over many changes cost one question, and
// only a number beyond what the answer covers is asked about again. A failed counter read (or a
// counter that holds no change number) or change listing skips the cycle; a failed file listing,
// size query, print or attribute store keeps the change for the next poll (the stores that
// succeeded are not repeated, since files with a thumbnail are no longer
// listed). A file revision that fails for a reason the server gives (or
// whose depot name makes no local file name) is tried at most
// maxFileAttempts times, once per poll, then given up with a report line
// and counted as done, so one bad revision never holds the later changes; a
// connection failure is no attempt, unless the print or store broke the link
// at each of its retries while the server answered the rest (counted at the
// next poll, once its counter read worked). A failure of this machine (its
// temporary folder, its render workers) is never an attempt: the change
// waits for the next poll. A server that turns unavailable, or
// whose authentication fails for good, ends the daemon with a non-zero exit
// code. The end change, SIGTERM and SIGINT all end through one shutdown path
// that waits, with a limit, until nothing runs.

#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "coreutil/ptrutil.h"
#include "daemon/iserrorprompter.h"
#include "daemon/portorigin.h"
#include "daemon/printline.h"
#include "daemon/thumbconversion.h"
#include "daemon/workspacelock.h"
#include "op/configuration.h"
#include "op/connectionretry.h"
#include "op/connectionstatus.h"
#include "op/logdesc.h"
#include "op/message.h"
#include "op/optypes.h"

class DaemonStatus;
class QTimer;
class StartCheck;
class ThumbRenderPool;

namespace ThumbRender
{
struct Result;
}

namespace Obj
{
class Agent;
class AttribFilesAgent;
class AttributeAgent;
class ChangeFormList;
class NextChangeAgent;
class Object;
class Stash;
} // namespace Obj

namespace Op
{
class Operation;
}

class ISConverter : public ISErrorPrompter
{
    Q_OBJECT

public:
    // Exit codes of the event loop besides 0 (the end change, or a stop
    // signal, with nothing left running).
    enum ExitCode
    {
        // Work was still running when the wait for idle reached its limit.
        ExitWorkStillRunning = 2,
        // The server became unavailable, or its authentication failed for
        // good; a supervisor should start the daemon again later.
        ExitServerUnavailable = 3,
        // The end change of -n was done, but the counter could not be
        // written: a later start examines those changes again.
        ExitCounterNotWritten = 4
    };

    // How long the shutdown waits for running commands and renders.
    static constexpr int defaultQuitWaitMs = 30000;
    static constexpr int watchdogIntervalMs = 30000;
    static constexpr int batchSize = 100;
    // The tries of a file revision that fails for a reason the server gives.
    static constexpr int maxFileAttempts = 3;

    ISConverter(const Op::Configuration &configuration, int nativeWidth, int nativeHeight,
                qint64 maxFileSize, const ThumbConversionList &conversions,
                QObject *parent = nullptr);
    ~ISConverter() override;

    void setVerbose(bool verbose) { verboseOutput = verbose; }
    void setDeleteMode(bool deleteMode) { deleting = deleteMode; }
    void setForce(bool force) { forced = force; }
    // What a conversion's cell may hold ("settings"."converterDiskLimit").
    void setConverterDiskLimit(qint64 bytes) { converterDiskBytes = bytes; }
    void setCurrentChange(quint64 change) { changeInWork = change; }
    // CommandLine::headChange (-1) for the newest change at the first
    // change-list result.
    void setEndChange(qint64 change) { lastChange = change; }
    // Where the server's address came from, named in the lines that tell
    // where to mend it: a failed start check, a lost connection, a server
    // gone.
    void setPortOrigin(const PortOrigin &origin) { portOrigin = origin; }
    // The configuration file, named in the lines that tell where to mend
    // it.
    void setConfigurationFile(const QString &path) { configurationFile = path; }
    // The start found no room in the temporary folder and said so.
    void setWaitingForTemporaryFolder(bool waiting) { waitingForTemporaryFolder = waiting; }
    // The folder of the lock named by the server's own identity, taken at
    // the start check once the server said who it is (the daemon's
    // settings folder); unset, as in tests, none is taken.
    void setServerLockFolder(const QString &folder) { serverLockFolder = folder; }
    // start() failed because another daemon holds that lock, or something
    // else is at its name: the daemon ends with 1, as for the address's.
    bool refusedByLock() const { return lockRefused; }
    // Tests shorten the shutdown's wait.
    void setQuitWaitLimit(int ms) { quitWaitMs = ms; }
    // Tests that go through many polls shorten the interval below a second
    // (after start, which sets it from the configuration).
    void setPollIntervalForTesting(int ms) { pollIntervalMs = ms; }

    // True when the daemon is running, false when the connection check
    // failed (main then ends with -1). pollInterval is in seconds.
    bool start(int pollInterval);
    // A reload (SIGHUP) while running: the settings a running daemon takes
    // without a restart. The poll interval applies from the poll under way
    // (a shorter one at once); the box, the size limit and the conversions
    // from the next file that starts.
    void reconfigure(int pollInterval, int nativeWidth, int nativeHeight, qint64 maxFileSize,
                     const ThumbConversionList &conversions);
    // The shutdown has begun (a stop, the end change, the server gone).
    bool isShuttingDown() const { return quitting; }
    // --check: the server's checks (connection, trust, login, workspace and
    // its view, counter, newest change), one line each into check, without
    // writing anything; the event loop then ends with check's exit code.
    void runCheck(StartCheck *check);

    // The status file, its figures and the progress lines (owned; without
    // a path it writes nothing).
    DaemonStatus *status() const { return daemonStatus; }

    // The daemon's message routine: the log at level 0 and, when verbose,
    // standard output.
    void report(const QString &text);

    Obj::Stash *stash() const { return ownStash; }
    quint64 currentChange() const { return changeInWork; }

signals:
    void changeComplete(quint64 changeNum);

public slots:
    void onExit();
    // A stop signal (SIGTERM, SIGINT): the same shutdown as after
    // the end change; the change under way is left unfinished. Its line is
    // in the log at once; a stop during the start check ends the check's
    // waits and then the daemon, with 0.
    void stop(int signalNumber);

private slots:
    void onPollTimerTimeout();
    void onWatchdogTimerTimeout();
    void onReadCounterDone(bool success, const Obj::Agent &agent);
    void onReadCounterMessage(const Op::Message &msg, const Op::Operation *op);
    // The read before a counter write: the write follows unless the
    // server holds as much already.
    void onCounterCheckDone(bool success, const Obj::Agent &agent);
    void onWriteCounterDone(bool success, const Obj::Agent &agent);
    void onWriteCounterMessage(const Op::Message &msg, const Op::Operation *op);
    void onFilesUpdated(bool success);
    void filePrinted(bool success, const Obj::Agent &agent);
    void processChange(quint64 changeNum);
    void onContextLogItem(const Op::LogDesc &desc);
    void onContextBeginBusy();
    void onContextEndBusy();
    void onContextConnected(int numConnections);
    void onContextDisconnected(int numConnections);
    void fileSizeCheck(const QString &path, quint64 size);

    void onContextStatusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                                const Op::Message &msg);
    void onChangeListFetchFailed(const Op::Message &failure);
    void onFileSizesDone(bool success, const Obj::Agent &agent);
    void onOperationScheduled(Op::Operation *op);

protected:
    quint64 changeInProgress() const override { return changeForReport(); }

private:
    bool verifyConnection();
    // The connection check's verdict, and the last failure its commands met.
    Op::CheckConnectionStatus checkConnection(Op::Message *failure);
    // The server checks of runCheck after the connection's.
    void checkView(StartCheck *check);
    void checkCounter(StartCheck *check);
    void checkNewestChange(StartCheck *check);
    void endCheck(StartCheck *check);
    // Each second: a command that has had no answer for a while shows as a
    // wait for the server, and the status file stays fresh.
    void onStatusTick();
    // The state after a step, unless a wait the step does not end holds.
    void setActiveState(int state, const QString &reason);
    // Another daemon may reach the same server by another address: the
    // lock of the server's identity keeps it off. False when it is held.
    bool takeServerLock();
    void onChangeListUpdated(quint64 request);
    void restartPollTimer();
    // Lists the submitted changes from that number on; the walk goes on
    // with the answer in onNextChangeFound. newest is the newest change the
    // change list named when it was asked.
    void findNextChange(quint64 from);
    void onNextChangeFound(quint64 from, quint64 newest, bool success,
                           const Obj::NextChangeAgent &agent);
    // From a number below the newest change that is no submitted change:
    // on to the next one the last answer names, or a question where that
    // answer ends.
    void skipAbsentChanges(quint64 from);
    void finishChange();
    void reportCounterNotWritten();
    // The change cannot be finished now: it stays current and is tried
    // again at the next poll.
    void postponeChange(const QString &why);
    // Ends the change once its files, renders and stores are all done.
    void finishChangeWhenDone();

    void processNextBatch();
    // The file waits for its print until few enough printed files are on
    // disk (startWaitingPrints).
    void printFile(const QString &fileText);
    // Starts the waiting prints while the files printed or being printed,
    // and not yet rendered, are fewer than the workers plus a small margin,
    // so the temporary folder holds what is in flight on any core count.
    void startWaitingPrints();
    void startPrint(const QString &fileText);
    // A print wrote into the temporary folder: a wait for it that the
    // console was told of has ended, and the console is told so.
    void temporaryFolderTakesFiles();
    // Counts one file of the batch off; the batch's end starts the next
    // batch or ends the change.
    void fileFinished();
    void renderDone(const QString &fileText, const QString &localPath,
                    const QString &printedRevision, const ThumbRender::Result &result);
    void storeThumbnail(const QString &fileText, const QByteArray &png);
    // Sets the file's attribute to the bytes, or deletes it for null.
    void storeAttribute(const QString &fileText, const QByteArray *value);
    void onAttributeDone(bool success, Obj::Agent *agent);
    // A step of a file (size query, print, store) failed with that message.
    // A reason the server gave is an attempt, and the attempt that uses up
    // maxFileAttempts gives the file up (reported; it then counts as done);
    // any other failure keeps the change for the next poll: a failure of
    // this machine's storage (by its system error code) without an attempt,
    // a link that broke at each retry with the attempt left to the next
    // poll's counter read.
    // step ("print", "store") names the command a broken link is blamed on.
    void fileFailed(const QString &fileText, const Op::Message &why,
                    const QString &step = QString());
    // One failed try of a file revision for the reason; the try that uses
    // up maxFileAttempts gives the file up.
    // An attempt the console hears of in any case (a link that broke for
    // one revision's command: no server refusal names it there) is
    // announced, the others reported.
    void countAttempt(const QString &fileText, const QString &reason, bool onConsole = false);
    // This machine failed the file (its temporary folder, its render
    // workers): no attempt, the change waits for the next poll, and the
    // poll reports the first such failure once.
    void localFault(const QString &text);
    // The commands of a new poll work on a new link: the revisions whose
    // print or store kept breaking the link now count their attempt.
    void countLinkBreaks();
    // The end change is done (or passed): ends the daemon.
    void allChangesProcessed();

    // The shutdown: no new work, a bounded wait until nothing runs, the
    // exit code (raised to ExitWorkStillRunning when something still ran),
    // then the event loop ends.
    void quit(int exitCode);
    void waitAndExit(int exitCode);
    void exitWhenIdle();
    // A line the console always shows (verbose or not), and the log; the
    // priority is the journal's (printLine).
    void announce(const QString &text, LinePriority priority = LinePriority::Info);
    QString stillRunning() const;
    // The commands alone, "1 attrib, 2 print"; empty when none runs.
    QString commandsStillRunning() const;
    // The reason the work that a stop ends gets.
    static Op::Message stoppingMessage();
    // The change the daemon stands at for a stop's or an end's report: the
    // change under way, or between polls the next one to examine; 0 before
    // the counter was read.
    quint64 changeForReport() const;
    // The work under way is prints and stores, the commands that may break
    // their links alone (besides a retry's connection check).
    bool onlyRevisionCommandsRun() const;
    void countActivity() { ++activityCount; }
    // No further work may start: shutting down, or the server gave up.
    bool isStopping() const { return quitting; }

    // The fields of the engine, in the order the daemon's description
    // lists them.
    quint64 topChange = 0;
    quint64 counterChange = 0;
    quint64 changeInWork = 0;
    qint64 lastChange = 0;
    int boxWidth;
    int boxHeight;
    bool forced = false;
    bool deleting = false;
    bool verboseOutput = false;
    int pollIntervalMs = 30000;
    int batchRemaining = 0;
    QString counterName;
    QString attributeName;
    QString configurationFile;
    QStringList pendingFiles;
    // In delete mode: the files of the change that carry a preview, and
    // how many of those are deleted so far.
    QSet<QString> previewsToDelete;
    int deletedPreviews = 0;
    PtrUtil::Ptr<Obj::Object> changeList;
    Obj::Stash *ownStash = nullptr;  // owned; owns the context
    QTimer *pollTimer = nullptr;     // a child
    QTimer *watchdogTimer = nullptr; // a child
    int activityCount = 0;
    int lastActivityCount = 0;
    Obj::AttribFilesAgent *attribFilesAgent = nullptr; // owned
    ThumbConversionList conversionList;
    qint64 sizeLimit;
    qint64 converterDiskBytes = 0;

    // Beyond the description: what keeps the promises above.
    ThumbRenderPool *renderPool = nullptr; // a child
    // The list text of each file whose size query or print is under way,
    // by its agent: attributes are stored on that exact text (the escaped
    // path and revision the listing gave), never on a reformatted one.
    struct SizeQuery
    {
        QString fileText;
        bool answered = false;
        Op::Message failure;
    };
    QHash<const Obj::Agent *, SizeQuery> sizeQueries;
    // The failure a print or store reported before its done.
    struct FileStep
    {
        QString fileText;
        Op::Message failure;
        // A failure of this machine's storage, which no server answer hides.
        Op::Message localFault;
    };
    QHash<const Obj::Agent *, FileStep> prints;
    // The files of the batch whose print has not started yet, in order.
    QStringList printsWaiting;
    // One attribute agent per store, so that each answer names its file.
    QHash<const Obj::Agent *, FileStep> storesInFlight;
    // The failed attempts of the current change's file revisions (the list
    // text, "path#rev"), and those given up; both end with the change.
    QHash<QString, int> fileAttempts;
    QSet<QString> givenUp;
    // The revisions whose print or store broke every link it was retried
    // on, with the reason, until a later command shows the server answers.
    QHash<QString, QString> linkBreaks;
    // The first failure of this machine in the current try of the change,
    // and whether it was a lack of room.
    QString localFaultValue;
    bool localFaultNoRoom = false;
    // That failure, or a later one, was the temporary folder's.
    bool temporaryFolderFault = false;
    // The console was told that the work waits for the temporary folder
    // (at start or at a poll); it is told again when a print lands there.
    bool waitingForTemporaryFolder = false;
    // The last counter write failed, so the counter lags behind the work.
    bool counterWriteFailed = false;
    // The answer of the last next-change question: the submitted changes
    // (lowest first) of the numbers from answeredFrom to answeredThrough.
    // A number in that range is known to exist or to be absent without
    // asking again.
    std::vector<quint64> answeredChanges;
    quint64 answeredFrom = 0;
    quint64 answeredThrough = 0;
    // A number whose question failed: its file listing answers for it.
    quint64 listedUnasked = 0;
    // The server refused the question (it lists no changes from a number):
    // every number is listed in turn, without asking again, until the
    // connection to the server is lost (it may be another server when it
    // is back).
    bool changesFromRefused = false;
    // The counter was found moved on by another daemon, and it was said.
    bool counterMovedAnnounced = false;
    // Something of the current change failed in a way a later try can mend.
    bool changeIncomplete = false;
    bool changeActive = false;
    // Each change-list refresh asked for; a late answer to an old one is
    // ignored.
    quint64 listRequest = 0;
    bool quitting = false;
    // The connection checks before the start are running.
    bool checking = false;
    // An outage was announced and no new link has connected since.
    bool connectionLost = false;
    // A stop signal that came during them: it ended their waits, and the
    // start ends the daemon once they returned.
    int pendingStop = 0;
    // start() was called; before it, a stop's line still waits for the
    // console (the verbosity is set after the construction).
    bool started = false;
    QString unshownStopLine;
    // The scheduler's retry policy, given back once the start check is over.
    Op::ConnectionRetry linkRetry;
    // The verdict of the check the stash ran when it took the configuration.
    Op::CheckConnectionStatus configurationCheck = Op::OpTypes_h::CCS_Ok;
    int quitWaitMs = defaultQuitWaitMs;
    QDeadlineTimer quitDeadline;
    int quitCode = 0;
    // The answers still coming near the end of the stop's wait were broken
    // off (once).
    bool answersBrokenOff = false;
    PortOrigin portOrigin;
    QString serverLockFolder;
    std::unique_ptr<WorkspaceLock> serverLock;
    bool lockRefused = false;
    // The wait for an end change beyond the newest one was reported.
    bool endWaitAnnounced = false;
    DaemonStatus *daemonStatus = nullptr; // a child
    QTimer *statusTimer = nullptr;        // a child
    // The ticks without any answer while a command ran, and the state the
    // silence replaced.
    int silentTicks = 0;
    int tickActivityCount = 0;
    int stateBeforeSilence = -1;
    // The commands handed to the context and not yet finished, for the
    // shutdown's report.
    QHash<const Op::Operation *, QString> operations;
};
