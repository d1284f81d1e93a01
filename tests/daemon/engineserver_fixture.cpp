// EngineServer and RunningDaemon (see engineserver_fixture.h).

#include "engineserver_fixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>

#include <csignal>

#include "tools_fixture.h"

namespace DaemonTest
{

namespace
{

// Reads the dump and prints one line per "thumb": "<rev> <w> <h>" for a
// valid PNG, "<rev> ERROR <why>" otherwise. Every chunk's CRC is checked
// and the IDAT stream inflated to exactly the rows IHDR announces.
const char pngChecker[] = R"(
import json, struct, sys, zlib
dump = json.load(open(sys.argv[1], encoding='utf-8'))
channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
for rev, attrs in sorted(dump.get('attributes', {}).items()):
    if 'thumb' not in attrs:
        continue
    data = bytes.fromhex(attrs['thumb'])
    try:
        if data[:8] != b'\x89PNG\r\n\x1a\n':
            raise ValueError('no PNG signature')
        pos, idat, ihdr, ended = 8, b'', None, False
        while pos < len(data):
            length, kind = struct.unpack('>I4s', data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
            if zlib.crc32(kind + body) & 0xffffffff != crc:
                raise ValueError('bad CRC in ' + kind.decode('latin-1'))
            if kind == b'IHDR':
                ihdr = struct.unpack('>IIBBBBB', body)
            elif kind == b'IDAT':
                idat += body
            elif kind == b'IEND':
                ended = True
            pos += 12 + length
        if ihdr is None or not ended:
            raise ValueError('IHDR or IEND missing')
        w, h, depth, colour, _, _, interlace = ihdr
        if interlace:
            raise ValueError('interlaced')
        row = (w * channels[colour] * depth + 7) // 8
        if len(zlib.decompress(idat)) != h * (1 + row):
            raise ValueError('image data of the wrong length')
        print(rev, w, h)
    except Exception as e:
        print(rev, 'ERROR', e)
)";

// Each row pairs a file name with the ImageMagick source that fills it; the matching size is in
// sizeOf(), so a new picture needs a row here and, unless 64x48 will do, a line there.
const char *const imageMakers[][2] = {
    {"photo.png", "gradient:red-blue"},
    {"tall.jpg", "xc:green"},
    {"scan.ppm", "xc:orange"},
};

// scan.ppm has no line of its own and gets the last size. The tests rely on these numbers:
// photo.png at 640x480 is expected to come out as a 160x120 thumbnail, a quarter of each side.
QString sizeOf(const QString &name)
{
    if (name == QLatin1String("photo.png")) return QStringLiteral("640x480");
    if (name == QLatin1String("tall.jpg")) return QStringLiteral("300x900");
    return QStringLiteral("64x48");
}

} // namespace

EngineServer::EngineServer() = default;

EngineServer::~EngineServer()
{
    stop();
}

// Makes a picture at its first request and afterwards returns the same path, since an existing
// file is not made again. Only letter.txt and the names in imageMakers are produced; for another
// name the path comes back with no file behind it.
QString EngineServer::image(const QString &name)
{
    const QString file = path(QStringLiteral("images/") + name);
    if (QFileInfo::exists(file)) return file;
    QDir().mkpath(path(QStringLiteral("images")));
    if (name == QLatin1String("letter.txt"))
    {
        writeFile(file, "plain text, no image\n");
        return file;
    }
    for (const auto &maker : imageMakers)
        if (name == QLatin1String(maker[0]))
            magick({QStringLiteral("-size"), sizeOf(name), QString::fromLatin1(maker[1]), file});
    return file;
}

// Revisions of one path pile up in call order. The file and change given as parameters win over
// the same keys in extra, while a type in extra is kept. The entry is only stored here and reaches
// the server at the next start() or restart(); submit() is the way to a running one.
void EngineServer::addRevision(const QString &depotPath, const QString &localFile, qint64 change,
                               const QJsonObject &extra)
{
    QJsonObject revision = extra;
    revision[QStringLiteral("file")] = localFile;
    if (!revision.contains(QStringLiteral("type")))
        revision[QStringLiteral("type")] = QStringLiteral("binary");
    revision[QStringLiteral("change")] = change;
    // Qt's JSON values are copies, so the entry and its array are taken out, changed and put back;
    // without the two assignments at the end the new revision would be lost.
    QJsonObject entry = depot.value(depotPath).toObject();
    QJsonArray revs = entry.value(QStringLiteral("revs")).toArray();
    revs.append(revision);
    entry[QStringLiteral("revs")] = revs;
    depot[depotPath] = entry;
}

void EngineServer::addFailure(const QJsonObject &rule)
{
    failures.append(rule);
}

// The workspace "ws" gets the folder "root" and another name gets its own, as "root-second" for
// "second", so their files do not mix. Calling again with the same name replaces the form.
void EngineServer::setWorkspace(const QString &name, const QStringList &view)
{
    const QString root =
        path(name == QLatin1String("ws") ? QStringLiteral("root") : QStringLiteral("root-") + name);
    QDir().mkpath(root);
    // Update and Access: the stamps of a workspace that exists (a server
    // sends a default form without them for any other name).
    QJsonObject form{{"Client", name},
                     {"Update", "2024/03/01 10:00:00"},
                     {"Access", "2024/03/01 10:00:00"},
                     {"Root", root}};
    // View lines become numbered keys counted from 0: two lines give View0 and View1.
    for (qsizetype i = 0; i < view.size(); ++i)
        form[QStringLiteral("View%1").arg(i)] = view[i];
    workspaces[name] = form;
}

// Builds the whole scenario from what the test has gathered and hands it over as one JSON text. A
// default is filled in only where setScenario() left the key out. On failure the reason goes to
// error, if given, and the result is false.
bool EngineServer::start(QString *error, bool tls)
{
    // Working on a copy keeps the defaults and the collected depot out of scenario, so a restart()
    // builds its data afresh, with revisions and failures added since the last start.
    QJsonObject data = scenario;
    data[QStringLiteral("depot")] = depot;
    if (!failures.isEmpty()) data[QStringLiteral("failures")] = failures;
    data[QStringLiteral("dump")] = path(QStringLiteral("dump.json"));
    data[QStringLiteral("inbox")] = path(QStringLiteral("inbox.json"));
    if (!data.contains(QStringLiteral("protocol")))
        data[QStringLiteral("protocol")] = QJsonArray{QJsonArray{"server2", "50"}};
    if (!data.contains(QStringLiteral("print")))
        data[QStringLiteral("print")] = QJsonObject{{"header", "message"}};
    if (!data.contains(QStringLiteral("info")))
        data[QStringLiteral("info")] = QJsonObject{{"userName", "bob"},
                                                   {"clientName", "ws"},
                                                   {"clientHost", QSysInfo::machineHostName()},
                                                   {"serverDate", "2024/03/01 10:00:00 +0000 UTC"},
                                                   {"caseHandling", "sensitive"},
                                                   {"serverVersion", "X/LINUX/2024.1/1"}};
    // "ws" is the client that the default info above names, so it must exist even when a test set
    // up only other workspaces.
    if (!workspaces.contains(QStringLiteral("ws")))
        setWorkspace(QStringLiteral("ws"), {QStringLiteral("//depot/... //ws/...")});
    // A scenario with its own "specs" replaces the whole object; workspaces made by setWorkspace()
    // are then not passed on.
    if (!data.contains(QStringLiteral("specs")))
        data[QStringLiteral("specs")] = QJsonObject{{"client", workspaces}};

    testserver::Options options;
    options.tls = tls;
    servedTls = tls;
    // The port is nonzero once restart() has noted it; with zero no port argument is passed and
    // the choice is left to the test server.
    if (fixedPort != 0) options.args = {"--port", std::to_string(fixedPort)};
    server = std::make_unique<testserver::TestServer>(options);
    std::string why;
    const std::string json = QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString();
    // Start() runs only if the scenario was accepted, so why holds the message of the step that
    // failed.
    if (!server->SetScenario(json, &why) || !server->Start(&why))
    {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

void EngineServer::stop()
{
    if (server) server->Stop();
}

// Brings the server back at the same port and with the same TLS choice, so a config file that
// already names the address stays valid. The port has to be noted and the old server stopped
// before start(), which replaces the server object. False if start() was never called.
bool EngineServer::restart(QString *error)
{
    if (!server) return false;
    fixedPort = server->Port();
    server->Stop();
    return start(error, servedTls);
}

QString EngineServer::address() const
{
    return server ? QString::fromStdString(server->Address()) : QString();
}

QString EngineServer::fingerprint() const
{
    return server ? QString::fromStdString(server->Fingerprint()) : QString();
}

QString EngineServer::log() const
{
    return server ? QString::fromStdString(server->Log()) : QString();
}

bool EngineServer::waitForLog(const QString &text, int timeoutMs) const
{
    return server && server->WaitForLog(text.toStdString(), timeoutMs);
}

// Returns the arguments of each received command of that name, in log order, joined by spaces. A
// counter write with the words "=zvtd-ws" and "=2" gives "zvtd-ws 2", while a read gives just
// "zvtd-ws"; callers tell the two apart by the space. Commands that were refused are included,
// because the line is about receiving them.
QStringList EngineServer::commands(const QString &name) const
{
    QStringList found;
    const QStringList lines = log().split(QLatin1Char('\n'));
    for (const QString &line : lines)
    {
        const qsizetype recv = line.indexOf(QLatin1String(" recv "));
        // The name must be followed by a space or end the line; otherwise asking for "change"
        // would also find "changes".
        if (recv < 0 || (!line.contains(QStringLiteral("func=user-") + name + QLatin1Char(' ')) &&
                         !line.endsWith(QStringLiteral("func=user-") + name)))
            continue;
        QStringList args;
        for (const QString &word : line.mid(recv + 6).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        {
            if (!word.startsWith(QLatin1Char('='))) continue;
            // The log writes "%" and bytes outside the printable range as
            // %XX; long values (the hex of a thumbnail) are cut.
            QString value =
                QString::fromUtf8(QByteArray::fromPercentEncoding(word.mid(1).toUtf8()));
            // The length is taken after decoding: 64 characters stay whole, 65 shrink to the first
            // 24.
            if (value.size() > 64) value = value.left(24);
            args << value;
        }
        found << args.join(QLatin1Char(' '));
    }
    return found;
}

// Of the fstat commands, only those starting with "-e" count, with the change number as the next
// word. Repeats are kept, so {"1", "1"} shows that change 1 was listed twice.
QStringList EngineServer::listedChanges() const
{
    QStringList changes;
    for (const QString &args : commands(QStringLiteral("fstat")))
    {
        const QStringList words = args.split(QLatin1Char(' '));
        if (words.size() > 1 && words[0] == QLatin1String("-e")) changes << words[1];
    }
    return changes;
}

// The comparison is by text, and a missing counter reads as an empty string, so waiting for ""
// succeeds at once while the counter is not there.
bool EngineServer::waitForCounter(const QString &value, int timeoutMs) const
{
    return waitForDump([&](const QJsonObject &d)
                       { return d["counters"].toObject()["zvtd-ws"].toString() == value; },
                       timeoutMs);
}

// Text that does not parse gives an empty object instead of an error. The waiting methods simply
// look again, but a direct caller sees it as a server without counters or attributes.
QJsonObject EngineServer::dump() const
{
    return QJsonDocument::fromJson(readFile(path(QStringLiteral("dump.json")))).object();
}

QString EngineServer::counter(const QString &name) const
{
    return dump().value(QStringLiteral("counters")).toObject().value(name).toString();
}

QHash<QString, QString> EngineServer::thumbnails() const
{
    QHash<QString, QString> found;
    const QJsonObject attributes = dump().value(QStringLiteral("attributes")).toObject();
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
    {
        const QJsonObject attrs = it.value().toObject();
        if (attrs.contains(QStringLiteral("thumb")))
            found.insert(it.key(), attrs.value(QStringLiteral("thumb")).toString());
    }
    return found;
}

// The condition is tested before the deadline, so even a timeout of zero gets one look. The file
// is read anew in every round.
bool EngineServer::waitForDump(const std::function<bool(const QJsonObject &)> &done,
                               int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done(dump()))
    {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

// Runs the Python checker on the dump and parses its lines. A damaged thumbnail does not make the
// script fail, it becomes an entry with an error; if the script itself fails, the list is empty,
// just as when there are no thumbnails.
QList<PngCheck> EngineServer::checkThumbnails() const
{
    QList<PngCheck> checks;
    QByteArray out;
    if (runTool(python3(),
                {QStringLiteral("-c"), QString::fromLatin1(pngChecker),
                 path(QStringLiteral("dump.json"))},
                &out) != 0)
        return checks;
    for (const QByteArray &line : out.split('\n'))
    {
        // "//depot/a.png#1 160 120" splits into three words. This needs depot paths without
        // spaces, and the empty piece after the last newline is dropped by the size test below.
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() < 2) continue;
        PngCheck check;
        check.revision = QString::fromUtf8(words[0]);
        // The 6 skips "ERROR" and the space after it, leaving only the reason.
        if (words[1] == "ERROR")
            check.error = QString::fromUtf8(line.mid(line.indexOf("ERROR") + 6));
        else if (words.size() == 3)
        {
            check.width = words[1].toInt();
            check.height = words[2].toInt();
        }
        checks << check;
    }
    return checks;
}

// Broken thumbnails stay in the result as "invalid: " and the reason, so a comparison with
// "160x120" fails with the cause in the message.
QHash<QString, QString> EngineServer::thumbnailSizes() const
{
    QHash<QString, QString> sizes;
    for (const PngCheck &check : checkThumbnails())
        sizes.insert(check.revision,
                     check.error.isEmpty()
                         ? QStringLiteral("%1x%2").arg(check.width).arg(check.height)
                         : QStringLiteral("invalid: ") + check.error);
    return sizes;
}

// The text is written under another name and then renamed, so a reader of the inbox cannot meet a
// half-written file. The old inbox is removed first because QFile::rename() does not overwrite.
// The entries are not added to depot, so a later restart() does not pass them on.
bool EngineServer::submit(const QJsonObject &depotEntries)
{
    const QString inbox = path(QStringLiteral("inbox.json"));
    const QString temp = inbox + QStringLiteral(".tmp");
    if (!writeFile(temp, QJsonDocument(depotEntries).toJson())) return false;
    QFile::remove(inbox);
    return QFile::rename(temp, inbox);
}

// Call it after start(), because the port comes from address(), which is empty before. Settings
// replace whole top-level keys: a test that passes its own "connection" must give port, user and
// client itself.
bool EngineServer::writeConfig(const DuvadadRun &run, const QJsonObject &settings,
                               const QJsonArray &conversions, const QString &client) const
{
    QJsonObject merged{
        {"pollInterval", 1},
        {"connection", QJsonObject{{"port", address()}, {"user", "bob"}, {"client", client}}}};
    for (auto it = settings.begin(); it != settings.end(); ++it)
        merged[it.key()] = it.value();
    QJsonObject config{{"settings", merged}};
    if (!conversions.isEmpty()) config[QStringLiteral("conversions")] = conversions;
    return run.write(QStringLiteral("thumbconfig.json"), QJsonDocument(config).toJson());
}

// A failed ASSERT leaves the test before stop() or wait(); the daemon is killed here so that it
// does not outlive the test.
RunningDaemon::~RunningDaemon()
{
    if (process && process->state() != QProcess::NotRunning)
    {
        process->kill();
        process->waitForFinished(10000);
    }
}

bool RunningDaemon::start(const DuvadadRun &run, const QStringList &arguments)
{
    process = std::make_unique<QProcess>();
    run.prepare(*process, arguments);
    process->start();
    return process->waitForStarted(60000);
}

qint64 RunningDaemon::pid() const
{
    return process ? process->processId() : 0;
}

// Reading empties the process's buffer, so everything read is kept in out; otherwise collect()
// would miss what a test had already looked at.
QByteArray RunningDaemon::outputSoFar()
{
    if (process) out += process->readAllStandardOutput();
    return out;
}

// Ends every run. A daemon still alive at this point has overstayed its time: it is killed, and
// the result carries its output but neither its error text nor an exit code.
DuvadadResult RunningDaemon::collect()
{
    DuvadadResult result;
    if (!process) return result;
    if (process->state() != QProcess::NotRunning)
    {
        process->kill();
        process->waitForFinished(10000);
        outputSoFar();
        result.out = out;
        return result;
    }
    outputSoFar();
    result.out = out;
    result.err = process->readAllStandardError();
    if (process->exitStatus() == QProcess::NormalExit)
        result.exitCode = process->exitCode();
    else
        result.exitCode = -1000 - 1; // killed by a signal
    return result;
}

// The state is checked first because processId() is 0 for a process that is not running, and
// kill() with 0 would signal the test's own process group. A daemon that ignores the signal for
// two minutes is killed by collect().
DuvadadResult RunningDaemon::stop(int signalNumber)
{
    if (process && process->state() != QProcess::NotRunning)
    {
        ::kill(pid_t(process->processId()), signalNumber);
        process->waitForFinished(120000);
    }
    return collect();
}

// The timeout is a limit, not a peek: a daemon still running when it expires is killed by
// collect().
DuvadadResult RunningDaemon::wait(int timeoutMs)
{
    if (process) process->waitForFinished(timeoutMs);
    return collect();
}

// Writes a shell script named after the extension and returns the "conversions" entry that runs
// it. A second call with the same extension and run overwrites the first script.
QJsonObject converterScript(const DuvadadRun &run, const QString &extension, const QByteArray &body)
{
    const QString file = run.filePath(extension + ".sh");
    EXPECT_TRUE(writeFile(file, "#!/bin/sh\n" + body));
    // The script is named directly as execPath, so it needs the execute bit.
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
    // These scripts test the guard and the pool: they leave marks (their
    // process ids, their children) in the run's folder, which their sandbox
    // would hide. The sandbox has tests of its own (convertersandbox_test).
    return QJsonObject{{"extensions", QJsonArray{extension}},
                       {"execPath", file},
                       {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}},
                       {"sandbox", false}};
}

// The revision has to be added before start(), which is when the depot is handed over. The config
// file is left to the caller, as it needs the address of the started server.
testing::AssertionResult startWithPhoto(EngineServer &server, const DuvadadRun &run, bool tls)
{
    if (!server.isValid() || !run.isValid()) return testing::AssertionFailure() << "no folder";
    server.addRevision(QStringLiteral("//depot/a.png"), server.image(QStringLiteral("photo.png")),
                       1);
    QString error;
    if (!server.start(&error, tls))
        return testing::AssertionFailure() << "no server: " << error.toStdString();
    return testing::AssertionSuccess();
}

// Writes have two words and reads have one, so reads drop out. The order is that of arrival, which
// lets a test check that the counter never moves back; a refused write is listed too.
QList<int> counterValuesWritten(const EngineServer &server)
{
    QList<int> values;
    for (const QString &args : server.commands(QStringLiteral("counter")))
    {
        const QStringList words = args.split(QLatin1Char(' '));
        if (words.size() == 2) values << words[1].toInt();
    }
    return values;
}

// Joins the daemon's output, its log file and the server's log into one text for the message of a
// failed check.
std::string daemonRunContext(const EngineServer &server, const DuvadadRun &run,
                             const DuvadadResult &result)
{
    return result.out.toStdString() + result.err.toStdString() +
           readFile(run.filePath(".duvadad/duvadad.log")).toStdString() +
           server.log().toStdString();
}

} // namespace DaemonTest
