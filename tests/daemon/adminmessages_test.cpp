// What the administrator is told, on the console (a service journal keeps
// nothing else) and in the log: a log that cannot be written, configuration
// values that cannot work, why the login ticket was not taken, a user or
// workspace the server does not know, a converter's own reason, the lines
// about a file naming its revision, an outage and its end, and names whose
// control characters are shown escaped. The real duvadad, mostly against
// the loopback test server; ImageMagick's convert is run by the test as
// the oracle of a converter's failure.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "engineserver_fixture.h"
#include "support/platform/fileio.h"
#include "support/platform/host.h"
#include "support/strbuf.h"
#include "tests/testenv/unprivileged.h"
#include "tools_fixture.h"

namespace adminmessages_test
{

using namespace DaemonTest;

namespace
{

const char ticket[] = "0123456789ABCDEF0123456789ABCDEF";

QString logOf(const DuvadadRun &run, const QString &name = QStringLiteral(".duvadad/duvadad.log"))
{
    return QString::fromUtf8(readFile(run.filePath(name)));
}

QString context(const DuvadadResult &result)
{
    return QString::fromUtf8(result.out + "\n--- stderr ---\n" + result.err);
}

QString loginName()
{
    StrBuf name;
    return Platform::LoginName(name) ? QString::fromLocal8Bit(name.Text()) : QString();
}

// A file or folder that the owner may not write (false for root, who writes
// it anyway: such cases run as user nobody).
bool makeReadOnly(const QString &path)
{
    QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::ReadOwner | QFile::ExeOwner
                                                        : QFile::ReadOwner);
    return !QFileInfo(path).isWritable();
}

enum LogSetup
{
    UnderAFile,         // a folder on the way is a plain file
    IsAFolder,          // the log file's name is a folder
    SettingsFolderFile, // $HOME/.duvadad is a plain file
    ReadOnlyFolder,     // the configured log's folder may not be written
    ReadOnlyFile,       // the log file exists and may not be written
    Fifo,               // a FIFO with no reader is the log's name
    LinkToAFile,        // a symbolic link to the file "victim"
    OtherUsersFile      // a file of user nobody
};

struct LogCase
{
    const char *name;
    LogSetup setup;
    const char *logFile; // configured; empty: the default one
    const char *reason;  // the system's words ("%1": the run's folder, "%u": this user)
    bool configFileLine; // the log configuration could not be made either
};

void checkLogWarnings(const std::initializer_list<LogCase> &cases)
{
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(startWithPhoto(server, run));
        QJsonObject settings;
        if (*c.logFile) settings["logFile"] = QString::fromUtf8(c.logFile);
        ASSERT_TRUE(server.writeConfig(run, settings));
        switch (c.setup)
        {
        case UnderAFile:
            ASSERT_TRUE(run.write("plain", "a file, not a folder"));
            break;
        case IsAFolder:
            ASSERT_TRUE(QDir(run.path()).mkdir("logs"));
            break;
        case SettingsFolderFile:
            ASSERT_TRUE(run.write(".duvadad", "a file, not a folder"));
            break;
        case ReadOnlyFolder:
            ASSERT_TRUE(QDir(run.path()).mkdir("locked"));
            ASSERT_TRUE(makeReadOnly(run.filePath("locked")));
            break;
        case ReadOnlyFile:
            ASSERT_TRUE(run.write("x.log", "old lines\n"));
            ASSERT_TRUE(makeReadOnly(run.filePath("x.log")));
            break;
        case Fifo:
            ASSERT_EQ(runTool("mkfifo", {run.filePath("x.log")}), 0);
            break;
        case LinkToAFile:
            ASSERT_TRUE(run.write("victim", "keep these bytes\n"));
            ASSERT_TRUE(QFile::link(run.filePath("victim"), run.filePath("x.log")));
            break;
        case OtherUsersFile:
            ASSERT_TRUE(run.write("x.log", "old lines\n"));
            ASSERT_EQ(runTool("chown", {"nobody", run.filePath("x.log")}), 0);
            break;
        }
        const DuvadadResult result = run.run({"-n", "1"});
        // The log is no reason to stop: the change is done as ever.
        EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
        EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), "160x120");
        const QString path = *c.logFile ? QString::fromUtf8(c.logFile)
                                        : run.filePath(QStringLiteral(".duvadad/duvadad.log"));
        const QString warning = QStringLiteral("Warning: the log file %1 cannot be written (%2); "
                                               "the daemon runs without a log.")
                                    .arg(path, QString::fromUtf8(c.reason)
                                                   .replace(QStringLiteral("%1"), run.path())
                                                   .replace(QStringLiteral("%u"), loginName()));
        const QStringList out = result.outLines();
        EXPECT_EQ(out.count(warning), 1) << context(result).toStdString();
        EXPECT_EQ(out.contains(run.filePath(".duvadad/duvadad.log.config") +
                               " file could not be created."),
                  c.configFileLine)
            << context(result).toStdString();
        // A settings folder that cannot hold the workspace's lock file does
        // not stop the daemon either.
        EXPECT_EQ(out.filter(QStringLiteral("Warning: the lock file ")).size(),
                  c.setup == SettingsFolderFile ? 1 : 0)
            << context(result).toStdString();
        EXPECT_TRUE(out.last().startsWith("Starting connection: "))
            << context(result).toStdString();
        // Nothing planted is written through.
        if (c.setup == LinkToAFile)
        {
            EXPECT_EQ(readFile(run.filePath("victim")), "keep these bytes\n");
        }
        if (c.setup == OtherUsersFile)
        {
            EXPECT_EQ(readFile(run.filePath("x.log")), "old lines\n");
        }
    }
}

