// External conversion (see thumbplugin.h). The converter is an
// administrator's program: it gets an argument vector through the platform
// layer's spawn and never a shell, so a file name with blanks, quotes or ";"
// is one argument and nothing more. A conversion counts only when the
// program ended in time with exit code 0; otherwise whatever it left at the
// output path is removed so that no half-written or stale file is taken for
// its result. Its two output streams are read while it runs (a program that
// writes without end neither blocks nor fills the memory) and the guard's
// end is watched apart from theirs, since a child the program left behind
// may hold them open until the guard has ended it.

#include "daemon/render/thumbplugin.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <vector>

#include "coreutil/debuglog.h"
#include "coreutil/tempfile.h"
#include "daemon/printline.h"
#include "daemon/render/convertersandbox.h"
#include "daemon/render/rendercell.h"
#include "daemon/thumbconversion.h"
#include "support/platform/fileio.h"
#include "support/platform/foldersize.h"
#include "support/platform/guardedprocess.h"
#include "support/platform/process.h"
#include "support/platform/processtree.h"
#include "support/platform/syserror.h"

namespace
{

const char pluginLogName[] = "Thumb.ThumbPlugin";
const QString inputPlaceholder = QStringLiteral("$FILEIN");
const QString outputPlaceholder = QStringLiteral("$FILEOUT");
// How often the program's end is checked while its streams stay open.
const int endCheckMs = 50;
// How much later than this process the program's guard ends it.
const int guardMarginMs = 5000;
// How long a guard told to end its program may take before it is killed.
const int abandonWaitMs = 10000;

// The client library's variables (support/environment.cpp) that carry a
// secret or name where one is kept, which a converter has no use for: the
// password, the ticket and trust files, a settings file that may hold the
// password (ZVENVIRO), the extension ticket, the single sign-on program
// that hands out logins (ZVLOGINSSO) and the folder of the TLS keys
// (ZVSSLDIR). The rest (server, user, workspace, charset) is no secret and
// stays. Compared without case, as the client library reads some of them.
const char *const credentialVariables[] = {"ZVPASSWD",          "ZVTICKETS",  "ZVTRUST", "ZVENVIRO",
                                           "ZVEXTENSIONTICKET", "ZVLOGINSSO", "ZVSSLDIR"};

// This process's environment without the credentials: the converter is an
// administrator's program, but it reads files anyone can submit.
// Its temporary files and its home are its cell (as the converter sees
// it): nothing it writes lands beside another file.
const char *const cellVariables[] = {
    "TMPDIR", "TMP", "TEMP", "MAGICK_TEMPORARY_PATH", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};

bool isCellVariable(const QString &name)
{
    for (const char *variable : cellVariables)
        if (name == QLatin1String(variable)) return true;
    return false;
}

std::vector<QByteArray> converterEnvironment(const QString &cell)
{
    std::vector<QByteArray> entries;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys())
        if (!ThumbPlugin::isCredentialVariable(name) && !isCellVariable(name))
            entries.push_back(QFile::encodeName(name) + '=' +
                              QFile::encodeName(environment.value(name)));
    for (const char *variable : cellVariables)
        entries.push_back(QByteArray(variable) + '=' + QFile::encodeName(cell));
    return entries;
}

DebugLog::Category *pluginLogCategory()
{
    static DebugLog::Category *const category = DebugLog::Category::get(pluginLogName);
    return category;
}

