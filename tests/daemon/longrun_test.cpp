// The engine over a long run of small changes, inside the test process so
// that its caches can be read: 10^4 distinct 8x8 PNGs over 1000 changes of
// ten. After the first ten changes (100 images) and the daemon idle, the
// rest arrive in waves of ten changes, each once the daemon is idle after
// the one before; once the counter has passed them all and the daemon is
// idle again, file descriptors, temporary files, the object cache and the
// string pool are back where they were after the first ten, and the live
// heap's typical peak in the second half of the waves is within 10% of the
// first half's (expectFlatPeaks says why not the largest against the
// first). Waves, not the rest at once: a backlog of 990 changes has a peak
// of its own. Both samples are taken with every server
// link closed (the pool closes idle ones after 200 ms here), so the
// descriptors compare exactly, all but the eventfds of threads with an event
// loop, which follow the pool threads as they come and go.
//
// The heap is the allocator's count of live bytes (under the address
// sanitizer its own statistics, which leave out the quarantine of freed
// blocks and the shadow memory that make the process's peak resident size
// grow for a while in any long run): the figure a leak would grow.
// Its peak is exact under the sanitizer (allocation hooks keep it), not
// sampled. The benchmark (bench/daemonlongrun_bench.cpp) gives the
// resident peak of a release daemon over 10^4 larger images.
//
// The soak repeats the run with commands dropped at random and revisions
// whose print the server always refuses.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iostream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>
// The sanitizer runtime's own count and hooks (its header is not always
// installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *pointer);
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void *pointer, size_t size),
    void (*onFree)(const volatile void *pointer));
#else
#include <malloc.h>
#endif

#include "coreutil/stringcache.h"
#include "coreutil/tempfile.h"
#include "daemon/isconverter.h"
#include "daemon/thumbconversion.h"
#include "engineserver_fixture.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "op/connectionpool.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "scratchenvironment_fixture.h"

namespace longrun_test
{

using namespace DaemonTest;

namespace
{

constexpr int imagesPerChange = 10;
constexpr int firstChanges = 10;
constexpr int allChanges = 1000;
// Below the ctest limit of these tests (longruntimeouts.cmake), so that a
// run that does not end says where it stands.
constexpr int longRunGuardMs = 840000;

quint64 liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return quint64(__sanitizer_get_current_allocated_bytes());
#else
    return quint64(mallinfo2().uordblks);
#endif
}

// The live heap's peak since resetHeapPeak() (the process's, the test's
// own allocations included). Under the address sanitizer
// its allocation hooks keep the exact peak; otherwise the sampler's
// readings stand in. Readings every 5 ms miss short peaks, and the whole run
// takes a hundred times more of them than its first tenth, so sampled peaks
// of the two would compare unevenly: on a slow machine the first one came
// out 11% low.
#if defined(__SANITIZE_ADDRESS__)
std::atomic<qint64> heapChange{0}; // bytes allocated less bytes freed since the hooks went in
std::atomic<qint64> heapChangePeak{0};
qint64 heapBase = 0; // the sanitizer's count when the hooks went in

void countAllocation(const volatile void *, size_t size)
{
    const qint64 now = heapChange.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 peak = heapChangePeak.load(std::memory_order_relaxed);
    while (now > peak &&
           !heapChangePeak.compare_exchange_weak(peak, now, std::memory_order_relaxed))
    {
    }
}

void countRelease(const volatile void *pointer)
{
    if (pointer)
        heapChange.fetch_sub(qint64(__sanitizer_get_allocated_size(pointer)),
                             std::memory_order_relaxed);
}

void resetHeapPeak()
{
    static const bool installed = []
    {
        heapBase = qint64(__sanitizer_get_current_allocated_bytes());
        return __sanitizer_install_malloc_and_free_hooks(countAllocation, countRelease) != 0;
    }();
    ASSERT_TRUE(installed) << "the allocation hooks";
    heapChangePeak.store(heapChange.load());
}

quint64 heapPeak()
{
    return quint64(heapBase + heapChangePeak.load());
}
#else
quint64 sampledPeak = 0;

void resetHeapPeak()
{
    sampledPeak = liveHeapBytes();
}

quint64 heapPeak()
{
    sampledPeak = std::max(sampledPeak, liveHeapBytes());
    return sampledPeak;
}
#endif

// An 8x8 PNG whose pixels spell the number, so every file differs.
QByteArray distinctPng(int n)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff));
    image.setPixel(7, 7, qRgb(255 - (n & 0xff), 128, 64));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString depotPathOf(int change, int i)
{
    return QStringLiteral("//depot/long/c%1/f%2.png").arg(change).arg(i);
}