TEST(AdminMessages, ALogThatCannotBeWrittenIsNamedOnTheConsole)
{
    checkLogWarnings({
        {"a folder on the way is a file", UnderAFile, "plain/x.log", "Not a directory", false},
        {"the log is a folder", IsAFolder, "logs", "it is a folder, not a regular file of user %u",
         false},
        {"the settings folder is a file", SettingsFolderFile, "", "Not a directory", true},
        // A FIFO held the start in its open, with no line.
        {"the log is a FIFO", Fifo, "x.log", "it is a FIFO, not a regular file of user %u", false},
        {"the log is a link", LinkToAFile, "x.log",
         "it is a symbolic link, not a regular file of user %u", false},
    });
    // Only root gives a file away.
    if (Platform::EffectiveUserId() == 0)
        checkLogWarnings({{"the log is another user's file", OtherUsersFile, "x.log",
                           "it is a file of user nobody, not a regular file of user %u", false}});
}

// The log configuration sits beside the log in the settings folder: a FIFO
// there held the start in its open, a link had the template written
// through it. Neither is read or written; the daemon says so and runs on
// with its levels at their defaults.
TEST(AdminMessages, APlantedLogConfigurationIsLeftAlone)
{
    enum Kind
    {
        Fifo,
        Link
    };
    const struct
    {
        const char *name;
        Kind kind;
        const char *found;
    } cases[] = {
        {"a FIFO", Fifo, "a FIFO"},
        {"a link", Link, "a symbolic link"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(startWithPhoto(server, run));
        ASSERT_TRUE(server.writeConfig(run));
        ASSERT_TRUE(QDir().mkpath(run.filePath(".duvadad")));
        const QString config = run.filePath(".duvadad/duvadad.log.config");
        if (c.kind == Fifo)
        {
            ASSERT_EQ(runTool("mkfifo", {config}), 0);
        }
        else
        {
            ASSERT_TRUE(run.write("victim", "keep these bytes\n"));
            ASSERT_TRUE(QFile::link(run.filePath("victim"), config));
        }
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
        EXPECT_EQ(result.outLines().first(),
                  QStringLiteral("The log configuration %1 is not read (it is %2, not a regular "
                                 "file of user %3).")
                      .arg(config, QLatin1String(c.found), loginName()))
            << context(result).toStdString();
        EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), "160x120");
        if (c.kind == Link)
        {
            EXPECT_EQ(readFile(run.filePath("victim")), "keep these bytes\n");
        }
    }
}

