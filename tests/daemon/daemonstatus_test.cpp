// The status file, its Prometheus twin and the progress lines of the real
// daemon against the test server. The states are read from the files while
// the daemon works (a converter that takes its time), while it waits for a
// server that fell silent, and while it waits for room in a full temporary
// folder; each time the Prometheus file is read by python3-prometheus-
// client's parser (the independent oracle) and must hold every metric with
// its type, the current state's sample at 1, and the same figures as the
// JSON. "--status" shows the file and ends with 0, or with 1 when it is
// missing or old. A catch-up of a few hundred small changes gives its
// progress lines in the log (and on the console with -v only), the last
// one at its end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <functional>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace daemonstatus_test
{

using namespace DaemonTest;

namespace
{

// Every family of a text-format file as the independent parser (Debian's
// package, so the system's python3) reads it:
// {name: {"type": ..., "samples": [[name, labels, value], ...]}}.
const char promReader[] = R"(
import json, sys
from prometheus_client.parser import text_string_to_metric_families
out = {}
for family in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):
    out[family.name] = {'type': family.type, 'help': family.documentation,
                        'samples': [[s.name, s.labels, s.value] for s in family.samples]}
print(json.dumps(out))
)";

QJsonObject readProm(const QString &path, QString *error)
{
    QByteArray out;
    QByteArray err;
    if (runTool(QStringLiteral("/usr/bin/python3"), {"-c", QString::fromLatin1(promReader), path},
                &out, &err) != 0)
    {
        *error = QString::fromUtf8(err);
        return QJsonObject();
    }
    return QJsonDocument::fromJson(out).object();
}

QJsonObject readStatus(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// The value of the family's sample with that name and labels; -1 if none.
double sampleValue(const QJsonObject &families, const QString &family, const QString &sample,
                   const QJsonObject &labels = QJsonObject())
{
    for (const QJsonValue &row : families.value(family).toObject().value("samples").toArray())
    {
        const QJsonArray s = row.toArray();
        if (s.at(0).toString() == sample && s.at(1).toObject() == labels) return s.at(2).toDouble();
    }
    return -1;
}

// The Prometheus file beside the status file, checked against it.
void expectPromMatches(const QString &promPath, const QJsonObject &status)
{
    QString error;
    const QJsonObject families = readProm(promPath, &error);
    ASSERT_FALSE(families.isEmpty()) << error.toStdString() << readFile(promPath).constData();
    struct Family
    {
        const char *name; // as the parser names it (counters without _total)
        const char *type;
    };
    const Family expected[] = {
        {"duvadad_up", "gauge"},
        {"duvadad_state", "gauge"},
        {"duvadad_counter", "gauge"},
        {"duvadad_newest_change", "gauge"},
        {"duvadad_changes_behind", "gauge"},
        {"duvadad_previews_stored", "counter"},
        {"duvadad_previews_without", "counter"},
        {"duvadad_revisions_given_up", "counter"},
        {"duvadad_last_poll_success_timestamp_seconds", "gauge"},
        {"duvadad_render_seconds", "histogram"},
        {"duvadad_renders", "counter"},
    };
    EXPECT_EQ(families.size(), qsizetype(std::size(expected)))
        << families.keys().join(' ').toStdString();
    for (const Family &f : expected)
    {
        SCOPED_TRACE(f.name);
        const QJsonObject family = families.value(QLatin1String(f.name)).toObject();
        EXPECT_EQ(family.value("type").toString(), QLatin1String(f.type));
        EXPECT_FALSE(family.value("help").toString().isEmpty());
    }
    const QString state = status.value("state").toString();
    for (const char *name : {"starting", "running", "waiting", "stopping", "stopped"})
        EXPECT_EQ(sampleValue(families, "duvadad_state", "duvadad_state",
                              QJsonObject{{"state", QLatin1String(name)}}),
                  state == QLatin1String(name) ? 1 : 0)
            << name;
    const auto same = [&](const char *family, const char *sample, const char *key)
    {
        EXPECT_EQ(sampleValue(families, family, sample), status.value(key).toDouble())
            << sample << " against " << key;
    };
    same("duvadad_counter", "duvadad_counter", "counter");
    same("duvadad_newest_change", "duvadad_newest_change", "newestChange");
    same("duvadad_changes_behind", "duvadad_changes_behind", "changesBehind");
    same("duvadad_previews_stored", "duvadad_previews_stored_total", "previewsStored");
    same("duvadad_previews_without", "duvadad_previews_without_total", "previewsWithout");
    same("duvadad_revisions_given_up", "duvadad_revisions_given_up_total", "revisionsGivenUp");
    EXPECT_EQ(sampleValue(families, "duvadad_up", "duvadad_up"),
              state == QLatin1String("stopping") || state == QLatin1String("stopped") ? 0 : 1);
    EXPECT_GE(sampleValue(families, "duvadad_render_seconds", "duvadad_render_seconds_bucket",
                          QJsonObject{{"le", "+Inf"}}),
              0);
    EXPECT_GE(sampleValue(families, "duvadad_renders", "duvadad_renders_total",
                          QJsonObject{{"result", "rendered"}}),
              0);
}

// The status file once its activity is as wanted, read by a bounded wait;
// the file's last content otherwise.
QJsonObject waitForActivity(const QString &path, const QString &activity, int timeoutMs = 60000)
{
    QJsonObject status;
    waitUntil(
        [&]()
        {
            status = readStatus(path);
            return status.value("activity").toString() == activity;
        },
        timeoutMs);
    return status;
}

// A tmpfs of a few hundred KiB below the folder, removed with the object
// (only root can mount one).
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &path) : mountPoint(path)
    {
        QDir().mkpath(path);
        mounted = runTool(QStringLiteral("mount"),
                          {"-t", "tmpfs", "-o", "size=512k,mode=0755", "tmpfs", path}) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted) QProcess::execute(QStringLiteral("umount"), {"-l", mountPoint});
    }
    bool fill() const
    {
        QFile file(mountPoint + QStringLiteral("/filler"));
        if (!file.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, 'x');
        while (file.write(block) == block.size())
        {
        }
        return true;
    }

    QString mountPoint;
    bool mounted = false;
};

