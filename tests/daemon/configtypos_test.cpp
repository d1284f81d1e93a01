// What an administrator's slips in the configuration file cost, through the
// real duvadad program: every key the daemon does not know is named, with
// its full path, the file and the known key it most likely meant, at a
// start (console and log) and by --check as a warning, and still ignored;
// a file that names no workspace (a missing or misspelt "client" or
// "connection") ends a start with 1 and a line naming the key and the
// file, as --check says, never with the server's 255; and --check warns of
// what a start warns of: a ticket file others may read, a status folder
// that is missing or not writable.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

#include "daemon/configkeys.h"
#include "duvadad_fixture.h"
#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace configtypos_test
{

using namespace DaemonTest;

namespace
{

QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

struct TypoCase
{
    const char *name;
    QByteArray json;
    // The lines for file "F", in order; empty: every key is known.
    QStringList lines;
};

TEST(ConfigurationTypos, EachUnknownKeyIsNamedWithTheKeyItMostLikelyMeant)
{
    const TypoCase cases[] = {
        {"every key known",
         R"({"settings": {"pollInterval": 2, "logFile": "l", "logSizeLimit": 0,
             "statusFile": "s", "maxFileSize": 1, "nativeSize": {"width": 1, "height": 1},
             "connection": {"port": "p", "user": "u", "client": "c", "allowCommandPipe": false}},
             "conversions": [{"extensions": ["a"], "execPath": "x", "arguments": [],
             "convertToPng": true, "thumbnailExtension": "png"}]})",
         {}},
        {"one letter too many",
         R"({"settings": {"pollIntervall": 2}})",
         {"unknown key settings.pollIntervall in F (did you mean settings.pollInterval?)"}},
        {"a letter missing, one level down",
         R"({"settings": {"connection": {"clint": "ws"}}})",
         {"unknown key settings.connection.clint in F (did you mean "
          "settings.connection.client?)"}},
        {"letters swapped",
         R"({"settings": {"conenction": {}}})",
         {"unknown key settings.conenction in F (did you mean settings.connection?)"}},
        {"another case",
         R"({"settings": {"MaxFileSize": 5}})",
         {"unknown key settings.MaxFileSize in F (did you mean settings.maxFileSize?)"}},
        {"in the second conversion",
         R"({"conversions": [{"execPath": "a"}, {"execPth": "b", "argument": []}]})",
         {"unknown key conversions[1].argument in F (did you mean conversions[1].arguments?)",
          "unknown key conversions[1].execPth in F (did you mean conversions[1].execPath?)"}},
        {"at the top",
         R"({"setings": {}, "conversion": []})",
         {"unknown key conversion in F (did you mean conversions?)",
          "unknown key setings in F (did you mean settings?)"}},
        {"nothing near it",
         R"({"settings": {"colour": "blue"}})",
         {"unknown key settings.colour in F"}},
        {"a key of another object is not offered",
         R"({"settings": {"nativeSize": {"port": 1}}})",
         {"unknown key settings.nativeSize.port in F"}},
        {"below an unknown key nothing more",
         R"({"settings": {"extra": {"client": "x"}}})",
         {"unknown key settings.extra in F"}},
    };
    for (const TypoCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConfigKeys::unknownKeyLines(parsed(c.json), QStringLiteral("F")), c.lines);
    }
}

