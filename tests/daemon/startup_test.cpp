// Start-up of the real duvadad program after its command line: the loader's
// failures (JSON validity checked against python3's parser, a syntax error
// with its line and column), a mistyped number naming its key, a thumbnail
// box that cannot work, the start-up check of every conversion, the
// connection built from the client environment with the file's non-empty
// values on top, the refusal of command-running server addresses, the
// settings folder and log files in $HOME/.duvadad (owner-only), and test
// mode, which needs no server and ends with 1 when the conversion fails. A
// failed connection check is followed by the client library's reason.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include "duvadad_fixture.h"
#include "tests/testenv/unprivileged.h"
#include "tools_fixture.h"

namespace startup_test
{

using DaemonTest::DuvadadResult;
using DaemonTest::DuvadadRun;

namespace
{

// Test mode on a file that nothing converts or reads.
const QByteArray notConverted =
    "failed to convert : none.xyz (no conversion covers \".xyz\" files, "
    "and the image readers cannot read it: not an image)\n";

const QByteArray noClient = "No client is provided. zvthumb requires a client.\n";

// No server answers at these addresses: the start check fails.
QByteArray checkFailed(const char *port, const char *client, const char *user)
{
    return QByteArray("Connection check failed: port=") + port + ", client=" + client +
           ", user=" + user + "\n";
}

// The client library's first reason line when nothing answers at the
// address (a name that does not resolve, a refused connect, a command that
// cannot run), its advice naming where the address came from: the run's
// configuration file, or the environment variable. The lines after it are
// the system's words.
QByteArray unreachable(const DuvadadRun &run, const QByteArray &connection)
{
    const QByteArray origin =
        connection.contains("\"port\"")
            ? "settings.connection.port in " + run.filePath("thumbconfig.json").toUtf8()
            : QByteArray("$ZVPORT");
    return "Connect to server failed; check " + origin + ".\n";
}

// The permission bits, as stat(2) gives them; umask 022 or 002 of the test
// run would show in files created without an explicit mode.
unsigned modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 01000000;
    return unsigned(status.st_mode & 07777);
}

// python3's json module as the independent judge of a document.
bool pythonAcceptsJson(const QString &path)
{
    QProcess python;
    python.start(DaemonTest::python3(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys; json.load(open(sys.argv[1], 'rb'))"), path});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

TEST(DuvadadStartup, BrokenJsonFailsTheLoadLikePython)
{
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {
        {"empty object", "{}"},
        {"nested settings", R"({"settings": {"logFile": "", "pollInterval": 5}})"},
        {"top-level array", "[1, 2]"},
        {"trailing comma", R"({"settings": {},})"},
        {"unclosed object", R"({"settings": {)"},
        {"single quotes", "{'settings': {}}"},
        {"empty file", ""},
        {"bare word", "settings"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.write("thumbconfig.json", c.content));
        // The file to test exists (a missing one is an error of its own).
        ASSERT_TRUE(run.write("none.xyz", "not an image"));
        const bool valid = pythonAcceptsJson(run.filePath("thumbconfig.json"));
        const DuvadadResult result = run.run({"-test", "none.xyz"});
        if (valid && c.content.startsWith('['))
        {
            // Valid JSON, but no object: nothing in it could configure the
            // daemon.
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.err.startsWith("Error: the configuration must be a JSON object"))
                << result.err.constData();
            EXPECT_EQ(result.out, "Failed to load the configuration file : thumbconfig.json\n");
        }
        else if (valid)
        {
            // Past the loader: test mode with nothing to convert.
            EXPECT_EQ(result.err, QByteArray());
            EXPECT_EQ(result.out, notConverted);
        }
        else
        {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.err.startsWith("Error: JSON format failure at line "))
                << result.err.constData();
            EXPECT_EQ(result.out, "Failed to load the configuration file : thumbconfig.json\n");
        }
    }
}

// python3's position of the first syntax error, as "line L, column C".
QByteArray pythonErrorPosition(const QString &path)
{
    QProcess python;
    python.start(DaemonTest::python3(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "try: json.loads(open(sys.argv[1], 'rb').read().decode())\n"
                                 "except ValueError as e: print('line %d, column %d' % (e.lineno, "
                                 "e.colno))"),
                  path});
    if (!python.waitForFinished(60000)) return QByteArray();
    return python.readAllStandardOutput().trimmed();
}

// A syntax error names where it is, as python3's parser does (line and
// column from 1, the column in characters).
TEST(DuvadadStartup, JsonSyntaxErrorsNameTheirLineAndColumn)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        const char *position;
    };
    const Case cases[] = {
        {"missing comma on line 3",
         "{\n  \"settings\": {\n    \"pollInterval\": 5\n    \"maxFileSize\": 1\n  }\n}\n",
         "line 4, column 5"},
        {"unclosed object", "{\"settings\": {", "line 1, column 15"},
        {"non-ASCII before the error", "{\"settings\": {\"logFile\": \"\xc3\xa9t\xc3\xa9\" x}}",
         "line 1, column 32"},
        {"empty file", "", "line 1, column 1"},
        {"trailing comma", R"({"settings": {},})", "line 1, column 17"},
        {"end of the text after a line end", "{\"settings\": {}\n", "line 2, column 1"},
        // Where the garbage is, not where the document before it ended.
        {"garbage after the document", "{\"settings\": {}}\n\n  xyz\n", "line 3, column 3"},
        {"a second document", "{\"settings\": {}} {}", "line 1, column 18"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.write("thumbconfig.json", c.content));
        const DuvadadResult result = run.run({"-test", "none.xyz"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(
            result.err.startsWith(QByteArray("Error: JSON format failure at ") + c.position + ": "))
            << result.err.constData();
        EXPECT_EQ(pythonErrorPosition(run.filePath("thumbconfig.json")), c.position);
        EXPECT_EQ(result.out, "Failed to load the configuration file : thumbconfig.json\n");
    }
}

// A configuration that is there but cannot be read says why: the system's
// reason, or that the path is a folder. As user nobody, whom a mode of 0000
// keeps out.
TEST(DuvadadStartup, AConfigurationThatCannotBeReadSaysWhy)
{
    RUN_UNPRIVILEGED();
    struct Case
    {
        const char *name;
        const char *path; // given with -c; "folder" is made as one
        const char *out;  // standard output ("%1": the path, made absolute)
        const char *err;  // standard error
    };
    const Case cases[] = {
        {"unreadable", "thumbconfig.json", "Failed to load the configuration file : %1\n",
         "Error: Couldn't open config file. (Permission denied)\n"},
        {"a folder", "folder", "Cannot find configuration file : %1 (a folder, not a file)\n", ""},
        {"missing", "missing.json", "Cannot find configuration file : %1\n", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.write("thumbconfig.json", "{}"));
        ASSERT_TRUE(QFile::setPermissions(run.filePath("thumbconfig.json"), {}));
        ASSERT_TRUE(QDir(run.path()).mkdir("folder"));
        const DuvadadResult result = run.run({"-c", c.path, "-n", "1"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(QString::fromUtf8(result.out),
                  QString::fromUtf8(c.out).arg(run.filePath(c.path)));
        EXPECT_EQ(result.err, QByteArray(c.err));
    }
}

// A thumbnail box below one pixel would make every preview fail while the
// counter moves on: the start fails instead, naming the key.
TEST(DuvadadStartup, ABoxBelowOnePixelIsAStartUpError)
{
    struct Case
    {
        const char *name;
        QByteArray nativeSize;
        QByteArrayList keys;   // reported, in this order
        QByteArrayList values; // as each line shows it
    };
    const Case cases[] = {
        {"width 0", R"({"width": 0, "height": 160})", {"width"}, {"0"}},
        {"height -1", R"({"width": 160, "height": -1})", {"height"}, {"-1"}},
        {"width as the text 0", R"({"width": "0"})", {"width"}, {"\"0\""}},
        {"both negative",
         R"({"width": -5, "height": "-7"})",
         {"width", "height"},
         {"-5", "\"-7\""}},
        {"not a number", R"({"width": "abc"})", {"width"}, {"\"abc\""}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(
            run.write("thumbconfig.json", R"({"settings": {"nativeSize": )" + c.nativeSize + "}}"));
        const DuvadadResult result = run.run({"-test", "none.xyz"});
        EXPECT_EQ(result.exitCode, 1);
        QByteArray expected;
        for (qsizetype i = 0; i < c.keys.size(); ++i)
            expected += "Error: \"settings\".\"nativeSize\".\"" + c.keys[i] +
                        "\" must be a whole number of pixels between 1 and 2147483647, not " +
                        c.values[i] + "\n";
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.out, "Failed to load the configuration file : thumbconfig.json\n");
    }

    // One pixel is the smallest box that works.
    DuvadadRun run;
    ASSERT_TRUE(run.write("thumbconfig.json",
                          R"({"settings": {"nativeSize": {"width": 1, "height": "1"}}})"));
    // Test mode needs the file to exist; no conversion claims its suffix.
    ASSERT_TRUE(run.write("none.xyz", "not an image"));
    const DuvadadResult result = run.run({"-test", "none.xyz"});
    EXPECT_EQ(result.err, QByteArray());
    EXPECT_EQ(result.out, notConverted);
}

TEST(DuvadadStartup, MistypedNumbersNameTheirKeys)
{
    DuvadadRun run;
    ASSERT_TRUE(run.write("c.json",
                          R"({"settings": {"pollInterval": "30", "maxFileSize": 1.5,
                         "nativeSize": {"width": "200", "height": true},
                         "connection": {"client": "ws", "allowCommandPipe": "yes"}}})"));
    const DuvadadResult result = run.run({"-c", "c.json"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Failed to load the configuration file : " +
                              QDir(run.path()).absoluteFilePath("c.json").toUtf8() + "\n");
    EXPECT_EQ(result.err,
              "Error: \"settings\".\"pollInterval\" must be a whole number of seconds between "
              "1 and 2147483, not \"30\"\n"
              "Error: \"settings\".\"connection\".\"allowCommandPipe\" must be true or false, "
              "not \"yes\"\n"
              "Error: \"settings\".\"nativeSize\".\"height\" must be a whole number of pixels "
              "between 1 and 2147483647, not true\n"
              "Error: \"settings\".\"maxFileSize\" must be a whole number of bytes between "
              "0 and 9007199254740991, not 1.5\n");
}

TEST(DuvadadStartup, FirstUnusableConversionIsReported)
{
    struct Case
    {
        const char *name;
        QByteArray conversions;
        QByteArray out;
    };
    const Case cases[] = {
        {"program missing",
         R"([{"extensions": ["ppm", "pgm"], "execPath": "no-such-converter-here",
              "arguments": ["$FILEIN", "$FILEOUT"]}])",
         "The conversion for extension(s): \"ppm, pgm\" will fail. The conversion executable "
         "cannnot be found.\n"},
        {"output not a whole argument",
         R"([{"extensions": ["tif"], "execPath": "sh", "arguments": ["$FILEIN", "out=$FILEOUT"]}])",
         "The conversion for extension(s): \"tif\" will fail. iThe mandatory \"$FILEOUT\", "
         "argument is missing.\n"},
        {"no input", R"([{"extensions": ["a", "b"], "execPath": "sh", "arguments": ["$FILEOUT"]}])",
         "The conversion for extension(s): \"a, b\" will fail. The mandatory \"$FILEIN\" "
         "argument is missing.\n"},
        {"program not executable",
         R"([{"extensions": ["cad"], "execPath": "plain.sh", "arguments": ["$FILEIN", "$FILEOUT"]}])",
         "The conversion for extension(s): \"cad\" will fail. The conversion executable "
         "\"plain.sh\" is not executable.\n"},
        {"first failure wins, in configuration order",
         R"([{"extensions": ["ok"], "execPath": "sh", "arguments": ["$FILEIN", "$FILEOUT"]},
             {"extensions": ["one"], "execPath": "sh"},
             {"extensions": ["two"], "execPath": "none-such"}])",
         "The conversion for extension(s): \"one\" will fail. The mandatory \"$FILEIN\" "
         "argument is missing.\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.write("thumbconfig.json", R"({"conversions": )" + c.conversions + "}"));
        // A script the owner may read but not run.
        ASSERT_TRUE(run.write("plain.sh", "#!/bin/sh\nexit 0\n"));
        const DuvadadResult result = run.run({"-v"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.out);
    }
}

