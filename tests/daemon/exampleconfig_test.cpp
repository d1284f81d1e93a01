// The examples shipped for administrators: the configuration the build
// makes from dist/thumbconfig.example.json's settings and
// dist/conversions.json's recipes (the one the package installs), whose
// every key the reader must take as written and which holds the recipes
// exactly as dist/conversions.json writes them, since a misspelt key would be ignored without a
// word and leave a default in force, and which the real program must accept and run one of its
// conversions from in test mode; and the service unit (duvadad.service), which systemd must read
// without a complaint, which must restart the daemon after every error but one that a restart does
// not mend, and which runs it as the user its sysusers snippet makes, under the hardening.
//
// Oracles: systemd-analyze (verify, security), systemd-sysusers and
// systemd-tmpfiles in a scratch root.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/configkeys.h"
#include "daemon/thumbconfig.h"
#include "duvadad_fixture.h"
#include "tools_fixture.h"

namespace exampleconfig_test
{

using DaemonTest::DuvadadResult;
using DaemonTest::DuvadadRun;

namespace
{

const QString examplePath = QStringLiteral(QUARNEL_BINARY_DIR "/dist/thumbconfig.json");
const QString unitPath =
    QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/duvadad.service");
const QString manPagePath = QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/duvadad.8");

QString distPath(const char *name)
{
    return QStringLiteral(QUARNEL_SOURCE_DIR "/dist/") + QLatin1String(name);
}

QJsonObject exampleJson()
{
    QFile file(examplePath);
    if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The keys of object that the reader does not know.
QStringList unknownKeys(const QJsonObject &object, const QSet<QString> &known, const QString &where)
{
    QStringList unknown;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key())) unknown << where + QLatin1Char('.') + it.key();
    return unknown;
}

QStringList texts(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &value : array.toArray())
        list << value.toString();
    return list;
}

TEST(ExampleConfiguration, EveryKeyIsKnownAndReadAsWritten)
{
    const QJsonObject json = exampleJson();
    ASSERT_FALSE(json.isEmpty()) << examplePath.toStdString();
    const QJsonObject settings = json.value("settings").toObject();
    const QJsonObject connection = settings.value("connection").toObject();
    const QJsonObject box = settings.value("nativeSize").toObject();

    QStringList unknown = unknownKeys(json, {"settings", "conversions"}, "");
    unknown << unknownKeys(settings,
                           {"logFile", "pollInterval", "connection", "nativeSize", "maxFileSize",
                            "logSizeLimit", "statusFile"},
                           "settings");
    unknown << unknownKeys(connection, {"port", "user", "client", "allowCommandPipe"},
                           "connection");
    unknown << unknownKeys(box, {"width", "height"}, "nativeSize");
    for (const QJsonValue &conversion : json.value("conversions").toArray())
        unknown << unknownKeys(
            conversion.toObject(),
            {"extensions", "execPath", "arguments", "convertToPng", "thumbnailExtension"},
            "conversions[]");
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(' ').toStdString();
    // The daemon's own table says the same.
    EXPECT_EQ(ConfigKeys::unknownKeyLines(json, examplePath), QStringList());
    // Its two sources, each taken whole: the recipes cannot drift apart.
    const QJsonObject source =
        QJsonDocument::fromJson(DaemonTest::readFile(distPath("thumbconfig.example.json")))
            .object();
    const QJsonObject recipes =
        QJsonDocument::fromJson(DaemonTest::readFile(distPath("conversions.json"))).object();
    EXPECT_EQ(json.value("settings"), source.value("settings"));
    EXPECT_EQ(json.value("conversions"), recipes.value("conversions"));
    EXPECT_FALSE(source.contains("conversions"));

    ThumbConfig config;
    ASSERT_TRUE(config.load(examplePath)) << config.errors().join('\n').toStdString();
    EXPECT_EQ(config.logFile(), settings.value("logFile").toString());
    EXPECT_EQ(config.pollInterval(), settings.value("pollInterval").toInt(30));
    EXPECT_EQ(config.connection().port, connection.value("port").toString());
    EXPECT_EQ(config.connection().user, connection.value("user").toString());
    EXPECT_EQ(config.connection().client, connection.value("client").toString());
    EXPECT_EQ(config.connection().allowCommandPipe,
              connection.value("allowCommandPipe").toBool(false));
    EXPECT_EQ(config.nativeWidth(), box.value("width").toInt(160));
    EXPECT_EQ(config.nativeHeight(), box.value("height").toInt(160));
    EXPECT_EQ(config.maxFileSize(), settings.value("maxFileSize").toInt(0));
    EXPECT_EQ(config.logSizeLimit(), settings.value("logSizeLimit").toInteger(512000));
    EXPECT_EQ(config.statusFile(), settings.value("statusFile").toString());
    // An unattended daemon needs its server and workspace from the file.
    EXPECT_FALSE(config.connection().port.isEmpty());
    EXPECT_FALSE(config.connection().client.isEmpty());

    const QJsonArray conversions = json.value("conversions").toArray();
    ASSERT_EQ(config.conversions().size(), conversions.size());
    for (qsizetype i = 0; i < conversions.size(); ++i)
    {
        SCOPED_TRACE(i);
        const QJsonObject written = conversions.at(i).toObject();
        ThumbConversion read = config.conversions().at(i);
        EXPECT_EQ(read.extensions(), texts(written.value("extensions")));
        EXPECT_EQ(read.execPath(), written.value("execPath").toString());
        EXPECT_EQ(read.arguments(), texts(written.value("arguments")));
        EXPECT_EQ(read.convertToPng(), written.value("convertToPng").toBool(true));
        EXPECT_EQ(read.thumbnailExtension(), written.value("thumbnailExtension").toString());
        // The program is one the setup installs; the placeholders are right.
        EXPECT_TRUE(read.validate()) << read.errorMessage().toStdString();
    }
}