// Root writes whatever the mode says: these run as user nobody.
TEST(AdminMessages, AReadOnlyLogIsNamedOnTheConsole)
{
    RUN_UNPRIVILEGED();
    checkLogWarnings({
        {"a read-only folder", ReadOnlyFolder, "locked/x.log", "Permission denied", false},
        {"a read-only log file", ReadOnlyFile, "x.log", "Permission denied", false},
        // The step that failed, not the open that followed it.
        {"a folder on the way cannot be made", ReadOnlyFolder, "locked/sub/x.log",
         "the folder %1/locked/sub could not be created: Permission denied", false},
    });
}

// Each refused value names its key, the value and what the key takes, and
// ends the start with 1; the edges of each range are taken.
TEST(AdminMessages, ConfigurationValuesThatCannotWorkAreStartUpErrors)
{
    const struct
    {
        const char *name;
        QByteArray json;
        QByteArray error; // empty: accepted
    } cases[] = {
        {"poll interval 0", R"({"settings": {"pollInterval": 0}})",
         R"(Error: "settings"."pollInterval" must be a whole number of seconds between 1 and )"
         R"(2147483, not 0)"},
        {"poll interval -3", R"({"settings": {"pollInterval": -3}})",
         R"(Error: "settings"."pollInterval" must be a whole number of seconds between 1 and )"
         R"(2147483, not -3)"},
        {"poll interval above the maximum", R"({"settings": {"pollInterval": 2147484}})",
         R"(Error: "settings"."pollInterval" must be a whole number of seconds between 1 and )"
         R"(2147483, not 2147484)"},
        {"poll interval 1", R"({"settings": {"pollInterval": 1}})", ""},
        {"poll interval at the maximum", R"({"settings": {"pollInterval": 2147483}})", ""},
        {"port as a number", R"({"settings": {"connection": {"port": 1666}}})",
         R"(Error: "settings"."connection"."port" must be a string, not 1666)"},
        {"extensions as a string",
         R"({"conversions": [{"extensions": "psd", "execPath": "sh",
             "arguments": ["$FILEIN", "$FILEOUT"]}]})",
         R"(Error: "conversions"[0]."extensions" must be a list of strings such as ["a", "b"], )"
         R"(not "psd")"},
        {"maxFileSize -1", R"({"settings": {"maxFileSize": -1}})",
         R"(Error: "settings"."maxFileSize" must be a whole number of bytes between 0 and )"
         R"(9007199254740991, not -1)"},
        {"maxFileSize above 2 GiB", R"({"settings": {"maxFileSize": 3000000000}})", ""},
        {"maxFileSize at the largest exact number",
         R"({"settings": {"maxFileSize": 9007199254740991}})", ""},
        {"maxFileSize past it", R"({"settings": {"maxFileSize": 1e19}})",
         R"(Error: "settings"."maxFileSize" must be a whole number of bytes between 0 and )"
         R"(9007199254740991, not 1e+19)"},
        {"a top-level array", R"([{"settings": {}}])",
         R"(Error: the configuration must be a JSON object {...} holding "settings" and )"
         R"("conversions", not an array)"},
        {"settings as an array", R"({"settings": []})",
         R"(Error: "settings" must be an object {...}, not [])"},
        {"conversions as an object", R"({"conversions": {"extensions": ["psd"]}})",
         R"(Error: "conversions" must be a list [...] of objects, not {"extensions":["psd"]})"},
        // An empty address would fall back to ZVPORT or localhost:1666.
        {"port empty", R"({"settings": {"connection": {"port": ""}}})",
         R"(Error: "settings"."connection"."port" must be a server address such as )"
         R"("ssl:vcs.example.com:1666" (leave the key out to take ZVPORT), not "")"},
        {"port blank", R"({"settings": {"connection": {"port": "  "}}})",
         R"(Error: "settings"."connection"."port" must be a server address such as )"
         R"("ssl:vcs.example.com:1666" (leave the key out to take ZVPORT), not "  ")"},
        {"no extensions",
         R"({"conversions": [{"extensions": [], "execPath": "sh",
             "arguments": ["$FILEIN", "$FILEOUT"]}]})",
         R"(Error: "conversions"[0]."extensions" must name at least one file suffix, such as )"
         R"(["psd"], not [])"},
        {"output suffix as a number",
         R"({"conversions": [{"extensions": ["psd"], "execPath": "sh", "convertToPng": false,
             "thumbnailExtension": 5, "arguments": ["$FILEIN", "$FILEOUT"]}]})",
         R"(Error: "conversions"[0]."thumbnailExtension" must be a file suffix written as a )"
         R"(string, such as "jpg", not 5)"},
        {"output suffix null in the second conversion",
         R"({"conversions": [{"extensions": ["a"], "execPath": "sh",
             "arguments": ["$FILEIN", "$FILEOUT"]},
             {"extensions": ["b"], "execPath": "sh", "thumbnailExtension": null,
             "arguments": ["$FILEIN", "$FILEOUT"]}]})",
         R"(Error: "conversions"[1]."thumbnailExtension" must be a file suffix written as a )"
         R"(string, such as "jpg", not null)"},
        // The framework's reader would keep one of the two.
        {"a key given twice", "{\"settings\": {\"pollInterval\": 5,\n    \"pollInterval\": 60}}",
         R"(Error: "settings"."pollInterval" is given twice in its object, again at line 2, )"
         R"(column 5; give each key once)"},
        // It would split the console's start line.
        {"a line break in the workspace's name",
         R"({"settings": {"connection": {"client": "ws\nStarting connection"}}})",
         R"(Error: "settings"."connection"."client" must hold no control characters (line )"
         R"(breaks, tabs, escapes), not "ws\nStarting connection")"},
        // Read as false, as documented: a string is no boolean.
        {"convertToPng as a string",
         R"({"conversions": [{"extensions": ["psd"], "execPath": "sh", "convertToPng": "false",
             "thumbnailExtension": "jpg", "arguments": ["$FILEIN", "$FILEOUT"]}]})",
         ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.write("thumbconfig.json", c.json));
        // Test mode needs no server: a configuration that loads ends there.
        ASSERT_TRUE(run.write("none.xyz", "not an image"));
        const DuvadadResult result = run.run({"-test", "none.xyz"});
        if (c.error.isEmpty())
        {
            EXPECT_EQ(result.err, QByteArray());
            EXPECT_EQ(result.out, "failed to convert : none.xyz (no conversion covers \".xyz\" "
                                  "files, and the image readers cannot read it: not an image)\n");
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.error + "\n");
        EXPECT_EQ(result.out, "Failed to load the configuration file : thumbconfig.json\n");
    }
}

