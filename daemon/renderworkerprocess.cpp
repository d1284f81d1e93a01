// RenderWorkerProcess (see renderworkerprocess.h). The worker is spawned
// from an argument vector with its environment plus the worker marker; it
// leads its own process group, so a kill ends the converter programs it
// started too. Its end is known by its reply pipe closing; it is reaped
// right after, and whatever of its group is still there is killed first,
// while the unreaped leader still holds the group's id.

#include "daemon/renderworkerprocess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <vector>

#include "daemon/renderworker.h"
#include "daemon/thumbplugin.h"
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
    : QObject(parent), m_program(program), m_reader(maxMessageBytes)
{
}

RenderWorkerProcess::~RenderWorkerProcess()
{
    if (m_pid > 0 && !m_ended)
    {
        Platform::KillProcessGroup(m_pid);
        closePipes();
        int exitCode = 0;
        Platform::WaitProcess(m_pid, &exitCode);
    }
    closePipes();
}

bool RenderWorkerProcess::start(QString *error)
{
    std::vector<QByteArray> words{QFile::encodeName(m_program)};
    for (const QString &argument : RenderWorker::arguments())
        words.push_back(argument.toUtf8());
    std::vector<QByteArray> entries;
    // A worker decodes files anyone can submit: it is given no credential
    // of the daemon's client environment, which it has no use for.
    for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList())
        if (!ThumbPlugin::isCredentialVariable(entry.section(QLatin1Char('='), 0, 0)))
            entries.push_back(entry.toLocal8Bit());
    entries.push_back(RenderWorker::environmentEntry());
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
    m_pid = Platform::SpawnProcessGroupLeader(argv.data(), envp.data(), requests[0], replies[1],
                                              Platform::inheritDescriptor);
    const int spawnError = Platform::LastError();
    Platform::CloseDescriptor(requests[0]);
    Platform::CloseDescriptor(replies[1]);
    m_toWorker = requests[1];
    m_fromWorker = replies[0];
    if (m_pid < 0)
    {
        *error = workerSystemErrorText(spawnError);
        m_ended = true;
        closePipes();
        return false;
    }
    Platform::SetNonBlocking(m_toWorker);
    Platform::SetNonBlocking(m_fromWorker);
    m_readNotifier = new QSocketNotifier(m_fromWorker, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &RenderWorkerProcess::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_toWorker, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &RenderWorkerProcess::flush);
    return true;
}

void RenderWorkerProcess::send(RenderProtocol::Kind kind, const QByteArray &payload)
{
    if (m_toWorker < 0) return;
    m_pending.append(RenderProtocol::frame(kind, payload));
    flush();
}

void RenderWorkerProcess::flush()
{
    while (!m_pending.isEmpty() && m_toWorker >= 0)
    {
        const int n = Platform::WriteDescriptor(m_toWorker, m_pending.constData(),
                                                int(qMin<qsizetype>(m_pending.size(), readChunk)));
        if (n > 0)
        {
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && Platform::WouldBlock())
        {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // The worker is gone; its end comes through the reply pipe.
        m_pending.clear();
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
}

void RenderWorkerProcess::kill()
{
    if (m_pid > 0 && !m_ended) Platform::KillProcessGroup(m_pid);
}

void RenderWorkerProcess::readAvailable()
{
    char buffer[readChunk];
    while (m_fromWorker >= 0)
    {
        const int n = Platform::ReadDescriptor(m_fromWorker, buffer, readChunk);
        if (n < 0 && Platform::WouldBlock()) break;
        if (n <= 0)
        {
            closePipes();
            const int exitCode = reap();
            emit ended(exitCode);
            return;
        }
        m_reader.append(buffer, n);
        for (;;)
        {
            RenderProtocol::Frame frame;
            const RenderProtocol::FrameReader::Status status = m_reader.next(&frame);
            if (status == RenderProtocol::FrameReader::Incomplete) break;
            if (status == RenderProtocol::FrameReader::Bad)
            {
                emit badFrame();
                return;
            }
            emit frameReceived(frame.kind, frame.payload);
            // The receiver may have killed the worker.
            if (m_fromWorker < 0 || m_ended) return;
        }
    }
}

void RenderWorkerProcess::closePipes()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_toWorker >= 0) Platform::CloseDescriptor(m_toWorker);
    if (m_fromWorker >= 0) Platform::CloseDescriptor(m_fromWorker);
    m_toWorker = -1;
    m_fromWorker = -1;
    m_pending.clear();
}

int RenderWorkerProcess::reap()
{
    int exitCode = -1;
    if (m_pid <= 0 || m_ended) return exitCode;
    if (Platform::PollProcess(m_pid, endWaitMs) != 1) Platform::KillProcessGroup(m_pid);
    // What the worker started goes with it; the unreaped worker still holds
    // its group's id.
    Platform::KillProcessGroup(m_pid);
    Platform::WaitProcess(m_pid, &exitCode);
    m_ended = true;
    return exitCode;
}

#include "moc_renderworkerprocess.cpp"
