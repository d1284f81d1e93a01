// RenderWorkerProcess (see renderworkerprocess.h). The worker is spawned
// from an argument vector with its environment plus the worker marker; it
// leads its own process group, so a kill ends the converter programs it
// started too. Its end is known by its reply pipe closing; it is reaped
// right after, and whatever of its group is still there is killed first,
// while the unreaped leader still holds the group's id.

#include "daemon/render/renderworkerprocess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <string>
#include <vector>

#include "coreutil/tempfile.h"
#include "daemon/render/renderworker.h"
#include "daemon/render/thumbplugin.h"
#include "support/platform/filedirs.h"
#include "support/platform/process.h"
#include "support/platform/syserror.h"

namespace
{

// A worker whose reply pipe closed ends at once; this only bounds the wait
// for one that closed it and went on.
constexpr int endWaitMs = 2000;
constexpr int readChunk = 65536;

QString workerSystemErrorText(int code)
{
    char text[256];
    Platform::ErrorText(code, text, int(sizeof text));
    return QString::fromLocal8Bit(text);
}

} // namespace

RenderWorkerProcess::RenderWorkerProcess(const QString &program, qint64 maxMessageBytes,
                                         QObject *parent)
    : QObject(parent), programPath(program), reader(maxMessageBytes)
{
}

RenderWorkerProcess::~RenderWorkerProcess()
{
    if (processId > 0 && !hasEnded)
    {
        Platform::KillProcessGroup(processId);
        closePipes();
        int exitCode = 0;
        Platform::WaitProcess(processId, &exitCode);
    }
    closePipes();
    removeStoreFolder();
}

void RenderWorkerProcess::removeStoreFolder()
{
    if (storeFolder.isEmpty()) return;
    std::string failedPath;
    bool failedDirectory = false;
    // Owner and mode are checked on what is opened: the worker's own
    // folder, never a link.
    Platform::RemovePrivateTree(QFile::encodeName(storeFolder).constData(), &failedPath,
                                &failedDirectory);
    storeFolder.clear();
}

bool RenderWorkerProcess::start(QString *error)
{
    std::vector<QByteArray> words{QFile::encodeName(programPath)};
    for (const QString &argument : RenderWorker::arguments())
        words.push_back(argument.toUtf8());
    std::vector<QByteArray> entries;
    // A worker decodes files anyone can submit: it is given no credential
    // of the daemon's client environment, which it has no use for.
    for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList())
        if (!ThumbPlugin::isCredentialVariable(entry.section(QLatin1Char('='), 0, 0)))
            entries.push_back(entry.toLocal8Bit());
    entries.push_back(RenderWorker::environmentEntry());
    // The worker's folder in the store is its own, removed when it ends.
    TempFile::keepFolders(QStringLiteral("worker-"));
    entries.push_back(RenderWorker::storeEntry(TempFile::tempDirectory()));
    // One malloc arena: each further one reserves 64 MiB of address space,
    // which the worker's limit would count.
    entries.push_back("MALLOC_ARENA_MAX=1");
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (Platform::MakePipe(requests) != 0 || Platform::MakePipe(replies) != 0)
    {
        *error = workerSystemErrorText(Platform::LastError());
        for (int fd : {requests[0], requests[1], replies[0], replies[1]})
            if (fd >= 0) Platform::CloseDescriptor(fd);
        return false;
    }
    processId = Platform::SpawnProcessGroupLeader(argv.data(), envp.data(), requests[0], replies[1],
                                                  Platform::inheritDescriptor);
    const int spawnError = Platform::LastError();
    Platform::CloseDescriptor(requests[0]);
    Platform::CloseDescriptor(replies[1]);
    toWorker = requests[1];
    fromWorker = replies[0];
    if (processId < 0)
    {
        *error = workerSystemErrorText(spawnError);
        hasEnded = true;
        closePipes();
        return false;
    }
    Platform::SetNonBlocking(toWorker);
    Platform::SetNonBlocking(fromWorker);
    readNotifier = new QSocketNotifier(fromWorker, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &RenderWorkerProcess::readAvailable);
    writeNotifier = new QSocketNotifier(toWorker, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &RenderWorkerProcess::flush);
    return true;
}

void RenderWorkerProcess::send(RenderProtocol::Kind kind, const QByteArray &payload)
{
    if (toWorker < 0) return;
    pending.append(RenderProtocol::frame(kind, payload));
    flush();
}

void RenderWorkerProcess::flush()
{
    while (!pending.isEmpty() && toWorker >= 0)
    {
        const int n = Platform::WriteDescriptor(toWorker, pending.constData(),
                                                int(qMin<qsizetype>(pending.size(), readChunk)));
        if (n > 0)
        {
            pending.remove(0, n);
            continue;
        }
        if (n < 0 && Platform::WouldBlock())
        {
            writeNotifier->setEnabled(true);
            return;
        }
        // The worker is gone; its end comes through the reply pipe.
        pending.clear();
    }
    if (writeNotifier) writeNotifier->setEnabled(false);
}

void RenderWorkerProcess::kill()
{
    if (processId > 0 && !hasEnded) Platform::KillProcessGroup(processId);
}

void RenderWorkerProcess::readAvailable()
{
    char buffer[readChunk];
    while (fromWorker >= 0)
    {
        const int n = Platform::ReadDescriptor(fromWorker, buffer, readChunk);
        if (n < 0 && Platform::WouldBlock()) break;
        if (n <= 0)
        {
            closePipes();
            const int exitCode = reap();
            emit ended(exitCode);
            return;
        }
        reader.append(buffer, n);
        for (;;)
        {
            RenderProtocol::Frame frame;
            const RenderProtocol::FrameReader::Status status = reader.next(&frame);
            if (status == RenderProtocol::FrameReader::Incomplete) break;
            if (status == RenderProtocol::FrameReader::Bad)
            {
                emit badFrame();
                return;
            }
            emit frameReceived(frame.kind, frame.payload);
            // The receiver may have killed the worker.
            if (fromWorker < 0 || hasEnded) return;
        }
    }
}

void RenderWorkerProcess::closePipes()
{
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (toWorker >= 0) Platform::CloseDescriptor(toWorker);
    if (fromWorker >= 0) Platform::CloseDescriptor(fromWorker);
    toWorker = -1;
    fromWorker = -1;
    pending.clear();
}

int RenderWorkerProcess::reap()
{
    int exitCode = -1;
    if (processId <= 0 || hasEnded) return exitCode;
    if (Platform::PollProcess(processId, endWaitMs) != 1) Platform::KillProcessGroup(processId);
    // What the worker started goes with it; the unreaped worker still holds
    // its group's id.
    Platform::KillProcessGroup(processId);
    Platform::WaitProcess(processId, &exitCode);
    hasEnded = true;
    removeStoreFolder();
    return exitCode;
}

#include "moc_renderworkerprocess.cpp"