// After the server's refusal ("Quarnel password (ZVPASSWD) invalid or
// unset."), the console says what is wrong with the ticket: no file, none for that user at that
// address (and where the file has one), or one the server refused. ZVPASSWD is never the daemon's
// password, even when it holds the right secret.
TEST(AdminMessages, TicketProblemsSayWhich)
{
    const struct
    {
        const char *name;
        bool tls;
        // The configured address, "@" for the server's port on 127.0.0.1.
        const char *port;
        // The ticket file; null: none. "@" as above.
        const char *tickets;
        bool passwordVariable; // ZVPASSWD holds the ticket
        // The line after the server's; "~" for the daemon's home, "%" for
        // the configured address.
        const char *reason;
    } cases[] = {
        {"no ticket file", false, "127.0.0.1:@", nullptr, false,
         "There is no ticket file at ~/.zvtickets: log in once as user 'bob' at % with the "
         "server's own client."},
        {"an empty ticket file", false, "127.0.0.1:@", "", false,
         "The ticket file ~/.zvtickets holds no ticket for user 'bob' at %, nor at any other "
         "address."},
        {"stored under the numeric address, configured by name", true, "ssl:localhost:@",
         "ssl:127.0.0.1:@=bob:0123456789ABCDEF0123456789ABCDEF\n", false,
         "The ticket file ~/.zvtickets holds no ticket for user 'bob' at %; it holds one for "
         "that user at ssl:127.0.0.1:@ (the address must be written as the configuration's port "
         "gives it)."},
        {"the secret in ZVPASSWD only", false, "127.0.0.1:@", nullptr, true,
         "There is no ticket file at ~/.zvtickets: log in once as user 'bob' at % with the "
         "server's own client."},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        // The refusal a server sends a client without a usable secret.
        server.setScenario("login", QJsonObject{{"ticket", QString::fromLatin1(ticket)},
                                                {"skip", QJsonArray{"discover", "info"}},
                                                {"onFailure", "unset"}});
        QString error;
        ASSERT_TRUE(server.start(&error, c.tls)) << error.toStdString();
        const QString address = server.address();
        const QString portNumber = address.section(QLatin1Char(':'), -1);
        QString port = QString::fromUtf8(c.port).replace(QLatin1Char('@'), portNumber);
        QJsonObject settings{
            {"connection", QJsonObject{{"port", port}, {"user", "bob"}, {"client", "ws"}}}};
        ASSERT_TRUE(server.writeConfig(run, settings));
        if (c.tickets)
        {
            ASSERT_TRUE(
                run.write(".zvtickets", QByteArray(c.tickets).replace("@", portNumber.toUtf8())));
        }
        if (c.tls)
        {
            // Trusted under both names, so that only the ticket is missing.
            const QByteArray key = "=**++**:" + server.fingerprint().toUtf8() + "\n";
            ASSERT_TRUE(run.write(".zvtrust", "localhost:" + portNumber.toUtf8() + key +
                                                  "127.0.0.1:" + portNumber.toUtf8() + key));
        }
        if (c.passwordVariable) run.setEnvironment("ZVPASSWD", QString::fromLatin1(ticket));
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 255) << context(result).toStdString();
        const QStringList out = result.outLines();
        const QString reason = QString::fromUtf8(c.reason)
                                   .replace(QLatin1Char('@'), portNumber)
                                   .replace(QLatin1Char('~'), run.path())
                                   .replace(QLatin1Char('%'), port);
        ASSERT_EQ(out.size(), 3) << context(result).toStdString();
        EXPECT_EQ(
            out[0],
            QStringLiteral("Connection check failed: port=%1, client=ws, user=bob").arg(port));
        EXPECT_EQ(out[1], "Quarnel password (ZVPASSWD) invalid or unset.");
        EXPECT_EQ(out[2], reason);
        EXPECT_TRUE(logOf(run).contains(reason));
        // Nothing the test server accepted: it never saw the secret.
        EXPECT_FALSE(server.log().contains("login ok")) << server.log().toStdString();
    }
}

