// Frames that would swamp the daemon, from the test server: a header
// announcing 0x1FFFFFFE bytes in place of the first record of a change's
// file listing, and 128 MiB in place of every block of a printed file. The
// client library refuses each from its header, the link is dropped and the
// command goes again on a new one, every file ends with a preview or a line
// naming its revision, the counter moves on, and the daemon's peak resident
// size (VmHWM, sampled from /proc while it runs) stays near that of a run
// of the same changes without them.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "hostilerun_fixture.h"
#include "tools_fixture.h"

namespace hostileframes_test
{

using namespace DaemonTest;

namespace
{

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

} // namespace

TEST(HostileFrames, AFrameTooLongForTheDaemonCostsALinkNotItsMemory)
{
    const qint64 cleanPeak = cleanRunPeak();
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
         frameRule("print", "b.png", "client-WriteFile", 128 * HostileRun::mebibyte, 0, 2),
         128 * HostileRun::mebibyte},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        HostileRun hostile;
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
        EXPECT_LT(peak, cleanPeak + 64 * HostileRun::mebibyte) << "clean run: " << cleanPeak;
    }
}

} // namespace hostileframes_test