// The program's own check of the file: loaded, every conversion validated,
// and the PSD one run on a layered picture without any server; a file of
// another kind named .psd (an SVG, which ImageMagick would pick a reader
// for by its content) is refused by the recipe's psd: reader.
TEST(ExampleConfiguration, TheProgramRunsItsPsdConversionOnPsdFilesAlone)
{
    const QJsonObject json = exampleJson();
    bool hasPsd = false;
    for (const QJsonValue &conversion : json.value("conversions").toArray())
        hasPsd = hasPsd || texts(conversion.toObject().value("extensions")).contains("psd");
    ASSERT_TRUE(hasPsd) << examplePath.toStdString();

    DuvadadRun run;
    const QString input = run.filePath(QStringLiteral("layers.psd"));
    ASSERT_TRUE(DaemonTest::magick({"-size", "320x200", "gradient:navy-gold", "psd:" + input}));
    const DuvadadResult result = run.run({"-c", examplePath, "-test", input});
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.out.contains("== Conversion successful")) << result.out.constData();
    // The size of what the converter wrote, as test mode read it back: the
    // box of the example. It wrote into a temporary folder of its own,
    // never beside the input.
    EXPECT_TRUE(result.out.contains("== thumbnail 160x100\n")) << result.out.constData();
    EXPECT_FALSE(QFileInfo::exists(QDir(run.path()).filePath(QStringLiteral("zvthumbs"))));

    const QString disguised = run.filePath(QStringLiteral("drawing.psd"));
    ASSERT_TRUE(run.write("drawing.psd",
                          "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
                          "<rect width='64' height='64' fill='red'/></svg>"));
    const DuvadadResult refused = run.run({"-c", examplePath, "-test", disguised});
    EXPECT_EQ(refused.exitCode, 1) << refused.out.constData();
    EXPECT_TRUE(refused.out.contains("failed to convert : " + disguised.toUtf8()))
        << refused.out.constData();
}

