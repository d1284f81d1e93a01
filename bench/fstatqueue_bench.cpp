// Benchmark of the file manager's fstat result queue: 10^5 fstat records
// (a depot path and the workspace state of a file under the client root)
// delivered as a scheduled fstat delivers them and turned into file states
// slice by slice, against the same records parsed plainly into a QHash of
// file states in one loop. Besides the time per record, each reports the
// longest stretch it held the main thread ("stall_ms"): one slice for the
// queue, the whole loop for the plain parse. Run both in one run:
//   quarnel_bench --benchmark_filter='FstatQueue|FstatPlain'

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "obj/filemanager.h"
#include "obj/filestate.h"
#include "obj/server.h"
#include "obj/stash.h"
#include "op/fstat.h"
#include "op/operation.h"

namespace
{

// Two benchmarks consume one shared list of synthetic records, built once before either starts its
// timed loop. The queue variant emits the records through an operation made by the file manager,
// then calls the manager's queue processing by hand until the queue is empty. The plain variant
// copies the fields into file states itself and files each under two paths. Both free their
// results while the timer is paused, and both keep the longest stall over all iterations rather
// than an average.
constexpr int recordCount = 100000;

// The minimum a file manager needs to work without a server: a fixed configuration and a
// connection reported as up.
class BenchStash : public Obj::Stash
{
public:
    BenchStash() : Obj::Stash(PlaysContext()) {}
    Op::Configuration configuration() const override
    {
        Op::Configuration configured;
        configured.setUser(QStringLiteral("bob"));
        configured.setClient(QStringLiteral("ws"));
        configured.setPort(QStringLiteral("fstatqueue:1666"));
        return configured;
    }
    bool isConnected() const override { return true; }
    bool isCaseSensitive() const override { return true; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    // Takes ownership and frees the operation unrun, so nothing the manager sends during a run
    // reaches a server. The benchmark's own operation must not pass through here, as a unique_ptr
    // already owns it.
    void runOperation(Op::Operation *operation) override { delete operation; }
    Obj::Ptr<Obj::Object> newServerObject(const QString &key) override
    {
        return Obj::Ptr<Obj::Object>(new Obj::Server(this, key));
    }
};

QList<Op::Fstat> makeRecords()
{
    QList<Op::Fstat> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i)
    {
        // The running number makes each path unique, while i % 97 spreads the files over 97
        // directories: record 100 becomes dir3/file100.png.
        const QString name = QStringLiteral("dir%1/file%2.png").arg(i % 97).arg(i);
        Op::Fstat record;
        record.depotFile = QStringLiteral("//depot/") + name;
        record.plainDepotFile = record.depotFile;
        record.headRev = 3;
        record.headAction = Op::OpFstat_h::FileOpen_Edit;
        record.headChange = 1000 + i;
        record.headTime = 1700000000;
        record.fileSize = 4096;
        record.digest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        Op::FstatClientState client;
        client.disposition = Op::OpFstat_h::FileDisp_InDepot;
        client.clientFile = QStringLiteral("//ws/") + name;
        client.path = QStringLiteral("/nonexistent-bench-root/") + name;
        client.haveRev = 3;
        // The same client state goes in under its local path and its depot path, so a look-up by
        // either key finds equal data. The client's fields must be set before these inserts.
        record.clientStates.insert(client.path, client);
        record.clientStates.insert(record.plainDepotFile, client);
        records.append(record);
    }
    return records;
}

// Built on the first call and then shared, so both benchmarks read identical input. Callers fetch
// it before their timed loop, otherwise the first iteration would include building the records.
const QList<Op::Fstat> &records()
{
    static const QList<Op::Fstat> made = makeRecords();
    return made;
}

void BM_FstatQueueIntoFileStates(benchmark::State &state)
{
    const QList<Op::Fstat> &input = records();
    double longestSliceMs = 0;
    int slices = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto stash = std::make_unique<BenchStash>();
        Obj::FileManager *manager = stash->fileManager();
        std::unique_ptr<Op::Operation> op(manager->createScheduledFstatOperation());
        state.ResumeTiming();
        // No event loop runs between these emits, so timers cannot start draining the queue
        // meanwhile. This delivery counts towards the time per record but not towards stall_ms,
        // which covers the slices alone.
        for (const Op::Fstat &record : input)
            emit op->fstatData(*op, record);
        QElapsedTimer slice;
        // Stands in for the event loop by asking for one slice after another. It ends only because
        // processing shortens the queue; a call that removed nothing would loop forever.
        while (manager->fstatQueueLength() > 0)
        {
            slice.start();
            manager->processFstatDataQueue();
            longestSliceMs = qMax(longestSliceMs, slice.nsecsElapsed() / 1e6);
            ++slices;
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(manager->stateCount());
        // The operation goes before the stash whose manager created it, and both go while the
        // timer is paused.
        op.reset();
        stash.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
    state.counters["stall_ms"] = longestSliceMs;
    // The slice count runs over all iterations, so it is divided back to a mean: 60 slices in 3
    // iterations report 20. stall_ms needs no such division, being a maximum.
    state.counters["slices"] = double(slices) / double(state.iterations());
}

void BM_FstatPlainIntoQHash(benchmark::State &state)
{
    const QList<Op::Fstat> &input = records();
    double longestStallMs = 0;
    for (auto _ : state)
    {
        QElapsedTimer stall;
        // Started before the table exists, so growing and rehashing it count as part of the stall.
        stall.start();
        QHash<QString, Obj::FileStatePtr> table;
        for (const Op::Fstat &record : input)
        {
            const Op::FstatClientState client = record.currentRecord();
            Obj::FileStatePtr entry(new Obj::FileState);
            entry->disposition = Op::OpFstat_h::FileDisposition(client.disposition);
            entry->depotPath = record.plainDepotFile;
            entry->clientPath = client.clientFile;
            entry->localPath = client.path;
            entry->haveRevision = quint32(client.haveRev);
            entry->headRevision = quint32(record.headRev);
            entry->headAction = Op::OpFstat_h::FileOpenAction(record.headAction);
            entry->headChange = quint32(record.headChange);
            entry->headTime = record.headTime;
            entry->fileSize = record.fileSize;
            entry->digest = record.digest;
            // One file state is filed under both paths, so the table ends with 200000 entries for
            // 100000 records.
            table.insert(entry->depotPath, entry);
            table.insert(entry->localPath, entry);
        }
        longestStallMs = qMax(longestStallMs, stall.nsecsElapsed() / 1e6);
        state.PauseTiming();
        benchmark::DoNotOptimize(table.size());
        // Emptied while the timer is paused; left to the end of the scope, freeing the states
        // would fall into the timed part.
        table.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
    state.counters["stall_ms"] = longestStallMs;
}

} // namespace

// With the count fixed at three, both variants take their longest stall from the same number of
// passes.
BENCHMARK(BM_FstatQueueIntoFileStates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FstatPlainIntoQHash)->Unit(benchmark::kMillisecond)->Iterations(3);
