// The test-only variables of the daemon, left set in its environment: each
// name takes a value below the daemon's own limit and ignores one above it,
// so that the limit holds; and the daemon names a variable that is set once
// at its start, on the console and in the log. The real duvadad against the
// test server; the files are ImageMagick's and python3's.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "daemon/render/renderlimits.h"
#include "daemon/testsettings.h"
#include "engineserver_fixture.h"
#include "hostileimage_fixture.h"
#include "tools_fixture.h"

namespace testsettings_test
{

using namespace DaemonTest;

namespace
{

const QString limitsVariable = QStringLiteral("DUVADAD_TEST_RENDER_LIMITS");
const QString retryVariable = QStringLiteral("DUVADAD_TEST_LINK_RETRY");

// A header-only lossless WebP of 16383 by 16383 pixels with alpha, which
// its reader needs whole: refused from its header within the daemon's
// budget, read (and found cut) beyond it. (A PNG, however large its header
// says it is, is now read row by row within a few MB.)
const char webpBombScript[] = R"(
import struct, sys
bits = (16383 - 1) | ((16383 - 1) << 14) | (1 << 28)
body = b'\x2f' + struct.pack('<I', bits) + b'\x00' * 7
chunk = b'VP8L' + struct.pack('<I', len(body)) + body
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(chunk)) + b'WEBP' + chunk)
)";

QString startLine(const QString &variable, const QString &value)
{
    return QStringLiteral("The test setting %1=%2 is set: it can only tighten the daemon's "
                          "limits, a value above the daemon's own is ignored.")
        .arg(variable, value);
}

// The line is on the console once and in the log.
void expectStartLine(const DuvadadRun &run, const DuvadadResult &result, const QString &variable,
                     const QString &value)
{
    const QString line = startLine(variable, value);
    EXPECT_EQ(result.outLines().count(line), 1) << result.out.constData();
    EXPECT_EQ(QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log"))).count(line), 1)
        << readFile(run.filePath(".duvadad/duvadad.log")).constData();
}

// The line of the file that has no preview, with its reason.
QStringList failureLines(const DuvadadResult &result, const QString &revision)
{
    return result.outLines().filter(QRegularExpression(
        "^Can't convert image file .* \\(" + QRegularExpression::escape(revision) + "\\)"));
}

enum class Fixture
{
    WebpBomb,  // f.webp: a header-only lossless 16383x16383 WebP
    Photo,     // f.png: a 1200x900 photo
    Hang,      // f.conv: a converter that never ends
    Allocates, // f.conv: a converter that allocates megabytes, then writes
};

struct RenderCase
{
    const char *name;
    const char *value;
    Fixture fixture;
    int megabytes;      // what the Allocates converter allocates
    const char *reason; // the end of f's line ("": any); null: f gets a preview
};

} // namespace

// One file, with a value that tightens and one that loosens for each name
// that bounds a render; the daemon's own limits: a file's time 30 s, a
// budget of 1 GiB, a converter held to at most 256 MiB (and the
// address-space slack of 128 MiB).
TEST(TestSettings, ARenderLimitIsOnlyTightened)
{
    const RenderCase cases[] = {
        {"a smaller budget", "budget=1048576", Fixture::Photo, 0, "(too large)"},
        {"a larger budget", "budget=100000000000", Fixture::WebpBomb, 0, "(too large)"},
        {"a shorter time", "time=2000", Fixture::Hang, 0, "(the render was stopped after 2 s)"},
        {"a longer time", "time=3600000", Fixture::Hang, 0, "(the render was stopped after 30 s)"},
        {"a smaller converter share", "converter=16777216", Fixture::Allocates, 200, ""},
        // The share is also bound by the budget: both larger.
        {"a larger converter share", "budget=100000000000,converter=1099511627776",
         Fixture::Allocates, 450, ""},
        {"nothing to tighten, for the converter", nullptr, Fixture::Allocates, 200, nullptr},
    };
    for (const RenderCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        QJsonArray conversions;
        QString depotPath = QStringLiteral("//depot/f.png");
        switch (c.fixture)
        {
        case Fixture::WebpBomb:
            depotPath = QStringLiteral("//depot/f.webp");
            ASSERT_EQ(runTool(python3(),
                              {"-c", QString::fromLatin1(webpBombScript), run.filePath("f.webp")}),
                      0);
            server.addRevision(depotPath, run.filePath("f.webp"), 1);
            break;
        case Fixture::Photo:
            server.addRevision(depotPath, server.image(QStringLiteral("photo.png")), 1);
            break;
        case Fixture::Hang:
        case Fixture::Allocates:
            depotPath = QStringLiteral("//depot/f.conv");
            ASSERT_TRUE(writeFile(run.filePath("f.conv"), "x"));
            server.addRevision(depotPath, run.filePath("f.conv"), 1);
            conversions << converterScript(
                run, QStringLiteral("conv"),
                c.fixture == Fixture::Hang
                    ? QByteArray("exec sleep 600\n")
                    : "python3 -c 'bytearray(" + QByteArray::number(c.megabytes) +
                          " << 20)' || exit 1\nconvert -size 20x10 xc:white \"$2\"\n");
            break;
        }
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
        if (c.value) run.setEnvironment(limitsVariable, QString::fromLatin1(c.value));
        const DuvadadResult result = run.run({"-v", "-n", "1"});
        ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
        const QString revision = depotPath + QStringLiteral("#1");
        const QStringList lines = failureLines(result, revision);
        if (c.reason)
        {
            ASSERT_EQ(lines.size(), 1) << result.out.constData();
            EXPECT_TRUE(lines.first().endsWith(QString::fromLatin1(c.reason)))
                << lines.first().toStdString();
            EXPECT_FALSE(server.thumbnailSizes().contains(revision));
        }
        else
        {
            EXPECT_TRUE(lines.isEmpty()) << result.out.constData();
            EXPECT_FALSE(server.thumbnailSizes().value(revision).isEmpty());
        }
        if (c.value)
            expectStartLine(run, result, limitsVariable, QString::fromLatin1(c.value));
        else
            EXPECT_TRUE(result.outLines().filter(QStringLiteral("test setting")).isEmpty())
                << result.out.constData();
    }
}