// The values of a key of the unit file ("Key=a b" gives a and b).
QStringList unitValues(const QString &unit, const QString &key)
{
    const QRegularExpression line(QStringLiteral("^") + key + QStringLiteral("=(.*)$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(unit);
    return match.hasMatch() ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                            : QStringList();
}

TEST(ExampleServiceUnit, RestartsOnlyWhatARestartMendsAndSystemdReadsIt)
{
    const QString unit = QString::fromUtf8(DaemonTest::readFile(unitPath));
    ASSERT_FALSE(unit.isEmpty()) << unitPath.toStdString();
    EXPECT_EQ(unitValues(unit, "Restart"), QStringList{"on-failure"});
    // 1: the command line or configuration, which a restart does not mend.
    // 255 (the start-up check: a server that comes up after this machine),
    // 3 (the server gave up) and 2 must be restarted, after a pause and
    // within a start limit.
    const QStringList prevented = unitValues(unit, "RestartPreventExitStatus");
    EXPECT_FALSE(prevented.contains("255")) << prevented.join(' ').toStdString();
    EXPECT_TRUE(prevented.contains("1"));
    EXPECT_FALSE(prevented.contains("3"));
    EXPECT_FALSE(prevented.contains("2"));
    EXPECT_EQ(unitValues(unit, "RestartSec"), QStringList{"30"});
    EXPECT_FALSE(unitValues(unit, "StartLimitIntervalSec").isEmpty());
    EXPECT_FALSE(unitValues(unit, "StartLimitBurst").isEmpty());
    EXPECT_EQ(unitValues(unit, "KillSignal"), QStringList{"SIGTERM"});
    // Readiness, the watchdog and reload, as the daemon speaks them
    // (sd_notify, its main process only; SIGHUP).
    EXPECT_EQ(unitValues(unit, "Type"), QStringList{"notify"});
    EXPECT_EQ(unitValues(unit, "NotifyAccess"), QStringList{"main"});
    EXPECT_FALSE(unitValues(unit, "WatchdogSec").isEmpty());
    EXPECT_EQ(unitValues(unit, "ExecReload"), (QStringList{"/bin/kill", "-HUP", "$MAINPID"}));
    const QStringList start = unitValues(unit, "ExecStart");
    ASSERT_EQ(start.size(), 3);
    EXPECT_EQ(start.at(1), QStringLiteral("-c"));

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
    // systemd checks that the program exists: the one just built stands in;
    // and that the manual page the unit names is there: the repository's.
    DuvadadRun run;
    QString copy = unit;
    copy.replace(start.at(0), QStringLiteral(DUVADAD_BINARY));
    ASSERT_TRUE(run.write("duvadad.service", copy.toUtf8()));
    ASSERT_TRUE(run.write("man/man8/duvadad.8", DaemonTest::readFile(manPagePath)));
    qputenv("MANPATH", run.filePath("man").toUtf8());
    QByteArray out;
    QByteArray err;
    const int verified =
        DaemonTest::runTool(analyze, {"verify", run.filePath("duvadad.service")}, &out, &err);
    qunsetenv("MANPATH");
    EXPECT_EQ(verified, 0) << err.constData();
    // Unknown keys and bad values are only warned about, each naming the file.
    EXPECT_FALSE(err.contains("duvadad.service:")) << err.constData();
}

// The service's own user, its home as the state folder, and the hardening
// of a network client that writes only its home and temporary folder;
// systemd's own assessment of it is printed (and must stay "OK" or better).
TEST(ExampleServiceUnit, RunsAsItsOwnUserUnderTheHardening)
{
    const QString unit = QString::fromUtf8(DaemonTest::readFile(unitPath));
    ASSERT_FALSE(unit.isEmpty()) << unitPath.toStdString();
    const struct
    {
        const char *key;
        const char *value;
    } settings[] = {
        {"User", "duvadad"},
        {"Group", "duvadad"},
        {"StateDirectory", "duvadad"},
        {"StateDirectoryMode", "0711"},
        {"ConfigurationDirectory", "duvadad"},
        {"Environment", "HOME=/var/lib/duvadad"},
        {"WorkingDirectory", "/var/lib/duvadad"},
        {"NoNewPrivileges", "yes"},
        {"ProtectSystem", "strict"},
        {"ProtectHome", "yes"},
        {"PrivateTmp", "yes"},
        {"PrivateDevices", "yes"},
        // AF_NETLINK and the namespaces: what a converter's sandbox needs.
        {"RestrictAddressFamilies", "AF_INET AF_INET6 AF_UNIX AF_NETLINK"},
        {"RestrictNamespaces", "user mnt pid net ipc uts cgroup"},
        {"SystemCallFilter", "@system-service"},
        {"SystemCallArchitectures", "native"},
        {"UMask", "0077"},
    };
    for (const auto &setting : settings)
        EXPECT_EQ(unitValues(unit, setting.key).join(' '), QLatin1String(setting.value))
            << setting.key;
    // No capability at all, not even in the bounding set.
    EXPECT_TRUE(unit.contains(QStringLiteral("\nCapabilityBoundingSet=\n")));
    EXPECT_EQ(unitValues(unit, "ExecStart").value(2),
              QStringLiteral("/etc/duvadad/thumbconfig.json"));
    // Above the render budget of 1 GiB, with room for the daemon itself.
    const QStringList memory = unitValues(unit, "MemoryMax");
    ASSERT_EQ(memory.size(), 1);
    ASSERT_TRUE(memory.first().endsWith('M')) << memory.first().toStdString();
    EXPECT_GT(memory.first().chopped(1).toLongLong(), 1024);

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
    QByteArray out;
    QByteArray err;
    ASSERT_EQ(DaemonTest::runTool(analyze, {"security", "--offline=true", unitPath}, &out, &err), 0)
        << err.constData();
    const QRegularExpression overall(
        QStringLiteral("Overall exposure level for duvadad.service: ([0-9.]+) ([A-Z]+)"));
    const QRegularExpressionMatch score = overall.match(QString::fromUtf8(out));
    ASSERT_TRUE(score.hasMatch()) << out.constData();
    std::printf("systemd-analyze security: duvadad.service exposure %s %s\n",
                score.captured(1).toUtf8().constData(), score.captured(2).toUtf8().constData());
    EXPECT_TRUE(score.captured(2) == QLatin1String("OK") ||
                score.captured(2) == QLatin1String("SAFE"))
        << out.constData();
}

// The user the unit runs as is made by the sysusers snippet, with the
// unit's home, and the tmpfiles snippet makes that home as the unit's state
// folder would be, and in it the folder of the status files the example
// configuration names, which others may read (in a scratch root; making
// them needs root's chown).
TEST(ExampleServiceUnit, TheSnippetsMakeItsUserAndHome)
{
    const QString sysusers = QStandardPaths::findExecutable(QStringLiteral("systemd-sysusers"));
    const QString tmpfiles = QStandardPaths::findExecutable(QStringLiteral("systemd-tmpfiles"));
    if (sysusers.isEmpty() || tmpfiles.isEmpty()) GTEST_SKIP() << "systemd is not installed";
    DuvadadRun run;
    const QString root = run.filePath("root");
    ASSERT_TRUE(run.write("root/usr/lib/sysusers.d/duvadad.conf",
                          DaemonTest::readFile(distPath("duvadad.sysusers"))));
    ASSERT_TRUE(run.write("root/usr/lib/tmpfiles.d/duvadad.conf",
                          DaemonTest::readFile(distPath("duvadad.tmpfiles"))));
    ASSERT_TRUE(QDir(root).mkpath("etc"));
    QByteArray out;
    QByteArray err;
    ASSERT_EQ(DaemonTest::runTool(sysusers, {"--root=" + root, "duvadad.conf"}, &out, &err), 0)
        << err.constData();
    const QString passwd = QString::fromUtf8(DaemonTest::readFile(root + "/etc/passwd"));
    const QRegularExpression entry(
        QStringLiteral("^duvadad:x:([0-9]+):([0-9]+):[^:]*:/var/lib/duvadad:/usr/sbin/nologin$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch user = entry.match(passwd);
    ASSERT_TRUE(user.hasMatch()) << passwd.toStdString();
    EXPECT_LT(user.captured(1).toInt(), 1000); // a system user
    EXPECT_TRUE(DaemonTest::readFile(root + "/etc/group").startsWith("duvadad:x:"));

    if (::geteuid() != 0) GTEST_SKIP() << "making the home needs root";
    ASSERT_EQ(
        DaemonTest::runTool(tmpfiles, {"--root=" + root, "--create", "duvadad.conf"}, &out, &err),
        0)
        << err.constData();
    const QString unit = QString::fromUtf8(DaemonTest::readFile(unitPath));
    const QString statusFile =
        exampleJson().value("settings").toObject().value("statusFile").toString();
    const struct
    {
        QString path;
        unsigned mode;
    } folders[] = {
        {"/var/lib/duvadad", unitValues(unit, "StateDirectoryMode").value(0).toUInt(nullptr, 8)},
        {QFileInfo(statusFile).path(), 0755},
    };
    for (const auto &folder : folders)
    {
        SCOPED_TRACE(folder.path.toStdString());
        const QFileInfo made(root + folder.path);
        ASSERT_TRUE(made.isDir());
        EXPECT_EQ(QString::number(made.ownerId()), user.captured(1));
        EXPECT_EQ(QString::number(made.groupId()), user.captured(2));
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(made.filePath()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, folder.mode);
    }
    // The status folder is inside the home, which the unit lets it write.
    EXPECT_TRUE(statusFile.startsWith(QStringLiteral("/var/lib/duvadad/")));
}

} // namespace

} // namespace exampleconfig_test
