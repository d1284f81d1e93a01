// Lists the entries of local directories off the main thread, so a browsed
// workspace directory (obj/directory.h) shows what lies on disk without
// stalling the event loop.
//
// The owner makes the reader, gives it the directories and the listing
// filter, connects `update` and `done` and starts it. The scan runs as one
// task on the global thread pool and lists one level of each root. It
// reports in growing increments (after 1000 entries, a further 4000, 9000,
// 16000 ...), so the first entries arrive quickly and a large directory
// costs few signals; then it reports the rest, emits `done` and deletes
// itself. Both signals are emitted from the pool thread: receivers on the
// owner's thread get them queued, in order, with the lists copied, and
// acquire handOver() before they read them.

#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include "op/handover.h"

class LocalDirectoryReader : public QObject
{
    Q_OBJECT

public:
    static constexpr int reportStep = 1000;
    // The pool thread delivers its own events at most this often.
    static constexpr qint64 throttleMs = 100;

    explicit LocalDirectoryReader(QObject *parent = nullptr);
    // Waits for the scan to end before anything is released.
    ~LocalDirectoryReader() override;

    // A drive root ("c:" or "c:\") gets its trailing separator. Roots and
    // the filter must not change once the reader has started.
    void addRoot(const QString &path);
    void setFilter(int filterFlags) { filter = QDir::Filters(filterFlags); }
    QStringList rootPaths() const { return roots; }

    // Receivers on another thread acquire this before they read a report
    // (see op/handover.h); it outlives the reader.
    std::shared_ptr<Op::HandOver> handOver() const { return reportHandOver; }

    // Queues every root and starts the scan. With wait the call blocks
    // until the scan has ended, then delivers the calling thread's pending
    // events once, so the queued signals have arrived when it returns.
    void start(bool wait);

signals:
    // Absolute local paths found since the previous report.
    void update(const QStringList &dirsIncrement, const QStringList &filesIncrement);
    // Once, after the last update.
    void done();

public slots:
    // Thread-safe: the scan stops at its next check, between entries or
    // between directories, and still ends with `update` and `done`.
    void cancel() { cancelled.store(true, std::memory_order_relaxed); }

private:
    void queueDirectory(const QString &path);
    void scan();
    void readNextDirectory();
    QFileInfoList listEntries() const;
    void handleEntry(const QFileInfo &entry);
    void report();

    QStringList roots;
    QList<QDir> queue;
    QDir::Filters filter = QDir::NoFilter;
    QDir current;
    QSet<QString> visited;
    QStringList filesIncrement;
    QStringList dirsIncrement;
    // Set from any thread, read by the scan between entries.
    std::atomic<bool> cancelled{false};
    int countdown = reportStep;
    int reportNumber = 1;
    QElapsedTimer throttle;
    QFuture<void> task;
    // Held across each report and released when the scan ends, so that
    // receivers and the destructor see the scan's writes in order.
    std::shared_ptr<Op::HandOver> reportHandOver = std::make_shared<Op::HandOver>();
};