// A user or a workspace the server does not know: the console says so after
// the verdict, where it said nothing.
TEST(AdminMessages, AnUnknownUserOrWorkspaceIsNamed)
{
    const struct
    {
        const char *name;
        const char *userName;   // as the server's info gives it
        const char *clientName; // likewise
        QStringList reason;     // "%" for the server's address
    } cases[] = {
        {"no such user",
         "*unknown*",
         "ws",
         {"Could not connect to Quarnel server at", "% with user 'bob' and client workspace 'ws'",
          "The server at % has no user 'bob' (no such user)."}},
        {"no such workspace",
         "bob",
         "*unknown*",
         {"Client workspace 'ws' is not valid on the server at %"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        server.setScenario("info", QJsonObject{{"userName", c.userName},
                                               {"clientName", c.clientName},
                                               {"clientHost", "elsewhere"},
                                               {"serverVersion", "X/LINUX/2024.1/1"}});
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run));
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 255) << context(result).toStdString();
        QStringList expected{QStringLiteral("Connection check failed: port=%1, client=ws, user=bob")
                                 .arg(server.address())};
        for (const QString &line : c.reason)
            expected << QString(line).replace(QLatin1Char('%'), server.address());
        EXPECT_EQ(result.outLines(), expected) << context(result).toStdString();
    }
}