struct StateCase
{
    const char *name;
    const char *state;    // what a monitor reads
    const char *activity; // what the daemon does
    const char *reason;   // in the status file's reason
};

TEST(DuvadadStatus, TheFilesShowWorkingWaitingForTheServerAndWaitingForRoom)
{
    const StateCase cases[] = {
        {"a converter at work", "running", "working", "changelist 1"},
        {"a server that fell silent", "waiting", "waiting for the server",
         "no answer from the server"},
        {"a full temporary folder", "waiting", "waiting for room", "No space left on device"},
    };
    for (const StateCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        QJsonArray conversions;
        std::unique_ptr<SmallFileSystem> small;
        if (name == QLatin1String("a converter at work"))
        {
            server.addRevision(QStringLiteral("//depot/a.slow"),
                               server.image(QStringLiteral("photo.png")), 1);
            conversions << converterScript(run, "slow", "sleep 4\ncp \"$1\" \"$2\"\n");
        }
        else if (name == QLatin1String("a server that fell silent"))
        {
            // The first counter read is answered, the next ones never.
            server.addFailure(
                QJsonObject{{"command", "counter"}, {"do", "stall"}, {"skip", 1}, {"count", 0}});
        }
        else
        {
            small = std::make_unique<SmallFileSystem>(run.filePath("small"));
            if (!small->mounted) GTEST_SKIP() << "no tmpfs could be mounted here";
            run.setEnvironment("TMPDIR", small->mountPoint);
            server.addRevision(QStringLiteral("//depot/a.png"),
                               server.image(QStringLiteral("photo.png")), 1);
        }
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-c", "thumbconfig.json"}));
        const QString statusPath = run.filePath(".duvadad/duvadad.status.json");
        const QString promPath = run.filePath(".duvadad/duvadad.prom");
        if (small)
        {
            // Full once the daemon runs, so that its start check passed.
            ASSERT_TRUE(waitUntil([&]() { return QFile::exists(statusPath); }));
            ASSERT_TRUE(small->fill());
        }

        const QJsonObject status = waitForActivity(statusPath, QLatin1String(c.activity));
        EXPECT_EQ(status.value("activity").toString(), QLatin1String(c.activity))
            << readFile(statusPath).constData();
        EXPECT_EQ(status.value("state").toString(), QLatin1String(c.state))
            << readFile(statusPath).constData()
            << readFile(run.filePath(".duvadad/duvadad.log")).constData();
        EXPECT_TRUE(status.value("reason").toString().contains(QLatin1String(c.reason)))
            << readFile(statusPath).constData();
        EXPECT_EQ(status.value("processId").toInteger(), daemon.pid());
        EXPECT_EQ(status.value("server").toString(), server.address());
        EXPECT_FALSE(status.value("lastPollSuccess").isNull());
        EXPECT_EQ(QFileInfo(statusPath).permissions() & 0x7777,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                      QFile::ReadGroup | QFile::ReadOther);
        expectPromMatches(promPath, status);

        // --status beside -c shows it for a person.
        const DuvadadResult shown = run.run({"-c", "thumbconfig.json", "--status"});
        EXPECT_EQ(shown.exitCode, 0) << shown.out.constData();
        EXPECT_TRUE(shown.out.contains("State: " + QByteArray(c.state) + ", " + c.activity))
            << shown.out.constData();

        const DuvadadResult stopped = daemon.stop(SIGTERM);
        EXPECT_EQ(stopped.exitCode, 0) << daemonRunContext(server, run, stopped);
        // Its last word: stopped, which --status reports with 1.
        const QJsonObject last = readStatus(statusPath);
        EXPECT_EQ(last.value("state").toString(), "stopped");
        const DuvadadResult after = run.run({"-c", "thumbconfig.json", "--status"});
        EXPECT_EQ(after.exitCode, 1) << after.out.constData();
        EXPECT_TRUE(after.out.contains("State: stopped")) << after.out.constData();
        expectPromMatches(promPath, last);
        // Nothing beside the two files is left of their writes.
        EXPECT_EQ(QDir(run.filePath(".duvadad"))
                      .entryList({"duvadad.status.json.*", "duvadad.prom.*"}, QDir::Files),
                  QStringList());
    }
}

