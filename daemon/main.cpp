// duvadad, the thumbnail daemon: reads its command line and JSON
// configuration, builds the connection configuration from the client
// environment, sets up logging in its settings folder ($HOME/.duvadad) and
// checks every conversion; then either runs one test conversion and ends,
// or starts the converter engine and runs the event loop until the engine
// ends it.
//
// Before anything of a run that talks to the server touches the log or the
// server, it takes the lock of its workspace (WorkspaceLock).
//
// "--help" and "--version" end with 0; "--check" checks what a start checks
// and ends (0, 1 for a fault of this machine, 255 for the server's);
// "--status" shows the status file of a daemon and ends (0 starting,
// running or waiting; 1 stopping, stopped or stale; 2 no readable file).
// SIGHUP reads the configuration again (reloadConfiguration).
//
// Exit codes: 1 for usage, version and every start-up error (another
// daemon holding the workspace's lock among them, and a configuration that
// names no workspace, which a restart cannot mend); 0 and 1 for a
// test conversion that succeeded or failed; -1 when the engine cannot start
// (the server's side); otherwise the event loop's result: 0 after the end
// change or a stop signal (SIGTERM, SIGINT) with nothing left running, 2 when work was still
// running at the end of the shutdown's wait, 3 when the server became
// unavailable or its authentication failed for good, 4 when the end change
// of -n was done but the last counter write failed.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>

#include "client/clientsettings.h"
#include "coreutil/appidentity.h"
#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "coreutil/hooks.h"
#include "coreutil/ownfile.h"
#include "coreutil/prefsmanager.h"
#include "coreutil/tempfile.h"
#include "daemon/commandline.h"
#include "daemon/daemonstatus.h"
#include "daemon/isconverter.h"
#include "daemon/messagehandler.h"
#include "daemon/portorigin.h"
#include "daemon/printline.h"
#include "daemon/readers/readermodule.h"
#include "daemon/registration.h"
#include "daemon/render/convertersandbox.h"
#include "daemon/render/renderlimits.h"
#include "daemon/render/renderworker.h"
#include "daemon/render/thumbplugin.h"
#include "daemon/render/thumbrender.h"
#include "daemon/startcheck.h"
#include "daemon/stopsignalnotifier.h"
#include "daemon/systemdnotify.h"
#include "daemon/systemerrortext.h"
#include "daemon/testsettings.h"
#include "daemon/thumbconfig.h"
#include "daemon/ticketreason.h"
#include "daemon/workspacelock.h"
#include "net/netportparser.h"
#include "obj/registration.h"
#include "obj/stash.h"
#include "op/configuration.h"
#include "op/connection.h"
#include "op/registration.h"
#include "support/cryptolibrary.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/platform/fileio.h"
#include "support/platform/ids.h"
#include "support/platform/syserror.h"
#include "support/tunables.h"
#include "tags/registration.h"

