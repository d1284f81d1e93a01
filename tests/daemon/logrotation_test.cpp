// The shipped log rotation (dist/duvadad.logrotate) run by the real
// logrotate program on the real daemon while it stores previews: the
// daemon follows each rotation without a signal, every rotated file begins
// with the line that says so, and every preview the server holds has its
// line in one of the files (gzip reads the compressed ones). And the
// daemon's own cut at the configured logSizeLimit.
//
// Oracles: logrotate, gzip, the test server's record of stored previews.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace logrotation_test
{

using namespace DaemonTest;

namespace
{

constexpr int changesPerBatch = 12;
constexpr int rotations = 3;

const QString shippedRotation =
    QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/duvadad.logrotate");

// The shipped file for a log at another path, run as this test's user: its
// path and its user and group are replaced, every other directive stays.
QByteArray rotationFor(const QString &log)
{
    QString text = QString::fromUtf8(readFile(shippedRotation));
    const passwd *user = ::getpwuid(::getuid());
    const group *grp = ::getgrgid(::getgid());
    const QString owner = QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(user->pw_name),
                                                      QString::fromLocal8Bit(grp->gr_name));
    text.replace(
        QRegularExpression(QStringLiteral("^/\\S+ \\{"), QRegularExpression::MultilineOption),
        log + QStringLiteral(" {"));
    text.replace(QStringLiteral("duvadad duvadad"), owner);
    return text.toUtf8();
}

// A file of the log, a compressed one through gzip.
QByteArray logText(const QString &file)
{
    if (!file.endsWith(QLatin1String(".gz"))) return readFile(file);
    QByteArray out;
    EXPECT_EQ(runTool(QStringLiteral("gzip"), {"-dc", file}, &out), 0) << file.toStdString();
    return out;
}

QString previewLine(int change)
{
    return QStringLiteral(" byte thumbnail from //depot/r%1.png#1").arg(change);
}

QJsonObject batch(const QString &picture, int first)
{
    QJsonObject entries;
    for (int change = first; change < first + changesPerBatch; ++change)
        entries[QStringLiteral("//depot/r%1.png").arg(change)] =
            QJsonObject{{"file", picture}, {"type", "binary"}, {"change", change}};
    return entries;
}

TEST(LogRotation, ThreeRotationsUnderLoadLoseNoLine)
{
    const QString logrotate = QStandardPaths::findExecutable(QStringLiteral("logrotate"),
                                                             {"/usr/sbin", "/sbin", "/usr/bin"});
    if (logrotate.isEmpty()) GTEST_SKIP() << "logrotate is not installed";
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString picture = server.path(QStringLiteral("small.png"));
    ASSERT_TRUE(magick({"-size", "24x16", "gradient:red-blue", picture}));
    for (int change = 1; change <= changesPerBatch; ++change)
        server.addRevision(QStringLiteral("//depot/r%1.png").arg(change), picture, change);
    // Each print waits a little, so that a batch is still being worked on
    // when the log is rotated and when the daemon next writes its lines
    // (both within a second or two of the batch's first preview).
    server.addFailure(
        QJsonObject{{"command", "print"}, {"do", "delay"}, {"seconds", 0.2}, {"count", 0}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString log = run.filePath(QStringLiteral("logs/duvadad.log"));
    ASSERT_TRUE(QDir(run.path()).mkpath(QStringLiteral("logs")));
    ASSERT_TRUE(server.writeConfig(run, QJsonObject{{"logFile", log}, {"logSizeLimit", 0}}));
    ASSERT_TRUE(run.write(QStringLiteral("rotation.conf"), rotationFor(log)));

    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-c", run.filePath(QStringLiteral("thumbconfig.json"))}));
    for (int rotation = 1; rotation <= rotations; ++rotation)
    {
        SCOPED_TRACE(rotation);
        const int first = 1 + (rotation - 1) * changesPerBatch;
        if (rotation > 1)
        {
            ASSERT_TRUE(server.submit(batch(picture, first)));
        }
        // Rotated while the batch's previews are being stored.
        ASSERT_TRUE(waitUntil([&] { return readFile(log).contains(previewLine(first).toUtf8()); }))
            << daemon.outputSoFar().constData() << daemonRunContext(server, run, DuvadadResult());
        QByteArray out;
        QByteArray err;
        ASSERT_EQ(runTool(logrotate,
                          {"-f", "-s", run.filePath(QStringLiteral("rotation.state")),
                           run.filePath(QStringLiteral("rotation.conf"))},
                          &out, &err),
                  0)
            << out.constData() << err.constData();
        ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("Reopened the log file"); }))
            << daemon.outputSoFar().constData() << daemonRunContext(server, run, DuvadadResult());
    }
    const QString last = QString::number(rotations * changesPerBatch + 1);
    ASSERT_TRUE(server.waitForCounter(last)) << daemonRunContext(server, run, DuvadadResult());
    const DuvadadResult result = daemon.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);

    // The live file, the one rotated last (left uncompressed) and the older
    // ones compressed: three reopened files and the first.
    const QStringList files{log, log + QStringLiteral(".1"), log + QStringLiteral(".2.gz"),
                            log + QStringLiteral(".3.gz")};
    QByteArray all;
    for (const QString &file : files)
    {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QFileInfo::exists(file))
            << QDir(run.filePath("logs")).entryList(QDir::Files).join(' ').toStdString();
        const QByteArray text = logText(file);
        const bool firstFile = file == files.last();
        EXPECT_TRUE(text.startsWith("# "));
        EXPECT_EQ(text.left(text.indexOf('\n')).contains("Reopened the log file " + log.toUtf8()),
                  !firstFile)
            << text.left(200).constData();
        EXPECT_EQ(text.count("Reopened the log file"), firstFile ? 0 : 1);
        all += text;
    }
    const QHash<QString, QString> stored = server.thumbnails();
    EXPECT_EQ(stored.size(), rotations * changesPerBatch);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_TRUE(all.contains(QStringLiteral(" byte thumbnail from %1").arg(it.key()).toUtf8()))
            << it.key().toStdString();
    // Under load: the previews of each rotated batch are on both sides of
    // its rotation.
    for (int rotation = 1; rotation <= rotations; ++rotation)
    {
        const QByteArray before = logText(files.at(rotations - rotation + 1));
        const QByteArray after = logText(files.at(rotations - rotation));
        const int first = 1 + (rotation - 1) * changesPerBatch;
        EXPECT_TRUE(before.contains(previewLine(first).toUtf8())) << rotation;
        EXPECT_TRUE(after.contains(previewLine(first + changesPerBatch - 1).toUtf8())) << rotation;
    }
}

// The daemon's own cut, at the configured size: the cut file begins with
// the line that says how much was cut, and the newest lines are kept.
TEST(LogRotation, TheLogIsCutAtTheConfiguredSize)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(startWithPhoto(server, run));
    // A run of one change writes about 1700 bytes.
    constexpr int limit = 800;
    ASSERT_TRUE(server.writeConfig(run, QJsonObject{{"logSizeLimit", limit}}));
    const DuvadadResult result =
        run.run({"-c", run.filePath(QStringLiteral("thumbconfig.json")), "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    const QByteArray log = readFile(run.filePath(QStringLiteral(".duvadad/duvadad.log")));
    const QRegularExpression heading(QStringLiteral(
        "^# [0-9/:]+ The log reached its size limit of 800 bytes: its oldest ([0-9]+) bytes "
        "were cut.\r\n"));
    const QRegularExpressionMatch cut = heading.match(QString::fromUtf8(log));
    ASSERT_TRUE(cut.hasMatch()) << log.constData();
    EXPECT_GE(cut.captured(1).toInt(), limit / 2);
    EXPECT_LT(log.size(), 2 * limit);
    EXPECT_TRUE(log.contains("All changes processed.")) << log.constData();
}

} // namespace

} // namespace logrotation_test
