// The diagnostic log: the process-wide state, line writing with prefix,
// indentation and date lines, the size limit, and reading, completing and
// watching the log configuration file.
//
// Lines are gathered in memory and written in one go: by a flusher thread
// within a second of the first unwritten line, when enough has gathered, on
// every change of output, at exit and on the fatal path (Platform's end of
// process). A write and a size check for every line were most of what a
// busy daemon's main thread asked of the kernel.

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"

#include "coreutil/controltext.h"
#include "coreutil/ownfile.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include "support/ascii.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"
#include "support/platform/ids.h"
#include "support/platform/signals.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace DebugLog
{

namespace
{

// Constant-initialised, so categories may point at it before anything else
// of the log exists.
constinit std::atomic<bool> loggingOn{false};
constinit std::atomic<int> depth{0};

constexpr int maxIndent = 140;

// Gathered lines are written at the latest this long after the first of
// them, and at once when flushBytes have gathered.
constexpr int flushIntervalMs = 1000;
constexpr qsizetype flushBytes = 64 * 1024;
// How long the end-of-process flush waits for a lock another thread holds.
constexpr int exitFlushWaitMs = 200;
// How often, at most, the output's path is compared with the open file.
constexpr std::chrono::milliseconds rotationCheckIntervalMs{1000};

struct State;
// Caller holds the mutex. Opens the output's path afresh when it no longer
// names the open file.
void followRotation(State &s);

struct State
{
    QHash<QString, PtrUtil::Ptr<Category>> registry;
    std::unique_ptr<QFile> output;
    // Lines not yet written to output, and output's size as this process
    // has made it (the lines it wrote since it was opened or cut).
    QByteArray pending;
    qint64 outputSize = 0;
    // Standard primitives, not Qt's: the thread sanitizer cannot see the
    // unlock inside a Qt wait, and would take the next lock for a second one.
    std::condition_variable_any linesPending;
    std::thread flusher;
    int flushInterval = flushIntervalMs;
    quint64 writes = 0; // of gathered lines, counted for the flusher
    bool stopping = false;
    qint64 sizeLimit = 0;
    // When the output's path was last compared with the open file.
    std::chrono::steady_clock::time_point lastRotationCheck;
    std::chrono::milliseconds rotationCheckInterval = rotationCheckIntervalMs;
    std::unique_ptr<QFileSystemWatcher> watcher;
    std::unique_ptr<FileListener> listener;
    PrefixFormat format;
    std::timed_mutex mutex;
    // Date and hour of the last date line; an invalid date before the first.
    QDate lastDate;
    int lastHour = -1;
    std::function<QDateTime()> clock;

    ~State()
    {
        // The listener is connected to the watcher; drop it first.
        listener.reset();
        watcher.reset();
        {
            QMutexLocker lock(&mutex);
            stopping = true;
            linesPending.notify_all();
        }
        if (flusher.joinable()) flusher.join();
        QMutexLocker lock(&mutex);
        writePending();
    }

    // Caller holds the mutex. The lines go whole or, on a failed write,
    // are dropped: a log must not grow without bound in memory. They go
    // to the file the output's path names now (follow), so that lines
    // gathered while a rotation moved the log land in the new one.
    void writePending(bool follow = true)
    {
        if (pending.isEmpty()) return;
        if (follow) followRotation(*this);
        ++writes;
        if (output && output->isOpen())
        {
            output->write(pending);
            // From the file, once per write: another writer of the same
            // file (or one that cut it) counts towards the size limit too.
            outputSize = output->size();
        }
        pending.clear();
    }

    // Caller holds the mutex.
    void startFlusher()
    {
        if (flusher.joinable() || stopping) return;
        Platform::SetEndProcessFlush(&flushAtEnd);
        flusher = std::thread(
            [this]
            {
                QMutexLocker lock(&mutex);
                while (!stopping)
                {
                    if (pending.isEmpty())
                    {
                        linesPending.wait(mutex);
                        continue;
                    }
                    // Lines that come meanwhile join the same write. A
                    // write by another hand meanwhile (a flush) starts the
                    // wait afresh for the lines after it.
                    const QDeadlineTimer due(flushInterval);
                    const quint64 seen = writes;
                    while (!stopping && seen == writes && !due.hasExpired())
                        linesPending.wait_for(mutex,
                                              std::chrono::milliseconds(due.remainingTime()));
                    if (seen == writes) writePending();
                }
            });
    }
};

State &state()
{
    static State instance;
    return instance;
}

// The local time of day, by its fields. Not QDateTime::currentDateTime:
// that asks the C library to read the time zone again (tzset), which with
// no TZ in the environment checks /etc/localtime with a system call, once
// for every line. localtime_r keeps the zone it read first. The fields are
// held as UTC only so that nothing converts them again.
QDateTime localNow()
{
    struct timespec ts = {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm fields = {};
    if (!::localtime_r(&ts.tv_sec, &fields)) return QDateTime::currentDateTime();
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, std::min(fields.tm_sec, 59),
                           int(ts.tv_nsec / 1000000)),
                     Qt::UTC);
}

// A time format that shows the zone ('t') gets the time with its zone.
QDateTime now(const State &s)
{
    if (s.clock) return s.clock();
    return s.format.time.contains(QLatin1Char('t')) ? QDateTime::currentDateTime() : localNow();
}

// Bumped in the child of every fork, whose threads get numbers of their own.
constinit std::atomic<unsigned> forkGeneration{0};

// The thread's number, asked of the kernel once per thread (and again in a
// forked child) rather than for every line.
quint32 currentThreadNumber()
{
    static const bool watchingForks =
        Platform::OnForkInChild([] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    thread_local unsigned generation = ~0u;
    thread_local quint32 number = 0;
    const unsigned current = forkGeneration.load(std::memory_order_relaxed);
    if (!watchingForks || generation != current)
    {
        number = static_cast<quint32>(Platform::ThreadId());
        generation = current;
    }
    return number;
}

QString outputPathFor(const QString &path)
{
    return (path.isEmpty() || path == QLatin1String("-")) ? QStringLiteral("stdout.txt") : path;
}

QFileDevice::FileError errorOf(const QFile &file)
{
    return file.error() == QFileDevice::NoError ? QFileDevice::OpenError : file.error();
}

// Opens the output for appending without touching the state; null, with the
// reason in error (and in words in reason, when given), when it cannot be
// opened.
std::unique_ptr<QFile> openOutput(const QString &path, QFileDevice::FileError &error,
                                  QString *reason = nullptr)
{
    auto file = std::make_unique<QFile>(outputPathFor(path));
    // Only a regular file of this user is a log: a FIFO planted at the name
    // must not hold the program in its open, nor a link lead the lines
    // elsewhere. That checked open also makes a new log, the owner's alone:
    // it names files, users and servers. The file is then opened by its
    // name (the size limit's cut reopens it so) and must be the one
    // checked.
    Platform::OpenRequest request;
    request.access = 1;
    request.create = true;
    request.append = true;
    request.mode = 0600;
    QString why;
    const int checked = OwnFile::open(file->fileName(), request, nullptr, &why);
    if (checked < 0)
    {
        error = QFileDevice::OpenError;
        if (reason) *reason = why;
        return nullptr;
    }
    // Unbuffered: the log gathers its lines itself.
    const bool opened =
        file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    const bool same = opened && Platform::IsSameFile(checked, file->handle());
    Platform::CloseFile(checked);
    if (!same)
    {
        error = opened ? QFileDevice::OpenError : errorOf(*file);
        if (reason)
            *reason = opened ? QStringLiteral("it was replaced while it was opened")
                             : file->errorString();
        return nullptr;
    }
    return file;
}

// A line of the log's own, like the date lines: "# ", the date and time,
// the text.
QByteArray noteLine(const State &s, const QString &text)
{
    return "# " + now(s).toString(QStringLiteral("yyyy/MM/dd:hh:mm:ss")).toUtf8() + ' ' +
           ControlText::escaped(text).toUtf8() + "\r\n";
}

void followRotation(State &s)
{
    if (!s.output || !s.output->isOpen()) return;
    const auto checked = std::chrono::steady_clock::now();
    if (checked - s.lastRotationCheck < s.rotationCheckInterval) return;
    s.lastRotationCheck = checked;
    Platform::FileStatus open;
    Platform::FileStatus named;
    if (Platform::StatDescriptor(s.output->handle(), &open) != 0) return;
    const QString path = s.output->fileName();
    if (Platform::StatPath(QFile::encodeName(path).constData(), &named) == 0 &&
        named.device == open.device && named.inode == open.inode)
        return;
    // One that cannot be opened now (its folder gone too) is tried again
    // at the next check; the lines go to the old file meanwhile.
    QFileDevice::FileError error = QFileDevice::NoError;
    std::unique_ptr<QFile> file = openOutput(path, error);
    if (!file) return;
    s.output = std::move(file);
    s.pending.prepend(noteLine(
        s, QStringLiteral("Reopened the log file %1: that path no longer named the file being "
                          "written (moved or removed, as by a log rotation).")
               .arg(path)));
    s.outputSize = s.output->size();
}

void setError(QFileDevice::FileError *error, QFileDevice::FileError value)
{
    if (error) *error = value;
}

// Caller holds the mutex. The lines gathered so far belong to the old
// output.
void replaceOutput(State &s, std::unique_ptr<QFile> file)
{
    s.writePending();
    s.output = std::move(file);
    s.outputSize = s.output ? s.output->size() : 0;
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

ConfigFileContents parseConfig(const QString &text)
{
    static const QRegularExpression pair(QStringLiteral("([^:]+):[ \\t]*(.*)"));
    ConfigFileContents contents;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines)
    {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0) line.truncate(hash);
        const QRegularExpressionMatch match = pair.match(line);
        if (!match.hasMatch()) continue;
        const QString key = match.captured(1).trimmed();
        const QString value = match.captured(2).trimmed();
        if (key.isEmpty()) continue;
        if (key == QLatin1String("log_output"))
        {
            contents.outputPath = unquoted(value);
            contents.hasOutput = true;
        }
        else if (key == QLatin1String("log_prefix"))
        {
            contents.prefix = unquoted(value);
            contents.hasPrefix = true;
        }
        else
        {
            bool ok = false;
            const int level = value.toInt(&ok, 10);
            contents.categories.insert(key, PtrUtil::Ptr<Category>(new Category(ok ? level : 0)));
        }
    }
    return contents;
}

enum class ReadResult
{
    Ok,
    Unreadable,
    // Something else than a regular file of this user is at its name.
    NotOwnFile,
    OutputFailed
};

// The reading behind readConfigFile, telling a file that could not be read
// apart from one whose "log_output" could not be opened.
ReadResult readConfig(const QString &path, ConfigFileContents &contents,
                      QFileDevice::FileError &error, QString *reason = nullptr)
{
    // As for the log itself: a FIFO planted at the name must not hold the
    // program in its open, nor a link or another user's file set its
    // levels and output.
    Platform::OwnFileOpen found = Platform::OwnFileOpen::Failed;
    const int fd = OwnFile::open(path, Platform::OpenRequest(), &found, reason);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        if (fd >= 0) Platform::CloseFile(fd);
        error = fd >= 0 ? errorOf(file) : QFileDevice::OpenError;
        return found == Platform::OwnFileOpen::Failed ? ReadResult::Unreadable
                                                      : ReadResult::NotOwnFile;
    }
    const QByteArray data = file.readAll();
    file.close();

    State &s = state();
    QMutexLocker lock(&s.mutex);
    contents = parseConfig(QString::fromUtf8(data));
    for (auto &category : s.registry)
        category->level.store(0, std::memory_order_relaxed);
    for (auto it = contents.categories.cbegin(); it != contents.categories.cend(); ++it)
    {
        auto registered = s.registry.find(it.key());
        if (registered != s.registry.end())
            (*registered)
                ->level.store(it.value()->level.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
        else
            s.registry.insert(it.key(), it.value());
    }
    if (contents.hasPrefix) s.format = parsePrefixFormat(contents.prefix);
    if (contents.hasOutput)
    {
        std::unique_ptr<QFile> output = openOutput(contents.outputPath, error);
        if (!output) return ReadResult::OutputFailed;
        replaceOutput(s, std::move(output));
    }
    return ReadResult::Ok;
}

QString categoryLine(const QString &name, qsizetype width, int level)
{
    return name.leftJustified(width) + QStringLiteral(" : ") + QString::number(level) +
           QStringLiteral("\r\n");
}

// Adds a line for each registered category the file does not list, so
// that the user's comments, prefix and output stay as they are.
bool appendMissingCategories(const QString &path, const ConfigFileContents &contents)
{
    QStringList lines;
    {
        State &s = state();
        QMutexLocker lock(&s.mutex);
        QStringList missing;
        qsizetype width = 0;
        for (auto it = s.registry.cbegin(); it != s.registry.cend(); ++it)
        {
            width = std::max(width, it.key().size());
            if (!contents.categories.contains(it.key())) missing << it.key();
        }
        std::sort(missing.begin(), missing.end());
        for (const QString &name : missing)
            lines << categoryLine(name, width,
                                  s.registry.value(name)->level.load(std::memory_order_relaxed));
    }
    QByteArray text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
    {
        // A last line without its line end would swallow the first one added.
        if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n") text += "\r\n";
        file.close();
    }
    text += lines.join(QString()).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return file.write(text) == text.size() && file.flush();
}

void printCreateFailure(const QString &path)
{
    std::printf("%s file could not be created.\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
}

const QRegularExpression &conversionPattern(char kind)
{
    // One conversion among literal text and "%%"; width and precision of at
    // most three digits, so a format cannot ask for a huge line.
    static const QRegularExpression integer(
        QStringLiteral("^(?:[^%]|%%)*%[-+ #0]*[0-9]{0,3}(?:\\.[0-9]{0,3})?[diouxX](?:[^%]|%%)*$"));
    static const QRegularExpression text(
        QStringLiteral("^(?:[^%]|%%)*%-?[0-9]{0,3}(?:\\.[0-9]{0,3})?s(?:[^%]|%%)*$"));
    return kind == 's' ? text : integer;
}

QString checkedFormat(const QString &format, char kind, const QString &fallback)
{
    return format.isEmpty() || isSafeFormat(format, kind) ? format : fallback;
}

} // namespace

Category::Category(int level) : level(level), enabled(&loggingOn) {}

Category::~Category() = default;

Category *Category::get(const char *name)
{
    const QString key = QString::fromUtf8(name ? name : "");
    State &s = state();
    QMutexLocker lock(&s.mutex);
    auto it = s.registry.find(key);
    if (it == s.registry.end())
        it = s.registry.insert(key, PtrUtil::Ptr<Category>(new Category(0)));
    return it->get();
}

void registerCategories()
{
    Category::get("startup");
}

QString indentation(int d)
{
    if (d <= 0) return QString();
    return QString(std::min(2 * qsizetype(d), qsizetype(maxIndent)), QLatin1Char(' '));
}

int indentDepth()
{
    return depth.load(std::memory_order_relaxed);
}

ScopedIndent::ScopedIndent()
{
    depth.fetch_add(1, std::memory_order_relaxed);
}

ScopedIndent::~ScopedIndent()
{
    depth.fetch_sub(1, std::memory_order_relaxed);
}

QString shortenedArgument(const QString &argument)
{
    constexpr qsizetype headLength = 16;
    if (argument.size() <= argumentLogLimit || argument.startsWith(QLatin1Char('/')))
        return argument;
    // A binary value travels as its hex digits, two per byte: its length is
    // the value's, not the digits'.
    const bool isHexValue =
        argument.size() % 2 == 0 &&
        std::all_of(argument.begin(), argument.end(),
                    [](QChar c)
                    { return c.unicode() < 0x80 && Ascii::IsHexDigit(char(c.unicode())); });
    QString digits = QString::number(isHexValue ? argument.size() / 2 : argument.toUtf8().size());
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    // A head that would end inside a surrogate pair ends before it.
    qsizetype head = headLength;
    if (argument.at(head - 1).isHighSurrogate()) --head;
    return argument.left(head) + QChar(0x2026) + QStringLiteral("(%1 bytes)").arg(digits);
}

void setEnabled(bool on)
{
    loggingOn.store(on, std::memory_order_relaxed);
}

bool isEnabled()
{
    return loggingOn.load(std::memory_order_relaxed);
}

bool isSafeFormat(const QString &format, char kind)
{
    return conversionPattern(kind).match(format).hasMatch();
}

QString takeTokenFormat(QString &prefix, const QString &name)
{
    const QRegularExpression token(QStringLiteral("%%1\\(([^\\)]+)\\)").arg(name));
    const QRegularExpressionMatch match = token.match(prefix);
    if (!match.hasMatch()) return QString();
    prefix.replace(match.capturedStart(), match.capturedLength(), QLatin1Char('%') + name);
    return match.captured(1);
}

PrefixFormat parsePrefixFormat(const QString &value)
{
    PrefixFormat format;
    format.prefix = value;
    format.time = takeTokenFormat(format.prefix, QStringLiteral("time"));
    format.thread = checkedFormat(takeTokenFormat(format.prefix, QStringLiteral("thread")), 'i',
                                  PrefixFormat().thread);
    format.level = checkedFormat(takeTokenFormat(format.prefix, QStringLiteral("level")), 'i',
                                 PrefixFormat().level);
    format.category = checkedFormat(takeTokenFormat(format.prefix, QStringLiteral("category")), 's',
                                    PrefixFormat().category);
    return format;
}

QString prefixFormatText(const PrefixFormat &format)
{
    QString text = format.prefix;
    // Only the first occurrence carries the format, as only the first is
    // taken back on reading; an empty format is written without
    // parentheses, which would not read back.
    const auto annotate = [&text](const QString &name, const QString &tokenFormat)
    {
        if (tokenFormat.isEmpty()) return;
        const QString token = QLatin1Char('%') + name;
        const qsizetype at = text.indexOf(token);
        if (at >= 0)
            text.insert(at + token.size(), QLatin1Char('(') + tokenFormat + QLatin1Char(')'));
    };
    annotate(QStringLiteral("time"), format.time);
    annotate(QStringLiteral("thread"), format.thread);
    annotate(QStringLiteral("level"), format.level);
    annotate(QStringLiteral("category"), format.category);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

namespace
{

// The time as the format shows it. The default format is written by hand:
// QDateTime::toString reads its format afresh at each call, for every line.
QString timeText(const QDateTime &when, const QString &format)
{
    if (!when.isValid() || format != QLatin1String("hh:mm:ss.zzz")) return when.toString(format);
    const QTime time = when.time();
    const auto digit = [](int n) { return QLatin1Char(char('0' + n % 10)); };
    QString text;
    text.reserve(12);
    for (const int part : {time.hour(), time.minute(), time.second()})
    {
        if (!text.isEmpty()) text += u':';
        text += digit(part / 10);
        text += digit(part);
    }
    const int msec = time.msec();
    text += u'.';
    text += digit(msec / 100);
    text += digit(msec / 10);
    text += digit(msec);
    return text;
}

} // namespace

QString formatPrefix(const PrefixFormat &format, const QDateTime &when, quint32 thread, int level,
                     const char *category)
{
    if (format.prefix.isEmpty()) return QString();
    QString prefix = format.prefix;
    if (!format.time.isEmpty())
        prefix.replace(QStringLiteral("%time"), timeText(when, format.time));
    // The printf-style formats were checked when they were read; one that
    // was set otherwise is checked again rather than trusted.
    if (!format.thread.isEmpty() && isSafeFormat(format.thread, 'i'))
        prefix.replace(QStringLiteral("%thread"),
                       QString::asprintf(format.thread.toUtf8().constData(), thread));
    if (!format.category.isEmpty() && isSafeFormat(format.category, 's'))
        prefix.replace(QStringLiteral("%category"),
                       category ? QString::asprintf(format.category.toUtf8().constData(), category)
                                : QString());
    if (!format.level.isEmpty() && isSafeFormat(format.level, 'i'))
        prefix.replace(QStringLiteral("%level"),
                       QString::asprintf(format.level.toUtf8().constData(), level));
    return prefix;
}

void write(int level, const char *category, const QString &text)
{
    // Lines carry names and texts from outside (depot paths, a server's
    // words): their control characters must neither forge a line nor reach
    // the terminal of whoever reads the log.
    const QString message = ControlText::escaped(text, ControlText::LineBreaks::Kept);
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.output) return;
    if (s.sizeLimit != 0 && s.outputSize + s.pending.size() >= s.sizeLimit)
    {
        const qint64 half = s.sizeLimit / 2;
        s.writePending();
        // A failure still lets the line through.
        if (half != 0)
            keepFileTail(*s.output, half,
                         [&s](qint64 cut)
                         {
                             return noteLine(
                                 s, QStringLiteral("The log reached its size limit of %1 bytes: "
                                                   "its oldest %2 bytes were cut.")
                                        .arg(s.sizeLimit)
                                        .arg(cut));
                         });
        s.outputSize = s.output->isOpen() ? s.output->size() : 0;
    }
    const QDateTime when = now(s);
    const QString prefix = formatPrefix(s.format, when, currentThreadNumber(), level, category);
    const QString indent = indentation(depth.load(std::memory_order_relaxed));
    // The date too: after a quiet day the same hour would otherwise come
    // round without a date line.
    if (!s.output->isOpen()) return; // lost when a cut could not reopen it
    const QDate date = when.date();
    const int hour = when.time().hour();
    const bool wasEmpty = s.pending.isEmpty();
    if (hour != s.lastHour || date != s.lastDate)
    {
        s.pending += "# " + when.toString(QStringLiteral("yyyy/MM/dd:hh:mm:ss")).toUtf8() + "\r\n";
        s.lastHour = hour;
        s.lastDate = date;
    }
    s.pending += prefix.toUtf8();
    s.pending += indent.toUtf8();
    s.pending += message.toUtf8();
    s.pending += "\r\n";
    if (s.pending.size() >= flushBytes)
    {
        s.writePending();
        return;
    }
    s.startFlusher();
    if (wasEmpty) s.linesPending.notify_one();
}

void flush()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.writePending();
}

