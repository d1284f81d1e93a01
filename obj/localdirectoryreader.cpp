// The local directory reader (see localdirectoryreader.h): one task on the
// global thread pool lists the queued directories one after the other and
// reports in growing increments. The pool thread reads what the start
// handed it only after acquiring the shared start hand-over, and receivers
// acquire the reader's own before they read a report, so neither side sees
// the other's writes half done.

#include "obj/localdirectoryreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QThreadPool>

#include <memory>

#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"

namespace
{

// Shared by every reader: a start holds it while the pool takes its task.
Op::HandOver &readerPoolStart()
{
    static Op::HandOver handOver;
    return handOver;
}

} // namespace

LocalDirectoryReader::LocalDirectoryReader(QObject *parent) : QObject(parent)
{
    throttle.start();
}

LocalDirectoryReader::~LocalDirectoryReader()
{
    // The scan uses every member: none may go while it runs.
    cancel();
    task.waitForFinished();
    reportHandOver->acquire();
}

void LocalDirectoryReader::addRoot(const QString &path)
{
    // "c:\" has its separator already.
    const bool bareDrive = isDriveRoot(path) && !endsWithSeparator(path);
    roots.append(bareDrive ? path + nativeSeparator() : path);
}

void LocalDirectoryReader::start(bool wait)
{
    for (const QString &root : std::as_const(roots))
        queueDirectory(root);
    // The promise is move-only and the pool takes a copyable callable.
    auto promise = std::make_shared<QPromise<void>>();
    task = promise->future();
    // Started here, so a wait that comes before the pool runs it still waits.
    promise->start();
    // The queue, the filter and the task itself are handed to the pool
    // thread, which acquires before it reads even its own captures.
    {
        const auto held = readerPoolStart().hold();
        QThreadPool::globalInstance()->start(
            [this, promise]
            {
                readerPoolStart().acquire();
                scan();
                reportHandOver->release();
                promise->finish();
            });
    }
    if (!wait) return;
    task.waitForFinished();
    QCoreApplication::processEvents();
}

void LocalDirectoryReader::queueDirectory(const QString &path)
{
    if (visited.contains(path)) return;
    QDir dir(path);
    dir.setFilter(filter);
    queue.append(dir);
}

void LocalDirectoryReader::scan()
{
    while (!cancelled.load(std::memory_order_relaxed) && !queue.isEmpty())
        readNextDirectory();
    report();
    {
        const auto held = reportHandOver->hold();
        emit done();
    }
    deleteLater();
}

void LocalDirectoryReader::readNextDirectory()
{
    current = queue.takeFirst();
    // A root given twice is read once: its entries would come twice.
    if (visited.contains(current.path())) return;
    visited.insert(current.path());
    const QFileInfoList entries = listEntries();
    for (const QFileInfo &entry : entries)
    {
        if (cancelled.load(std::memory_order_relaxed)) break;
        handleEntry(entry);
        if (--countdown <= 0)
        {
            ++reportNumber;
            countdown = reportNumber * reportStep * reportNumber;
            report();
        }
        if (throttle.elapsed() > throttleMs)
        {
            QCoreApplication::processEvents();
            throttle.restart();
        }
    }
}

QFileInfoList LocalDirectoryReader::listEntries() const
{
    if (isAllDrivesRoot(QDir::toNativeSeparators(current.path()))) return QDir::drives();
    if (filter.testAnyFlags(QDir::NoSymLinks | QDir::System)) return current.entryInfoList();
    // Links, broken ones included, come once, after the other entries,
    // whatever the filter says of system files.
    QFileInfoList entries = current.entryInfoList(filter | QDir::NoSymLinks);
    const QFileInfoList withSystem = current.entryInfoList(filter | QDir::System);
    for (const QFileInfo &entry : withSystem)
    {
        if (entry.isSymLink()) entries.append(entry);
    }
    return entries;
}

void LocalDirectoryReader::handleEntry(const QFileInfo &entry)
{
    if (entry.isHidden() && !filter.testFlag(QDir::Hidden)) return;
    const QString path = normalizeLocalPath(entry.absoluteFilePath());
    if (entry.isFile() || entry.isSymLink())
    {
        filesIncrement.append(path);
    }
    else if (entry.isDir())
    {
        // A directory with a link target (a junction) is both.
        dirsIncrement.append(path);
        if (!QFile::symLinkTarget(entry.absoluteFilePath()).isEmpty()) filesIncrement.append(path);
    }
}

void LocalDirectoryReader::report()
{
    // Qt copies the lists into the queued call during the emission.
    const auto held = reportHandOver->hold();
    emit update(dirsIncrement, filesIncrement);
    dirsIncrement.clear();
    filesIncrement.clear();
}