// Slow files enough for every worker: at most as many workers run as the
// value says when it is below the daemon's own count (one per core, at most
// eight, fewer where the budget says so), and never more than that count.
TEST(TestSettings, TheWorkerCountIsOnlyLowered)
{
    const int own = ::RenderLimits::forThisMachine().workers;
    struct Case
    {
        const char *name;
        const char *value;
        int workers;
    };
    const Case cases[] = {
        {"fewer", "workers=1", 1},
        // The budget may also lower the count: both larger.
        {"more", "budget=100000000000,workers=64", own},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        ASSERT_TRUE(writeFile(run.filePath("in.slow"), "x"));
        QStringList revisions;
        for (int i = 0; i < own + 3; ++i)
        {
            revisions << QStringLiteral("//depot/f%1.slow#1").arg(i);
            server.addRevision(QStringLiteral("//depot/f%1.slow").arg(i), run.filePath("in.slow"),
                               1);
        }
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        const QJsonArray conversions{converterScript(
            run, QStringLiteral("slow"), "sleep 1\nconvert -size 20x10 xc:white \"$2\"\n")};
        ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
        run.setEnvironment(limitsVariable, QString::fromLatin1(c.value));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
        // The workers are the daemon's children: their most at once.
        int most = 0;
        ASSERT_TRUE(waitUntil(
            [&]()
            {
                most = qMax(most, int(childProcesses(daemon.pid()).size()));
                return server.counter(QStringLiteral("zvtd-ws")) == QStringLiteral("2");
            },
            180000))
            << daemon.outputSoFar().constData();
        const DuvadadResult result = daemon.wait();
        ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
        EXPECT_EQ(most, c.workers);
        EXPECT_EQ(server.thumbnailSizes().size(), revisions.size());
        expectStartLine(run, result, limitsVariable, QString::fromLatin1(c.value));
    }
}

// Two links dropped during the checks before the start, each retried after
// the back-off the log names: 500 ms and then 1000 ms of the daemon's own
// (its longest wait is 30 s), shorter ones from the variable, never longer.
TEST(TestSettings, TheLinkRetryWaitsAreOnlyShortened)
{
    struct Case
    {
        const char *name;
        const char *value;
        int first;  // ms before the first retry
        int second; // and before the second
    };
    const Case cases[] = {
        {"a shorter first wait", "first=20", 20, 40},
        {"a shorter longest wait", "max=100", 100, 100},
        {"a longer first wait", "first=600000", 500, 1000},
        {"longer waits", "first=600000,max=600000", 500, 1000},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        server.addRevision(QStringLiteral("//depot/a.png"),
                           server.image(QStringLiteral("photo.png")), 1);
        server.addFailure(QJsonObject{{"command", "*"}, {"do", "drop"}, {"count", 2}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        // The scheduler's recovery names each back-off in the log.
        ASSERT_TRUE(run.write(".duvadad/duvadad.log.config", "Op.Scheduler: 1\n"));
        run.setEnvironment(retryVariable, QString::fromLatin1(c.value));
        const DuvadadResult result = run.run({"-v", "-n", "1"});
        ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
        EXPECT_EQ(server.thumbnailSizes().size(), 1);
        const QString log = QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
        EXPECT_TRUE(log.contains(QStringLiteral("Connection retry 1 after %1 ms").arg(c.first)))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Connection retry 2 after %1 ms").arg(c.second)))
            << log.toStdString();
        expectStartLine(run, result, retryVariable, QString::fromLatin1(c.value));
    }
}

// What a variable's text gives one name, against the daemon's own 1000:
// only a positive number below it, the smallest where the name comes twice.
TEST(TestSettings, OnlyAPositiveNumberBelowTheDaemonsOwnIsTaken)
{
    struct Case
    {
        const char *text;
        qint64 taken;
    };
    const Case cases[] = {
        {"time=10", 10},           {" time = 10 ,budget=5", 10},
        {"time=1000", 1000},       {"time=5000", 1000},
        {"time=0", 1000},          {"time=-5", 1000},
        {"time=10ms", 1000},       {"time=", 1000},
        {"times=10", 1000},        {"time=30,time=20", 20},
        {"time=20,time=3000", 20}, {"", 1000},
    };
    const char *variable = "DUVADAD_TEST_RENDER_LIMITS";
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.text);
        qputenv(variable, c.text);
        EXPECT_EQ(TestSettings::tightened(variable, "time", 1000), c.taken);
    }
    qunsetenv(variable);
    EXPECT_EQ(TestSettings::tightened(variable, "time", 1000), 1000);
    EXPECT_TRUE(TestSettings::startNotices().isEmpty());
    // A value that would start a line of its own on the console is shown
    // on the one line.
    qputenv(variable, "time=10\nCan't convert image file");
    const QStringList lines = TestSettings::startNotices();
    qunsetenv(variable);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines.first().contains(QLatin1Char('\n'))) << lines.first().toStdString();
    EXPECT_TRUE(
        lines.first().startsWith(QStringLiteral("The test setting %1=time=10").arg(variable)))
        << lines.first().toStdString();
}

} // namespace testsettings_test
