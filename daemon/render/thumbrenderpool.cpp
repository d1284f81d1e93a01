// ThumbRenderPool (see thumbrenderpool.h). Each worker is a slot: idle,
// working on a file, or waiting for its share of the budget. The file's
// time counts only while its worker works, so a file that waits for memory
// other files hold is not stopped for it. Workers start when a file needs
// one and stay for the next files; one that failed is replaced the same
// way. A render has begun once its worker was granted a share: before that
// it has only read the file's header, so a stop drops it like a file that
// waits for a worker. The converter's output path is worked out here from
// the request, never taken from a worker, which reads hostile files.

#include "daemon/render/thumbrenderpool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "coreutil/debuglog.h"
#include "coreutil/tempfile.h"
#include "daemon/render/renderworker.h"
#include "daemon/render/renderworkerprocess.h"
#include "daemon/render/thumbplugin.h"
#include "daemon/render/workersandbox.h"
#include "support/platform/filelinks.h"
#include "support/platform/memorylimit.h"
#include "support/platform/process.h"

namespace
{

const char poolLogName[] = "Thumb.ThumbPlugin";
// The longest slice waitForDone sleeps before it looks at the clocks.
constexpr int waitSliceMs = 100;
constexpr int mostFailedStarts = 3;

void writeLog(const QList<ThumbRender::LogLine> &lines)
{
    static DebugLog::Category *const category = DebugLog::Category::get(poolLogName);
    for (const ThumbRender::LogLine &line : lines)
        if (category->isEnabled(line.level)) DebugLog::write(line.level, poolLogName, line.text);
}

ThumbRender::Result failed(const QString &reason)
{
    ThumbRender::Result result;
    result.outcome = ThumbRender::Result::NotRendered;
    result.reason = reason;
    return result;
}

// No worker of this machine could take the file: nothing is known about
// the file itself.
ThumbRender::Result notStarted(const QString &reason)
{
    ThumbRender::Result result = failed(reason);
    result.workerUnavailable = true;
    return result;
}

// Why a worker ended in the middle of a file, as its end tells it: a
// signal its own fault raises is a crash; any other signal was sent (a
// kill, the kernel's out-of-memory killer), which "crashed" would hide.
QString workerEndReason(int exitCode, const QByteArray &forbiddenCall)
{
    const QString forbidden = WorkerSandbox::forbiddenCallReason(exitCode, forbiddenCall);
    if (!forbidden.isEmpty()) return forbidden;
    if (exitCode == RenderWorker::confineFailedExitCode)
        return QStringLiteral("the reader could not confine itself");
    const int signal = Platform::SignalOfExitCode(exitCode);
    if (signal == 0) return QStringLiteral("the reader ended with exit code %1").arg(exitCode);
    const char *name = Platform::SignalName(signal);
    const QString which =
        QString::number(signal) + (name ? QStringLiteral(", ") + QLatin1String(name) : QString());
    return Platform::IsFaultSignal(signal)
               ? QStringLiteral("the reader crashed with signal %1").arg(which)
               : QStringLiteral("the reader was killed by signal %1").arg(which);
}

// What a request asks of a worker's converter host, to compare.
QByteArray convertersOf(const ThumbRender::Request &request)
{
    QJsonArray conversions;
    for (const ThumbConversion &conversion : request.conversions)
        conversions.append(conversion.toJson());
    return QJsonDocument(conversions).toJson(QJsonDocument::Compact) + ' ' +
           QByteArray::number(request.converterDiskBytes);
}

} // namespace

struct ThumbRenderPool::Slot
{
    enum State
    {
        Starting, // until the worker tells it is ready
        Idle,
        Working,
        Waiting // for its share of the budget
    };

    int id = 0;
    RenderWorkerProcess *process = nullptr; // a child of the pool
    State state = Starting;
    Job job;
    // What is left of the file's time, and since when the worker works.
    qint64 remainingMs = 0;
    QElapsedTimer clock;
    bool checkSizeAfterFile = false;
    // A share was granted for the file: it decodes or converts.
    bool begun = false;
    // The worker's input cell (told with Ready), and the file of the render
    // now in it.
    QString inputCell;
    QString handedIn;
    // The call its filter ended it for, as the worker told it.
    QByteArray forbiddenCall;
    // The conversions its converter host was started with (its first
    // request's): a confined worker cannot start another host, so a
    // reloaded configuration's conversions go to new workers. Empty until
    // its first request (what a request gives is never empty).
    QByteArray converters;

