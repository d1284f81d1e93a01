// Where the server's address came from, as the real duvadad names it in the
// lines that say where to mend it: the failed start check, the connection
// lost while running and the end of the run, for an address from the
// configuration file, the environment variable, the client environment
// file and the client library's default. And a server that comes back
// with another key while the daemon runs: it was reachable, its key had
// changed, and the line says so before the client library's warning.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace portorigin_test
{

using namespace DaemonTest;

namespace
{

std::string context(const DuvadadResult &result)
{
    return result.out.toStdString() + "\n--- stderr ---\n" + result.err.toStdString();
}

const QString configOrigin = QStringLiteral("settings.connection.port in ~/thumbconfig.json");

TEST(PortOrigin, TheFailedStartCheckNamesWhereTheAddressCameFrom)
{
    struct Case
    {
        const char *name;
        bool portInConfiguration;
        const char *environmentPort; // ZVPORT; empty: unset
        QByteArray environmentFile;  // the ZVENVIRO file's content; empty: none
        const char *port;            // the address taken
        QString origin;              // "~" for the run's folder
    };
    const Case cases[] = {
        {"the configuration file", true, "", "", "127.0.0.1:1", configOrigin},
        {"the environment variable", false, "127.0.0.1:1", "", "127.0.0.1:1", "$ZVPORT"},
        {"the client environment file", false, "", "ZVPORT=127.0.0.1:1\n", "127.0.0.1:1",
         "ZVPORT in ~/enviro"},
        // Nothing gives one: the client library's default, which the
        // configuration's key would replace.
        {"the default", false, "", "", "localhost:1666",
         configOrigin + ", which is not set, nor is ZVPORT: localhost:1666 is the default"},
        // The file wins over the environment, and is named.
        {"the configuration file over the environment", true, "127.0.0.2:1", "", "127.0.0.1:1",
         configOrigin},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.isValid());
        QJsonObject connection{{"user", "bob"}, {"client", "ws"}};
        if (c.portInConfiguration) connection["port"] = "127.0.0.1:1";
        ASSERT_TRUE(run.write(
            "thumbconfig.json",
            QJsonDocument(QJsonObject{{"settings", QJsonObject{{"connection", connection}}}})
                .toJson()));
        run.setEnvironment("ZVPORT", QString::fromUtf8(c.environmentPort));
        if (!c.environmentFile.isEmpty())
        {
            ASSERT_TRUE(run.write("enviro", c.environmentFile));
            run.setEnvironment("ZVENVIRO", run.filePath("enviro"));
        }
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 255) << context(result);
        const QStringList out = result.outLines();
        ASSERT_GE(out.size(), 2) << context(result);
        EXPECT_EQ(out[0], QStringLiteral("Connection check failed: port=%1, client=ws, user=bob")
                              .arg(QString::fromUtf8(c.port)));
        const QString advice = QStringLiteral("Connect to server failed; check %1.")
                                   .arg(QString(c.origin).replace(QLatin1Char('~'), run.path()));
        EXPECT_EQ(out[1], advice) << context(result);
        EXPECT_TRUE(
            QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log"))).contains(advice));
    }
}

// The server goes away under a running daemon: the line of the outage and
// the line that ends the run (exit code 3) name the origin alike.
TEST(PortOrigin, AServerGoneIsNamedWhereItsAddressCameFrom)
{
    struct Case
    {
        const char *name;
        bool portInConfiguration; // else ZVPORT
        QString origin;
    };
    const Case cases[] = {
        {"the configuration file", true, configOrigin},
        {"the environment variable", false, "$ZVPORT"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(startWithPhoto(server, run));
        const QString address = server.address();
        // Polls far enough apart that the server goes between two of them:
        // the next command's connect is what fails.
        QJsonObject settings{{"pollInterval", 4}};
        if (!c.portInConfiguration)
        {
            settings["connection"] = QJsonObject{{"user", "bob"}, {"client", "ws"}};
            run.setEnvironment("ZVPORT", address);
        }
        ASSERT_TRUE(server.writeConfig(run, settings));
        // The retries all go, without the half minute of their real back-off.
        run.setEnvironment(QStringLiteral("DUVADAD_TEST_LINK_RETRY"),
                           QStringLiteral("first=20,max=200"));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-c", run.filePath("thumbconfig.json")}));
        ASSERT_TRUE(server.waitForCounter(QStringLiteral("2"), 20000))
            << server.log().toStdString() << daemon.outputSoFar().toStdString();
        server.stop();
        const DuvadadResult result = daemon.wait(60000);
        EXPECT_EQ(result.exitCode, 3) << context(result);
        const QString origin = QString(c.origin).replace(QLatin1Char('~'), run.path());
        const QString out = QString::fromUtf8(result.out);
        const QString advice = QStringLiteral("check %1.").arg(origin);
        const qsizetype lost = out.indexOf(
            QStringLiteral("The connection to the server at %1 was lost (").arg(address));
        ASSERT_GE(lost, 0) << context(result);
        const QString lostLine = out.mid(lost, out.indexOf(QLatin1Char('\n'), lost) - lost);
        EXPECT_TRUE(lostLine.contains(advice)) << lostLine.toStdString();
        EXPECT_TRUE(lostLine.endsWith(QStringLiteral("; trying again."))) << lostLine.toStdString();
        const qsizetype end =
            out.indexOf(QStringLiteral("The server at %1 is unavailable: ").arg(address), lost);
        ASSERT_GT(end, lost) << context(result);
        const QString ending = out.mid(end);
        EXPECT_TRUE(ending.contains(advice)) << ending.toStdString();
        EXPECT_TRUE(ending.endsWith(QStringLiteral("; stopping at changelist 2.\n")))
            << ending.toStdString();
        if (c.portInConfiguration)
        {
            EXPECT_FALSE(out.contains(QStringLiteral("$ZVPORT"))) << context(result);
        }
    }
}

// A server that comes back on its address with another key: the daemon,
// which never accepts a changed key, ends with 3 and says the server
// presented a different key (not that it was unavailable), its own
// sentence ended before the client library's warning.
TEST(PortOrigin, AKeyChangedWhileRunningIsNamedAsSuch)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(startWithPhoto(server, run, true));
    const QString address = server.address();
    const QString plain = address.mid(address.indexOf(QLatin1Char(':')) + 1);
    const QString firstKey = server.fingerprint();
    ASSERT_TRUE(run.write(".zvtrust", plain.toUtf8() + "=**++**:" + firstKey.toUtf8() + "\n"));
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-c", run.filePath("thumbconfig.json")}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("2"), 20000))
        << server.log().toStdString() << daemon.outputSoFar().toStdString();
    QString error;
    ASSERT_TRUE(server.restart(&error)) << error.toStdString();
    ASSERT_EQ(server.address(), address);
    ASSERT_NE(server.fingerprint(), firstKey);
    const DuvadadResult result = daemon.wait(60000);
    EXPECT_EQ(result.exitCode, 3) << context(result);
    const QStringList out = result.outLines();
    const qsizetype line = out.indexOf(
        QStringLiteral("The server at %1 presented a different key; stopping at changelist 2.")
            .arg(address));
    ASSERT_GE(line, 0) << context(result);
    ASSERT_GT(out.size(), line + 1) << context(result);
    EXPECT_EQ(out[line + 1], "******* WARNING ZVPORT IDENTIFICATION HAS CHANGED! *******")
        << context(result);
    EXPECT_TRUE(out.contains(server.fingerprint())) << context(result);
    EXPECT_FALSE(result.out.contains("unavailable")) << context(result);
    EXPECT_FALSE(result.out.contains(".; stopping")) << context(result);
    EXPECT_FALSE(result.out.contains("!; stopping")) << context(result);
    // The key was never taken into the trust file.
    EXPECT_EQ(readFile(run.filePath(".zvtrust")),
              plain.toUtf8() + "=**++**:" + firstKey.toUtf8() + "\n");
}

} // namespace

} // namespace portorigin_test