// A converter that fails is reported with its exit code and the first line
// of its standard error, at level 0 (so in the log whatever its levels),
// not as a file that is no image. convert itself, run by the test on the
// same bytes, is the oracle of both.
TEST(AdminMessages, AFailingConverterIsReportedWithItsOwnWords)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString bad = server.path(QStringLiteral("bad.psd"));
    ASSERT_TRUE(writeFile(bad, "not a picture at all\n"));
    QByteArray said;
    const int code = runTool(QStringLiteral("convert"),
                             {bad, QStringLiteral("-thumbnail"), QStringLiteral("160x160>"),
                              server.path(QStringLiteral("out.png"))},
                             nullptr, &said);
    ASSERT_GT(code, 0) << said.constData();
    // Up to the file's name, which differs between the two runs.
    const QString words =
        QString::fromUtf8(said.left(said.indexOf('\n'))).section(QLatin1Char('`'), 0, 0);
    ASSERT_FALSE(words.isEmpty());
    server.addRevision(QStringLiteral("//depot/bad.psd"), bad, 1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(
        run, QJsonObject(),
        QJsonArray{QJsonObject{
            {"extensions", QJsonArray{"psd"}},
            {"execPath", "convert"},
            {"arguments", QJsonArray{"$FILEIN", "-thumbnail", "160x160>", "$FILEOUT"}}}}));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
    const QString expected =
        QStringLiteral("(//depot/bad.psd#1) (the converter exited with code %1: %2")
            .arg(code)
            .arg(words);
    const QStringList lines = result.outLines().filter(QStringLiteral("Can't convert image file "));
    ASSERT_EQ(lines.size(), 1) << context(result).toStdString();
    EXPECT_TRUE(lines[0].contains(expected)) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("not an image"));
    EXPECT_TRUE(logOf(run).contains(expected));
}

// A ticket file that others may read is named with its mode, once, on the
// console and in the log; the change is done as ever. chmod sets the mode.
TEST(AdminMessages, ATicketFileOthersMayReadIsWarnedAboutOnce)
{
    const struct
    {
        const char *mode;
        bool warned;
    } cases[] = {{"0644", true}, {"0640", true}, {"0600", false}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.mode);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(startWithPhoto(server, run));
        ASSERT_TRUE(server.writeConfig(run));
        ASSERT_TRUE(run.write(".zvtickets", "127.0.0.1:1=bob:0123456789ABCDEF\n"));
        ASSERT_EQ(runTool("chmod", {QString::fromLatin1(c.mode), run.filePath(".zvtickets")}), 0);
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
        EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), "160x120");
        const QString warning =
            QStringLiteral("Warning: the ticket file %1 has mode %2, so other users may read its "
                           "tickets; make it readable by its owner only (chmod 600).")
                .arg(run.filePath(".zvtickets"), QString::fromLatin1(c.mode));
        EXPECT_EQ(result.outLines().count(warning), c.warned ? 1 : 0)
            << context(result).toStdString();
        EXPECT_EQ(result.outLines().filter(QStringLiteral("ticket file")).size(), c.warned ? 1 : 0)
            << context(result).toStdString();
        EXPECT_EQ(logOf(run).count(warning), c.warned ? 1 : 0);
    }
}

