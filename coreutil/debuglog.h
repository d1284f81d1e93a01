// The framework's diagnostic log: named categories with a level each, one
// output file with a configurable line prefix and an hourly date line, and a
// log configuration file that sets prefix, output and levels and is read
// again whenever it changes on disk.
//
// Callers test the category first and build the message only when it passes:
//
//     if (logCategory->isEnabled(2)) {
//         QString text;
//         QTextStream(&text) << "queued " << count << " tasks";
//         DebugLog::write(2, "Op.Scheduler", text);
//     }

#pragma once

#include <QFileDevice>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

#include "coreutil/ptrutil.h"

class QFile;

namespace DebugLog
{

struct Category : public PtrUtil::Countable
{
    explicit Category(int level = 0);
    ~Category() override;

    // The registered category of that name (UTF-8), created with level 0 on
    // first use. The pointer stays valid for the life of the process.
    static Category *get(const char *name);

    // Runs before every log line, so no lock: two relaxed loads.
    bool isEnabled(int level) const
    {
        return enabled->load(std::memory_order_relaxed) &&
               this->level.load(std::memory_order_relaxed) >= level;
    }

    // Highest message level let through. Atomic because a reload changes it
    // while pool threads test it.
    std::atomic<int> level;
    // The process-wide logging switch, shared by every category.
    const std::atomic<bool> *enabled;
};

// What one reading of a log configuration file found.
struct ConfigFileContents
{
    QString outputPath;     // empty when the file has no "log_output" line
    QString prefix;         // the "log_prefix" value as written
    bool hasOutput = false; // a "log_output" line was read (its value may be empty)
    bool hasPrefix = false; // a "log_prefix" line was read
    QHash<QString, PtrUtil::Ptr<Category>> categories;
};

// Writes one line. Levels and the switch are not tested here. The line
// reaches the file within a second, or at the next flush. Control
// characters other than the line feed are written as "\xNN"
// (ControlText::escaped).
void write(int level, const char *category, const QString &message);

// Writes the lines gathered so far to the file. Every stop of the process
// that runs exit handlers does it too, and so do a change of output and a
// fatal error's end of process.
void flush();

// flush for an end of the process that runs no exit handlers (abort, a
// fatal error): it waits only briefly for a lock another thread holds (or
// the failing thread itself), and then gives the lines up.
void flushAtEnd();

// Indents the log lines written while it lives by two more spaces.
class ScopedIndent
{
public:
    ScopedIndent();
    ~ScopedIndent();
    ScopedIndent(const ScopedIndent &) = delete;
    ScopedIndent &operator=(const ScopedIndent &) = delete;
};

void setEnabled(bool on);
bool isEnabled();

// Empty or "-" means "stdout.txt" in the working directory; a file that
// does not exist is created with mode 0600 (less the umask). Only a regular
// file of this user is taken: a link there is not followed, a FIFO not
// waited on. False when the file cannot be opened for appending, the
// previous output then staying; error (may be null) receives the reason, or
// NoError, and reason (may be null) the reason in words.
[[nodiscard]] bool setOutputFile(const QString &path, QFileDevice::FileError *error = nullptr,
                                 QString *reason = nullptr);

// Bytes; 0 means no limit. A file that has reached the limit is cut to its
// last half, from a line start, before the next line; the cut file begins
// with a "# " line that gives the date and the number of bytes cut.
//
// Whatever the limit, a path that no longer names the open file (moved or
// removed by a log rotation) is opened afresh before lines are written, at
// most once a second, and the new file begins with a "# " line that says
// so: an external rotation needs no signal.
void setMaxFileSize(qint64 bytes);

// Reads and applies the file, completes it when it lacks registered
// categories (or writes it afresh when it cannot be read) and watches it.
void setConfigFile(const QString &path);

// Reads the file, applies it and stores what it found in contents (may be
// null). False when the file cannot be read or its "log_output" file cannot
// be opened; in the latter case the levels and the prefix have already been
// applied. error (may be null) receives the reason, or NoError.
[[nodiscard]] bool readConfigFile(const QString &path, ConfigFileContents *contents = nullptr,
                                  QFileDevice::FileError *error = nullptr);

// Writes the prefix and every registered category with its current level.
// False when the file cannot be written; error (may be null) receives the
// reason, or NoError.
[[nodiscard]] bool writeConfigTemplate(const QString &path,
                                       QFileDevice::FileError *error = nullptr);

// Arguments of a logged command line longer than this many characters are
// shortened (shortenedArgument).
constexpr qsizetype argumentLogLimit = 64;

// The argument as a logged command line shows it: as it is up to
// argumentLogLimit characters, and so also a path (it begins with "/"),
// which names what the command worked on; a longer value (a stored
// preview's hex digits) by its head and its length in bytes, as in
// "3F8A9C0D11B2E4F7…(34,512 bytes)", so that one command does not push the
// rest of the log out. An even number of hex digits is a binary value, two
// digits a byte; any other text counts its UTF-8 bytes.
QString shortenedArgument(const QString &argument);

// Registers the logging unit's own category, "startup". Called from main
// (and the test main): a static initialiser in a static library could be
// dropped at link time.
void registerCategories();

// Reloads the configuration file when the watcher reports a change.
class FileListener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void fileChanged(const QString &path);

signals:
    void configReloaded(const QString &path);
    void configReloadFailed(const QString &path);
};

} // namespace DebugLog

// Cuts an open file down to about its last n bytes, starting at a line
// start, and reopens it as it was. The kept bytes are written to a
// temporary file renamed over the old one, which stays whole when the cut
// fails; heading (may be empty) gives the bytes written before them from
// the number of bytes cut. Returns QFileDevice::NoError on success.
QFileDevice::FileError keepFileTail(QFile &file, qint64 n,
                                    const std::function<QByteArray(qint64 cut)> &heading = {});