// A start and --check of the same file that names no workspace: both end
// with 1 and name the key and the file; the unknown key that was meant is
// named first, and the log has the start's lines too.
TEST(ConfigurationTypos, AStartAndTheCheckAgreeOnAFileThatCannotWork)
{
    struct Case
    {
        const char *name;
        QByteArray connection;  // the "settings" member(s) for the connection
        const char *unknownKey; // the line naming it, or nullptr
    };
    const Case cases[] = {
        {"a misspelt client", R"("connection": {"port": "@", "user": "bob", "clinet": "ws"})",
         "unknown key settings.connection.clinet in F (did you mean "
         "settings.connection.client?)"},
        {"a misspelt connection", R"("conection": {"port": "@", "user": "bob", "client": "ws"})",
         "unknown key settings.conection in F (did you mean settings.connection?)"},
        {"no connection", R"("pollInterval": 1)", nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        // Without a connection object the environment names the server.
        run.setEnvironment("ZVPORT", server.address());
        run.setEnvironment("ZVUSER", "bob");
        QByteArray settings = c.connection;
        settings.replace("\"@\"", "\"" + server.address().toUtf8() + "\"");
        ASSERT_TRUE(run.write("thumbconfig.json", "{\"settings\": {" + settings + "}}"));
        const QString file = run.filePath("thumbconfig.json");
        const QString unknown =
            c.unknownKey ? QString::fromLatin1(c.unknownKey).replace(" F", " " + file) : QString();
        const QString mend = "Mend: set settings.connection.client in " + file +
                             " (or ZVCLIENT in the daemon's environment); a restart cannot "
                             "mend a configuration.";

        const DuvadadResult started = run.run({"-c", "thumbconfig.json"});
        EXPECT_EQ(started.exitCode, 1) << daemonRunContext(server, run, started);
        QStringList expected;
        if (!unknown.isEmpty()) expected << unknown;
        expected << "No client is provided. zvthumb requires a client." << mend;
        EXPECT_EQ(started.outLines(), expected) << started.out.constData();
        const QByteArray log = readFile(run.filePath(".duvadad/duvadad.log"));
        EXPECT_TRUE(log.contains(mend.toUtf8())) << log.constData();
        if (!unknown.isEmpty())
        {
            EXPECT_TRUE(log.contains(unknown.toUtf8())) << log.constData();
        }

        const DuvadadResult checked = run.run({"-c", "thumbconfig.json", "--check"});
        EXPECT_EQ(checked.exitCode, 1) << checked.out.constData();
        const QStringList lines = checked.outLines();
        if (!unknown.isEmpty())
        {
            EXPECT_TRUE(lines.contains("[warning] configuration: " + unknown))
                << checked.out.constData();
        }
        EXPECT_TRUE(lines.contains("[FAILED]  workspace: No workspace is configured. Mend: set "
                                   "settings.connection.client in " +
                                   file + " (or ZVCLIENT); a restart cannot mend a configuration."))
            << checked.out.constData();
        // The server's checks before it pass: the key is the only fault.
        EXPECT_TRUE(lines.contains("[ok]      login with the stored ticket: the server takes "
                                   "user 'bob'"))
            << checked.out.constData();
    }
}

// What a start warns of, --check warns of too (and passes): a ticket file
// of mode 0644, a status folder that does not exist or cannot be written,
// an unknown key.
TEST(ConfigurationTypos, TheCheckWarnsAsAStartWould)
{
    struct Case
    {
        const char *name;
        const char *statusFile; // relative to the run's folder
        bool makeFolder;
        bool writable;
        const char *statusWarning; // in the status folder's warning, or nullptr
    };
    const Case cases[] = {
        {"a missing status folder", "missing/s.json", false, false, "does not exist"},
        {"a status folder that takes the files", "open/s.json", true, true, nullptr},
        // Last: root writes anywhere, and the case is skipped.
        {"a status folder not writable", "locked/s.json", true, false, "is not writable"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(startWithPhoto(server, run));
        const QString folder = QFileInfo(run.filePath(c.statusFile)).absolutePath();
        if (c.makeFolder)
        {
            ASSERT_TRUE(QDir().mkpath(folder));
            if (!c.writable)
            {
                ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            }
        }
        if (c.makeFolder && !c.writable && QFileInfo(folder).isWritable())
        {
            std::printf("Left out: %s (this user writes into any folder)\n", c.name);
            continue;
        }
        ASSERT_TRUE(server.writeConfig(
            run, QJsonObject{{"statusFile", run.filePath(c.statusFile)}, {"pollIntervall", 2}}));
        ASSERT_TRUE(run.write(".zvtickets", ""));
        ASSERT_TRUE(QFile::setPermissions(run.filePath(".zvtickets"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));

        const DuvadadResult checked = run.run({"-c", "thumbconfig.json", "--check"});
        EXPECT_EQ(checked.exitCode, 0) << daemonRunContext(server, run, checked);
        const QStringList lines = checked.outLines();
        const QStringList status =
            lines.filter(QRegularExpression(QStringLiteral("^\\[[a-z]+\\] +status folder: ")));
        ASSERT_EQ(status.size(), 1) << checked.out.constData();
        if (c.statusWarning)
        {
            EXPECT_TRUE(status.first().startsWith("[warning] status folder: the status folder " +
                                                  folder + " " + c.statusWarning))
                << status.first().toStdString();
        }
        else
        {
            EXPECT_EQ(status.first(), "[ok]      status folder: " + folder);
        }
        EXPECT_TRUE(lines.contains("[warning] ticket file: the ticket file " +
                                   run.filePath(".zvtickets") +
                                   " has mode 0644, so other users may read its tickets; make "
                                   "it readable by its owner only (chmod 600)."))
            << checked.out.constData();
        EXPECT_TRUE(lines.contains("[warning] configuration: unknown key settings.pollIntervall "
                                   "in " +
                                   run.filePath("thumbconfig.json") +
                                   " (did you mean settings.pollInterval?)"))
            << checked.out.constData();

        // A start says the same of the status folder, on the console.
        if (c.statusWarning)
        {
            const DuvadadResult started = run.run({"-c", "thumbconfig.json", "-n", "1"});
            EXPECT_EQ(started.exitCode, 0) << daemonRunContext(server, run, started);
            EXPECT_TRUE(started.out.contains("Warning: the status folder " + folder.toUtf8() + " " +
                                             c.statusWarning))
                << started.out.constData();
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace

} // namespace configtypos_test