// Without -v the console holds what the administrator must see: each of
// the server's refusals names the revision it was about, and the Giving up
// line is there too.
TEST(AdminMessages, TheJournalNamesTheRevisionOfEachFailure)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/bad.png"), photo, 1);
    const QString refusal = QStringLiteral("You don't have permission for this operation.");
    server.addFailure(
        QJsonObject{{"command", "print"}, {"match", "bad.png"}, {"count", 0}, {"text", refusal}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-n", "1"});
    EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
    const QStringList out = result.outLines();
    const QStringList refusals = out.filter(refusal);
    ASSERT_FALSE(refusals.isEmpty()) << context(result).toStdString();
    for (const QString &line : refusals)
        EXPECT_TRUE(line.startsWith(QStringLiteral("//depot/bad.png#1")) ||
                    line.startsWith(QStringLiteral("Giving up on //depot/bad.png#1 ")))
            << line.toStdString();
    EXPECT_EQ(
        out.filter(QStringLiteral("Giving up on ")),
        QStringList{QStringLiteral("Giving up on //depot/bad.png#1 after 3 attempts: ") + refusal})
        << context(result).toStdString();
}

// An outage in the middle of the work: one line when it begins, one when a
// link connects again, on the console and in the log.
TEST(AdminMessages, AnOutageHasALineAtEachEnd)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    server.addRevision(QStringLiteral("//depot/a.png"), server.image("photo.png"), 1);
    server.addFailure(QJsonObject{{"command", "fstat"}, {"count", 1}, {"do", "drop"}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-n", "1"});
    EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
    const QString lost =
        QStringLiteral("The connection to the server at %1 was lost").arg(server.address());
    const QString back =
        QStringLiteral("The connection to the server at %1 is back.").arg(server.address());
    const QStringList out = result.outLines();
    const QStringList lostLines = out.filter(lost);
    ASSERT_EQ(lostLines.size(), 1) << context(result).toStdString();
    EXPECT_TRUE(lostLines[0].endsWith("; trying again.")) << lostLines[0].toStdString();
    ASSERT_EQ(out.count(back), 1) << context(result).toStdString();
    EXPECT_LT(out.indexOf(lostLines[0]), out.indexOf(back));
    EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), "160x120");
    const QString log = logOf(run);
    EXPECT_LT(log.indexOf(lost), log.indexOf(back));
    EXPECT_NE(log.indexOf(lost), -1);
}

// A name with control characters reaches neither the console nor the log
// raw: they are shown as \xNN, in the report line and the command lines.
TEST(AdminMessages, ControlCharactersOfNamesAreShownEscaped)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString name = QStringLiteral("//depot/e\x1b[31mvil\rline\x7f\u009b.png");
    server.addRevision(name, server.image("letter.txt"), 1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
    const QString shown = QStringLiteral("//depot/e\\x1b[31mvil\\x0dline\\x7f\\x9b.png#1");
    // The log's own lines end in CR LF.
    const QByteArray log = readFile(run.filePath(".duvadad/duvadad.log")).replace("\r\n", "\n");
    EXPECT_TRUE(result.out.contains(shown.toUtf8() + ") (not an image)")) << result.out.constData();
    EXPECT_TRUE(log.contains(shown.toUtf8() + ") (not an image)"));
    for (const QByteArray &raw :
         {QByteArray("\x1b"), QByteArray("\r"), QByteArray("\x7f"), QByteArray("\xc2\x9b")})
    {
        EXPECT_FALSE(result.out.contains(raw)) << raw.toHex().constData();
        EXPECT_FALSE(log.contains(raw)) << raw.toHex().constData();
    }
}

// The lines of a change are in the log file by the time its counter moves,
// while the daemon still runs: a reader of the log after the counter (the
// demo's summary) finds them, and a SIGKILL cannot take them.
TEST(AdminMessages, AChangesLinesAreInTheLogBeforeItsCounterMoves)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/a.png"), photo, 1);
    server.addRevision(QStringLiteral("//depot/b.txt"), server.image("letter.txt"), 2);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-c", "thumbconfig.json"}));
    for (const char *counter : {"2", "3"})
    {
        SCOPED_TRACE(counter);
        // Past it will do: the next change may have followed at once.
        const int target = QByteArray(counter).toInt();
        ASSERT_TRUE(server.waitForDump(
            [target](const QJsonObject &dump)
            { return dump["counters"].toObject()["zvtd-ws"].toString().toInt() >= target; }));
        const QString log = logOf(run);
        EXPECT_TRUE(log.contains(QByteArray(counter) == "2"
                                     ? QStringLiteral(" byte thumbnail from //depot/a.png#1")
                                     : QStringLiteral("(//depot/b.txt#1) (not an image)")))
            << log.right(2000).toStdString();
    }
    const DuvadadResult result = daemon.stop(15);
    EXPECT_EQ(result.exitCode, 0) << context(result).toStdString();
}

} // namespace

} // namespace adminmessages_test