namespace
{

constexpr int daemonToolKind = 4;
constexpr int defaultSilenceLimitSeconds = 120;
// An answer under way that brings less than this over a minute is a
// stalled link, as a silent one is (net.minrate, net.minrate.window).
constexpr int defaultMinimumRateBytes = 1024;
constexpr int defaultMinimumRateWindowSeconds = 60;
// The most a server may make the daemon hold in variables sent in pieces
// (rpc.varpartial.maxsize): none of its commands takes one, and the client
// library's own default would be a gibibyte per link.
constexpr int partialVariableLimitBytes = 4 * 1024 * 1024;

// Port, user and client of the configuration file replace the client
// environment's only where the file gives a value, so a file without a
// "connection" keeps the environment's server and user.
void applyConnection(Op::Configuration &configuration, const ThumbConnection &connection)
{
    if (!connection.port.isEmpty()) configuration.setPort(connection.port);
    if (!connection.user.isEmpty()) configuration.setUser(connection.user);
    if (!connection.client.isEmpty()) configuration.setClient(connection.client);
}

// An address such as "rsh:..." makes the client library run a local
// command; one that reached the daemon through a planted client
// configuration file would run unattended, so it needs the file's consent.
bool isRefusedCommandPipe(const Op::Configuration &configuration, const ThumbConnection &connection)
{
    const QByteArray port = configuration.port().toUtf8();
    const NetPortParser parser(port.constData());
    return (parser.IsRsh() || parser.IsJsh()) && !connection.allowCommandPipe;
}

// Creates the missing folders of a path (the folder of a configured log
// file, the settings folder), each for its owner only (as the settings
// folder is); existing ones stay as they are. Why a folder could not be
// made, naming it; empty when none failed.
QString makeFolders(const QString &path)
{
    QStringList missing;
    for (QString folder = QFileInfo(path).absoluteFilePath(); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path())
    {
        missing.prepend(folder);
        if (QFileInfo(folder).path() == folder) break;
    }
    for (const QString &folder : std::as_const(missing))
    {
        if (Platform::MakePrivateDirectory(QFile::encodeName(folder).constData()) == 0) continue;
        return QStringLiteral("the folder %1 could not be created: %2")
            .arg(folder, systemErrorText(Platform::LastError()));
    }
    return QString();
}

// The settings folder in the user's home directory (created owner-only),
// the log configuration read now and watched, and the log file (created
// owner-only).
void setUpLogging(const ThumbConfig &config)
{
    setUpSettingsDirectory();
    const QString directory = settingsDirectory();

    DebugLog::setConfigFile(directory + QStringLiteral("/duvadad.log.config"));
    DebugLog::setEnabled(true);
    const QString logFile =
        config.logFile().isEmpty() ? directory + QStringLiteral("/duvadad.log") : config.logFile();
    const QString folderFailure = makeFolders(QFileInfo(logFile).absolutePath());
    // A log that cannot be opened does not stop the daemon, but the
    // administrator must learn that nothing is logged, where and why: the
    // folder that could not be made, else the open's own reason (what is
    // there in place of a log file, or the system's words).
    QString reason;
    if (!DebugLog::setOutputFile(logFile, nullptr, &reason))
        printLine(QStringLiteral("Warning: the log file %1 cannot be written (%2); the daemon "
                                 "runs without a log.")
                      .arg(logFile, folderFailure.isEmpty() ? reason : folderFailure),
                  LinePriority::Warning);
    DebugLog::setMaxFileSize(config.logSizeLimit());
}

// The status file as configured, else in the settings folder.
QString statusFilePath(const ThumbConfig &config)
{
    if (!config.statusFile().isEmpty()) return QFileInfo(config.statusFile()).absoluteFilePath();
    // Named without making the folder: --status only reads.
    return settingsBaseDirectory() + QLatin1Char('/') + settingsDirectoryName(daemonToolKind) +
           QLatin1Char('/') + QLatin1String(DaemonStatus::defaultFileName);
}

// --status: the status file for a person, its state as DaemonStatus
// judges it (stale when the process is gone or the file old); the exit
// code 0 for a daemon at work, 1 for one that stops, stopped or is stale,
// 2 when there is no status file to read.
int showStatus(const ThumbConfig &config)
{
    const QString path = statusFilePath(config);
    QJsonObject status;
    QString why;
    if (!DaemonStatus::readStatusFile(path, &status, &why))
    {
        printLine(QStringLiteral("No status file %1 (%2): is the daemon of this configuration "
                                 "running?")
                      .arg(path, why),
                  LinePriority::Error);
        return 2;
    }
    const QString written = status.value("state").toString();
    const QString shown = DaemonStatus::shownState(status, QDateTime::currentDateTimeUtc());
    if (shown != written)
    {
        status["state"] = shown;
        status["activity"] = QStringLiteral("written as %1").arg(written);
    }
    printLine(QStringLiteral("Status file %1:\n").arg(path) + DaemonStatus::statusText(status));
    if (shown == QLatin1String("stale"))
        printLine(QStringLiteral("The daemon of this file is gone, or its file is older than "
                                 "three poll intervals: it stopped without a word, or does not "
                                 "get on."));
    return DaemonStatus::shownStateExitCode(shown);
}

// The folder of the status file must exist and take the daemon's writes,
// else monitors get nothing; the settings folder, the default, is made at
// the start. Empty when all is well.
QString statusFolderWarning(const ThumbConfig &config)
{
    if (config.statusFile().isEmpty()) return QString();
    const QString folder = QFileInfo(statusFilePath(config)).absolutePath();
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("Warning: the status folder %1 does not exist; the daemon runs "
                              "without its status files (make it, writable for the daemon's "
                              "user).")
            .arg(folder);
    if (!info.isDir() || !info.isWritable())
        return QStringLiteral("Warning: the status folder %1 is %2; the daemon runs without its "
                              "status files.")
            .arg(folder, info.isDir()
                             ? QStringLiteral("not writable for user ") + OwnFile::userName()
                             : QStringLiteral("no folder"));
    return QString();
}

// A warning of the start: the console and, once it is set up, the log.
void warnAtStart(const QString &text, QStringList *forTheLog)
{
    printLine(text, LinePriority::Warning);
    forTheLog->append(text);
}

// --check, this machine's part: the log, the temporary folder and the
// lock as a start would take them. Logging is set up as for a start (its
// lines go into the log); the lock is taken and held until the process
// ends, which is the check's end.
void checkLocal(StartCheck &check, const ThumbConfig &config, WorkspaceLock &lock,
                const Op::Configuration &connection)
{
    setUpSettingsDirectory();
    const QString directory = settingsDirectory();
    DebugLog::setConfigFile(directory + QStringLiteral("/duvadad.log.config"));
    DebugLog::setEnabled(true);
    const QString logFile =
        config.logFile().isEmpty() ? directory + QStringLiteral("/duvadad.log") : config.logFile();
    const QString folderFailure = makeFolders(QFileInfo(logFile).absolutePath());
    QString reason;
    if (DebugLog::setOutputFile(logFile, nullptr, &reason))
    {
        DebugLog::setMaxFileSize(config.logSizeLimit());
        check.pass(QStringLiteral("log"), logFile);
    }
    else
    {
        check.fail(QStringLiteral("log"),
                   QStringLiteral("%1 cannot be written (%2).")
                       .arg(logFile, folderFailure.isEmpty() ? reason : folderFailure),
                   QStringLiteral("make its folder writable for the daemon's user, or name "
                                  "another file in settings.logFile (a start runs without a "
                                  "log)."),
                   StartCheck::LocalFault);
    }

    int code = 0;
    if (TempFile::checkWritable(&code))
        check.pass(QStringLiteral("temporary folder"), TempFile::baseDirectory());
    else
        check.fail(QStringLiteral("temporary folder"),
                   QStringLiteral("Can't write into the temporary folder %1: %2.")
                       .arg(TempFile::baseDirectory(), systemErrorText(code)),
                   Platform::IsNoRoomFault(code)
                       ? QStringLiteral("make room there (a start waits for room at each poll).")
                       : QStringLiteral("make it a folder the daemon's user may write to, or "
                                        "point TMPDIR at one."),
                   StartCheck::LocalFault);

    // What a start warns of, before the lock (which may end the check).
    const QString statusWarning = statusFolderWarning(config);
    if (statusWarning.isEmpty())
        check.pass(QStringLiteral("status folder"),
                   QFileInfo(statusFilePath(config)).absolutePath());
    else
        check.warn(QStringLiteral("status folder"),
                   statusWarning.mid(statusWarning.indexOf(QLatin1Char(' ')) + 1));
    // Each look-up reads the client's configuration files again: once.
    const QString ticketFile = ticketFilePath();
    const QString ticketWarning = ticketFileModeWarning(ticketFile);
    if (ticketWarning.isEmpty())
        check.pass(QStringLiteral("ticket file"),
                   QFileInfo::exists(ticketFile)
                       ? QStringLiteral("%1, readable by its owner only").arg(ticketFile)
                       : QStringLiteral("%1 does not exist (the login check says whether one "
                                        "is needed)")
                             .arg(ticketFile));
    else
        check.warn(QStringLiteral("ticket file"),
                   ticketWarning.mid(ticketWarning.indexOf(QLatin1Char(' ')) + 1));

    const QString lockCheck = QStringLiteral("lock");
    if (connection.client().isEmpty())
    {
        check.skip(lockCheck, QStringLiteral("no workspace to lock"));
        return;
    }
    const QString lockFolderFailure = makeFolders(directory);
    switch (lock.take(directory, connection.port(), connection.client()))
    {
    case WorkspaceLock::Taken:
        check.pass(lockCheck, QStringLiteral("%1 is free").arg(lock.path()));
        break;
    case WorkspaceLock::HeldByAnother:
        check.fail(lockCheck,
                   QStringLiteral("%1 is held by %2: another daemon works on workspace %3.")
                       .arg(lock.path(),
                            lock.holder() > 0 ? QStringLiteral("process %1").arg(lock.holder())
                                              : QStringLiteral("another process"),
                            connection.client()),
                   QStringLiteral("a start would end at once; stop the other daemon first "
                                  "(duvadad --status shows what it does)."),
                   StartCheck::LocalFault);
        break;
    case WorkspaceLock::Planted:
        check.fail(lockCheck,
                   QStringLiteral("%1 is %2, not a regular file of user %3.")
                       .arg(lock.path(), lock.found(), OwnFile::userName()),
                   QStringLiteral("a start would end at once; remove it (no daemon leaves that "
                                  "there)."),
                   StartCheck::LocalFault);
        break;
    case WorkspaceLock::Failed:
        check.warn(
            lockCheck,
            QStringLiteral("%1 cannot be made (%2); a start runs without the "
                           "lock that keeps a second daemon off the workspace")
                .arg(lock.path(), lockFolderFailure.isEmpty() ? lock.reason() : lockFolderFailure));
        break;
    }
}

// --check: the readers' modules as a render worker would load them. One
// that is missing or does not load leaves its formats without a preview
// and the others as they are: a warning, not a failure.
void checkReaderModules(StartCheck &check)
{
    const QString name = QStringLiteral("image readers");
    const Readers::ModuleCheck modules = Readers::checkModules();
    const QString directory = Readers::readerModuleDirectory();
    if (modules.failed.isEmpty())
        check.pass(name, QStringLiteral("modules %1 in %2")
                             .arg(modules.loaded.join(QStringLiteral(", ")), directory));
    else
        check.warn(name,
                   QStringLiteral("modules %1 in %2; not loaded: %3, whose files get no "
                                  "preview")
                       .arg(modules.loaded.isEmpty() ? QStringLiteral("none")
                                                     : modules.loaded.join(QStringLiteral(", ")),
                            directory, modules.failed.join(QStringLiteral(", "))));
}

// The printed files of a daemon that was killed (SIGKILL, a crash) stay in
// its temporary folder; the next start removes such folders of this user.
void removeLeftoverTemporaryFolders()
{
    qint64 bytes = 0;
    const int removed = TempFile::removeLeftoverDirectories(&bytes);
    if (removed != 0)
        DebugLog::write(0, "startup",
                        QStringLiteral("Removed %1 temporary folder(s) of stopped processes "
                                       "(their cells and converters' files included), %2 bytes.")
                            .arg(removed)
                            .arg(bytes));
}

// Every print goes through the temporary folder: one the daemon can never
// write to (not a folder, no permission) would only fail each file, poll
// after poll, so the start stops and names it (the console line and the
// log). One with no room left (full, over quota) may get room again: a
// supervisor that does not restart after 1 would keep the service down for
// one full moment, so the daemon starts and its polls wait for room, one
// line each, as during a run.
// waitsForRoom: the start goes on without room, and said so.
bool checkTemporaryFolder(bool *waitsForRoom)
{
    int code = 0;
    *waitsForRoom = false;
    if (TempFile::checkWritable(&code)) return true;
    const bool noRoom = Platform::IsNoRoomFault(code);
    *waitsForRoom = noRoom;
    const QString text =
        QStringLiteral("Can't write into the temporary folder %1: %2%3")
            .arg(TempFile::baseDirectory(), systemErrorText(code),
                 noRoom ? QStringLiteral("; the daemon starts, and each poll waits for room.")
                        : QString());
    DebugLog::write(0, "startup", text);
    printLine(text, noRoom ? LinePriority::Warning : LinePriority::Error);
    return noRoom;
}

// Another daemon on the same server and workspace would do every file
// twice and write the counter over this one's: the start ends (false),
// naming the workspace and the process that holds it; so does anything
// but a lock file at the lock's name (a FIFO, a folder, a link, another
// user's file), which would switch the rule off. Only the console hears of
// it; the log is the other daemon's.
bool takeWorkspaceLock(WorkspaceLock &lock, const Op::Configuration &connection)
{
    // Without a workspace the start check says what is missing.
    if (connection.client().isEmpty()) return true;
    setUpSettingsDirectory();
    // A folder that could not be made is the reason, not the missing file
    // the lock's open then meets.
    const QString folderFailure = makeFolders(settingsDirectory());
    const WorkspaceLock::Outcome outcome =
        lock.take(settingsDirectory(), connection.port(), connection.client());
    switch (outcome)
    {
    case WorkspaceLock::Taken:
        return true;
    case WorkspaceLock::HeldByAnother:
        printLine(lock.refusal(connection.client(), connection.port()), LinePriority::Error);
        return false;
    case WorkspaceLock::Planted:
        printLine(lock.plantedRefusal(connection.client()), LinePriority::Error);
        return false;
    case WorkspaceLock::Failed:
        break;
    }
    // A settings folder that cannot hold it (a plain file in its place, no
    // permission) does not stop the daemon, as it does not for the log;
    // the counter, read before each write, still never moves back.
    printLine(
        ControlText::escaped(
            QStringLiteral("Warning: the lock file %1 cannot be made (%2); the daemon runs without "
                           "the lock that keeps a second daemon off workspace %3.")
                .arg(lock.path(), folderFailure.isEmpty() ? lock.reason() : folderFailure,
                     connection.client())),
        LinePriority::Warning);
    return true;
}

// A conversion that opts out of the sandbox is named at every start; when
// bubblewrap cannot run here, the sandboxed ones are refused, each with
// why and how to mend it, and the rest run.
void applySandboxVerdict(ThumbConfig &config)
{
    ThumbConversionList kept;
    for (const ThumbConversion &conversion : config.conversions())
    {
        const QString extensions = conversion.extensions().join(QStringLiteral(", "));
        QString line;
        if (!conversion.sandbox())
            line = QStringLiteral("Warning: the conversion for extension(s): \"%1\" runs "
                                  "without its sandbox (\"sandbox\": false): its converter can "
                                  "reach what the daemon's user can, the other files in flight "
                                  "and the network included.")
                       .arg(extensions);
        else if (!ConverterSandbox::trial().works)
            line = QStringLiteral("The conversion for extension(s): \"%1\" is refused: its "
                                  "sandbox cannot run here (%2); %3.")
                       .arg(extensions, ConverterSandbox::trial().reason,
                            ConverterSandbox::mendText());
        if (!line.isEmpty())
        {
            DebugLog::write(0, "startup", line);
            printLine(line);
        }
        if (!conversion.sandbox() || ConverterSandbox::trial().works) kept << conversion;
    }
    config.conversions() = kept;
}

// Why the first conversion that cannot be used fails; empty when all can.
QString firstConversionFailure(ThumbConfig &config)
{
    for (ThumbConversion &conversion : config.conversions())
        if (!conversion.validate())
            return QStringLiteral("The conversion for extension(s): \"%1\" will fail. %2")
                .arg(conversion.extensions().join(QStringLiteral(", ")), conversion.errorMessage());
    return QString();
}

// The first conversion that cannot be used is reported; false then.
bool validateConversions(ThumbConfig &config)
{
    const QString failure = firstConversionFailure(config);
    if (failure.isEmpty()) return true;
    printLine(failure, LinePriority::Error);
    return false;
}

// SIGHUP: the configuration file read again. The poll interval, the
// conversions, the limits, the log (reopened, so a rotation that moved it
// away gets a new one) and the status paths take the new values; the
// server, user and workspace stay until a restart, and the line says so. A
// file that fails keeps the running configuration, and the log says why.
void reloadConfiguration(const QString &path, ThumbConfig &running, ISConverter *converter)
{
    if (converter->isShuttingDown()) return;
    SystemdNotify::reloading();
    ThumbConfig next;
    QString failure;
    if (!next.load(path))
        failure = next.loadFailures().join(QStringLiteral("; "));
    else
        failure = firstConversionFailure(next);
    if (!failure.isEmpty())
    {
        const QString text =
            QStringLiteral("Kept the running configuration: %1 cannot be used (%2).")
                .arg(path, failure);
        DebugLog::write(0, "startup", text);
        printLine(text, LinePriority::Error);
        SystemdNotify::ready();
        return;
    }
    running = next;
    setUpLogging(running);
    // As at a start: the opt-outs named, and where the sandbox cannot run
    // the sandboxed conversions refused rather than failing file by file.
    applySandboxVerdict(running);
    // The status goes to its new path before reconfigure's own update.
    converter->status()->setStatusPath(statusFilePath(running));
    converter->reconfigure(running.pollInterval(), running.nativeWidth(), running.nativeHeight(),
                           running.maxFileSize(), running.conversions());
    QStringList lines = running.unknownKeys();
    const QString statusWarning = statusFolderWarning(running);
    if (!statusWarning.isEmpty()) lines << statusWarning;
    const Op::Configuration &current = converter->stash()->configuration();
    const ThumbConnection &wanted = running.connection();
    if ((!wanted.port.isEmpty() && wanted.port != current.port()) ||
        (!wanted.user.isEmpty() && wanted.user != current.user()) ||
        (!wanted.client.isEmpty() && wanted.client != current.client()))
        lines << QStringLiteral("The change of server, user or workspace in %1 needs a restart "
                                "(systemctl restart duvadad); until then the daemon works on "
                                "server %2, user %3, workspace %4.")
                     .arg(path, current.port(), current.user(), current.client());
    for (const QString &line : std::as_const(lines))
    {
        DebugLog::write(0, "startup", line);
        printLine(line, LinePriority::Warning);
    }
    const QString done = QStringLiteral("Reloaded the configuration from %1").arg(path);
    DebugLog::write(0, "startup", done);
    printLine(done);
    SystemdNotify::ready();
}

// A file no conversion covers is read by the daemon's image readers: test
// mode converts nothing, but says which of the two it tried and whether
// the readers would make the preview.
QString readersVerdict(const ThumbConfig &config, const QString &testFile)
{
    const QString suffix = QFileInfo(testFile).suffix();
    const QString files = suffix.isEmpty() ? QStringLiteral("files without a suffix")
                                           : QStringLiteral("\".%1\" files").arg(suffix);
    ThumbRender::Request request;
    request.localPath = testFile;
    request.printed = true;
    request.nativeWidth = config.nativeWidth();
    request.nativeHeight = config.nativeHeight();
    // A file the daemon's budget could never hold is refused as it would
    // be there ("too large"), not decoded in this process regardless.
    const qint64 grantable = RenderLimits::forThisMachine().grantableBytes();
    ThumbRender::Host host;
    host.reserve = [grantable](qint64 bytes) { return bytes <= grantable; };
    const ThumbRender::Result result = ThumbRender::render(request, host);
    if (result.outcome == ThumbRender::Result::Rendered)
        return QStringLiteral("no conversion covers %1; the image readers read it, so the daemon "
                              "makes its preview without one")
            .arg(files);
    return QStringLiteral("no conversion covers %1, and the image readers cannot read it%2")
        .arg(files, result.reason.isEmpty() ? QString() : QStringLiteral(": ") + result.reason);
}

// Test mode: one conversion with its command and output on the console and
// no server. It succeeds only when the program ran and left an image the
// framework's readers load, as the daemon itself would need. The program
// writes into a private temporary folder, which goes again at the end, so
// nothing beside the file is touched.
int runTestConversion(const ThumbConfig &config, const QString &testFile)
{
    if (!QFileInfo(testFile).isFile())
    {
        printLine(QStringLiteral("Cannot find the file to convert : ") + testFile,
                  LinePriority::Error);
        return 1;
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/duvadad-test-XXXXXX"));
    if (!folder.isValid())
    {
        printLine(QStringLiteral("Cannot make a temporary folder : ") + folder.errorString(),
                  LinePriority::Error);
        return 1;
    }
    ThumbPlugin plugin(config.conversions(), true);
    plugin.setCellParent(folder.path());
    plugin.setDiskLimit(config.converterDiskLimit());
    if (!plugin.handles(testFile))
    {
        printLine(QStringLiteral("failed to convert : ") + testFile + QStringLiteral(" (") +
                      readersVerdict(config, testFile) + QLatin1Char(')'),
                  LinePriority::Error);
        return 1;
    }
    bool converted = plugin.convert(testFile);
    if (converted)
    {
        QImageReader reader(plugin.outputFile());
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        converted = !image.isNull();
        if (converted)
            printLine(QStringLiteral("== thumbnail %1x%2").arg(image.width()).arg(image.height()));
    }
    if (!converted)
    {
        printLine(QStringLiteral("failed to convert : ") + testFile, LinePriority::Error);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A render worker the daemon started (see renderworker.h): nothing of
    // the daemon's own start-up applies to it.
    if (RenderWorker::isRequested(argc, argv)) return RenderWorker::run(argc, argv);

    // First of all: from here on a stop signal waits in its pipe until the
    // event loop takes it (the daemon's shutdown, after the start check) and
    // never ends the process with the signal's default action, which would
    // leave no stop line; the start-up below takes a noticeable while. Test
    // mode (an argument "-test...", as the command line reads it) keeps the
    // default: Ctrl-C ends it at once.
    // --status keeps it too: it ends within moments, and at the first
    // signal.
    if (!std::any_of(argv + 1, argv + argc,
                     [](const char *argument) {
                         return std::strncmp(argument, "-test", 5) == 0 ||
                                std::strcmp(argument, "--status") == 0;
                     }))
        StopSignalNotifier::installHandlers();

    // Before any thread: pool threads that end while the process exits must
    // still free their crypto state.
    CryptoLibraryStartWithoutExitCleanup();
    // Start hooks now; the end hooks when main returns, on every path. The
    // settings manager (which the stash reads its settings through) is made
    // by one of them.
    Prefs::registerManagerHooks();
    HookRunner hooks;
    qInstallMessageHandler(messageHandler);

    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.vorla"));
    setApplicationInfo(QStringLiteral("DUVadad"));
    setToolKind(daemonToolKind);

    DebugLog::registerCategories();
    Tags::registerTags();
    Op::registerOp();
    Obj::registerObj();
    registerDaemon();
    // Unattended: the ticket is the one of the address the daemon connects
    // to, whatever address a server names in its challenge.
    ClientSettings::SetServerAddressTicketKeys(false);
    // The daemon keeps no workspace files: a server may have it write
    // nothing but the file each print names.
    Op::Connection::setWorkspaceWritable(false);
    // It never gives a password either: a ZVPASSWD in its environment (left
    // from an administrator's shell, or a settings file) is not sent.
    ClientSettings::SetEnvironmentPasswords(false);

    CommandLine commandLine;
    switch (commandLine.parse(QCoreApplication::arguments().mid(1)))
    {
    case CommandLine::ShowUsage:
        CommandLine::printUsage();
        return 1;
    case CommandLine::ShowVersion:
        CommandLine::printVersion();
        return 1;
    case CommandLine::ShowHelp:
        CommandLine::printHelp();
        return 0;
    case CommandLine::ShowVersionAsked:
        CommandLine::printVersion();
        return 0;
    case CommandLine::OptionError:
        CommandLine::printOptionErrors(commandLine.errorFlags());
        return 1;
    case CommandLine::Run:
        break;
    }

    const QString &configurationPath = commandLine.configurationPath();
    // --check reports the configuration as its first check; a start's own
    // line comes first, as without it.
    StartCheck check;
    const QString configurationCheck = QStringLiteral("configuration");
    if (!QFileInfo(configurationPath).isFile())
    {
        if (commandLine.checkMode())
        {
            check.fail(configurationCheck,
                       QStringLiteral("Cannot find configuration file %1%2.")
                           .arg(configurationPath, QFileInfo(configurationPath).isDir()
                                                       ? QStringLiteral(" (a folder, not a file)")
                                                       : QString()),
                       QStringLiteral("name it with -c."), StartCheck::LocalFault);
            return check.exitCode();
        }
        // A folder exists: "cannot find" alone would send the administrator
        // looking for a missing file.
        printLine(QStringLiteral("Cannot find configuration file : ") + configurationPath +
                      (QFileInfo(configurationPath).isDir()
                           ? QStringLiteral(" (a folder, not a file)")
                           : QString()),
                  LinePriority::Error);
        return 1;
    }
    ThumbConfig config;
    if (!config.load(configurationPath))
    {
        printLine(QStringLiteral("Failed to load the configuration file : ") + configurationPath,
                  LinePriority::Error);
        if (commandLine.checkMode())
            check.fail(configurationCheck,
                       QStringLiteral("%1 cannot be used (the lines above say why).")
                           .arg(configurationPath),
                       QStringLiteral("correct the file."), StartCheck::LocalFault);
        return 1;
    }
    if (commandLine.statusMode()) return showStatus(config);
    // Ignored, as always, but named: a slip of the keyboard would otherwise
    // leave a default in place without a word.
    QStringList startWarnings;
    if (!commandLine.checkMode())
        for (const QString &line : config.unknownKeys())
            warnAtStart(line, &startWarnings);

    Op::Configuration connection = Op::Configuration::fromEnvironment();
    applyConnection(connection, config.connection());
    // Unattended, a server that stops answering must not hold the daemon
    // for ever: every command is given up after this much silence, as a
    // failed link, unless the client environment (which was read just
    // above) sets its own net.maxwait.
    if (!Tunables::IsSet(T_NET_MAXWAIT))
        Debug::SetLevels(("net.maxwait=" + std::to_string(defaultSilenceLimitSeconds)).c_str());
    // Nor one that never falls silent but trickles: the same goes for an
    // answer below the minimum rate. With a minimum rate set, a TLS
    // handshake keeps its own bound (ssl.client.timeout, 30 seconds).
    if (!Tunables::IsSet(T_NET_MINRATE))
        Debug::SetLevels(("net.minrate=" + std::to_string(defaultMinimumRateBytes)).c_str());
    if (!Tunables::IsSet(T_NET_MINRATE_WINDOW))
        Debug::SetLevels(
            ("net.minrate.window=" + std::to_string(defaultMinimumRateWindowSeconds)).c_str());
    // A link a server writes must never point where the daemon would then
    // read, whatever the client environment says.
    Debug::SetLevels("filesys.restrictsymlinks=1");
    // The client environment may set a lower bound, never a higher one.
    if (!Tunables::IsSet(T_RPC_VARPARTIAL_MAXSIZE) ||
        Tunables::Get(T_RPC_VARPARTIAL_MAXSIZE) > partialVariableLimitBytes)
        Debug::SetLevels(
            ("rpc.varpartial.maxsize=" + std::to_string(partialVariableLimitBytes)).c_str());
    if (commandLine.checkMode())
    {
        check.pass(configurationCheck, QStringLiteral("%1; server %2, user %3, workspace %4")
                                           .arg(configurationPath, connection.port(),
                                                connection.user(), connection.client()));
        for (const QString &line : config.unknownKeys())
            check.warn(configurationCheck, line);
    }
    if (isRefusedCommandPipe(connection, config.connection()))
    {
        printLine(QStringLiteral("The server address \"%1\" runs a local command; set "
                                 "\"allowCommandPipe\" to true in the \"connection\" settings "
                                 "of the configuration file to use it.")
                      .arg(connection.port()),
                  LinePriority::Error);
        return 1;
    }

    if (commandLine.checkMode())
    {
        bool usable = true;
        for (ThumbConversion &conversion : config.conversions())
        {
            if (conversion.validate()) continue;
            usable = false;
            // The program's name beside the reason when it is the program
            // that is missing.
            const bool missingProgram =
                !QFileInfo(conversion.execPath()).isFile() &&
                QStandardPaths::findExecutable(conversion.execPath()).isEmpty();
            check.fail(
                QStringLiteral("conversions"),
                QStringLiteral("The conversion for extension(s): \"%1\" will fail. %2%3")
                    .arg(conversion.extensions().join(QStringLiteral(", ")),
                         conversion.errorMessage(),
                         missingProgram
                             ? QStringLiteral(" (execPath \"%1\")").arg(conversion.execPath())
                             : QString()),
                QStringLiteral("correct its execPath or arguments in %1.").arg(configurationPath),
                StartCheck::LocalFault);
            break;
        }
        if (usable)
            check.pass(QStringLiteral("conversions"),
                       config.conversions().isEmpty()
                           ? QStringLiteral("none configured (the image readers only)")
                           : QStringLiteral("%1 configured, each usable")
                                 .arg(config.conversions().size()));
        checkReaderModules(check);
        WorkspaceLock checkLock;
        checkLocal(check, config, checkLock, connection);
        const ConverterSandbox::Trial &sandbox = ConverterSandbox::trial();
        if (sandbox.works)
            check.pass(QStringLiteral("sandbox"),
                       QStringLiteral("bubblewrap runs here: each converter runs in its sandbox"));
        else
            check.warn(QStringLiteral("sandbox"),
                       QStringLiteral("bubblewrap cannot run here (%1): a start refuses the "
                                      "conversions that use the sandbox; %2")
                           .arg(sandbox.reason, ConverterSandbox::mendText()));
        TestSettings::announce();
        DebugLog::write(0, "startup",
                        QStringLiteral("Checking duvadad %1 (process %2), configuration %3, "
                                       "server %4.")
                            .arg(buildIdentity())
                            .arg(Platform::ProcessId())
                            .arg(configurationPath, connection.port()));
        new StopSignalNotifier(&application);
        auto *converter = new ISConverter(connection, config.nativeWidth(), config.nativeHeight(),
                                          config.maxFileSize(), config.conversions(), &application);
        converter->setPortOrigin(PortOrigin::find(QFileInfo(configurationPath).absoluteFilePath(),
                                                  !config.connection().port.isEmpty(),
                                                  connection.port()));
        converter->setConfigurationFile(QFileInfo(configurationPath).absoluteFilePath());
        converter->runCheck(&check);
        const int code = QCoreApplication::exec();
        // A fault of this machine outweighs the server's.
        return check.exitCode() == 0 ? code : check.exitCode();
    }

    bool force = commandLine.force();
    if (commandLine.deleteMode())
    {
        if (commandLine.endChange() == 0)
        {
            CommandLine::printOptionErrors(CommandLine::DeleteWithoutEnd);
            return 1;
        }
        // Deleting needs every image file of a change, thumbnail or not.
        force = true;
    }

    // Before anything of this run touches the log or the server; test mode
    // talks to no server. Held until the process ends.
    WorkspaceLock lock;
    if (commandLine.testFile().isEmpty() && !takeWorkspaceLock(lock, connection)) return 1;

    setUpLogging(config);
    for (const QString &line : std::as_const(startWarnings))
        DebugLog::write(0, "startup", line);
    TestSettings::announce();
    if (commandLine.testFile().isEmpty())
        DebugLog::write(
            0, "startup",
            QStringLiteral("Starting duvadad %1 (process %2), configuration %3, "
                           "server %4.")
                .arg(buildIdentity())
                .arg(Platform::ProcessId())
                .arg(QFileInfo(configurationPath).absoluteFilePath(), connection.port()));
    removeLeftoverTemporaryFolders();

    if (!validateConversions(config)) return 1;
    applySandboxVerdict(config);

    if (!commandLine.testFile().isEmpty()) return runTestConversion(config, commandLine.testFile());
    bool waitsForRoom = false;
    if (!checkTemporaryFolder(&waitsForRoom)) return 1;
    const QString ticketWarning = ticketFileModeWarning();
    if (!ticketWarning.isEmpty())
    {
        DebugLog::write(0, "startup", ticketWarning);
        printLine(ticketWarning, LinePriority::Warning);
    }
    const QString statusWarning = statusFolderWarning(config);
    if (!statusWarning.isEmpty())
    {
        DebugLog::write(0, "startup", statusWarning);
        printLine(statusWarning, LinePriority::Warning);
    }

    // A stop from a supervisor or the console takes the converter's own
    // shutdown, from the converter's construction on (which checks the
    // connection already): the converter connects to it itself.
    new StopSignalNotifier(&application);

    // Owned by the application object, so it lives until the process ends.
    auto *converter = new ISConverter(connection, config.nativeWidth(), config.nativeHeight(),
                                      config.maxFileSize(), config.conversions(), &application);
    converter->setPortOrigin(PortOrigin::find(QFileInfo(configurationPath).absoluteFilePath(),
                                              !config.connection().port.isEmpty(),
                                              connection.port()));
    converter->status()->setStatusPath(statusFilePath(config));
    converter->setVerbose(commandLine.verbose());
    converter->setWaitingForTemporaryFolder(waitsForRoom);
    converter->setDeleteMode(commandLine.deleteMode());
    converter->setForce(force);
    converter->setConverterDiskLimit(config.converterDiskLimit());
    if (commandLine.startChange() != 0) converter->setCurrentChange(commandLine.startChange());
    if (commandLine.endChange() != 0) converter->setEndChange(commandLine.endChange());

    if (commandLine.testFile().isEmpty() && !connection.client().isEmpty())
        converter->setServerLockFolder(settingsDirectory());
    converter->setConfigurationFile(QFileInfo(configurationPath).absoluteFilePath());
    if (!converter->start(config.pollInterval()))
    {
        if (converter->refusedByLock()) return 1;
        // The engine said "No client is provided...": a configuration that
        // cannot work, which a restart does not mend; 1, as --check says.
        if (connection.client().isEmpty())
        {
            const QString mend =
                QStringLiteral("Mend: set settings.connection.client in %1 (or ZVCLIENT in the "
                               "daemon's environment); a restart cannot mend a configuration.")
                    .arg(QFileInfo(configurationPath).absoluteFilePath());
            DebugLog::write(0, "startup", mend);
            printLine(mend, LinePriority::Error);
            return 1;
        }
        return -1;
    }
    // The start-up check passed: systemd may start what waits for the
    // daemon, and hears from the main loop that it still turns.
    SystemdNotify::ready();
    new WatchdogPinger(&application);
    if (StopSignalNotifier *notifier = StopSignalNotifier::instance())
        QObject::connect(notifier, &StopSignalNotifier::reloadRequested, converter,
                         [path = QFileInfo(configurationPath).absoluteFilePath(), &config,
                          converter]() { reloadConfiguration(path, config, converter); });
    return QCoreApplication::exec();
}