void flushAtEnd()
{
    State &s = state();
    if (!s.mutex.try_lock_for(std::chrono::milliseconds(exitFlushWaitMs))) return;
    // A failing process opens no files.
    s.writePending(false);
    s.mutex.unlock();
}

bool setOutputFile(const QString &path, QFileDevice::FileError *error, QString *reason)
{
    QFileDevice::FileError openError = QFileDevice::NoError;
    std::unique_ptr<QFile> file = openOutput(path, openError, reason);
    setError(error, openError);
    if (!file) return false;
    State &s = state();
    QMutexLocker lock(&s.mutex);
    replaceOutput(s, std::move(file));
    return true;
}

void setMaxFileSize(qint64 bytes)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.sizeLimit = std::max<qint64>(bytes, 0);
    s.writePending();
    if (s.output && s.output->isOpen()) s.outputSize = s.output->size();
}

bool readConfigFile(const QString &path, ConfigFileContents *contents,
                    QFileDevice::FileError *error)
{
    ConfigFileContents read;
    QFileDevice::FileError readError = QFileDevice::NoError;
    const bool ok = readConfig(path, read, readError) == ReadResult::Ok;
    setError(error, readError);
    if (contents) *contents = std::move(read);
    return ok;
}

bool writeConfigTemplate(const QString &path, QFileDevice::FileError *error)
{
    QByteArray text;
    {
        State &s = state();
        QMutexLocker lock(&s.mutex);
        QStringList names = s.registry.keys();
        std::sort(names.begin(), names.end());
        qsizetype width = 0;
        for (const QString &name : names)
            width = std::max(width, name.size());
        QString body = QStringLiteral("# Prefix format\r\nlog_prefix : ") +
                       prefixFormatText(s.format) + QStringLiteral("\r\n\r\n");
        for (const QString &name : names)
            body += categoryLine(name, width,
                                 s.registry.value(name)->level.load(std::memory_order_relaxed));
        text = body.toUtf8();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush())
    {
        setError(error, errorOf(file));
        return false;
    }
    setError(error, QFileDevice::NoError);
    return true;
}

