// Frames that would swamp the daemon, from the test server: a header
// announcing 0x1FFFFFFE bytes in place of the first record of a change's
// file listing, and 128 MiB in place of every block of a printed file. The
// client library refuses each from its header, the link is dropped and the
// command goes again on a new one, every file ends with a preview or a line
// naming its revision, the counter moves on, and the daemon's peak resident
// size (VmHWM, sampled from /proc while it runs) stays near that of a run
// of the same changes without them.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QThread>

#include "engineserver_fixture.h"
#include "hostileimage_fixture.h"
#include "tools_fixture.h"

namespace hostileframes_test
{

using namespace DaemonTest;

namespace
{

constexpr qint64 mebibyte = 1024 * 1024;
const QStringList revisions = {"//depot/a.png#1", "//depot/b.png#1", "//depot/c.png#1"};

// A frame of length body bytes in place of the messages calling function,
// for the commands named and matched (frames: how many of a command's
// messages, 0 = all; count: how many commands, 0 = all).
QJsonObject frameRule(const QString &command, const QString &match, const QString &function,
                      qint64 length, int frames, int count)
{
    return QJsonObject{{"command", command},    {"match", match},   {"do", "frame"},
                       {"inPlaceOf", function}, {"length", length}, {"frames", frames},
                       {"count", count}};
}

// One daemon run against its own server, seeded with two changes: a.png
// and b.png in change 1, c.png in change 2.
class FrameRun
{
public:
    FrameRun()
    {
        const QString photo = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/b.png"), photo, 1);
        server.addRevision(QStringLiteral("//depot/c.png"), photo, 2);
        // The sanitizer's quarantine keeps freed blocks resident; a small
        // one keeps the peak to what is in use.
        const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        if (!sanitizer.isEmpty())
            run.setEnvironment("ASAN_OPTIONS",
                               QString::fromLocal8Bit(sanitizer + ":quarantine_size_mb=16"));
    }

    bool isValid() const { return server.isValid() && run.isValid(); }

    // Runs the daemon over changes 1 and 2; its peak resident size goes to
    // peak.
    DuvadadResult runDaemon(qint64 *peak)
    {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        EXPECT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        EXPECT_TRUE(daemon.start(run, {"-v", "-n", "1,2"}));
        const qint64 pid = daemon.pid();
        *peak = 0;
        const QDeadlineTimer deadline(180000);
        while (processRuns(pid) && !deadline.hasExpired())
        {
            *peak = qMax(*peak, peakResidentBytes(pid));
            QThread::msleep(20);
        }
        return daemon.wait();
    }

    std::string context(const DuvadadResult &result) const
    {
        return daemonRunContext(server, run, result);
    }

    EngineServer server;
    DuvadadRun run;
};

} // namespace

TEST(HostileFrames, AFrameTooLongForTheDaemonCostsALinkNotItsMemory)
{
    qint64 cleanPeak = 0;
    {
        FrameRun clean;
        ASSERT_TRUE(clean.isValid());
        const DuvadadResult result = clean.runDaemon(&cleanPeak);
        ASSERT_EQ(result.exitCode, 0) << clean.context(result);
        ASSERT_EQ(clean.server.thumbnailSizes().size(), revisions.size()) << clean.context(result);
    }
    ASSERT_GT(cleanPeak, 0);

    struct Case
    {
        const char *name;
        QJsonObject rule;
        qint64 length;
    };
    const Case cases[] = {
        {"the largest frame as the first record of a listing",
         frameRule("fstat", "-e 1", "client-FstatInfo", 0x1FFFFFFE, 1, 1), 0x1FFFFFFE},
        // Twice, so that the command's first retry meets it too.
        {"128 MiB in place of every block of a print",
         frameRule("print", "b.png", "client-WriteFile", 128 * mebibyte, 0, 2), 128 * mebibyte},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameRun hostile;
        ASSERT_TRUE(hostile.isValid());
        hostile.server.addFailure(c.rule);
        qint64 peak = 0;
        const DuvadadResult result = hostile.runDaemon(&peak);
        ASSERT_EQ(result.exitCode, 0) << hostile.context(result);
        const QString log = hostile.server.log();
        EXPECT_TRUE(log.contains(QStringLiteral("frame %1 in place of").arg(c.length)))
            << hostile.context(result);
        // Refused from the header: the daemon hung up long before the body.
        EXPECT_TRUE(log.contains(QLatin1String("send failed")) ||
                    log.contains(QLatin1String("client closed")))
            << hostile.context(result);
        EXPECT_TRUE(readFile(hostile.run.filePath(".duvadad/duvadad.log"))
                        .contains("RpcTransport: partner sent a message of " +
                                  QByteArray::number(c.length)))
            << hostile.context(result);
        // Every file has its preview, the counter went past both changes.
        EXPECT_EQ(hostile.server.thumbnailSizes().size(), revisions.size())
            << hostile.context(result);
        EXPECT_EQ(hostile.server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3"));
        EXPECT_LT(peak, cleanPeak + 64 * mebibyte) << "clean run: " << cleanPeak;
    }
}

} // namespace hostileframes_test
