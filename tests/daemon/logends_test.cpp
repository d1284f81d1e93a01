// The real duvadad program against the test server: the log gathers its
// lines in memory, and whatever way the daemon ends (the end of its range,
// an end with an error exit code, a stop signal in the middle of a change),
// its last lines are in the log file once it has ended.

#include <gtest/gtest.h>

#include <QJsonObject>

#include <csignal>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace logends_test
{

using namespace DaemonTest;

TEST(LogEnds, TheLastLinesAreInTheFileAtEveryEnd)
{
    enum End
    {
        RangeDone,     // -n 1 done
        CounterFailed, // -n 1 done, its counter write refused: exit code 4
        StopSignal     // SIGTERM while a print of change 1 is held back
    };
    struct Case
    {
        const char *name;
        End end;
        int exitCode;
        const char *line;
    };
    const Case cases[] = {
        {"the end of the range", RangeDone, 0, "All changes processed."},
        {"an error exit code", CounterFailed, 4,
         "The changes up to 1 were processed, but counter zvtd-ws could not be updated to 2."},
        {"a stop signal in a change", StopSignal, 0, "Stopping on signal 15 at changelist 1."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        const QString picture = server.image(QStringLiteral("photo.png"));
        server.addRevision(QStringLiteral("//depot/a.png"), picture, 1);
        if (c.end == CounterFailed)
            server.addFailure(QJsonObject{{"command", "counter"},
                                          {"match", "zvtd-ws 2"},
                                          {"do", "error"},
                                          {"text", "Counter write refused."},
                                          {"count", 0}});
        if (c.end == StopSignal)
            server.addFailure(QJsonObject{{"command", "print"},
                                          {"match", "a.png"},
                                          {"do", "delay"},
                                          {"seconds", 2},
                                          {"count", 1}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));

        DuvadadResult result;
        if (c.end == StopSignal)
        {
            RunningDaemon daemon;
            ASSERT_TRUE(daemon.start(run, {"-v"}));
            ASSERT_TRUE(server.waitForLog(QStringLiteral("failure delay print")))
                << server.log().toStdString();
            result = daemon.stop(SIGTERM);
        }
        else
        {
            result = run.run({"-n", "1"});
        }
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out.constData() << result.err.constData();
        const QByteArray log = readFile(run.filePath(".duvadad/duvadad.log"));
        EXPECT_TRUE(log.contains(QByteArray(c.line) + "\r\n")) << log.right(2000).constData();
    }
}

} // namespace logends_test
