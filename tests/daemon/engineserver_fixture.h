// The loopback test server seeded for the daemon's whole conversation: a
// depot of image files made with ImageMagick at test time, the info record
// and client form of the workspace "ws" of user "bob" (and of further
// workspaces a test names, each with its own view), the print header as
// the server's message, and the dump file through which a test reads the
// counters and attributes the daemon stored. Tests add revisions, failure
// rules, counters and other scenario keys before start(), and submit
// changes while the daemon runs through the server's inbox. The thumbnails
// stored are judged by python3 (zlib and struct) as an independent PNG
// reader.

#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "duvadad_fixture.h"
#include "tests/testserver/testserver.h"

namespace DaemonTest
{

struct PngCheck
{
    QString revision; // the dump's "path#rev"
    int width = 0;
    int height = 0;
    QString error; // empty for a valid PNG
};

class EngineServer
{
public:
    EngineServer();
    ~EngineServer();

    bool isValid() const { return folder.isValid(); }
    QString path(const QString &name) const { return folder.filePath(name); }

    // A picture made once per server: "photo.png" (640x480), "tall.jpg"
    // (300x900), "scan.ppm" (64x48), "letter.txt" (no image). The path of
    // the local file.
    QString image(const QString &name);

    // Appends a revision of depotPath (escaped form) with the content of a
    // local file, made by change; extra holds more revision keys ("fields",
    // "attrs", "action"; "type" in place of binary, "hex" in place of the
    // file's content).
    void addRevision(const QString &depotPath, const QString &localFile, qint64 change,
                     const QJsonObject &extra = QJsonObject());
    // Any other scenario key ("failures", "counters", "login", ...).
    void setScenario(const QString &key, const QJsonValue &value) { scenario[key] = value; }
    void addFailure(const QJsonObject &rule);
    // The client form of a workspace of user "bob": "ws" (whose default
    // view maps all of //depot/...) or another one beside it, each with a
    // root of its own and these view lines ("//depot/a/... //ws2/a/...").
    void setWorkspace(const QString &name, const QStringList &view);

    bool start(QString *error, bool tls = false);
    void stop();
    // Stops the server and starts it again on the same port, from the same
    // scenario; over TLS with a newly generated key.
    bool restart(QString *error);
    // "127.0.0.1:<port>", with "ssl:" in front over TLS.
    QString address() const;
    QString fingerprint() const;
    QString log() const;
    // Waits (bounded) until the log holds the text.
    bool waitForLog(const QString &text, int timeoutMs = 60000) const;
    // The positional arguments of every command of that name, in order,
    // joined by blanks (values longer than 64 characters, the hex of a
    // thumbnail, cut to 24).
    QStringList commands(const QString &name) const;
    // The change numbers the daemon listed files for ("fstat -e <n>"), in
    // order.
    QStringList listedChanges() const;

    // What the server stored, from its dump (empty before the first store).
    QJsonObject dump() const;
    QString counter(const QString &name) const;
    // "path#rev" -> upper-case hex of the "thumb" attribute.
    QHash<QString, QString> thumbnails() const;
    // Waits (bounded, polling the dump) until the predicate holds.
    bool waitForDump(const std::function<bool(const QJsonObject &)> &done,
                     int timeoutMs = 120000) const;
    // Waits (bounded) until the dump's counter of the workspace "ws" holds
    // the value.
    bool waitForCounter(const QString &value, int timeoutMs = 120000) const;
    // Every stored thumbnail as python3 reads it.
    QList<PngCheck> checkThumbnails() const;
    // "path#rev" -> "<width>x<height>" of each stored thumbnail, or
    // "invalid: <why>" where python3 finds no valid PNG.
    QHash<QString, QString> thumbnailSizes() const;

    // Hands the server a change while it runs: revisions in the depot
    // format, merged before its next command.
    bool submit(const QJsonObject &depotEntries);

    // Writes the daemon's configuration for this server into the run's
    // folder ("thumbconfig.json"); settings and conversions are laid over
    // the defaults (a one-second poll, the connection to this server as
    // user "bob" in the workspace client).
    bool writeConfig(const DuvadadRun &run, const QJsonObject &settings = QJsonObject(),
                     const QJsonArray &conversions = QJsonArray(),
                     const QString &client = QStringLiteral("ws")) const;

private:
    QTemporaryDir folder;
    QJsonObject depot;
    QJsonObject scenario;
    QJsonArray failures;
    QJsonObject workspaces;
    std::unique_ptr<testserver::TestServer> server;
    // Set by restart: the port and transport the next start keeps.
    int fixedPort = 0;
    bool servedTls = false;
};

// A shell script with body in the run's folder, the converter of files of
// extension: its entry of the conversions writeConfig takes, run without
// its sandbox.
QJsonObject converterScript(const DuvadadRun &run, const QString &extension,
                            const QByteArray &body);

// Starts server with //depot/a.png#1 (photo.png) as its depot, the one
// file of many runs; fails with the cause when the server's or the run's
// folder or the server itself could not be made.
testing::AssertionResult startWithPhoto(EngineServer &server, const DuvadadRun &run,
                                        bool tls = false);

// The counter values the daemon wrote to the server, in order.
QList<int> counterValuesWritten(const EngineServer &server);

// What a test shows when a run of the daemon against server fails: the
// run's output and errors, the daemon's log and the server's.
std::string daemonRunContext(const EngineServer &server, const DuvadadRun &run,
                             const DuvadadResult &result);

// duvadad running as a child, for the tests that stop it while it works.
class RunningDaemon
{
public:
    RunningDaemon() = default;
    ~RunningDaemon();

    bool start(const DuvadadRun &run, const QStringList &arguments);
    // Sends the signal and waits (bounded) for the end.
    DuvadadResult stop(int signalNumber);
    // Waits (bounded) for an end the daemon comes to by itself.
    DuvadadResult wait(int timeoutMs = 120000);
    QByteArray outputSoFar();
    // The daemon's process id (0 before the start).
    qint64 pid() const;

private:
    DuvadadResult collect();

    std::unique_ptr<QProcess> process;
    QByteArray out;
};

} // namespace DaemonTest
