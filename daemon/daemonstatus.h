// DaemonStatus: what the daemon is doing, for monitors and for the
// administrator of a long first run. The engine tells it each step (its
// state and reason, the counter, the newest change, each preview stored or
// not, each revision given up, each render's time); it keeps the totals
// since the start and
// - replaces the status file (JSON) and, beside it, "duvadad.prom" (the
//   Prometheus text format, for a textfile collector) after every poll and
//   every change, at most once a second, each written beside and renamed
//   over, mode 0644;
// - while the daemon is more than one change behind the newest, gives a
//   progress line at most every progress interval and one at the end of the
//   catch-up, for the engine to report.
//
// "duvadad --status" reads the file back through readStatusFile and
// statusText. Main thread only.

#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>

class QTimer;

class DaemonStatus : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        Starting,
        Polling,
        Working,
        WaitingForServer,
        WaitingForRoom,
        Stopping,
        // The daemon's last write before it ends.
        Stopped
    };
    static constexpr int stateCount = 7;
    // What the daemon does, the "activity" of the file ("waiting for the
    // server").
    static QString stateName(State state);
    // The state a monitor reads, the file's "state": "starting", "running"
    // (polling or working), "waiting" (for the server or for room),
    // "stopping", "stopped". --status adds "stale".
    static QString publicStateName(State state);
    static const QStringList &publicStateNames();

    static constexpr int minimumWriteIntervalMs = 1000;
    static constexpr int defaultProgressIntervalMs = 30000;
    static constexpr const char *defaultFileName = "duvadad.status.json";
    static constexpr const char *metricsFileName = "duvadad.prom";
    // The upper bounds of the render time histogram's buckets, in seconds.
    static constexpr std::array<double, 8> renderBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    // statusPath empty: no files are written (tests of the engine alone).
    explicit DaemonStatus(const QString &statusPath, QObject *parent = nullptr);
    ~DaemonStatus() override;

    QString statusPath() const { return statusFile; }
    void setStatusPath(const QString &path) { statusFile = path; }
    QString metricsPath() const;
    // What the file names beside the figures, so that --status can judge
    // its age and name the daemon.
    void setIdentity(const QString &version, const QString &server, int pollIntervalSeconds);
    // Tests shorten the progress lines' interval (TestSettings).
    void setProgressInterval(int ms) { progressIntervalMs = ms; }

    State state() const { return currentState; }
    // The file is written soon after a change of state or reason.
    void setState(State state, const QString &reason = QString());
    void setCounter(quint64 counter);
    void setNewestChange(quint64 change);
    // A counter read reached the server.
    void pollReachedServer();
    void previewStored();
    void previewWithout();
    void revisionGivenUp();
    void previewDeleted();
    // One render's time as the engine saw it, and its result ("rendered",
    // "failed", "unavailable").
    void renderFinished(qint64 milliseconds, const QString &result);

    // A change of the walk is under way or done; the newest is the newest
    // change known. The progress line due now, if any (empty otherwise):
    // one at most every interval while more than one change is left, and
    // one when the catch-up ends.
    void changeStarted(quint64 change);
    QString changeDone(quint64 change);
    // The walk passed the newest change without work (absent numbers).
    QString caughtUp();

    // Writes the files now, or as soon as a second has passed since the
    // last write.
    void update();
    // Writes now, whatever the interval: the last word before an exit.
    void writeNow();
    // Rewrites the file when it is older than its poll interval, so that a
    // daemon that is alive but long in one step still shows a fresh file.
    void keepFresh();

    // The figures as the status file holds them.
    QJsonObject toJson() const;
    // The figures in the Prometheus text format.
    QString metricsText() const;

    // Reads a status file; false with why when it cannot be read or is no
    // status file. Never blocks: anything but a regular file (a FIFO, a
    // device) is refused unopened, and at most a status file's size is
    // read, however much the file holds or grows.
    static bool readStatusFile(const QString &path, QJsonObject *status, QString *why);
    // The file for a person, one figure a line.
    static QString statusText(const QJsonObject &status);
    // Whether the file is older than three of its poll intervals at now.
    static bool isStale(const QJsonObject &status, const QDateTime &now);
    // The file's state as --status tells it: "stale" when the daemon did
    // not write "stopped" and its process is gone or the file is stale.
    static QString shownState(const QJsonObject &status, const QDateTime &now);
    // --status's exit code for that state: 0 starting, running, waiting;
    // 1 stopping, stopped, stale.
    static int shownStateExitCode(const QString &state);

private:
    QString progressLine(quint64 change) const;
    void write();

    QString statusFile;
    QString version;
    QString server;
    int pollSeconds = 30;
    int progressIntervalMs = defaultProgressIntervalMs;
    qint64 processId = 0;
    QDateTime startTime;

    State currentState = Starting;
    QString reason;
    quint64 counter = 0;
    quint64 newest = 0;
    qint64 stored = 0;
    qint64 without = 0;
    qint64 givenUp = 0;
    qint64 deleted = 0;
    QDateTime lastPoll;
    QDateTime lastStored;
    QDateTime lastWrite;

    // Render times: counts per bucket (the last one +Inf), their sum, and
    // the renders by result.
    std::array<qint64, renderBuckets.size() + 1> bucketCounts{};
    double renderSecondsSum = 0;
    QMap<QString, qint64> rendersByResult;

    // The catch-up under way: its first change, its clock, the last line.
    bool catchingUp = false;
    quint64 catchUpFirst = 0;
    QElapsedTimer catchUpClock;
    qint64 lastProgressMs = 0;

    bool writeFailureLogged = false;
    QElapsedTimer sinceWrite;
    QTimer *writeTimer = nullptr; // a child
};
