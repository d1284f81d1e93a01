// Benchmark of the file manager's request batching: 10^4 file refresh
// requests filed with queueFstat and sent by the 250 ms tick (one fstat
// over every path), against the same paths fstatted one command each. Both
// build their commands through the file manager and hand them to a stash
// that counts and drops them, so the figures are the client's own cost
// and the number of commands ("commands"); each command sent to a real
// server adds a round trip on top. Run both in one run:
//   quarnel_bench --benchmark_filter='FstatBatched|FstatOneEach'

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>

#include "bench/benchserver.h"
#include "obj/filemanager.h"
#include "obj/fstatoptions.h"
#include "obj/server.h"
#include "obj/stash.h"
#include "op/filespecarg.h"
#include "op/operation.h"

namespace
{

constexpr int requestCount = 10000;

class CountingStash : public Obj::Stash
{
public:
    CountingStash() : Obj::Stash(PlaysContext()) {}
    Op::Configuration configuration() const override
    {
        Op::Configuration configured;
        configured.setUser(QStringLiteral("bob"));
        configured.setClient(QStringLiteral("ws"));
        configured.setPort(QStringLiteral("fstatbatching:1666"));
        return configured;
    }
    bool isConnected() const override { return true; }
    bool isCaseSensitive() const override { return true; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    void runOperation(Op::Operation *operation) override
    {
        ++sent;
        arguments += operation->args().size();
        delete operation;
    }
    Obj::Ptr<Obj::Object> newServerObject(const QString &key) override
    {
        return Obj::Ptr<Obj::Object>(new Obj::Server(this, key));
    }
    int sent = 0;
    qint64 arguments = 0;
};

Op::FileSpecArg requestAt(int i)
{
    return Op::FileSpecArg::fromPlain(
        QStringLiteral("//depot/dir%1/file%2.png").arg(i % 97).arg(i));
}

// Times sendAll(stash, manager) on a fresh stash each iteration, the
// stash's making and freeing untimed; "commands" is what the last one sent.
template <typename SendAll> void MeasureRequests(benchmark::State &state, SendAll sendAll)
{
    // The file manager's timers want an application object.
    Bench::ensureCoreApplication("fstatbatching_bench");
    int commands = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto stash = std::make_unique<CountingStash>();
        Obj::FileManager *manager = stash->fileManager();
        state.ResumeTiming();
        sendAll(*stash, manager);
        state.PauseTiming();
        commands = stash->sent;
        benchmark::DoNotOptimize(stash->arguments);
        stash.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * requestCount);
    state.counters["commands"] = commands;
}

void BM_FstatBatchedThroughTheTick(benchmark::State &state)
{
    MeasureRequests(state,
                    [](CountingStash &stash, Obj::FileManager *manager)
                    {
                        for (int i = 0; i < requestCount; ++i)
                            manager->queueFstat(requestAt(i));
                        while (Op::Operation *op = manager->nextOperation())
                        {
                            op->setSuppressArgumentsInLog(true);
                            stash.runOperation(op);
                        }
                    });
}

void BM_FstatOneEach(benchmark::State &state)
{
    Obj::FstatOptions options;
    options.setOutputFlags(Obj::FstatOptions::OutputLocalPath |
                           Obj::FstatOptions::OutputHeadDetails |
                           Obj::FstatOptions::OutputPermissions);
    MeasureRequests(state,
                    [&options](CountingStash &stash, Obj::FileManager *manager)
                    {
                        for (int i = 0; i < requestCount; ++i)
                        {
                            Op::Operation *op = manager->createScheduledFstatOperation();
                            op->addArgs(options.arguments());
                            op->addArg(requestAt(i).escapedPathWithRevision());
                            stash.runOperation(op);
                        }
                    });
}

} // namespace

BENCHMARK(BM_FstatBatchedThroughTheTick)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FstatOneEach)->Unit(benchmark::kMillisecond)->Iterations(5);
