// A daemon run against a hostile server (see hostilerun_fixture.h).

#include "hostilerun_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QThread>

#include <gtest/gtest.h>

#include "hostileimage_fixture.h"
#include "tools_fixture.h"

namespace DaemonTest
{

HostileRun::HostileRun()
{
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/c.png"), photo, 2);
    QDir().mkpath(root());
    // The sanitizer's quarantine keeps freed blocks resident; a small one
    // keeps the peak to what is in use, also when the case is run by hand
    // without the test script's options.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    run.setEnvironment("ASAN_OPTIONS",
                       QString::fromLocal8Bit(sanitizer + (sanitizer.isEmpty() ? "" : ":") +
                                              "quarantine_size_mb=16"));
    // Every retry of the recovery flow is made, only sooner.
    run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                       QStringLiteral("first=20,max=200"));
}

DuvadadResult HostileRun::runDaemon(qint64 *peak)
{
    *peak = 0;
    QString error;
    if (!server.start(&error) || !server.writeConfig(run))
    {
        ADD_FAILURE() << error.toStdString();
        return DuvadadResult();
    }
    RunningDaemon daemon;
    if (!daemon.start(run, {"-v", "-n", "1,2"})) return DuvadadResult();
    const qint64 pid = daemon.pid();
    const QDeadlineTimer deadline(240000);
    while (processRuns(pid) && !deadline.hasExpired())
    {
        *peak = qMax(*peak, peakResidentBytes(pid));
        QThread::msleep(20);
    }
    return daemon.wait();
}

QStringList HostileRun::strayFiles() const
{
    QStringList found;
    const QString folders[] = {root(), temporaryFolder()};
    for (const QString &folder : folders)
    {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString relative = QDir(run.path()).relativeFilePath(it.next());
            // The daemon's own store: its private folder under TMPDIR.
            if (folder == temporaryFolder() && relative.count(QLatin1Char('/')) > 1) continue;
            found << relative;
        }
    }
    return found;
}

QByteArray HostileRun::daemonLog() const
{
    return readFile(run.filePath(QStringLiteral(".duvadad/duvadad.log")));
}

qint64 cleanRunPeak()
{
    HostileRun clean;
    if (!clean.isValid()) return 0;
    qint64 peak = 0;
    const DuvadadResult result = clean.runDaemon(&peak);
    EXPECT_EQ(result.exitCode, 0) << clean.context(result);
    EXPECT_EQ(clean.server.thumbnailSizes().size(), 3) << clean.context(result);
    EXPECT_TRUE(clean.strayFiles().isEmpty()) << clean.strayFiles().join(' ').toStdString();
    return peak;
}

} // namespace DaemonTest