    qint64 timeLeft() const { return remainingMs - clock.elapsed(); }
};

ThumbRenderPool::ThumbRenderPool(QObject *parent)
    : ThumbRenderPool(RenderLimits::forThisMachine(), parent)
{
}

ThumbRenderPool::ThumbRenderPool(const RenderLimits &limits, QObject *parent)
    : QObject(parent), renderLimits(limits), programPath(QCoreApplication::applicationFilePath()),
      budget(limits.grantableBytes())
{
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, this, &ThumbRenderPool::checkDeadlines);
}

ThumbRenderPool::~ThumbRenderPool()
{
    stopWorkers();
}

void ThumbRenderPool::start(const ThumbRender::Request &request, QObject *context,
                            Receiver receiver)
{
    if (dropping) return;
    queue.append(Job{request, context, std::move(receiver)});
    dispatch();
}

QList<int> ThumbRenderPool::workerPids() const
{
    QList<int> pids;
    for (const auto &slot : workerSlots)
        pids << slot->process->pid();
    return pids;
}

ThumbRenderPool::Slot *ThumbRenderPool::idleSlot()
{
    for (const auto &slot : workerSlots)
        if (slot->state == Slot::Idle) return slot.get();
    return nullptr;
}

qsizetype ThumbRenderPool::startingCount() const
{
    qsizetype count = 0;
    for (const auto &slot : workerSlots)
        if (slot->state == Slot::Starting) ++count;
    return count;
}

ThumbRenderPool::Slot *ThumbRenderPool::startWorker(QString *error)
{
    auto slot = std::make_unique<Slot>();
    slot->id = nextSlotId++;
    slot->process = new RenderWorkerProcess(programPath, renderLimits.maxMessageBytes, this);
    if (!slot->process->start(error))
    {
        delete slot->process;
        return nullptr;
    }
    Slot *raw = slot.get();
    // A worker that never gets ready is given up like a file past its time
    // (a busy machine may take seconds to start one).
    raw->remainingMs = qMax(renderLimits.fileTimeMs, renderLimits.startTimeMs);
    raw->clock.start();
    connect(raw->process, &RenderWorkerProcess::frameReceived, this,
            [this, raw](RenderProtocol::Kind kind, const QByteArray &payload)
            { onFrame(raw, kind, payload); });
    connect(raw->process, &RenderWorkerProcess::badFrame, this,
            [this, raw]() { failSlot(raw, QStringLiteral("the reader sent a bad reply")); });
    connect(raw->process, &RenderWorkerProcess::ended, this,
            [this, raw](int exitCode) { onEnded(raw, exitCode); });
    workerSlots.push_back(std::move(slot));
    return raw;
}

void ThumbRenderPool::dispatch()
{
    while (!queue.isEmpty())
    {
        Slot *slot = idleSlot();
        if (!slot && startingCount() >= queue.size()) break;
        if (!slot && int(workerSlots.size() + ending.size()) < renderLimits.workers)
        {
            QString error;
            slot = startWorker(&error);
            if (slot) continue; // it takes a file once it is ready
            if (workerSlots.empty())
            {
                // No worker at all: the files cannot wait for one.
                while (!queue.isEmpty())
                {
                    ++busy;
                    finish(
                        queue.takeFirst(),
                        notStarted(QStringLiteral("no render worker could be started: ") + error));
                }
                return;
            }
        }
        if (!slot) break;
        // Its cell went (a cleaner removed the store folder): the worker can
        // be handed no file any more, and another takes its place.
        if (!slot->inputCell.isEmpty() && !QFileInfo(slot->inputCell).isDir())
        {
            removeSlot(slot);
            continue;
        }
        const QByteArray converters = convertersOf(queue.first().request);
        if (!slot->converters.isEmpty() && slot->converters != converters)
        {
            removeSlot(slot);
            continue;
        }
        slot->converters = converters;
        slot->job = queue.takeFirst();
        slot->state = Slot::Working;
        slot->begun = false;
        slot->remainingMs = renderLimits.fileTimeMs;
        slot->clock.start();
        ++busy;
        slot->process->send(RenderProtocol::Kind::Render,
                            RenderProtocol::encodeRequest(handIn(slot, slot->job.request)));
    }
    armDeadlineTimer();
}