void logToDaemon(int level, const QString &text)
{
    if (pluginLogCategory()->isEnabled(level)) DebugLog::write(level, pluginLogName, text);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The first line of a converter's words that holds more than blanks, cut
// to a length a report line can carry.
QString firstLine(const QString &text)
{
    constexpr qsizetype longest = 200;
    for (const QString &line : text.split(QLatin1Char('\n')))
    {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        return trimmed.size() <= longest ? trimmed : trimmed.left(longest) + QChar(0x2026);
    }
    return QString();
}

QString pluginSystemErrorText(int code)
{
    char text[256];
    Platform::ErrorText(code, text, int(sizeof text));
    return QString::fromLocal8Bit(text);
}

// One run of the program: what it wrote (heads only) and how it ended.
struct ProgramRun
{
    bool started = false;
    QString startError;
    bool timedOut = false;
    // How the guard said it ended; a guard found stopped was killed.
    Platform::GuardedEnd end = Platform::GuardedEnd::ProgramEnded;
    bool guardStopped = false;
    int exitCode = -1;
    // The cell's size after the run (-1: unknown).
    qint64 cellBytes = -1;
    QByteArray output;
    QByteArray errors;
};

// Keeps the head of a stream; the rest is read and dropped.
void keepHead(QByteArray *head, const char *bytes, int count)
{
    const int room = ThumbPlugin::outputHeadBytes - int(head->size());
    if (room > 0) head->append(bytes, qMin(room, count));
}

// Reads what fd has now (it is non-blocking); false at its end or failure.
bool drain(int fd, QByteArray *head)
{
    char buffer[16384];
    for (;;)
    {
        const int n = Platform::ReadDescriptor(fd, buffer, int(sizeof buffer));
        if (n > 0)
        {
            keepHead(head, buffer, n);
            continue;
        }
        if (n < 0 && Platform::WouldBlock()) return true;
        return false;
    }
}

void closeAll(std::initializer_list<int *> fds)
{
    for (int *fd : fds)
        if (*fd >= 0)
        {
            Platform::CloseDescriptor(*fd);
            *fd = -1;
        }
}

// Kills a guard that no longer does its work, with the tree under it, and
// reaps it.
void killGuard(Platform::GuardedRun *guard, ProgramRun *run)
{
    Platform::KillGuarded(guard);
    Platform::WaitProcess(guard->guardPid, &run->exitCode);
    run->end = Platform::GuardedEnd::GuardLost;
}

// Waits for a guard told to end its program; one that is stopped, or does
// not end within abandonWaitMs, is killed.
void awaitAbandonedGuard(Platform::GuardedRun *guard, ProgramRun *run)
{
    const QDeadlineTimer deadline(abandonWaitMs);
    while (Platform::ReapProcess(guard->guardPid, &run->exitCode) == 0)
    {
        if (deadline.hasExpired() || Platform::GuardedIsStopped(*guard))
        {
            killGuard(guard, run);
            return;
        }
        if (Platform::PollProcess(guard->guardPid, endCheckMs) < 0) break;
    }
}

// What a run is held to, and whether this process ends what a killed
// guard hands it.
struct ProgramLimits
{
    qint64 addressSpaceBytes = 0;
    qint64 treeResidentBytes = 0;
    qint64 diskBytes = 0;
    QString cell;
    QString cellInside;
    int waitMs = 0;
    bool endsAdoptedProcesses = false;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QString &outputFile, const ProgramLimits &limits)
{
    ProgramRun run;
    std::vector<QByteArray> words;
    words.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> entries = converterEnvironment(limits.cellInside);
    const QByteArray cell = QFile::encodeName(limits.cell);
    std::vector<char *> envp;
    for (QByteArray &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray abandonedOutput = QFile::encodeName(outputFile);

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (Platform::MakePipe(input) != 0 || Platform::MakePipe(output) != 0 ||
        Platform::MakePipe(errors) != 0)
    {
        run.startError = pluginSystemErrorText(Platform::LastError());
        closeAll({&input[0], &input[1], &output[0], &output[1], &errors[0], &errors[1]});
        return run;
    }
    Platform::GuardedProgram guarded;
    guarded.argv = argv.data();
    guarded.envp = envp.data();
    guarded.inputFd = input[0];
    guarded.outputFd = output[1];
    guarded.errorFd = errors[1];
    guarded.addressSpaceBytes = limits.addressSpaceBytes;
    guarded.treeResidentBytes = limits.treeResidentBytes;
    // The guard's watch of the whole cell holds the bound and tells why;
    // its sizes count a file at the size it claims, so that a pixel cache
    // made at its full size at once is over at once. No single file may
    // pass four times the bound (and 64 MiB): a backstop for a writer
    // faster than the watch, set above the bound so that a converter does
    // not meet it first and fail in its own words.
    guarded.fileSizeBytes = limits.diskBytes > 0 ? 4 * limits.diskBytes + 64 * 1024 * 1024 : 0;
    guarded.diskBytes = limits.diskBytes;
    guarded.watchedFolder = cell.constData();
    // The guard's own limit only backs this one up: it ends the program
    // when this process can no longer (stopped, killed).
    guarded.timeLimitMs = limits.waitMs + guardMarginMs;
    guarded.abandonedOutputPath = outputFile.isEmpty() ? nullptr : abandonedOutput.constData();
    Platform::GuardedRun guard;
    const int spawned = Platform::SpawnGuarded(guarded, &guard);
    const int spawnError = Platform::LastError();
    // Standard input receives nothing: a converter that reads it sees its
    // end.
    closeAll({&input[0], &input[1], &output[1], &errors[1]});
    if (spawned != 0)
    {
        run.startError = pluginSystemErrorText(spawnError);
        closeAll({&output[0], &errors[0]});
        return run;
    }
    run.started = true;
    const int pid = guard.guardPid;
    Platform::SetNonBlocking(output[0]);
    Platform::SetNonBlocking(errors[0]);

    const QDeadlineTimer deadline(limits.waitMs);
    QDeadlineTimer nextStopCheck(endCheckMs);
    bool ended = false;
    while (!ended)
    {
        if (Platform::ReapProcess(pid, &run.exitCode) != 0)
        {
            ended = true;
            run.end = Platform::GuardedEndOf(guard);
            break;
        }
        if (deadline.hasExpired())
        {
            run.timedOut = true;
            break;
        }
        // A stopped guard would end nothing, not even at this process's
        // end: it goes now, with what it guards.
        if (nextStopCheck.hasExpired())
        {
            if (Platform::GuardedIsStopped(guard))
            {
                run.guardStopped = true;
                killGuard(&guard, &run);
                ended = true;
                break;
            }
            nextStopCheck.setRemainingTime(endCheckMs);
        }
        int fds[2];
        QByteArray *heads[2];
        int count = 0;
        if (output[0] >= 0)
        {
            fds[count] = output[0];
            heads[count++] = &run.output;
        }
        if (errors[0] >= 0)
        {
            fds[count] = errors[0];
            heads[count++] = &run.errors;
        }
        const int slice = int(qMin<qint64>(deadline.remainingTime(), endCheckMs));
        bool ready[2] = {false, false};
        if (count == 0 || Platform::WaitReadable(fds, ready, count, slice) < 0)
        {
            // Both streams are at their end: only the program's end is
            // awaited.
            if (Platform::PollProcess(pid, slice) < 0) break;
            continue;
        }
        for (int i = 0; i < count; ++i)
            if (ready[i] && !drain(fds[i], heads[i]))
                closeAll({fds[i] == output[0] ? &output[0] : &errors[0]});
    }
    if (!ended)
    {
        // The guard ends the program and all it started, removes its
        // output and exits.
        Platform::AbandonGuarded(&guard);
        awaitAbandonedGuard(&guard, &run);
    }
    // The guard has ended what the program left running.
    Platform::ReleaseGuarded(&guard);
    // Unless it was killed: what it left is handed to this process when it
    // is a subreaper, and goes before the output is looked at.
    if (limits.endsAdoptedProcesses) Platform::EndAllChildren();
    // What the program wrote before it ended is still in the pipes.
    if (output[0] >= 0) drain(output[0], &run.output);
    if (errors[0] >= 0) drain(errors[0], &run.errors);
    closeAll({&output[0], &errors[0]});
    run.cellBytes = Platform::FolderBytes(cell.constData());
    return run;
}

// The output file of conversion for input in folder.
QString outputFileIn(const QString &folder, const QFileInfo &input,
                     const ThumbConversion &conversion)
{
    QString suffix = QStringLiteral("png");
    if (!conversion.convertToPng())
        suffix = conversion.thumbnailExtension().isEmpty() ? input.suffix()
                                                           : conversion.thumbnailExtension();
    return folder + QDir::separator() + input.completeBaseName() + QLatin1Char('.') + suffix;
}

// The input's name in its cell: "input" and its suffix, kept to letters and
// digits, which is all a converter learns of the submitted name.
QString cellInputName(const QFileInfo &input)
{
    QString suffix;
    for (const QChar c : input.suffix())
        if (c.isLetterOrNumber() && c.unicode() < 128) suffix += c;
    return suffix.isEmpty() ? QStringLiteral("input") : QStringLiteral("input.") + suffix.left(16);
}

// The input held open without following a link, only as a regular file.
class OpenInput
{
public:
    explicit OpenInput(const QString &path)
    {
        if (Platform::OpenRegularFile(QFile::encodeName(path).constData(), &fd) !=
            Platform::RegularFileOpen::Opened)
            fd = -1;
    }
    ~OpenInput()
    {
        if (fd >= 0) Platform::CloseFile(fd);
    }
    OpenInput(const OpenInput &) = delete;
    OpenInput &operator=(const OpenInput &) = delete;
    int fd = -1;
};

} // namespace

struct ThumbPlugin::Private
{
    QList<ThumbConversion> conversions;
    bool testOutput = false;
    QString outputFile;
    QString failureReason;
    QString cellParent;
    std::unique_ptr<RenderCell> cell;
    qint64 addressSpaceBytes = 0;
    qint64 treeResidentBytes = 0;
    qint64 diskBytes = ThumbPlugin::defaultDiskLimitBytes;
    bool endsAdoptedProcesses = false;
    int finishWaitMs = ThumbPlugin::defaultWaitMs;
    LogSink logSink = logToDaemon;

    const ThumbConversion *match(const QString &upperSuffix) const;
    void removeOutput() const;
    void log(int level, const QString &text) const { logSink(level, text); }
    QString diskReason() const
    {
        return QStringLiteral("the converter wrote more than %1 MiB")
            .arg(diskBytes / (1024 * 1024));
    }
};

const ThumbConversion *ThumbPlugin::Private::match(const QString &upperSuffix) const
{
    for (const ThumbConversion &conversion : conversions)
        if (conversion.upperExtensions().contains(upperSuffix)) return &conversion;
    return nullptr;
}

void ThumbPlugin::Private::removeOutput() const
{
    if (!outputFile.isEmpty() && QFileInfo::exists(outputFile)) QFile::remove(outputFile);
}

bool ThumbPlugin::isCredentialVariable(const QString &name)
{
    for (const char *credential : credentialVariables)
        if (name.compare(QLatin1String(credential), Qt::CaseInsensitive) == 0) return true;
    return false;
}

ThumbPlugin::ThumbPlugin(const QList<ThumbConversion> &conversions, bool testOutput)
    : d(std::make_unique<Private>())
{
    d->conversions = conversions;
    d->testOutput = testOutput;
}

ThumbPlugin::~ThumbPlugin() = default;

QString ThumbPlugin::outputFile() const
{
    return d->outputFile;
}

QString ThumbPlugin::cellPath() const
{
    return d->cell ? d->cell->path() : QString();
}

void ThumbPlugin::removeCell()
{
    d->cell.reset();
    d->outputFile.clear();
}

QString ThumbPlugin::failureReason() const
{
    return d->failureReason;
}

void ThumbPlugin::setWaitLimits(int, int finishMs)
{
    d->finishWaitMs = finishMs;
}

void ThumbPlugin::setCellParent(const QString &folder)
{
    d->cellParent = folder;
}

void ThumbPlugin::setAddressSpaceLimit(qint64 bytes)
{
    d->addressSpaceBytes = bytes;
}

void ThumbPlugin::setTreeResidentLimit(qint64 bytes)
{
    d->treeResidentBytes = bytes;
}

void ThumbPlugin::setDiskLimit(qint64 bytes)
{
    d->diskBytes = bytes > 0 ? bytes : ThumbPlugin::defaultDiskLimitBytes;
}

void ThumbPlugin::setEndsAdoptedProcesses(bool ends)
{
    d->endsAdoptedProcesses = ends;
}

void ThumbPlugin::setLogSink(LogSink sink)
{
    d->logSink = sink ? std::move(sink) : LogSink(logToDaemon);
}

bool ThumbPlugin::handles(const QString &inputPath) const
{
    return d->match(QFileInfo(inputPath).suffix().toUpper()) != nullptr;
}

bool ThumbPlugin::convert(const QString &inputPath, int inputFd)
{
    removeCell();
    d->failureReason.clear();
    if (d->conversions.isEmpty()) return false;

    const QFileInfo input(inputPath);
    const ThumbConversion *conversion = d->match(input.suffix().toUpper());
    if (!conversion) return false;

    // The cell: the input copied in, the output and the converter's own
    // files beside it, and nothing else.
    const QString parent = d->cellParent.isEmpty() ? TempFile::tempDirectory() : d->cellParent;
    d->cell = std::make_unique<RenderCell>(parent);
    if (!d->cell->isValid())
    {
        d->failureReason =
            QStringLiteral("the converter's cell cannot be made: ") + d->cell->error();
        d->cell.reset();
        return false;
    }
    const QString inputName = cellInputName(input);
    // The input's own bytes are the print's, not the converter's writing:
    // the bound counts what the cell holds beyond them.
    qint64 inputBytes = 0;
    {
        const OpenInput opened(inputFd >= 0 ? QString() : inputPath);
        const int fd = inputFd >= 0 ? inputFd : opened.fd;
        // A missing input is put in as an empty one: the converter decides.
        if (fd >= 0 && !d->cell->putIn(fd, inputName, &inputBytes))
        {
            d->failureReason = d->cell->error();
            removeCell();
            return false;
        }
        if (fd < 0)
        {
            QFile empty(d->cell->path() + QLatin1Char('/') + inputName);
            empty.open(QIODevice::WriteOnly);
        }
    }
    const bool sandboxed = conversion->sandbox();
    // The paths as the converter sees them: inside the sandbox its cell is
    // its /tmp.
    const QString inside = sandboxed ? ConverterSandbox::insideCell() : d->cell->path();
    // The output is named "output" with its suffix: never the input's name,
    // whatever suffix it takes.
    const QFileInfo cellInput(d->cell->path() + QStringLiteral("/output.") + input.suffix());

    QStringList arguments;
    QStringList display;
    for (const QString &argument : conversion->arguments())
    {
        if (argument.contains(inputPlaceholder))
        {
            QString substituted = argument;
            substituted.replace(inputPlaceholder, inside + QLatin1Char('/') + inputName);
            arguments << substituted;
            display << quoted(substituted);
        }
        else if (argument == outputPlaceholder)
        {
            d->outputFile = outputFileIn(d->cell->path(), cellInput, *conversion);
            const QString seen = outputFileIn(inside, cellInput, *conversion);
            arguments << seen;
            display << quoted(seen);
        }
        else
        {
            arguments << argument;
            display << argument;
        }
    }

    const QString commandLine =
        quoted(conversion->execPath()) + QLatin1Char(' ') + display.join(QLatin1Char(' '));
    if (d->testOutput)
    {
        printLine(QStringLiteral("== executing command:"));
        printLine(commandLine);
    }
    d->log(1, QStringLiteral("ThumbPlugin::convert - cmd: ") + commandLine +
                  (sandboxed ? QStringLiteral(" (in its sandbox)") : QString()));

    d->log(2, QStringLiteral("ThumbPlugin::convert before starting QProcess"));
    ProgramLimits limits;
    limits.addressSpaceBytes = d->addressSpaceBytes;
    limits.treeResidentBytes = d->treeResidentBytes;
    limits.diskBytes = d->diskBytes + inputBytes;
    limits.cell = d->cell->path();
    limits.cellInside = inside;
    limits.waitMs = d->finishWaitMs;
    limits.endsAdoptedProcesses = d->endsAdoptedProcesses;
    QString program = conversion->execPath();
    if (sandboxed)
    {
        arguments = ConverterSandbox::arguments(d->cell->path(), program) << program << arguments;
        program = ConverterSandbox::programPath();
    }
    const ProgramRun run = runProgram(program, arguments, d->outputFile, limits);
    if (!run.started)
    {
        d->failureReason =
            QStringLiteral("the converter could not be started: ") + firstLine(run.startError);
        d->log(1, QStringLiteral("ThumbPlugin::waitForStarted Error: ") + run.startError);
        if (d->testOutput)
        {
            printLine(QStringLiteral("== error"));
            printLine(run.startError);
        }
        removeCell();
        return false;
    }
    if (run.timedOut || run.end == Platform::GuardedEnd::TimeLimit)
    {
        d->failureReason = QStringLiteral("the converter was stopped after %1 s")
                               .arg(qMax(1, d->finishWaitMs / 1000));
        d->log(1, QStringLiteral("ThumbPlugin::waitForFinished Error: still running after %1 ms")
                      .arg(d->finishWaitMs));
        removeCell();
        return false;
    }
    d->log(1, QStringLiteral("ThumbPlugin::convert after QProcess waits"));
    const int signal = Platform::SignalOfExitCode(run.exitCode);
    // Ended by its guard or with it: whatever the program said, this is
    // why. A file that reached RLIMIT_FSIZE (SIGXFSZ, or a write that
    // failed the converter) shows in the cell's size.
    QString guardReason;
    if (run.guardStopped)
        guardReason = QStringLiteral("the converter's guard stopped answering");
    else if (run.end == Platform::GuardedEnd::GuardLost)
        guardReason = QStringLiteral("the converter's guard was killed");
    else if (run.end == Platform::GuardedEnd::OverMemory)
        guardReason = QStringLiteral("the converter was stopped over its memory limit; its "
                                     "processes together are limited to %1 MiB")
                          .arg(d->treeResidentBytes / (1024 * 1024));
    else if (run.end == Platform::GuardedEnd::OverDisk || signal == SIGXFSZ ||
             run.cellBytes - inputBytes >= d->diskBytes)
        guardReason = d->diskReason();

    const QString errorText = QString::fromLocal8Bit(run.errors);
    const QString outputText = QString::fromLocal8Bit(run.output);
    const bool exitedWell = run.exitCode == 0 && guardReason.isEmpty();
    const QString failure =
        !guardReason.isEmpty() ? guardReason
        : signal != 0          ? QStringLiteral("the converter crashed")
                      : QStringLiteral("the converter exited with code %1").arg(run.exitCode);
    if (d->testOutput)
    {
        if (!outputText.isEmpty())
        {
            printLine(QStringLiteral("== output"));
            printLine(outputText);
        }
        if (errorText.isEmpty() && exitedWell)
            printLine(QStringLiteral("== Conversion successful"));
        else
        {
            printLine(QStringLiteral("== error"));
            if (!errorText.isEmpty()) printLine(errorText);
            if (!exitedWell) printLine(failure);
        }
    }
    else if (!errorText.isEmpty())
    {
        d->log(1, QStringLiteral("ThumbPlugin::error: ") + errorText);
    }

    if (!exitedWell)
    {
        // The converter's own first words say most often what went wrong
        // ("improper image header"); a program that runs out of its address
        // space fails in its own way (an exit code, an abort), so the limit
        // is named with its end.
        if (!guardReason.isEmpty())
        {
            d->failureReason = guardReason;
            d->log(1, QStringLiteral("ThumbPlugin::convert - ") + failure);
            removeCell();
            return false;
        }
        const QString said = firstLine(errorText);
        d->failureReason = said.isEmpty() ? failure : failure + QStringLiteral(": ") + said;
        if (d->addressSpaceBytes > 0)
            d->failureReason += QStringLiteral("; its memory is limited to %1 MiB")
                                    .arg(d->addressSpaceBytes / (1024 * 1024));
        d->log(1, QStringLiteral("ThumbPlugin::convert - ") + failure);
        removeCell();
        return false;
    }
    d->log(2, QStringLiteral("ThumbPlugin::convert returning true"));
    return true;
}
