// ThumbRenderPool: runs the daemon's renders in a small pool of long-lived
// worker processes (RenderWorker), never in the daemon's own, and hands each
// result to its receiver on the receiver's thread, in the order the renders
// end. Files wait in a queue for a free worker; a worker's requests for
// memory are granted from the budget (RenderBudget) in turn.
//
// A file past its time, a worker that crashes or runs out of memory, and a
// reply that breaks the protocol all cost that file its preview: its result
// carries the reason, the worker's process group is killed, and a new
// worker takes its place when the next file needs one. Whatever a render
// that does not complete leaves at its converter's output path goes with
// it, whether it failed, was dropped or was ended with the workers.
// Everything runs on the thread that owns the pool, driven by the event
// loop; waitForDone drives the pipes itself.

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "daemon/render/renderbudget.h"
#include "daemon/render/renderlimits.h"
#include "daemon/render/renderprotocol.h"
#include "daemon/render/thumbrender.h"

class RenderWorkerProcess;

class ThumbRenderPool : public QObject
{
    Q_OBJECT

public:
    using Receiver = std::function<void(const ThumbRender::Result &)>;

    // The limits of this machine; workers run the application's own
    // executable.
    explicit ThumbRenderPool(QObject *parent = nullptr);
    ThumbRenderPool(const RenderLimits &limits, QObject *parent = nullptr);
    // Ends every worker at once; results of renders still running are
    // dropped (their converters' cells go with the workers' folders).
    ~ThumbRenderPool() override;

    // Starts the render; receiver runs later on the thread of context, and
    // not at all when context is gone by then.
    void start(const ThumbRender::Request &request, QObject *context, Receiver receiver);

    // Renders started and not ended (queued ones included).
    int activeCount() const { return int(queue.size()) + busy; }
    // The most renders at once: the number of workers.
    int maxThreadCount() const { return renderLimits.workers; }
    const RenderLimits &limits() const { return renderLimits; }
    // Waits up to timeoutMs for every render to end; false when some still
    // run. Results are delivered later by the event loop, not here.
    bool waitForDone(int timeoutMs);
    // Ends every worker now; the renders queued or running are dropped
    // without a result (their converters' cells go with the workers' folders).
    void stopWorkers();
    // From now on no render begins (for a stop): the renders still waiting
    // for a worker, those a worker has not begun to decode or convert and
    // those waiting for their share of memory are dropped without a result,
    // now and whenever one asks for a share; the running ones go on.
    void dropQueued();

    // The process ids of the running workers.
    QList<int> workerPids() const;

signals:
    // A render ended (its result is on its way to its receiver).
    void renderEnded();

private:
    struct Job
    {
        ThumbRender::Request request;
        QPointer<QObject> context;
        Receiver receiver;
    };
    struct Slot;

    void dispatch();
    Slot *idleSlot();
    Slot *startWorker(QString *error);
    qsizetype startingCount() const;
    void onFrame(Slot *slot, RenderProtocol::Kind kind, const QByteArray &payload);
    void onEnded(Slot *slot, int exitCode);
    void grantWaiting();
    // A worker after a large file: its resident size is still above what an
    // idle worker is counted at.
    bool staysLarge(const Slot *slot) const;
    // The file of the slot ends with the reason; the worker is killed and
    // dropped.
    void failSlot(Slot *slot, const QString &reason);
    void removeSlot(Slot *slot);
    // The slot's render ends without a result and its worker is killed.
    void dropSlot(Slot *slot);
    // The request as the slot's worker gets it: its file put into the
    // worker's input cell; takeBack removes it there after the render.
    ThumbRender::Request handIn(Slot *slot, const ThumbRender::Request &request);
    void takeBack(Slot *slot);
    void noteFailedStart();
    void finish(Job job, const ThumbRender::Result &result);
    void checkDeadlines();
    void armDeadlineTimer();

    RenderLimits renderLimits;
    QString programPath;
    RenderBudget budget;
    QList<Job> queue;
    std::vector<std::unique_ptr<Slot>> workerSlots;
    // Workers killed whose end is not seen yet: each still holds its share
    // and its place (see removeSlot).
    QList<RenderWorkerProcess *> ending;
    int busy = 0;
    int nextSlotId = 1;
    int failedStarts = 0;
    bool dropping = false; // since dropQueued
    QTimer deadlineTimer;
};