void ThumbRenderPool::onFrame(Slot *slot, RenderProtocol::Kind kind, const QByteArray &payload)
{
    if (kind == RenderProtocol::Kind::Forbidden)
    {
        slot->forbiddenCall = payload.left(64);
        return;
    }
    if (kind == RenderProtocol::Kind::Ready && slot->state == Slot::Starting)
    {
        // Its cell must be in the worker's own folder, in this process's
        // store folder.
        const QString cell = QFile::decodeName(payload);
        const QFileInfo info(cell);
        const QString store = info.absolutePath();
        if (info.fileName() != QLatin1String("input") ||
            QFileInfo(store).absolutePath() !=
                QFileInfo(TempFile::tempDirectory()).absoluteFilePath() ||
            !QFileInfo(store).fileName().startsWith(
                QStringLiteral("worker-%1-").arg(slot->process->pid())))
        {
            failSlot(slot, QStringLiteral("the reader sent a bad reply"));
            return;
        }
        slot->inputCell = cell;
        slot->process->setStoreFolder(store);
        failedStarts = 0;
        slot->state = Slot::Idle;
        dispatch();
        return;
    }
    if (kind == RenderProtocol::Kind::Need && slot->state == Slot::Working)
    {
        // A stop lets no render wait for memory.
        if (dropping)
        {
            dropSlot(slot);
            return;
        }
        qint64 bytes = 0;
        bool forConverter = false;
        if (!RenderProtocol::decodeNeed(payload, &bytes, &forConverter))
        {
            failSlot(slot, QStringLiteral("the reader sent a bad reply"));
            return;
        }
        // A worker that decoded into a large share gives the pages back
        // after the file; its size is looked at then.
        if (!forConverter && bytes > renderLimits.replaceAboveBytes)
            slot->checkSizeAfterFile = true;
        slot->remainingMs = slot->timeLeft();
        slot->state = Slot::Waiting;
        if (!budget.request(slot->id, bytes))
        {
            // More than the whole budget: it would wait for ever.
            slot->state = Slot::Working;
            slot->clock.start();
            slot->process->send(RenderProtocol::Kind::Refuse, QByteArray());
        }
        grantWaiting();
        armDeadlineTimer();
        return;
    }
    if (kind == RenderProtocol::Kind::Result && slot->state == Slot::Working)
    {
        ThumbRender::Result result;
        if (!RenderProtocol::decodeResult(payload, renderLimits.maxPngBytes, &result))
        {
            failSlot(slot, QStringLiteral("the reader sent a bad reply"));
            return;
        }
        Job job = std::move(slot->job);
        slot->job = Job();
        takeBack(slot);
        if (slot->checkSizeAfterFile && staysLarge(slot))
        {
            removeSlot(slot);
        }
        else
        {
            budget.release(slot->id);
            slot->checkSizeAfterFile = false;
            slot->state = Slot::Idle;
        }
        finish(std::move(job), result);
        grantWaiting();
        dispatch();
        return;
    }
    failSlot(slot, QStringLiteral("the reader sent a bad reply"));
}

bool ThumbRenderPool::staysLarge(const Slot *slot) const
{
    // The worker gave its freed heap back before it replied. Unreadable, it
    // is as good as large.
    const qint64 resident = Platform::ResidentSize(slot->process->pid());
    return resident < 0 || resident > renderLimits.workerReserveBytes;
}

void ThumbRenderPool::grantWaiting()
{
    for (int id : budget.takeGrants())
        for (const auto &slot : workerSlots)
            if (slot->id == id && slot->state == Slot::Waiting)
            {
                slot->state = Slot::Working;
                slot->begun = true;
                slot->clock.start();
                slot->process->send(RenderProtocol::Kind::Grant,
                                    RenderProtocol::encodeBytes(budget.grantOf(id)));
            }
}