// --status's verdict on the file it finds: 0 for a daemon at work
// (starting, running, waiting), 1 for one that stops, stopped or is stale
// (its process gone, or its file older than three poll intervals), 2 when
// there is no status file to read; a FIFO or a device at the path is
// refused at once, never waited on.
TEST(DuvadadStatus, StatusTellsTheStateAndEndsWithItsCode)
{
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    const auto configure = [&run](const QString &statusFile)
    {
        return run.write(
            "thumbconfig.json",
            QJsonDocument(QJsonObject{{"settings", QJsonObject{{"pollInterval", 10},
                                                               {"statusFile", statusFile},
                                                               {"connection",
                                                                QJsonObject{{"port", "127.0.0.1:1"},
                                                                            {"user", "bob"},
                                                                            {"client", "ws"}}}}}})
                .toJson());
    };
    ASSERT_TRUE(configure("state/s.json"));
    const DuvadadResult missing = run.run({"-c", "thumbconfig.json", "--status"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.out.startsWith("No status file " + run.filePath("state/s.json").toUtf8()))
        << missing.out.constData();

    // A process that has ended, whose number is free.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    ASSERT_GT(gone, 0);
    const qint64 alive = QCoreApplication::applicationPid();
    struct Case
    {
        const char *name;
        const char *state;
        qint64 processId;
        int ageSeconds;
        int exitCode;
        const char *shown;
    };
    const Case cases[] = {
        {"running, written just now", "running", alive, 0, 0, "State: running, polling"},
        {"running within three intervals", "running", alive, 25, 0, "State: running, polling"},
        {"waiting", "waiting", alive, 0, 0, "State: waiting, polling"},
        {"starting", "starting", alive, 0, 0, "State: starting, polling"},
        {"stopping", "stopping", alive, 0, 1, "State: stopping, polling"},
        {"stopped, whatever its age", "stopped", gone, 100, 1, "State: stopped, polling"},
        {"older than three intervals", "running", alive, 31, 1, "State: stale, written as running"},
        {"its process gone", "running", gone, 0, 1, "State: stale, written as running"},
    };
    ASSERT_TRUE(QDir().mkpath(run.filePath("state")));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QJsonObject status{
            {"state", QLatin1String(c.state)},
            {"activity", "polling"},
            {"reason", "waiting for new submissions"},
            {"counter", 5},
            {"processId", c.processId},
            {"updated",
             QDateTime::currentDateTimeUtc().addSecs(-c.ageSeconds).toString(Qt::ISODate)},
            {"pollIntervalSeconds", 10}};
        ASSERT_TRUE(run.write("state/s.json", QJsonDocument(status).toJson()));
        const DuvadadResult result = run.run({"--status", "-c", "thumbconfig.json"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out.constData();
        EXPECT_TRUE(result.out.contains(c.shown)) << result.out.constData();
        EXPECT_TRUE(result.out.contains("Counter: 5;")) << result.out.constData();
    }

    // Nothing that could hold it: refused at once, with 2.
    ASSERT_EQ(runTool("mkfifo", {run.filePath("state/fifo.json")}), 0);
    for (const char *path : {"state/fifo.json", "/dev/zero"})
    {
        SCOPED_TRACE(path);
        ASSERT_TRUE(configure(QLatin1String(path)));
        const DuvadadResult result = run.run({"--status", "-c", "thumbconfig.json"});
        EXPECT_EQ(result.exitCode, 2) << result.out.constData();
        EXPECT_TRUE(result.out.contains("(not a regular file)")) << result.out.constData();
    }
}

// The progress line's own words, with N, M, P, X, Y, Z and T.
const QRegularExpression progressLine(QStringLiteral(
    R"(Catching up: changelist (\d+) of (\d+) \((\d+)%\), (\d+) previews stored, (\d+) without, )"
    R"((\d+) given up; about (\d+ s|\d+ min|\d+ h \d\d min) left at the pace so far\.)"));

QStringList progressLines(const QByteArray &text)
{
    QStringList lines;
    auto it = progressLine.globalMatch(QString::fromUtf8(text));
    while (it.hasNext())
        lines << it.next().captured(0);
    return lines;
}

TEST(DuvadadStatus, ACatchUpOverManySmallChangesReportsItsProgress)
{
    constexpr int changes = 300;
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString scan = server.image(QStringLiteral("scan.ppm"));
    const QString letter = server.image(QStringLiteral("letter.txt"));
    for (int change = 1; change <= changes; ++change)
        server.addRevision(QStringLiteral("//depot/f%1.ppm").arg(change),
                           change == 100 ? letter : scan, change);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    // Lines at most every 300 ms instead of 30 s: the test setting can only
    // shorten it.
    run.setEnvironment("DUVADAD_TEST_REPORT_INTERVALS", "progress=300");
    const DuvadadResult result = run.run({"-v", "-n", QStringLiteral("1,%1").arg(changes)});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    const QByteArray log = readFile(run.filePath(".duvadad/duvadad.log"));

    const QStringList lines = progressLines(log);
    ASSERT_GE(lines.size(), 2) << log.constData();
    EXPECT_EQ(lines.last(), QStringLiteral("Catching up: changelist %1 of %1 (100%), %2 previews "
                                           "stored, 1 without, 0 given up; about 0 s left at the "
                                           "pace so far.")
                                .arg(changes)
                                .arg(changes - 1));
    // With -v the console has the same lines.
    EXPECT_EQ(progressLines(result.out), lines);
    quint64 before = 0;
    for (const QString &line : lines)
    {
        const QRegularExpressionMatch m = progressLine.match(line);
        const quint64 change = m.captured(1).toULongLong();
        EXPECT_GT(change, before) << line.toStdString();
        before = change;
        EXPECT_EQ(m.captured(2).toInt(), changes);
        EXPECT_EQ(m.captured(3).toULongLong(), change * 100 / changes) << line.toStdString();
        EXPECT_LE(m.captured(4).toULongLong(), change);
    }
    // The start line names the version, the process, the configuration and
    // the server.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(R"(Starting duvadad \S*LINUX64\S* \(process \d+\), configuration )") +
            QRegularExpression::escape(run.filePath("thumbconfig.json")) +
            QStringLiteral(", server ") + QRegularExpression::escape(server.address()) +
            QStringLiteral(R"(\.)"))
            .match(QString::fromUtf8(log))
            .hasMatch())
        << log.left(2000).constData();
    const QJsonObject status = readStatus(run.filePath(".duvadad/duvadad.status.json"));
    EXPECT_EQ(status.value("previewsStored").toInt(), changes - 1);
    EXPECT_EQ(status.value("previewsWithout").toInt(), 1);
    EXPECT_EQ(status.value("counter").toInt(), changes + 1);
    EXPECT_EQ(status.value("changesBehind").toInt(), 0);
}

TEST(DuvadadStatus, WithoutVerboseTheProgressIsInTheLogOnly)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString scan = server.image(QStringLiteral("scan.ppm"));
    for (int change = 1; change <= 3; ++change)
        server.addRevision(QStringLiteral("//depot/f%1.ppm").arg(change), scan, change);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-n", "1,3"});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    // The console of a run without -v: the start check's line alone.
    EXPECT_EQ(result.outLines(),
              QStringList{QStringLiteral("Starting connection: port=%1, client=ws, user=bob")
                              .arg(server.address())});
    EXPECT_EQ(progressLines(readFile(run.filePath(".duvadad/duvadad.log"))),
              QStringList{"Catching up: changelist 3 of 3 (100%), 3 previews stored, 0 without, "
                          "0 given up; about 0 s left at the pace so far."});
}

} // namespace

} // namespace daemonstatus_test