void setConfigFile(const QString &path)
{
    ConfigFileContents contents;
    QFileDevice::FileError error = QFileDevice::NoError;
    QString reason;
    const ReadResult result = readConfig(path, contents, error, &reason);
    State &s = state();
    if (result == ReadResult::NotOwnFile)
    {
        // Left as it is: no template is written through it either.
        std::printf("The log configuration %s is not read (%s).\n", path.toLocal8Bit().constData(),
                    reason.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    else if (result == ReadResult::Unreadable)
    {
        if (!writeConfigTemplate(path)) printCreateFailure(path);
    }
    else
    {
        // An output that could not be opened is no reason to touch the
        // file; only categories it lacks are added.
        qsizetype registered = 0;
        {
            QMutexLocker lock(&s.mutex);
            registered = s.registry.size();
        }
        if (contents.categories.size() != registered && !appendMissingCategories(path, contents))
            printCreateFailure(path);
    }

    if (QFileInfo::exists(path))
    {
        auto watcher = std::make_unique<QFileSystemWatcher>(QStringList{path});
        auto listener = std::make_unique<FileListener>();
        QObject::connect(watcher.get(), &QFileSystemWatcher::fileChanged, listener.get(),
                         &FileListener::fileChanged);
        s.listener.reset();
        s.watcher = std::move(watcher);
        s.listener = std::move(listener);
    }
    else
    {
        s.listener.reset();
        s.watcher.reset();
        setEnabled(false);
    }
}

void FileListener::fileChanged(const QString &path)
{
    ConfigFileContents contents;
    QFileDevice::FileError error = QFileDevice::NoError;
    if (readConfig(path, contents, error) != ReadResult::Ok)
    {
        emit configReloadFailed(path);
        return;
    }
    write(0, "Log", QStringLiteral("Reloaded config file ") + path);
    emit configReloaded(path);
}

PrefixFormat currentPrefixFormat()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.format;
}

void setClock(std::function<QDateTime()> clock)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.clock = std::move(clock);
}

