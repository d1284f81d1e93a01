// "duvadad --check" and the two options for a person, through the real
// program: "--help" and "--version" end with 0 (the short forms keep 1);
// --check passes against a healthy test server, and fails at each of its
// checks in turn with that check's line, its mend and its exit code (1 for
// this machine, 255 for the server), the checks before it passed and those
// after it skipped. It writes nothing on the server (the counter is only
// read, no attribute is stored), holds the workspace's lock only while it
// runs, and leaves no status file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include "daemon/commandline.h"
#include "daemon/workspacelock.h"
#include "duvadad_fixture.h"
#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace checkmode_test
{

using namespace DaemonTest;

namespace
{

// The checks in the order of their lines.
const QStringList checkNames = {
    "configuration",
    "conversions",
    "image readers",
    "log",
    "temporary folder",
    "status folder",
    "ticket file",
    "lock",
    "sandbox",
    "connection",
    "trust of the server's key",
    "login with the stored ticket",
    "workspace",
    "workspace view",
    "counter",
    "newest change",
};

// The name of the check a line reports ("[ok]      log: ..." gives "log").
QString checkOf(const QString &line)
{
    const qsizetype start = line.indexOf(QLatin1Char(']')) + 1;
    return line.mid(start, line.indexOf(QLatin1Char(':'), start) - start).trimmed();
}

QString verdictOf(const QString &line)
{
    return line.section(QLatin1Char(']'), 0, 0).mid(1);
}

TEST(DuvadadCheckMode, HelpAndVersionEndWithZeroTheShortFormsWithOne)
{
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    struct Case
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        const char *contains;
    };
    const Case cases[] = {
        {"--help", {"--help", "-V"}, 0, "  --check           : Checks the configuration"},
        {"--version", {"--version"}, 0, "Rev. ZVTD/"},
        {"-h", {"-h"}, 1, "  -test <testFile>  : Test thumb conversion"},
        {"-help", {"-help"}, 1, "Options:"},
        {"-V", {"-V"}, 1, "Rev. ZVTD/"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const DuvadadResult result = run.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.out.contains(c.contains)) << result.out.constData();
        // The usage of -h stays the usage alone.
        if (QLatin1String(c.name) == QLatin1String("-h"))
        {
            EXPECT_FALSE(result.out.contains("--check"));
        }
    }
    // --help is the usage followed by the additions.
    const DuvadadResult usage = run.run({"-h"});
    const DuvadadResult help = run.run({"--help"});
    EXPECT_TRUE(help.out.startsWith(usage.out)) << help.out.constData();
    // Not the first argument: ignored as before, and the daemon starts
    // (no configuration here).
    const DuvadadResult later = run.run({"-n", "1", "--help"});
    EXPECT_EQ(later.exitCode, 1);
    EXPECT_TRUE(later.out.startsWith("Cannot find configuration file")) << later.out.constData();
}

struct CheckCase
{
    const char *name;
    // Sets the fault up; run and server are fresh, the server not started.
    std::function<void(DuvadadRun &, EngineServer &, QJsonObject &settings)> fault;
    const char *failedCheck; // nullptr: every check passes
    const char *reason;      // in the failed line
    int exitCode;
    bool tls = false;
    bool startServer = true;
    // The checks after a failed one of the server's are made all the same
    // (they do not need it) rather than skipped.
    bool laterChecked = false;
    // The trust file holds the server's key.
    bool trusted = false;
};

void noFault(DuvadadRun &, EngineServer &, QJsonObject &) {}

TEST(DuvadadCheckMode, EachCheckPassesOrFailsWithItsLineAndExitCode)
{
    const char ticket[] = "0123456789ABCDEF0123456789ABCDEF";
    const CheckCase cases[] = {
        {"all pass", noFault, nullptr, "", 0},
        {"all pass over TLS with the key trusted", noFault, nullptr, "", 0, true, true, false,
         true},
        {"a configuration with a value that cannot work",
         [](DuvadadRun &, EngineServer &, QJsonObject &settings) { settings["pollInterval"] = 0; },
         "configuration", "cannot be used", 1},
        {"a converter that does not exist",
         [](DuvadadRun &, EngineServer &, QJsonObject &settings)
         {
             settings["__conversions"] =
                 QJsonArray{QJsonObject{{"extensions", QJsonArray{"psd"}},
                                        {"execPath", "/nonexistent/convert"},
                                        {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}}};
         },
         "conversions", "cannnot be found. (execPath \"/nonexistent/convert\")", 1},
        {"a log in a folder that cannot be made",
         [](DuvadadRun &run, EngineServer &, QJsonObject &settings)
         {
             run.write("plain", "a file");
             settings["logFile"] = run.filePath("plain/duvadad.log");
         },
         "log", "cannot be written", 1},
        {"a temporary folder that is a file",
         [](DuvadadRun &run, EngineServer &, QJsonObject &)
         {
             run.write("notafolder", "a file");
             run.setEnvironment("TMPDIR", run.filePath("notafolder"));
         },
         "temporary folder", "Not a directory", 1},
        {"another daemon on the workspace", noFault, "lock", "another daemon works", 1},
        // Made below, at the lock's name, which the server's address names.
        {"a FIFO at the lock's name", noFault, "lock", "is a FIFO, not a regular file", 1},
        {"nobody at the address",
         [](DuvadadRun &, EngineServer &, QJsonObject &settings)
         {
             settings["connection"] =
                 QJsonObject{{"port", "127.0.0.1:1"}, {"user", "bob"}, {"client", "ws"}};
         },
         "connection", "ECONNREFUSED", 255, false, false},
        {"a server key the trust file does not know", noFault, "trust of the server's key",
         "can't be established", 255, true},
        {"no ticket for the user",
         [ticket](DuvadadRun &, EngineServer &server, QJsonObject &)
         {
             server.setScenario("login", QJsonObject{{"ticket", QString::fromLatin1(ticket)},
                                                     {"skip", QJsonArray{"discover", "info"}}});
         },
         "login with the stored ticket", "Password invalid", 255},
        {"a workspace the server does not know",
         [](DuvadadRun &, EngineServer &server, QJsonObject &settings)
         {
             server.setWorkspace("ws", {"//depot/... //ws/..."});
             settings["connection"] =
                 QJsonObject{{"port", "@"}, {"user", "bob"}, {"client", "nows"}};
         },
         "workspace", "nows", 255},
        {"a view that maps nothing",
         [](DuvadadRun &, EngineServer &server, QJsonObject &) { server.setWorkspace("ws", {}); },
         "workspace view", "maps no depot files", 255, false, true, true},
        {"a counter that holds no change number",
         [](DuvadadRun &, EngineServer &server, QJsonObject &) {
             server.setScenario("counters", QJsonObject{{"zvtd-ws", "abc"}});
         },
         "counter", "no change number", 255, false, true, true},
        {"a change list the server refuses",
         [](DuvadadRun &, EngineServer &server, QJsonObject &)
         {
             server.addFailure(QJsonObject{{"command", "changes"},
                                           {"do", "error"},
                                           {"count", 0},
                                           {"text", "Changes refused."}});
         },
         "newest change", "Changes refused", 255},
    };
    for (const CheckCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        server.addRevision(QStringLiteral("//depot/a.png"),
                           server.image(QStringLiteral("photo.png")), 1);
        QJsonObject settings;
        c.fault(run, server, settings);
        if (c.startServer)
        {
            QString error;
            ASSERT_TRUE(server.start(&error, c.tls)) << error.toStdString();
        }
        const QJsonArray conversions = settings.take("__conversions").toArray();
        QJsonObject connection = settings.value("connection").toObject();
        if (connection.value("port") == QLatin1String("@"))
        {
            connection["port"] = server.address();
            settings["connection"] = connection;
        }
        if (c.startServer)
        {
            ASSERT_TRUE(server.writeConfig(run, settings, conversions));
        }
        else
        {
            ASSERT_TRUE(run.write("thumbconfig.json",
                                  QJsonDocument(QJsonObject{{"settings", settings}}).toJson()));
        }
        const QString plain = server.address().mid(server.address().indexOf(QLatin1Char(':')) + 1);
        ASSERT_TRUE(run.write(".zvtrust", c.trusted ? plain.toUtf8() + "=**++**:" +
                                                          server.fingerprint().toUtf8() + "\n"
                                                    : QByteArray()));

        // The lock of a daemon already at work, held by this process.
        WorkspaceLock held;
        if (QLatin1String(c.failedCheck ? c.failedCheck : "") == QLatin1String("lock"))
        {
            ASSERT_TRUE(QDir().mkpath(run.filePath(".duvadad")));
            const QString name = WorkspaceLock::fileName(server.address(), "ws");
            if (QLatin1String(c.reason).contains(QLatin1String("FIFO")))
            {
                ASSERT_EQ(runTool("mkfifo", {run.filePath(".duvadad/" + name)}), 0);
            }
            else
            {
                ASSERT_EQ(held.take(run.filePath(".duvadad"), server.address(), "ws"),
                          WorkspaceLock::Taken);
            }
        }

        const DuvadadResult result = run.run({"-c", "thumbconfig.json", "--check"});
        const std::string context = daemonRunContext(server, run, result);
        EXPECT_EQ(result.exitCode, c.exitCode) << context;
        QStringList lines = result.outLines();
        // A failed load prints its own reasons first.
        while (!lines.isEmpty() && !lines.first().startsWith(QLatin1Char('[')))
            lines.removeFirst();
        ASSERT_FALSE(lines.isEmpty()) << context;
        const qsizetype failedAt =
            c.failedCheck ? checkNames.indexOf(QString::fromLatin1(c.failedCheck)) : -1;
        // The configuration's failure ends the check at once; the other
        // local ones go on to the end, the server's skip what follows.
        const qsizetype expectedLines = failedAt == 0 ? 1 : checkNames.size();
        ASSERT_EQ(lines.size(), expectedLines) << context;
        for (qsizetype i = 0; i < lines.size(); ++i)
        {
            SCOPED_TRACE(lines[i].toStdString());
            EXPECT_EQ(checkOf(lines[i]), checkNames[i]);
            if (i < failedAt || failedAt < 0)
            {
                EXPECT_EQ(verdictOf(lines[i]), "ok");
            }
            else if (i == failedAt)
            {
                EXPECT_EQ(verdictOf(lines[i]), "FAILED");
                EXPECT_TRUE(lines[i].contains(QLatin1String(c.reason)));
                EXPECT_TRUE(lines[i].contains(" Mend: "));
                // An untrusted key: the exact line for the exact file, and
                // how to compare the fingerprint first.
                if (checkNames[i] == QLatin1String("trust of the server's key"))
                {
                    EXPECT_TRUE(lines[i].contains("add the line \"" + plain +
                                                  "=**++**:" + server.fingerprint() + "\" to " +
                                                  run.filePath(".zvtrust")));
                    EXPECT_TRUE(lines[i].contains("openssl s_client -connect " + plain));
                }
            }
            else if (c.exitCode == 255)
            {
                EXPECT_EQ(verdictOf(lines[i]), c.laterChecked ? "ok" : "skipped");
            }
        }
        // Nothing written on the server, only read.
        EXPECT_TRUE(server.commands(QStringLiteral("attrib")).isEmpty()) << context;
        for (const QString &counter : server.commands(QStringLiteral("counter")))
            EXPECT_FALSE(counter.contains(QLatin1Char(' '))) << counter.toStdString();
        EXPECT_FALSE(QFile::exists(run.filePath(".duvadad/duvadad.status.json")));
        // The lines are in the log too (when there is one).
        if (failedAt != 0 && failedAt != checkNames.indexOf(QStringLiteral("log")))
        {
            EXPECT_TRUE(
                readFile(run.filePath(".duvadad/duvadad.log")).contains(lines.last().toUtf8()))
                << context;
        }
        // The check's lock ended with it.
        if (failedAt < 0)
        {
            WorkspaceLock after;
            EXPECT_EQ(after.take(run.filePath(".duvadad"), server.address(), "ws"),
                      WorkspaceLock::Taken);
        }
    }
}

} // namespace

} // namespace checkmode_test