void ThumbRenderPool::onEnded(Slot *slot, int exitCode)
{
    // An idle worker that ended costs no file; the next file starts another.
    if (slot->state == Slot::Idle || slot->state == Slot::Starting)
    {
        if (slot->state == Slot::Starting) noteFailedStart();
        removeSlot(slot);
        dispatch();
        return;
    }
    failSlot(slot, exitCode == RenderWorker::outOfMemoryExitCode
                       ? QStringLiteral("over the memory limit")
                       : workerEndReason(exitCode, slot->forbiddenCall));
}

void ThumbRenderPool::failSlot(Slot *slot, const QString &reason)
{
    Job job = std::move(slot->job);
    const bool hadJob = slot->state == Slot::Working || slot->state == Slot::Waiting;
    if (slot->state == Slot::Starting) noteFailedStart();
    removeSlot(slot);
    if (hadJob) finish(std::move(job), failed(reason));
    grantWaiting();
    dispatch();
}

void ThumbRenderPool::noteFailedStart()
{
    // Workers that end before they are ready would be started again and
    // again: after a few, the files waiting end instead.
    if (++failedStarts < mostFailedStarts) return;
    failedStarts = 0;
    while (!queue.isEmpty())
    {
        ++busy;
        finish(queue.takeFirst(),
               notStarted(QStringLiteral("the render workers end before they are ready")));
    }
}

void ThumbRenderPool::removeSlot(Slot *slot)
{
    RenderWorkerProcess *process = slot->process;
    process->disconnect(this);
    // Killed now, deleted once its end is seen (or with the pool). A killed
    // worker holds its memory until the kernel has torn it down: its share
    // of the budget and its place in the pool stay taken until its end is
    // seen, so that neither a grant nor its replacement comes on top of it.
    process->kill();
    if (process->readFd() < 0)
    {
        budget.release(slot->id);
        process->deleteLater();
    }
    else
    {
        const int id = slot->id;
        ending << process;
        connect(process, &RenderWorkerProcess::ended, process, &QObject::deleteLater);
        connect(process, &RenderWorkerProcess::ended, this,
                [this, process, id]()
                {
                    ending.removeOne(process);
                    budget.release(id);
                    grantWaiting();
                    dispatch();
                });
    }
    for (auto it = workerSlots.begin(); it != workerSlots.end(); ++it)
        if (it->get() == slot)
        {
            workerSlots.erase(it);
            break;
        }
}

void ThumbRenderPool::dropSlot(Slot *slot)
{
    slot->job = Job();
    --busy;
    removeSlot(slot);
}

ThumbRender::Request ThumbRenderPool::handIn(Slot *slot, const ThumbRender::Request &request)
{
    ThumbRender::Request sent = request;
    if (slot->inputCell.isEmpty()) return sent;
    // The worker reads nothing of the store folder: the file goes into its
    // cell, as a second name of the same file (or a copy), named for its
    // suffix alone. A missing file is missing there too.
    QString suffix;
    for (const QChar c : QFileInfo(request.localPath).suffix())
        if (c.isLetterOrNumber() && c.unicode() < 128) suffix += c;
    const QString target = slot->inputCell + QStringLiteral("/input") +
                           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.left(16));
    QFile::remove(target);
    QDir(slot->inputCell).rmdir(QFileInfo(target).fileName());
    const QFileInfo source(request.localPath);
    const QByteArray to = QFile::encodeName(target);
    // What is no regular file is refused by the worker as it would be
    // there: a link stays a link (to nothing of this machine), anything
    // else is a folder; neither is followed or read.
    if (request.localPath.isEmpty() || (!source.exists() && !source.isSymLink()))
        ;
    else if (source.isSymLink())
        Platform::MakeLink("/nonexistent", to.constData());
    else if (!source.isFile())
        QDir(slot->inputCell).mkdir(QFileInfo(target).fileName());
    else if (Platform::MakeHardLink(QFile::encodeName(request.localPath).constData(),
                                    to.constData()) != 0)
        QFile::copy(request.localPath, target);
    slot->handedIn = target;
    sent.localPath = target;
    if (sent.name.isEmpty()) sent.name = request.localPath;
    return sent;
}