QJsonObject revisionOf(int change, int i)
{
    return QJsonObject{{"hex", QString::fromLatin1(distinctPng(change * 100 + i).toHex())},
                       {"type", "binary"},
                       {"change", change}};
}

// Changes first..first+firstChanges-1 (none past allChanges) of the given
// number of images each; the number after the wave's last change, or 0 when
// the server refused the submit.
int submitWave(EngineServer &server, int first, int images)
{
    const int end = std::min(first + firstChanges, allChanges + 1);
    QJsonObject wave;
    for (int change = first; change < end; ++change)
        for (int i = 0; i < images; ++i)
            wave[depotPathOf(change, i)] = revisionOf(change, i);
    return server.submit(wave) ? end : 0;
}

int countEntries(const QString &directory, QDir::Filters filters)
{
    // A render worker's own folder in the store and its input cell are
    // the worker's for its life, not files in flight; what they hold counts.
    static const QRegularExpression workerFolder(
        QStringLiteral("/worker-[0-9]+-[A-Za-z0-9]{6}(/input)?$"));
    int count = 0;
    QDirIterator it(directory, filters | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        if (it.fileInfo().isDir() && workerFolder.match(it.filePath()).hasMatch()) continue;
        ++count;
    }
    return count;
}

// What must not grow over the run.
struct Holdings
{
    // Every thread with an event loop holds one eventfd, and pool threads
    // come and go (they end after 30 idle seconds), so those descriptors
    // follow the thread count; all others must stay exactly.
    int descriptors = 0; // other than eventfds
    int eventDescriptors = 0;
    int threads = 0;
    QStringList descriptorTargets; // what each one names, for a failure's message
    int tempEntries = 0;           // files and folders in the temporary file store
    int tempRegistered = 0;
    int tempHandles = 0;
    int cachedFiles = 0;
    int cachedDirectories = 0;
    int cachedServers = 0;
    int internedTexts = 0;
    int memoTexts = 0;

    static Holdings now()
    {
        Holdings h;
        const QFileInfoList fds =
            QDir(QStringLiteral("/proc/self/fd"))
                .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &fd : fds)
        {
            const QString target = fd.symLinkTarget();
            h.descriptorTargets << fd.fileName() + QLatin1Char('=') + target;
            if (target.endsWith(QLatin1String("anon_inode:[eventfd]")))
                ++h.eventDescriptors;
            else
                ++h.descriptors;
        }
        h.threads = int(QDir(QStringLiteral("/proc/self/task"))
                            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                            .size());
        h.tempEntries = countEntries(TempFile::tempDirectory(), QDir::AllEntries | QDir::Hidden);
        h.tempRegistered = TempFile::registeredCount();
        h.tempHandles = TempFile::liveHandleCount();
        Obj::ObjectCache *cache = Obj::ObjectCache::instance();
        h.cachedFiles = cache->fileCount();
        h.cachedDirectories = cache->directoryCount();
        h.cachedServers = cache->serverCount();
        h.internedTexts = Obj::ObjectCache::stringPool()->internCount();
        h.memoTexts = Obj::ObjectCache::stringPool()->memoCount();
        return h;
    }
};

// A wave's peak depends on how many of its files happen to be in flight at
// once (on two cores from 6.6 to 10.2 MB, in no order), so one wave's peak
// against the largest of a hundred says nothing. The typical (median) peak
// of the second half of the waves must stay within 10% of the first
// half's: a leak raises every wave's peak by what it kept in between, while
// buffers and pools that grow to their bound early in a run (on two cores
// after some 150 changes) are in both.
void expectFlatPeaks(std::vector<quint64> peaks)
{
    ASSERT_GE(peaks.size(), 8u) << "waves";
    const size_t half = peaks.size() / 2;
    const auto medianOf = [](std::vector<quint64> part)
    {
        std::sort(part.begin(), part.end());
        return part[part.size() / 2];
    };
    const quint64 early = medianOf({peaks.begin(), peaks.begin() + qsizetype(half)});
    const quint64 late = medianOf({peaks.end() - qsizetype(half), peaks.end()});
    std::cerr << "median wave peak " << early << " bytes in the first half, " << late
              << " in the second\n";
    ASSERT_GT(early, 0u);
    EXPECT_LE(double(late), 1.1 * double(early))
        << "median live heap peak " << late << " in the second half of the waves against " << early
        << " in the first";
}

