// A render worker confined: once it has its first file, its filter is in
// place (the kernel says so under /proc), a worker that tries a forbidden
// call ends with the call's name as the file's reason and the next file
// renders, and the file it reads is its own copy in its input cell, never
// the store's path. The test-only reader (DUVADAD_TEST_READERS) makes the
// call NAME for a file named "*.zvNAME".

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "coreutil/tempfile.h"
#include "daemon/render/thumbrenderpool.h"
#include "daemon/render/workersandbox.h"
#include "renderpool_fixture.h"
#include "support/platform/syscallfilter.h"
#include "tools_fixture.h"

namespace workersandbox_test
{

using namespace DaemonTest;
using ThumbRender::Result;

namespace
{

// The test-only readers, for the workers this test starts.
class TestReaders
{
public:
    TestReaders() { qputenv("DUVADAD_TEST_READERS", "1"); }
    ~TestReaders() { qunsetenv("DUVADAD_TEST_READERS"); }
    TestReaders(const TestReaders &) = delete;
    TestReaders &operator=(const TestReaders &) = delete;
};

} // namespace

TEST(WorkerSandbox, AForbiddenCallEndsTheWorkerWithItsNameAndTheNextFileRenders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath("photo.png");
    ASSERT_TRUE(magick({"-size", "64x48", "gradient:red-blue", photo}));
    const QString hostile = dir.filePath("calls.zvsocket");
    ASSERT_TRUE(writeFile(hostile, "x"));
    const TestReaders readers;
    RenderLimits limits = RenderLimits::forThisMachine();
    limits.workers = 1;
    ThumbRenderPool pool(limits);

    // The first file confines the worker.
    const Result first = renderPreview(pool, photo);
    ASSERT_EQ(first.outcome, Result::Rendered) << first.reason.toStdString();
    ASSERT_EQ(pool.workerPids().size(), 1);
    const int worker = pool.workerPids().first();
    EXPECT_EQ(Platform::SeccompMode(worker), 2);
    // Confined, it goes on with the next files.
    const Result second = renderPreview(pool, photo);
    EXPECT_EQ(second.outcome, Result::Rendered) << second.reason.toStdString();
    EXPECT_EQ(pool.workerPids(), QList<int>{worker});

    // An open for writing fails and the worker goes on: the file is no
    // image, and nothing is made beside it (the cell is checked below).
    const QString writer = dir.filePath("writes.zvopen");
    ASSERT_TRUE(writeFile(writer, "x"));
    const Result refused = renderPreview(pool, writer);
    EXPECT_EQ(refused.outcome, Result::NotRendered);
    EXPECT_FALSE(refused.reason.startsWith("the reader was stopped"))
        << refused.reason.toStdString();
    EXPECT_EQ(pool.workerPids(), QList<int>{worker});
    const QStringList cells =
        QDir(TempFile::tempDirectory())
            .entryList({QStringLiteral("worker-%1-*").arg(worker)}, QDir::Dirs);
    ASSERT_EQ(cells.size(), 1);
    EXPECT_FALSE(
        QFileInfo::exists(TempFile::tempDirectory() + "/" + cells.first() + "/input/written"));

    const Result stopped = renderPreview(pool, hostile);
    EXPECT_EQ(stopped.outcome, Result::NotRendered);
    EXPECT_EQ(stopped.reason, "the reader was stopped: it tried a forbidden system call, socket");

    const Result next = renderPreview(pool, photo);
    EXPECT_EQ(next.outcome, Result::Rendered) << next.reason.toStdString();
    ASSERT_EQ(pool.workerPids().size(), 1);
    EXPECT_NE(pool.workerPids().first(), worker);
    EXPECT_EQ(Platform::SeccompMode(pool.workerPids().first()), 2);
    // The stopped worker's folder went with it; the living one holds its
    // empty input cell and nothing else.
    const QStringList folders = QDir(TempFile::tempDirectory()).entryList({"worker-*"}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1) << folders.join(' ').toStdString();
    EXPECT_TRUE(
        folders.first().startsWith(QStringLiteral("worker-%1-").arg(pool.workerPids().first())));
    const QDir cell(TempFile::tempDirectory() + "/" + folders.first() + "/input");
    EXPECT_TRUE(cell.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Each call a confined worker may not make ends it, named, however it is
// made: not only the calls once listed as forbidden, but any outside the
// filter's table.
TEST(WorkerSandbox, EveryForbiddenCallEndsTheWorkerWithItsName)
{
    struct Case
    {
        const char *file;
        const char *call;
    };
    const Case cases[] = {
        {"run.zvexecve", "execve"},
        {"trace.zvptrace", "ptrace"},
        {"signal.zvkill", "kill"}, // at another process
        {"spawn.zvfork", "clone"}, // a clone that is no thread
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath("photo.png");
    ASSERT_TRUE(magick({"-size", "32x24", "gradient:red-blue", photo}));
    const TestReaders readers;
    RenderLimits limits = RenderLimits::forThisMachine();
    limits.workers = 1;
    ThumbRenderPool pool(limits);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file);
        // A fresh worker confines itself with its first file.
        const Result first = renderPreview(pool, photo);
        ASSERT_EQ(first.outcome, Result::Rendered) << first.reason.toStdString();
        const QString hostile = dir.filePath(c.file);
        ASSERT_TRUE(writeFile(hostile, "x"));
        const Result stopped = renderPreview(pool, hostile);
        EXPECT_EQ(stopped.outcome, Result::NotRendered);
        EXPECT_EQ(stopped.reason,
                  QStringLiteral("the reader was stopped: it tried a forbidden system call, %1")
                      .arg(QLatin1String(c.call)));
    }
}

// What a confined worker may read: the system, its own cell and the reader
// modules' folders; never the store folder the daemon prints into, nor the
// daemon's home.
TEST(WorkerSandbox, TheReadableRootsHoldNeitherTheStoreNorTheHome)
{
    const QString cell = TempFile::tempDirectory() + "/worker-1-abcdef/input";
    const QStringList roots = WorkerSandbox::readableRoots(cell);
    EXPECT_TRUE(roots.contains(cell));
    EXPECT_TRUE(roots.contains("/usr"));
    for (const QString &root : roots)
    {
        SCOPED_TRACE(root.toStdString());
        EXPECT_NE(root, TempFile::tempDirectory());
        EXPECT_FALSE(root.startsWith(QDir::homePath() + "/") && root != cell);
        EXPECT_NE(root, "/");
        EXPECT_NE(root, "/etc");
        EXPECT_NE(root, "/tmp");
        EXPECT_NE(root, "/proc");
    }
}

} // namespace workersandbox_test