void setFlushInterval(int milliseconds)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.flushInterval = milliseconds;
}

void setRotationCheckInterval(int milliseconds)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.rotationCheckInterval = std::chrono::milliseconds(milliseconds);
}

FileListener *configListener()
{
    return state().listener.get();
}

void resetForTesting()
{
    State &s = state();
    s.listener.reset();
    s.watcher.reset();
    QMutexLocker lock(&s.mutex);
    s.writePending();
    s.output.reset();
    s.outputSize = 0;
    s.flushInterval = flushIntervalMs;
    s.sizeLimit = 0;
    s.lastRotationCheck = {};
    s.rotationCheckInterval = rotationCheckIntervalMs;
    s.format = PrefixFormat();
    s.lastDate = QDate();
    s.lastHour = -1;
    s.clock = nullptr;
    for (auto &category : s.registry)
        category->level.store(0, std::memory_order_relaxed);
    loggingOn.store(false, std::memory_order_relaxed);
    depth.store(0, std::memory_order_relaxed);
}

} // namespace DebugLog

QFileDevice::FileError keepFileTail(QFile &file, qint64 n,
                                    const std::function<QByteArray(qint64 cut)> &heading)
{
    if (n <= 0) return QFileDevice::NoError;
    file.flush();
    const qint64 size = file.size();
    if (n >= size) return QFileDevice::NoError;

    const QIODevice::OpenMode mode = file.openMode();
    const auto reopen = [&file, mode]() { return mode == QIODevice::NotOpen || file.open(mode); };
    file.close();
    // Binary on purpose: a text-mode read drops the CRs of the CR LF lines.
    if (!file.open(QIODevice::ReadOnly))
    {
        const QFileDevice::FileError error = file.error();
        reopen();
        return error;
    }
    file.seek(size - n);
    const QByteArray tail = file.readAll();
    file.close();

    // The first line in the tail is most likely cut; start after it.
    qsizetype start = 0;
    while (start < tail.size() && tail[start] != '\r' && tail[start] != '\n')
        ++start;
    while (start < tail.size() && (tail[start] == '\r' || tail[start] == '\n'))
        ++start;

    // The tail goes to a new file that is renamed over the log, so a crash
    // in between leaves the whole old log rather than an emptied one.
    const QByteArray head = heading ? heading(size - (tail.size() - start)) : QByteArray();
    QSaveFile cut(file.fileName());
    if (!cut.open(QIODevice::WriteOnly) || cut.write(head) != head.size() ||
        cut.write(tail.constData() + start, tail.size() - start) != tail.size() - start ||
        !cut.commit())
    {
        const QFileDevice::FileError error =
            cut.error() == QFileDevice::NoError ? QFileDevice::WriteError : cut.error();
        cut.cancelWriting();
        reopen();
        return error;
    }
    if (!reopen()) return file.error();
    return QFileDevice::NoError;
}

#include "moc_debuglog.cpp"