// Port, user and client of the file replace the environment's only where
// the file gives a non-empty value.
TEST(DuvadadStartup, ConnectionFromEnvironmentWithFileValuesOnTop)
{
    struct Case
    {
        const char *name;
        QByteArray connection;
        QByteArray out;
    };
    const Case cases[] = {
        {"no connection object keeps the environment", R"({})",
         checkFailed("envhost:1777", "envclient", "envuser")},
        {"empty values keep the environment", R"({"user": "", "client": ""})",
         checkFailed("envhost:1777", "envclient", "envuser")},
        {"file values win", R"({"port": " filehost:1666 ", "user": "a b", "client": "ws"})",
         checkFailed("filehost:1666", "ws", "a_b")},
        {"one value replaced", R"({"client": "mine"})",
         checkFailed("envhost:1777", "mine", "envuser")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        run.setEnvironment("ZVPORT", "envhost:1777");
        run.setEnvironment("ZVUSER", "envuser");
        run.setEnvironment("ZVCLIENT", "envclient");
        ASSERT_TRUE(
            run.write("thumbconfig.json", R"({"settings": {"connection": )" + c.connection + "}}"));
        const DuvadadResult result = run.run({"-f"});
        EXPECT_EQ(result.exitCode, 255); // -1: the engine does not start
        // The verdict, then the client library's reason.
        EXPECT_TRUE(result.out.startsWith(c.out + unreachable(run, c.connection)))
            << result.out.constData();
        EXPECT_EQ(result.out.count("Connection check failed"), 1);
    }

    // Values of the wrong type are refused, not left for the environment's.
    {
        DuvadadRun run;
        run.setEnvironment("ZVPORT", "envhost:1777");
        ASSERT_TRUE(run.write("thumbconfig.json",
                              R"({"settings": {"connection": {"port": 5, "client": []}}})"));
        const DuvadadResult result = run.run({"-f"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "Error: \"settings\".\"connection\".\"port\" must be a string, not 5\n"
                  "Error: \"settings\".\"connection\".\"client\" must be a string, not []\n");
    }

    // Without a client anywhere the start reports it, then the key and the
    // file to mend, and ends with 1 (a restart does not mend it); verbose,
    // the report goes to the console once, as without -v.
    DuvadadRun run;
    ASSERT_TRUE(run.write("thumbconfig.json", "{}"));
    const QByteArray mend = "Mend: set settings.connection.client in " +
                            run.filePath("thumbconfig.json").toUtf8() +
                            " (or ZVCLIENT in the daemon's environment); a restart cannot mend "
                            "a configuration.\n";
    DuvadadResult result = run.run({"-f"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, noClient + mend);
    result = run.run({"-v"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, noClient + mend);

    // Verbose, the failed check is printed once, and the reason follows it.
    ASSERT_TRUE(run.write("thumbconfig.json", R"({"settings": {"connection": {"client": "ws"}}})"));
    run.setEnvironment("ZVPORT", "envhost:1777");
    run.setEnvironment("ZVUSER", "envuser");
    result = run.run({"-v"});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_TRUE(result.out.startsWith(checkFailed("envhost:1777", "ws", "envuser") +
                                      unreachable(run, "{}")))
        << result.out.constData();
    EXPECT_TRUE(
        result.out.endsWith("Could not connect to Quarnel server at\nenvhost:1777 with user "
                            "'envuser' and client workspace 'ws'\n"))
        << result.out.constData();
}

// An address that makes the client library run a command is refused unless
// the file allows it, wherever the address came from.
TEST(DuvadadStartup, CommandPipeAddressesNeedConsent)
{
    struct Case
    {
        const char *name;
        const char *environmentPort;
        QByteArray connection;
        const char *port;
        bool allowed;
    };
    const Case cases[] = {
        {"rsh from the file", "", R"({"port": "rsh:/bin/server -i", "client": "ws"})",
         "rsh:/bin/server -i", false},
        {"jsh from the environment", "jsh:server", R"({"client": "ws"})", "jsh:server", false},
        {"allowed rsh", "", R"({"port": "rsh:server", "client": "ws", "allowCommandPipe": true})",
         "rsh:server", true},
        {"allowance false", "", R"({"port": "rsh:x", "client": "ws", "allowCommandPipe": false})",
         "rsh:x", false},
        {"tcp needs none", "", R"({"port": "tcp:host:1666", "client": "ws"})", "tcp:host:1666",
         true},
        {"ssl needs none", "", R"({"port": "ssl:host:1666", "client": "ws"})", "ssl:host:1666",
         true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        run.setEnvironment("ZVPORT", c.environmentPort);
        run.setEnvironment("ZVUSER", "u");
        ASSERT_TRUE(
            run.write("thumbconfig.json", R"({"settings": {"connection": )" + c.connection + "}}"));
        const DuvadadResult result = run.run({"-f"});
        if (c.allowed)
        {
            EXPECT_EQ(result.exitCode, 255);
            EXPECT_TRUE(result.out.startsWith(checkFailed(c.port, "ws", "u") +
                                              unreachable(run, c.connection)))
                << result.out.constData();
        }
        else
        {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, QByteArray("The server address \"") + c.port +
                                      "\" runs a local command; set \"allowCommandPipe\" to "
                                      "true in the \"connection\" settings of the "
                                      "configuration file to use it.\n");
        }
    }
}

TEST(DuvadadStartup, LoggingLivesInTheHomeSettingsFolder)
{
    DuvadadRun run;
    ASSERT_TRUE(run.write("thumbconfig.json", R"({"settings": {"connection": {"client": "ws"}}})"));
    EXPECT_EQ(run.run({"-f"}).exitCode, 255);

    const QString folder = run.filePath(".duvadad");
    const QFileInfo info(folder);
    ASSERT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    QFile config(folder + "/duvadad.log.config");
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray configText = config.readAll();
    EXPECT_TRUE(configText.contains("ISConverter")) << configText.constData();
    EXPECT_TRUE(configText.contains("Thumb.ThumbPlugin")) << configText.constData();
    QFile log(folder + "/duvadad.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Connection check failed"));
    // The log names servers, users and files: its owner's alone.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/duvadad.log"), 0600u);

    // A configured log file is used instead; one that cannot be opened
    // does not stop the start.
    DuvadadRun other;
    ASSERT_TRUE(
        other.write("thumbconfig.json",
                    R"({"settings": {"logFile": "mine.log", "connection": {"client": "ws"}}})"));
    EXPECT_EQ(other.run({"-f"}).exitCode, 255);
    EXPECT_TRUE(QFileInfo::exists(other.filePath("mine.log")));
    EXPECT_FALSE(QFileInfo::exists(other.filePath(".duvadad/duvadad.log")));

    // The missing folders of a configured log are made, owner-only too.
    DuvadadRun nested;
    ASSERT_TRUE(nested.write(
        "thumbconfig.json",
        R"({"settings": {"logFile": "logs/daemon/x.log", "connection": {"client": "ws"}}})"));
    EXPECT_EQ(nested.run({"-f"}).exitCode, 255);
    EXPECT_EQ(modeOf(nested.filePath("logs")), 0700u);
    EXPECT_EQ(modeOf(nested.filePath("logs/daemon")), 0700u);
    EXPECT_EQ(modeOf(nested.filePath("logs/daemon/x.log")), 0600u);

    // A plain file where a folder should be: no log, but a start, after a
    // warning that says so.
    DuvadadRun broken;
    ASSERT_TRUE(broken.write("no", "a file, not a folder"));
    ASSERT_TRUE(broken.write(
        "thumbconfig.json",
        R"({"settings": {"logFile": "no/such/dir/x.log", "connection": {"client": "ws"}}})"));
    const DuvadadResult result = broken.run({"-f"});
    EXPECT_EQ(result.exitCode, 255);
    // The step that failed: the first folder on the way, under the file.
    EXPECT_TRUE(result.out.startsWith("Warning: the log file no/such/dir/x.log cannot be written "
                                      "(the folder " +
                                      broken.filePath("no/such").toUtf8() +
                                      " could not be created: Not a directory); the daemon runs "
                                      "without a log.\n"
                                      "Connection check failed"))
        << result.out.constData();
}

} // namespace

} // namespace startup_test
