// Benchmark of task result delivery: 10^5 tagged records handed to a task
// from a pool thread (through its OutputStat callback, as a running command
// does) and delivered on the main thread as taggedData signals, against
// posting the same number of empty events to a bare QObject from a pool
// thread and draining them. Each reports the total drain time and, as the
// counter maxStallMs, the longest time the main thread's event loop went
// without a turn (measured by a zero-interval timer); the delivery loop
// aims at about 50 ms plus one item.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

#include "op/task.h"
#include "support/strbufdict.h"

namespace
{

constexpr int itemCount = 100000;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "taskresults_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the main thread's event loop until done() holds, tracking the
// longest gap between two turns of the loop.
qint64 drainTrackingStalls(const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout,
                     [&]()
                     {
                         longest = std::max(longest, sinceTurn.restart());
                         if (done()) loop.quit();
                     });
    sinceTurn.start();
    turn.start();
    loop.exec();
    return longest;
}

void deliverTaggedRecordsFromAPoolThread(benchmark::State &state)
{
    ensureApplication();
    qint64 longest = 0;
    for (auto _ : state)
    {
        std::unique_ptr<Op::Task> task(Op::Task::create(Op::OpTypes_h::OT_Changes, QString()));
        int received = 0;
        bool sent = false;
        QObject::connect(task.get(), &Op::Operation::taggedData,
                         [&](const Op::Operation &, const Op::TagDict &record)
                         { received += record.size() > 0; });
        QObject::connect(task.get(), &Op::Task::doneSent, [&](Op::Task *) { sent = true; });
        Op::Task *raw = task.get();
        QThreadPool::globalInstance()->start(
            [raw]()
            {
                StrBufDict record;
                record.SetVar("change", "123456");
                record.SetVar("user", "jdoe");
                record.SetVar("client", "ws1");
                record.SetVar("desc", "a change description");
                for (int i = 0; i < itemCount; ++i)
                    raw->OutputStat(&record);
                raw->postResult(Op::ResultItem(Op::ResultItem::Done));
            });
        longest = std::max(longest, drainTrackingStalls([&] { return sent; }));
        if (received != itemCount) state.SkipWithError("records lost");
        QThreadPool::globalInstance()->waitForDone();
    }
    state.counters["maxStallMs"] = double(longest);
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(deliverTaggedRecordsFromAPoolThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

class Counter : public QObject
{
public:
    std::atomic<int> count{0};
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User + 2) return QObject::event(e);
        ++count;
        return true;
    }
};

void postEmptyEventsFromAPoolThread(benchmark::State &state)
{
    ensureApplication();
    qint64 longest = 0;
    for (auto _ : state)
    {
        Counter counter;
        Counter *raw = &counter;
        QThreadPool::globalInstance()->start(
            [raw]()
            {
                for (int i = 0; i < itemCount; ++i)
                    QCoreApplication::postEvent(raw, new QEvent(QEvent::Type(QEvent::User + 2)));
            });
        longest =
            std::max(longest, drainTrackingStalls([&] { return counter.count == itemCount; }));
        QThreadPool::globalInstance()->waitForDone();
    }
    state.counters["maxStallMs"] = double(longest);
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(postEmptyEventsFromAPoolThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
