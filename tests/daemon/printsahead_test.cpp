// The real duvadad program against the test server, with two render
// workers: a change of many files that print faster than they render never
// has more printed files waiting in the temporary folder than the workers
// plus a small margin. The folder is polled while the change runs; python3
// judges the stored previews.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace printsahead_test
{

using namespace DaemonTest;

namespace
{

struct FolderContents
{
    int files = 0;
    qint64 bytes = 0;
};

// The files below the run's temporary store folders, each once.
FolderContents storeContents(const DuvadadRun &run)
{
    FolderContents contents;
    const QDir tmp(run.filePath("tmp"));
    for (const QString &folder :
         tmp.entryList({"korvex-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
    {
        QDirIterator it(tmp.filePath(folder), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // A file handed to a worker is a second name of the printed file
        // in the worker's cell: one file, counted once.
        QSet<quint64> seen;
        while (it.hasNext())
        {
            it.next();
            struct stat sb;
            if (::lstat(QFile::encodeName(it.filePath()).constData(), &sb) != 0 ||
                seen.contains(quint64(sb.st_ino)))
                continue;
            seen.insert(quint64(sb.st_ino));
            ++contents.files;
            contents.bytes += it.fileInfo().size();
        }
    }
    return contents;
}

} // namespace

TEST(PrintsAhead, TheTemporaryFolderHoldsOnlyWhatIsInFlight)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    // Small to print, slow to render: every one of its 12 million pixels is
    // inflated and averaged.
    const QString photo = server.path(QStringLiteral("gradient.png"));
    ASSERT_TRUE(magick(
        gradientFromOneColumn({"-size", "4000x3000", "gradient:red-blue", "PNG24:" + photo})));
    constexpr int files = 24;
    for (int i = 0; i < files; ++i)
        server.addRevision(QStringLiteral("//depot/many/f%1.png").arg(i), photo, 1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    constexpr int workers = 2;
    run.setEnvironment(QStringLiteral("DUVADAD_TEST_RENDER_LIMITS"),
                       QStringLiteral("workers=%1").arg(workers));

    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
    FolderContents peak;
    const QDeadlineTimer deadline(240000);
    while (server.counter(QStringLiteral("zvtd-ws")) != QStringLiteral("2"))
    {
        ASSERT_FALSE(deadline.hasExpired()) << daemon.outputSoFar().constData();
        const FolderContents now = storeContents(run);
        peak.files = qMax(peak.files, now.files);
        peak.bytes = qMax(peak.bytes, now.bytes);
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    const DuvadadResult result = daemon.wait();
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_EQ(server.thumbnailSizes().size(), files);
    // Two prints ahead of the workers, and one file whose render has ended
    // but whose result the daemon has not taken yet.
    EXPECT_LE(peak.files, workers + 3);
    EXPECT_LE(peak.bytes, (workers + 3) * QFileInfo(photo).size());
    std::cout << "peak printed files: " << peak.files << ", bytes: " << peak.bytes << std::endl;
}

} // namespace printsahead_test
