// The examples shipped for administrators in dist/: the configuration
// (thumbconfig.example.json), whose every key the reader must take as
// written, since a misspelt key would be ignored without a word and leave a
// default in force, and which the real program must accept and run one of
// its conversions from in test mode; and the service unit (duvadad.service),
// which systemd must read without a complaint and which must not restart
// the daemon after an error that a restart does not mend.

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

#include "daemon/thumbconfig.h"
#include "duvadad_fixture.h"
#include "tools_fixture.h"

namespace exampleconfig_test
{

using DaemonTest::DuvadadResult;
using DaemonTest::DuvadadRun;

namespace
{

const QString examplePath =
    QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/thumbconfig.example.json");
const QString unitPath =
    QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/duvadad.service");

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
                           {"logFile", "pollInterval", "connection", "nativeSize", "maxFileSize"},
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
// and the first one run on a layered picture without any server.
TEST(ExampleConfiguration, TheProgramRunsItsFirstConversion)
{
    const QJsonObject json = exampleJson();
    const QJsonArray conversions = json.value("conversions").toArray();
    ASSERT_FALSE(conversions.isEmpty());
    const QString suffix =
        conversions.at(0).toObject().value("extensions").toArray().at(0).toString();
    ASSERT_FALSE(suffix.isEmpty());

    DuvadadRun run;
    const QString input = run.filePath(QStringLiteral("layers.") + suffix);
    ASSERT_TRUE(DaemonTest::magick({"-size", "320x200", "gradient:navy-gold", input}));
    const DuvadadResult result = run.run({"-c", examplePath, "-test", input});
    EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    EXPECT_TRUE(result.out.contains("== Conversion successful")) << result.out.constData();
    // The size of what the converter wrote, as test mode read it back: the
    // box of the example. It wrote into a temporary folder of its own,
    // never beside the input.
    EXPECT_TRUE(result.out.contains("== thumbnail 160x100\n")) << result.out.constData();
    EXPECT_FALSE(QFileInfo::exists(QDir(run.path()).filePath(QStringLiteral("zvthumbs"))));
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
    // 255: the start-up check failed; 1: the command line or configuration.
    // 3 (the server gave up) must be restarted.
    const QStringList prevented = unitValues(unit, "RestartPreventExitStatus");
    EXPECT_TRUE(prevented.contains("255")) << prevented.join(' ').toStdString();
    EXPECT_TRUE(prevented.contains("1"));
    EXPECT_FALSE(prevented.contains("3"));
    EXPECT_FALSE(prevented.contains("2"));
    EXPECT_EQ(unitValues(unit, "KillSignal"), QStringList{"SIGTERM"});
    const QStringList start = unitValues(unit, "ExecStart");
    ASSERT_EQ(start.size(), 3);
    EXPECT_EQ(start.at(1), QStringLiteral("-c"));

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
    // systemd checks that the program exists: the one just built stands in.
    DuvadadRun run;
    QString copy = unit;
    copy.replace(start.at(0), QStringLiteral(DUVADAD_BINARY));
    ASSERT_TRUE(run.write("duvadad.service", copy.toUtf8()));
    QByteArray out;
    QByteArray err;
    EXPECT_EQ(DaemonTest::runTool(analyze, {"verify", run.filePath("duvadad.service")}, &out, &err),
              0)
        << err.constData();
    // Unknown keys and bad values are only warned about, each naming the file.
    EXPECT_FALSE(err.contains("duvadad.service:")) << err.constData();
}

} // namespace

} // namespace exampleconfig_test