void expectSame(const Holdings &before, const Holdings &after)
{
    EXPECT_EQ(after.descriptors, before.descriptors)
        << "file descriptors, before: " << before.descriptorTargets.join(' ').toStdString()
        << "\nafter: " << after.descriptorTargets.join(' ').toStdString();
    EXPECT_LE(after.eventDescriptors, after.threads) << "eventfds against threads";
    EXPECT_EQ(after.tempEntries, before.tempEntries) << "temporary files";
    EXPECT_EQ(after.tempRegistered, before.tempRegistered) << "registered temporary files";
    EXPECT_EQ(after.tempHandles, before.tempHandles) << "temporary file handles";
    EXPECT_EQ(after.cachedFiles, before.cachedFiles) << "files in the object cache";
    EXPECT_EQ(after.cachedDirectories, before.cachedDirectories)
        << "directories in the object cache";
    EXPECT_EQ(after.cachedServers, before.cachedServers) << "servers in the object cache";
    EXPECT_EQ(after.internedTexts, before.internedTexts) << "interned texts";
    EXPECT_EQ(after.memoTexts, before.memoTexts) << "memo texts";
}

} // namespace

TEST(LongRunTest, MemoryDescriptorsTemporaryFilesAndCachesStayFlat)
{
    ScratchEnvironment environment;
    EngineServer server;
    ASSERT_TRUE(server.isValid());
    for (int change = 1; change <= firstChanges; ++change)
        for (int i = 0; i < imagesPerChange; ++i)
            server.addRevision(depotPathOf(change, i), QString(), change, revisionOf(change, i));
    // The dump holds only the counters: rewriting thousands of thumbnails
    // after every store would make the server the bottleneck.
    server.setScenario(QStringLiteral("dumpAttributes"), false);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    Op::Configuration configuration;
    configuration.setPort(server.address());
    configuration.setUser(QStringLiteral("bob"));
    configuration.setClient(QStringLiteral("ws"));
    ISConverter converter(configuration, 160, 160, 0, ThumbConversionList());
    resetHeapPeak();
    ASSERT_TRUE(converter.start(1));
    // A poll a second would make each wave wait for it; one every 250 ms
    // still leaves the idle links time to close (200 ms, below).
    converter.setPollIntervalForTesting(250);

    quint64 peak = 0; // the largest of the waves' peaks
    std::vector<quint64> wavePeaks;
    quint64 firstPeak = 0;
    int waveEnd = 0; // the number after the last change submitted
    quint64 firstIdle = 0;
    quint64 lastIdle = 0;
    Holdings first;
    Holdings last;
    enum
    {
        First,
        Rest,
        Done
    } phase = First;
    // Idle links are closed soon, so that both samples are taken with none
    // open and the descriptors compare exactly.
    Op::ConnectionPool *pool = converter.stash()->context()->scheduler()->connectionPool();
    pool->setIdleIntervalForTesting(200);
    const auto busyEndsAt = [&](int change)
    {
        return server.counter(QStringLiteral("zvtd-ws")) == QString::number(change) &&
               !converter.stash()->context()->isBusy();
    };
    // The first and the last sample also wait for the links to close.
    const auto idleAt = [&](int change)
    { return busyEndsAt(change) && pool->connectedCount() == 0; };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&]
                     {
                         if (phase == First && idleAt(firstChanges + 1))
                         {
                             firstPeak = heapPeak();
                             firstIdle = liveHeapBytes();
                             first = Holdings::now();
                             waveEnd = submitWave(server, firstChanges + 1, imagesPerChange);
                             phase = waveEnd ? Rest : Done;
                             // What the test built to submit is not the
                             // daemon's: each wave's peak starts after it.
                             resetHeapPeak();
                         }
                         else if (phase == Rest && waveEnd <= allChanges && busyEndsAt(waveEnd))
                         {
                             wavePeaks.push_back(heapPeak());
                             peak = std::max(peak, wavePeaks.back());
                             waveEnd = submitWave(server, waveEnd, imagesPerChange);
                             if (!waveEnd) phase = Done;
                             resetHeapPeak();
                         }
                         else if (phase == Rest && waveEnd > allChanges && idleAt(allChanges + 1))
                         {
                             wavePeaks.push_back(heapPeak());
                             peak = std::max(peak, wavePeaks.back());
                             last = Holdings::now();
                             lastIdle = liveHeapBytes();
                             phase = Done;
                             QCoreApplication::exit(0);
                         }
                     });
    sampler.start(5);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1000); });
    guard.start(longRunGuardMs);
    testing::internal::CaptureStdout();
    const int code = QCoreApplication::exec();
    const std::string out = testing::internal::GetCapturedStdout();
    // The figures, for the record of a run.
    std::cerr << "live heap peak " << firstPeak << " bytes after " << firstChanges * imagesPerChange
              << " images, " << peak << " after " << allChanges * imagesPerChange << "; idle "
              << firstIdle << " and " << lastIdle << "; descriptors " << first.descriptors << "/"
              << last.descriptors << ", eventfds " << first.eventDescriptors << "/"
              << last.eventDescriptors << ", threads " << first.threads << "/" << last.threads
              << ", cached files " << first.cachedFiles << "/" << last.cachedFiles
              << ", directories " << first.cachedDirectories << "/" << last.cachedDirectories
              << ", interned " << first.internedTexts << "/" << last.internedTexts << ", memo "
              << first.memoTexts << "/" << last.memoTexts << ", temporary entries "
              << first.tempEntries << "/" << last.tempEntries << "\n";
    ASSERT_EQ(code, 0) << "counter " << server.counter(QStringLiteral("zvtd-ws")).toStdString()
                       << "; the daemon's last lines:\n"
                       << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);

    EXPECT_EQ(server.dump().value(QStringLiteral("attribCommands")).toInt(),
              allChanges * imagesPerChange);
    expectSame(first, last);
    ASSERT_GT(firstPeak, 0u);
    expectFlatPeaks(wavePeaks);
}

