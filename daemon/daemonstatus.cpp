// DaemonStatus (see daemonstatus.h).

#include "daemon/daemonstatus.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <limits>

#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "daemon/systemdnotify.h"
#include "daemon/systemerrortext.h"
#include "support/platform/fileio.h"
#include "support/platform/ids.h"
#include "support/platform/process.h"
#include "support/platform/storefile.h"
#include "support/platform/syserror.h"

namespace
{

// The status file is small; a larger one is not the daemon's.
constexpr qint64 maxStatusFileBytes = 64 * 1024;
// Counted in poll intervals, because keepFresh renews the file about once per interval; a single
// late write does not yet make the status stale.
constexpr int staleAfterIntervals = 3;

// A time that was never set becomes JSON null, which statusText shows as "never". Others are
// written in UTC, in the format isStale parses.
QJsonValue statusTimeValue(const QDateTime &time)
{
    if (!time.isValid()) return QJsonValue(QJsonValue::Null);
    return time.toUTC().toString(Qt::ISODate);
}

QString metricNumber(double value)
{
    // 15 significant digits keep a bound such as 0.1 from being printed with its binary rounding
    // error.
    return QString::number(value, 'g', 15);
}

// About how long, as a person says it: "40 s", "12 min", "3 h 05 min".
QString aboutDuration(qint64 seconds)
{
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    // Rounds to the nearest minute before hours are split off: 90 s gives "2 min", and 3570 s
    // gives 60 minutes and so "1 h 00 min", never "60 min".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A label value of the text format: backslash, quote and line break escaped.
QString metricLabelValue(const QString &text)
{
    QString value = text;
    // Backslashes must go first; later, this step would double the ones that the quote and line
    // break replacements insert.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

} // namespace

// The detailed names, used for the "activity" field and the systemd status line. The empty string
// at the end is reached only by a value outside the enum.
QString DaemonStatus::stateName(State state)
{
    switch (state)
    {
    case Starting:
        return QStringLiteral("starting");
    case Polling:
        return QStringLiteral("polling");
    case Working:
        return QStringLiteral("working");
    case WaitingForServer:
        return QStringLiteral("waiting for the server");
    case WaitingForRoom:
        return QStringLiteral("waiting for room");
    case Stopping:
        return QStringLiteral("stopping");
    case Stopped:
        return QStringLiteral("stopped");
    }
    return QString();
}

// Folds the seven states into five for monitors. These strings are compared elsewhere in this
// file: shownState looks for "stopped", shownStateExitCode for the healthy ones, so a renamed
// state has to change there too.
QString DaemonStatus::publicStateName(State state)
{
    switch (state)
    {
    case Starting:
        return QStringLiteral("starting");
    case Polling:
    case Working:
        return QStringLiteral("running");
    case WaitingForServer:
    case WaitingForRoom:
        return QStringLiteral("waiting");
    case Stopping:
        return QStringLiteral("stopping");
    case Stopped:
        return QStringLiteral("stopped");
    }
    return QString();
}

// Has to hold every name publicStateName can return; a state left out would give duvadad_state no
// sample with the value 1.
const QStringList &DaemonStatus::publicStateNames()
{
    static const QStringList names = {QStringLiteral("starting"), QStringLiteral("running"),
                                      QStringLiteral("waiting"), QStringLiteral("stopping"),
                                      QStringLiteral("stopped")};
    return names;
}

DaemonStatus::DaemonStatus(const QString &statusPath, QObject *parent)
    : QObject(parent), statusFile(statusPath), processId(Platform::ProcessId()),
      startTime(QDateTime::currentDateTimeUtc())
{
    writeTimer = new QTimer(this);
    // Fires once per delayed write; update starts it again when the next one is needed.
    writeTimer->setSingleShot(true);
    connect(writeTimer, &QTimer::timeout, this, &DaemonStatus::write);
}

DaemonStatus::~DaemonStatus() = default;

QString DaemonStatus::metricsPath() const
{
    if (statusFile.isEmpty()) return QString();
    return QFileInfo(statusFile).absolutePath() + QLatin1Char('/') + QLatin1String(metricsFileName);
}

void DaemonStatus::setIdentity(const QString &versionText, const QString &serverAddress,
                               int pollIntervalSeconds)
{
    version = versionText;
    server = serverAddress;
    // At least 1, so a zero or negative setting cannot make keepFresh ask for a write at each
    // call.
    pollSeconds = qMax(1, pollIntervalSeconds);
}

void DaemonStatus::setState(State state, const QString &why)
{
    // Repeating the same state and reason neither notifies systemd nor writes the file, so a long
    // unchanged state relies on keepFresh to renew the time stamp.
    if (state == currentState && why == reason) return;
    currentState = state;
    reason = why;
    // What systemctl status shows beside the unit.
    SystemdNotify::status(why.isEmpty() ? stateName(state)
                                        : stateName(state) + QStringLiteral(": ") + why);
    update();
}

// Only stores the value; it reaches the files with the next write that something else causes.
void DaemonStatus::setCounter(quint64 value)
{
    counter = value;
}

void DaemonStatus::setNewestChange(quint64 change)
{
    newest = change;
}

void DaemonStatus::pollReachedServer()
{
    lastPoll = QDateTime::currentDateTimeUtc();
}

void DaemonStatus::previewStored()
{
    ++stored;
    lastStored = QDateTime::currentDateTimeUtc();
    update();
}

// Requests no write of its own. changeDone calls update, which brings such counts into the files.
void DaemonStatus::previewWithout()
{
    ++without;
}

void DaemonStatus::revisionGivenUp()
{
    ++givenUp;
}

void DaemonStatus::previewDeleted()
{
    ++deleted;
}

void DaemonStatus::renderFinished(qint64 milliseconds, const QString &result)
{
    const double seconds = double(milliseconds) / 1000.0;
    std::size_t bucket = 0;
    // Stops at the first bound that is not below the time, so a render exactly at a bound counts
    // for it, as the "le" label demands. A time above all bounds ends one past the last, so
    // bucketCounts needs one slot more than renderBuckets.
    while (bucket < renderBuckets.size() && seconds > renderBuckets[bucket])
        ++bucket;
    // Each render is counted in one slot only; metricsText adds the slots up.
    ++bucketCounts[bucket];
    renderSecondsSum += seconds;
    ++rendersByResult[result];
}

// Depends on setNewestChange having been called first. With 100 as the newest change, starting 99
// begins a catch-up and starting 100 does not; while one runs, further calls change nothing.
void DaemonStatus::changeStarted(quint64 change)
{
    // More than one change left, this one included: a catch-up.
    if (catchingUp || newest <= change) return;
    catchingUp = true;
    catchUpFirst = change;
    catchUpClock.start();
    // Measured from the clock's start, so the first progress line appears only after a full
    // progress interval.
    lastProgressMs = 0;
}

QString DaemonStatus::changeDone(quint64 change)
{
    // Comes before the early returns, so the files are renewed outside a catch-up too.
    update();
    if (!catchingUp) return QString();
    // Reaching the newest change ends the catch-up with a final line, whatever time has passed
    // since the last one.
    if (change >= newest) return caughtUp();
    const qint64 elapsed = catchUpClock.elapsed();
    if (elapsed - lastProgressMs < progressIntervalMs) return QString();
    lastProgressMs = elapsed;
    return progressLine(change);
}

// Clears the flag first, so a second call returns an empty text and a later changeStarted can
// begin a new catch-up. The line is worded as if the newest change had just been done.
QString DaemonStatus::caughtUp()
{
    if (!catchingUp) return QString();
    catchingUp = false;
    return progressLine(newest);
}

QString DaemonStatus::progressLine(quint64 change) const
{
    // Both ends are included. With first 101, change 150 and newest 200, done is 50 of 100, 50 are
    // left, and 60 s elapsed gives 1.2 s per change and "1 min" to go. The comparisons keep the
    // unsigned subtractions from wrapping around.
    const quint64 done = change >= catchUpFirst ? change - catchUpFirst + 1 : 0;
    const quint64 all = newest >= catchUpFirst ? newest - catchUpFirst + 1 : 1;
    const quint64 left = newest > change ? newest - change : 0;
    // Integer division rounds down, so 100 % appears only when nothing is left; the cap covers a
    // change beyond the newest.
    const int percent = int(qMin<quint64>(100, done * 100 / qMax<quint64>(1, all)));
    // Nothing done yet gives a pace of 0 instead of a division by zero.
    const double secondsPerChange =
        done == 0 ? 0 : double(catchUpClock.elapsed()) / 1000.0 / double(done);
    const qint64 leftSeconds = qint64(secondsPerChange * double(left) + 0.5);
    return QStringLiteral("Catching up: changelist %1 of %2 (%3%), %4 previews stored, %5 "
                          "without, %6 given up; about %7 left at the pace so far.")
        .arg(change)
        .arg(newest)
        .arg(percent)
        .arg(stored)
        .arg(without)
        .arg(givenUp)
        .arg(aboutDuration(leftSeconds));
}

void DaemonStatus::update()
{
    // A running timer already covers this change, because write gathers the values when it fires,
    // not when it was started.
    if (statusFile.isEmpty() || writeTimer->isActive()) return;
    // Before the first write the full interval counts as passed, so that write happens at once.
    // Later ones wait only for the remainder.
    const qint64 since = sinceWrite.isValid() ? sinceWrite.elapsed() : minimumWriteIntervalMs;
    if (since >= minimumWriteIntervalMs)
        write();
    else
        writeTimer->start(int(minimumWriteIntervalMs - since));
}

void DaemonStatus::writeNow()
{
    // Stops a delayed write that would otherwise repeat this one shortly after.
    writeTimer->stop();
    write();
}

void DaemonStatus::keepFresh()
{
    // Renews "updated" even when nothing else changed, since isStale judges by that field. It sets
    // up no timer, so the caller has to call it regularly, and it still goes through the limit in
    // update.
    if (!sinceWrite.isValid() || sinceWrite.elapsed() >= qint64(pollSeconds) * 1000) update();
}

QJsonObject DaemonStatus::toJson() const
{
    // The counter names the next change to examine, so both ends count: counter 98 with newest 100
    // gives 3, counter 101 gives 0. A counter of 0 also gives 0.
    const quint64 behind = newest >= counter && counter != 0 ? newest - counter + 1 : 0;
    // These keys are read back by isStale, shownState and statusText, so a renamed one must change
    // there as well. The unsigned numbers are cast because QJsonValue has no constructor for them.
    return QJsonObject{
        {"state", publicStateName(currentState)},
        {"activity", stateName(currentState)},
        {"reason", reason},
        {"counter", qint64(counter)},
        {"newestChange", qint64(newest)},
        {"changesBehind", qint64(behind)},
        {"previewsStored", stored},
        {"previewsWithout", without},
        {"revisionsGivenUp", givenUp},
        {"previewsDeleted", deleted},
        {"lastPollSuccess", statusTimeValue(lastPoll)},
        {"lastPreviewStored", statusTimeValue(lastStored)},
        {"updated", statusTimeValue(lastWrite)},
        {"started", statusTimeValue(startTime)},
        {"pollIntervalSeconds", pollSeconds},
        {"processId", processId},
        {"version", version},
        {"server", server},
    };
}

// Builds the Prometheus text format: family writes the HELP and TYPE lines, which have to come
// before the samples of the same name. The figures come from the same fields as toJson.
QString DaemonStatus::metricsText() const
{
    QString text;
    const auto family = [&text](const char *name, const char *type, const char *help)
    {
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                    .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    };
    const auto sample = [&text](const QString &name, const QString &value)
    { text += name + QLatin1Char(' ') + value + QLatin1Char('\n'); };
    const auto number = [](qint64 value) { return QString::number(value); };
    const quint64 behind = newest >= counter && counter != 0 ? newest - counter + 1 : 0;

    family("duvadad_up", "gauge", "1 while the daemon runs, 0 once it stopped.");
    // Already 0 while stopping, before the process has ended.
    sample(QStringLiteral("duvadad_up"), currentState == Stopping || currentState == Stopped
                                             ? QStringLiteral("0")
                                             : QStringLiteral("1"));
    family("duvadad_state", "gauge", "1 for the state the daemon is in, 0 for the others.");
    // Writes a sample for every state, so the previous one drops to 0 instead of keeping its last
    // 1.
    for (const QString &state : publicStateNames())
        sample(QStringLiteral("duvadad_state{state=\"%1\"}").arg(state),
               state == publicStateName(currentState) ? QStringLiteral("1") : QStringLiteral("0"));
    family("duvadad_counter", "gauge", "The workspace counter: the next change to examine.");
    sample(QStringLiteral("duvadad_counter"), number(qint64(counter)));
    family("duvadad_newest_change", "gauge", "The newest submitted change the daemon knows.");
    sample(QStringLiteral("duvadad_newest_change"), number(qint64(newest)));
    family("duvadad_changes_behind", "gauge",
           "Changes from the counter to the newest change, both included.");
    sample(QStringLiteral("duvadad_changes_behind"), number(qint64(behind)));
    family("duvadad_previews_stored_total", "counter", "Previews stored since the start.");
    sample(QStringLiteral("duvadad_previews_stored_total"), number(stored));
    family("duvadad_previews_without_total", "counter",
           "Image files left without a preview (no image, unreadable) since the start.");
    sample(QStringLiteral("duvadad_previews_without_total"), number(without));
    family("duvadad_revisions_given_up_total", "counter",
           "File revisions given up after their attempts since the start.");
    sample(QStringLiteral("duvadad_revisions_given_up_total"), number(givenUp));
    family("duvadad_last_poll_success_timestamp_seconds", "gauge",
           "When a poll last reached the server (Unix time); 0 before the first.");
    sample(QStringLiteral("duvadad_last_poll_success_timestamp_seconds"),
           number(lastPoll.isValid() ? lastPoll.toSecsSinceEpoch() : 0));
    family("duvadad_render_seconds", "histogram", "The time of each render, in seconds.");
    qint64 cumulative = 0;
    for (std::size_t bucket = 0; bucket < renderBuckets.size(); ++bucket)
    {
        // Histogram buckets include all smaller ones: slots of 2, 3 and 1 are written as 2, 5 and
        // 6.
        cumulative += bucketCounts[bucket];
        sample(QStringLiteral("duvadad_render_seconds_bucket{le=\"%1\"}")
                   .arg(metricNumber(renderBuckets[bucket])),
               number(cumulative));
    }
    // Adds the renders above the largest bound. The "+Inf" bucket then equals the total, which is
    // why the count below uses the same number.
    cumulative += bucketCounts.back();
    sample(QStringLiteral("duvadad_render_seconds_bucket{le=\"+Inf\"}"), number(cumulative));
    sample(QStringLiteral("duvadad_render_seconds_sum"), metricNumber(renderSecondsSum));
    sample(QStringLiteral("duvadad_render_seconds_count"), number(cumulative));
    family("duvadad_renders_total", "counter", "Renders since the start, by their result.");
    // The fixed list gives each of these results a sample from the start, with 0 for one that has
    // not occurred. A result outside it is counted by renderFinished but gets no line here.
    for (const QString &result :
         {QStringLiteral("rendered"), QStringLiteral("failed"), QStringLiteral("unavailable")})
        sample(QStringLiteral("duvadad_renders_total{result=\"%1\"}").arg(metricLabelValue(result)),
               number(rendersByResult.value(result)));
    return text;
}

void DaemonStatus::write()
{
    // Restarted before the attempt, so a failed write also waits out the minimum interval before
    // update tries again.
    sinceWrite.start();
    // Must precede toJson, which puts this time into "updated".
    lastWrite = QDateTime::currentDateTimeUtc();
    if (statusFile.isEmpty()) return;
    // A file that cannot be written costs the monitor its figures, never
    // the daemon its work: the next write tries again.
    // The first failure is logged, once: a monitor that finds no file can
    // learn why from the log.
    const auto replace = [this](const QString &path, const QByteArray &bytes)
    {
        // Leaves on success, and also on failure once one has been logged. The flag is shared by
        // both files, so a failing status file keeps a failing metrics file out of the log.
        if (Platform::ReplaceFileReadable(QFile::encodeName(path).constData(), bytes.constData(),
                                          unsigned(bytes.size())) == 0 ||
            writeFailureLogged)
            return;
        writeFailureLogged = true;
        DebugLog::write(0, "status",
                        QStringLiteral("Can't write the status file %1: %2; the daemon goes on "
                                       "without it.")
                            .arg(path, systemErrorText(Platform::LastError())));
    };
    // The two files are replaced independently: a failure of the first does not keep the second
    // from being written.
    replace(statusFile, QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    replace(metricsPath(), metricsText().toUtf8());
}

bool DaemonStatus::readStatusFile(const QString &path, QJsonObject *status, QString *why)
{
    // The caller's status is filled only on success and why only on failure. The descriptor is
    // open only after the Opened case, since every other case returns.
    int fd = -1;
    switch (Platform::OpenRegularFile(QFile::encodeName(path).constData(), &fd))
    {
    case Platform::RegularFileOpen::Opened:
        break;
    case Platform::RegularFileOpen::Missing:
        *why = QStringLiteral("no such file");
        return false;
    case Platform::RegularFileOpen::SymbolicLink:
        *why = QStringLiteral("a symbolic link, not followed");
        return false;
    case Platform::RegularFileOpen::NotRegular:
        *why = QStringLiteral("not a regular file");
        return false;
    case Platform::RegularFileOpen::Failed:
        *why = systemErrorText(Platform::LastError());
        return false;
    }
    // One byte more than allowed tells a file that is too large from one of exactly the limit,
    // without reading the rest: 65536 bytes pass, 65537 do not.
    QByteArray bytes(maxStatusFileBytes + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size())
    {
        const int64_t n = Platform::ReadFile(fd, bytes.data() + got, bytes.size() - got);
        // A read may return less than asked, hence the loop. An error ends it like the end of the
        // file, and the bytes read so far go on to the checks below.
        if (n <= 0) break;
        got += n;
    }
    // Closed before the checks, so none of the returns below leaks the descriptor.
    Platform::CloseFile(fd);
    bytes.truncate(got);
    if (bytes.size() > maxStatusFileBytes)
    {
        *why = QStringLiteral("larger than a status file");
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A "state" string is all that is demanded; other fields may be missing, and the functions
    // that read them supply defaults.
    if (!document.isObject() || !document.object().value("state").isString())
    {
        *why = QStringLiteral("not a status file");
        return false;
    }
    *status = document.object();
    return true;
}

bool DaemonStatus::isStale(const QJsonObject &status, const QDateTime &now)
{
    const QDateTime updated =
        QDateTime::fromString(status.value("updated").toString(), Qt::ISODate);
    // A missing interval counts as 30 s, and one below 1 as 1.
    const qint64 interval = qMax<qint64>(1, status.value("pollIntervalSeconds").toInteger(30));
    // At 30 s an age of 90 s is still fresh and 91 s is stale. A missing or unreadable time is
    // stale, while one in the future is not, since its age is negative.
    return !updated.isValid() || updated.secsTo(now) > staleAfterIntervals * interval;
}

QString DaemonStatus::shownState(const QJsonObject &status, const QDateTime &now)
{
    const QString state = status.value("state").toString();
    // Tested first: a stopped daemon has no process and no longer renews its file, so both tests
    // below would call it stale.
    if (state == QLatin1String("stopped")) return state;
    const qint64 pid = status.value("processId").toInteger(0);
    // The range check keeps the cast to int from cutting off a larger number and testing another
    // process. Without a usable id, only the age decides.
    if (pid > 0 && pid <= std::numeric_limits<int>::max() && !Platform::ProcessExists(int(pid)))
        return QStringLiteral("stale");
    // Needed even when the process exists, since its number may have passed to another program or
    // the daemon may hang.
    return isStale(status, now) ? QStringLiteral("stale") : state;
}

// Expects the result of shownState: "stopping", "stopped", "stale" and any unknown text give 1.
int DaemonStatus::shownStateExitCode(const QString &state)
{
    return state == QLatin1String("starting") || state == QLatin1String("running") ||
                   state == QLatin1String("waiting")
               ? 0
               : 1;
}

// Prints the state field as it stands in the object and does not consult shownState.
QString DaemonStatus::statusText(const QJsonObject &status)
{
    const auto text = [&status](const char *key)
    {
        const QJsonValue value = status.value(QLatin1String(key));
        // Fits the times, which are null before their first event, but a missing text field gives
        // "never" too; reason and activity are therefore cleared below.
        if (value.isNull() || value.isUndefined()) return QStringLiteral("never");
        if (value.isDouble()) return QString::number(value.toInteger());
        // The strings come from a file and go to a console, so control characters are escaped
        // first.
        return ControlText::escaped(value.toString());
    };
    QString reasonText = text("reason");
    if (reasonText.isEmpty() || reasonText == QLatin1String("never")) reasonText.clear();
    QStringList lines;
    QString activity = text("activity");
    if (activity == QLatin1String("never")) activity.clear();
    // The activity is left out when it repeats the state: "State: starting", but "State: running,
    // polling". A reason follows in brackets.
    lines << QStringLiteral("State: %1%2%3")
                 .arg(text("state"),
                      activity.isEmpty() || activity == text("state")
                          ? QString()
                          : QStringLiteral(", ") + activity,
                      reasonText.isEmpty() ? QString()
                                           : QStringLiteral(" (") + reasonText + QLatin1Char(')'));
    lines << QStringLiteral("Daemon: process %1, version %2, server %3, started %4")
                 .arg(text("processId"), text("version"), text("server"), text("started"));
    lines << QStringLiteral("Counter: %1; newest change: %2; changes behind: %3")
                 .arg(text("counter"), text("newestChange"), text("changesBehind"));
    lines << QStringLiteral("Since the start: %1 previews stored, %2 without a preview, %3 "
                            "given up, %4 deleted")
                 .arg(text("previewsStored"), text("previewsWithout"), text("revisionsGivenUp"),
                      text("previewsDeleted"));
    lines << QStringLiteral("Last poll that reached the server: %1").arg(text("lastPollSuccess"));
    lines << QStringLiteral("Last preview stored: %1").arg(text("lastPreviewStored"));
    lines << QStringLiteral("Written: %1 (polls every %2 s)")
                 .arg(text("updated"), text("pollIntervalSeconds"));
    // Joined without a line break at the end; that is left to whoever prints the text.
    return lines.join(QLatin1Char('\n'));
}

#include "moc_daemonstatus.cpp"