void ThumbRenderPool::takeBack(Slot *slot)
{
    if (!slot->handedIn.isEmpty() && !QFile::remove(slot->handedIn))
        QDir(slot->inputCell).rmdir(QFileInfo(slot->handedIn).fileName());
    slot->handedIn.clear();
}

void ThumbRenderPool::dropQueued()
{
    dropping = true;
    queue.clear();
    QList<Slot *> notBegun;
    for (const auto &slot : workerSlots)
        if (slot->state == Slot::Waiting || (slot->state == Slot::Working && !slot->begun))
            notBegun << slot.get();
    for (Slot *slot : notBegun)
        dropSlot(slot);
    armDeadlineTimer();
}

void ThumbRenderPool::finish(Job job, const ThumbRender::Result &result)
{
    --busy;
    writeLog(result.log);
    // Queued to the pool object: dropped by the event loop when the pool
    // has gone, and the receiver is skipped when its context has.
    QPointer<QObject> target = job.context;
    Receiver deliver = std::move(job.receiver);
    QMetaObject::invokeMethod(
        this,
        [this, target, deliver, result]()
        {
            emit renderEnded();
            if (target && deliver) deliver(result);
        },
        Qt::QueuedConnection);
}

void ThumbRenderPool::checkDeadlines()
{
    QList<Slot *> late;
    for (const auto &slot : workerSlots)
        if ((slot->state == Slot::Working || slot->state == Slot::Starting) &&
            slot->timeLeft() <= 0)
            late << slot.get();
    for (Slot *slot : late)
        failSlot(slot,
                 QStringLiteral("the render was stopped after ") + renderLimits.fileTimeText());
    armDeadlineTimer();
}

void ThumbRenderPool::armDeadlineTimer()
{
    qint64 soonest = -1;
    for (const auto &slot : workerSlots)
        if (slot->state == Slot::Working || slot->state == Slot::Starting)
            soonest = soonest < 0 ? slot->timeLeft() : qMin(soonest, slot->timeLeft());
    if (soonest < 0)
        deadlineTimer.stop();
    else
        deadlineTimer.start(int(qMax(qint64(0), soonest + 1)));
}

bool ThumbRenderPool::waitForDone(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (activeCount() > 0)
    {
        checkDeadlines();
        if (activeCount() == 0) break;
        if (deadline.hasExpired()) return false;
        int fds[16];
        bool ready[16];
        RenderWorkerProcess *processes[16];
        int count = 0;
        for (const auto &slot : workerSlots)
            if (slot->process->readFd() >= 0 && count < 16)
            {
                slot->process->flush();
                processes[count] = slot->process;
                fds[count++] = slot->process->readFd();
            }
        // A killed worker's end gives its share to a render waiting here.
        for (RenderWorkerProcess *process : std::as_const(ending))
            if (process->readFd() >= 0 && count < 16)
            {
                processes[count] = process;
                fds[count++] = process->readFd();
            }
        const int slice = int(qMin<qint64>(deadline.remainingTime(), waitSliceMs));
        if (Platform::WaitReadable(fds, ready, count, slice) <= 0) continue;
        for (int i = 0; i < count; ++i)
            if (ready[i]) processes[i]->readAvailable();
    }
    return true;
}

void ThumbRenderPool::stopWorkers()
{
    queue.clear();
    busy = 0;
    deadlineTimer.stop();
    while (!workerSlots.empty())
    {
        Slot *slot = workerSlots.back().get();
        budget.release(slot->id);
        slot->process->disconnect(this);
        slot->process->kill();
        workerSlots.pop_back();
    }
    ending.clear();
    // The workers killed before, and these, are reaped as they go.
    const QList<RenderWorkerProcess *> processes = findChildren<RenderWorkerProcess *>();
    for (RenderWorkerProcess *process : processes)
        delete process;
}

#include "moc_thumbrenderpool.cpp"