// A long run through a hostile link, 1000 changes of two images: one
// command in fifty is dropped at random (seeded, so every run loses the same
// share), and one revision in a hundred has a print the server always
// refuses. The daemon must reach the last change without a restart (an exit
// ends the event loop early), give each refused revision up after exactly
// three attempts, store every other file exactly once, write the counter only
// forward, keep its live heap flat and leave its temporary folder empty.
TEST(LongRunTest, SoakThroughDroppedCommandsAndRefusedRevisions)
{
    ScratchEnvironment environment;
    EngineServer server;
    ASSERT_TRUE(server.isValid());
    constexpr int soakImages = 2;
    for (int change = 1; change <= firstChanges; ++change)
        for (int i = 0; i < soakImages; ++i)
            server.addRevision(depotPathOf(change, i), QString(), change, revisionOf(change, i));
    server.setScenario(QStringLiteral("dumpAttributes"), false);
    // Seed 7 first picks the 173rd command, well after the start check
    // (which runs without connection retries); every run drops 147.
    server.addFailure(QJsonObject{{"command", "*"}, {"do", "drop"}, {"every", 50}, {"seed", 7}});
    // File 1 of every fiftieth change: twenty revisions, one in the first
    // ten changes, so the first sample already saw a give-up.
    QStringList refused;
    for (int change = 5; change <= allChanges; change += 50)
    {
        const QString path = depotPathOf(change, 1);
        refused << path;
        server.addFailure(
            QJsonObject{{"command", "print"},
                        {"match", path + QLatin1Char('#')},
                        {"count", 0},
                        {"text", QStringLiteral("Missing archive for %1.").arg(path)}});
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    Op::Configuration configuration;
    configuration.setPort(server.address());
    configuration.setUser(QStringLiteral("bob"));
    configuration.setClient(QStringLiteral("ws"));
    ISConverter converter(configuration, 160, 160, 0, ThumbConversionList());
    converter.setVerbose(true);
    Op::Scheduler *scheduler = converter.stash()->context()->scheduler();
    resetHeapPeak();
    ASSERT_TRUE(converter.start(1));
    // Short back-offs and polls: a hundred drops and sixty refusals must not
    // add minutes of waiting.
    Op::ConnectionRetry retry = scheduler->connectionRetry();
    retry.setDelays(5, 50);
    scheduler->setConnectionRetry(retry);
    converter.setPollIntervalForTesting(50);

    quint64 peak = 0; // the largest of the waves' peaks
    std::vector<quint64> wavePeaks;
    quint64 firstPeak = 0;
    int waveEnd = 0; // the number after the last change submitted
    Holdings first;
    Holdings last;
    enum
    {
        First,
        Rest,
        Done
    } phase = First;
    // Idle is the counter at the change and no command running. The polls
    // come faster than an idle link is closed, so links stay open here
    // (descriptors are the other test's concern).
    const auto idleAt = [&](int change)
    {
        return server.counter(QStringLiteral("zvtd-ws")) == QString::number(change) &&
               !converter.stash()->context()->isBusy();
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&]
                     {
                         if (phase == First && idleAt(firstChanges + 1))
                         {
                             firstPeak = heapPeak();
                             first = Holdings::now();
                             waveEnd = submitWave(server, firstChanges + 1, soakImages);
                             phase = waveEnd ? Rest : Done;
                             // What the test built to submit is not the
                             // daemon's: each wave's peak starts after it.
                             resetHeapPeak();
                         }
                         else if (phase == Rest && waveEnd <= allChanges && idleAt(waveEnd))
                         {
                             wavePeaks.push_back(heapPeak());
                             peak = std::max(peak, wavePeaks.back());
                             waveEnd = submitWave(server, waveEnd, soakImages);
                             if (!waveEnd) phase = Done;
                             resetHeapPeak();
                         }
                         else if (phase == Rest && waveEnd > allChanges && idleAt(allChanges + 1))
                         {
                             wavePeaks.push_back(heapPeak());
                             peak = std::max(peak, wavePeaks.back());
                             last = Holdings::now();
                             phase = Done;
                             QCoreApplication::exit(0);
                         }
                     });
    sampler.start(5);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1000); });
    guard.start(longRunGuardMs);
    testing::internal::CaptureStdout();
    const int code = QCoreApplication::exec();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    const int drops = int(server.log().count(QStringLiteral("failure drop")));
    std::cerr << "soak: " << drops << " commands dropped; live heap peak " << firstPeak
              << " bytes after " << firstChanges << " changes, " << peak << " after " << allChanges
              << "\n";
    ASSERT_EQ(code, 0) << "counter " << server.counter(QStringLiteral("zvtd-ws")).toStdString()
                       << "; the daemon's last lines:\n"
                       << out.right(2000).toStdString();
    EXPECT_GT(drops, 20) << "the soak is meant to lose commands";

    for (const QString &path : refused)
    {
        const QString revision = path + QStringLiteral("#1");
        EXPECT_EQ(out.count(QStringLiteral("Attempt 1 of 3 failed for ") + revision), 1)
            << revision.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("Attempt 2 of 3 failed for ") + revision), 1)
            << revision.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("Giving up on ") + revision +
                            QStringLiteral(" after 3 attempts: Missing archive for ") + path),
                  1)
            << revision.toStdString();
    }
    // A dropped command is no attempt: only the refused revisions have any.
    EXPECT_EQ(out.count(QStringLiteral("Attempt 1 of 3 failed for ")), int(refused.size()));
    EXPECT_EQ(out.count(QStringLiteral("Attempt 2 of 3 failed for ")), int(refused.size()));
    EXPECT_EQ(out.count(QStringLiteral("Giving up on ")), int(refused.size()));
    // A store the server served is one the daemon does not repeat, and no
    // change ends with a file missing, so the count says "exactly once".
    EXPECT_EQ(server.dump().value(QStringLiteral("attribCommands")).toInt(),
              allChanges * soakImages - int(refused.size()));
    // A write the link lost before the server served it goes again with
    // the same value; none may go below the one before.
    QList<qint64> writes;
    for (const QString &args : server.commands(QStringLiteral("counter")))
    {
        const QStringList words = args.split(QLatin1Char(' '));
        if (words.size() == 2) writes << words[1].toLongLong();
    }
    for (qsizetype i = 1; i < writes.size(); ++i)
        EXPECT_GE(writes[i], writes[i - 1]) << "the counter moved back at write " << i;
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_EQ(writes.last(), allChanges + 1);
    EXPECT_EQ(last.tempEntries, 0) << "temporary files";
    EXPECT_EQ(last.tempRegistered, 0) << "registered temporary files";
    EXPECT_EQ(last.tempHandles, 0) << "temporary file handles";
    ASSERT_GT(firstPeak, 0u);
    expectFlatPeaks(wavePeaks);
}

} // namespace longrun_test
