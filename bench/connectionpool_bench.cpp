// The connection layer: 1000 trivial commands run through 8 pooled
// connections on 8 threads, against the same 1000 commands over one
// connection, both against the loopback test server in the same run (links
// made before timing); and 10^5 acquire/release pairs on the pool against as
// many pushes and pops of a pointer on a plain list.

#include <QCoreApplication>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "client/clientuser.h"
#include "op/commandgroupref.h"
#include "op/connection.h"
#include "op/connectionpool.h"
#include "op/message.h"
#include "op/operation.h"
#include "support/error.h"
#include "tests/testserver/testserver.h"

namespace
{

// Keep this a multiple of 8: in the pooled benchmark each of the eight threads runs commandCount /
// 8 = 125 commands, and 8 * 125 gives the 1000 that is reported per iteration. With 1001 the
// division would still give 125, so the reported count would be one too high.
constexpr int commandCount = 1000;
constexpr int pairCount = 100000;

void ensureApplication()
{
    Bench::ensureCoreApplication("connectionpool_bench");
}

std::string scratchDir()
{
    static const std::string dir = Bench::makeScratchDir("poolbench");
    return dir;
}

// The static local starts the server on the first call and hands the same pointer to later
// callers, so both command benchmarks talk to one server.
testserver::TestServer *server()
{
    static testserver::TestServer *s = []
    {
        const std::string dir = scratchDir();
        testserver::Options options;
        options.args = {"--server2", "49", "--log", "/dev/null"};
        auto *made = Bench::startServer(options);
        Bench::keepClientStateIn(dir);
        return made;
    }();
    return s;
}

// Drops what a command sends back, so that printing it does not enter the timings.
class QuietUser : public ClientUser
{
public:
    void HandleError(Error *) override {}
    void Message(Error *) override {}
    void OutputInfo(char, const char *) override {}
};

// The user interface and the error are made anew for each call, so threads calling this at once
// share neither; each passes a connection of its own.
bool runInfo(Op::Connection *connection)
{
    QuietUser ui;
    Error e;
    return connection->run(QStringLiteral("info"), {}, Op::CommandGroupRef(), false, -1, -1, -1,
                           &ui, QStringLiteral("bench"), false, &e);
}

// Gives release() the operation it takes along with a connection; it is never run, and its result
// message stays default-constructed.
class BenchOperation : public Op::Operation
{
public:
    BenchOperation() : Op::Operation(Op::OpTypes_h::OT_Info) {}
    const Op::Message &resultMessage() const override { return message; }
    void cancel() override {}

private:
    Op::Message message;
};

// Acquires count connections without releasing one in between, and runs one command on each so
// that its link exists before the timed loop. Callers keep the returned pool in scope for as long
// as they use the pointers in held.
std::unique_ptr<Op::ConnectionPool> connectedPool(std::vector<Op::Connection *> *held, int count)
{
    ensureApplication();
    auto pool = std::make_unique<Op::ConnectionPool>();
    Op::Configuration config;
    config.setPort(QString::fromStdString(server()->Address()));
    config.setUser(QStringLiteral("bench"));
    config.setClient(QStringLiteral("bench"));
    pool->setConfiguration(config);
    for (int i = 0; i < count; ++i)
    {
        held->push_back(pool->acquire(Op::OpTypes_h::OT_Info));
        runInfo(held->back());
    }
    return pool;
}

void BM_CommandsOverEightPooledConnections(benchmark::State &state)
{
    std::vector<Op::Connection *> held;
    auto pool = connectedPool(&held, 8);
    for (auto _ : state)
    {
        // Starting and joining the threads happens inside the timed loop, so each iteration
        // includes that cost.
        std::vector<std::thread> threads;
        for (Op::Connection *connection : held)
            threads.emplace_back(
                [connection]
                {
                    for (int i = 0; i < commandCount / 8; ++i)
                        runInfo(connection);
                });
        for (std::thread &thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * commandCount);
}

void BM_CommandsOverOneConnection(benchmark::State &state)
{
    std::vector<Op::Connection *> held;
    auto pool = connectedPool(&held, 1);
    for (auto _ : state)
        for (int i = 0; i < commandCount; ++i)
            runInfo(held.front());
    state.SetItemsProcessed(state.iterations() * commandCount);
}

void BM_PoolAcquireRelease(benchmark::State &state)
{
    ensureApplication();
    Op::ConnectionPool pool;
    BenchOperation operation;
    // Each connection goes back before the next acquire, so this loop has at most one out at a
    // time. No command is run on it.
    for (auto _ : state)
        for (int i = 0; i < pairCount; ++i)
            pool.release(pool.acquire(Op::OpTypes_h::OT_Info), &operation);
    state.SetItemsProcessed(state.iterations() * pairCount);
}

void BM_PlainListPushPop(benchmark::State &state)
{
    QList<void *> list;
    int value = 0;
    // One element is enough: each round takes it and puts it back, so takeLast() never meets an
    // empty list.
    list.append(&value);
    for (auto _ : state)
        for (int i = 0; i < pairCount; ++i)
        {
            void *taken = list.takeLast();
            benchmark::DoNotOptimize(taken);
            list.append(taken);
        }
    state.SetItemsProcessed(state.iterations() * pairCount);
}

} // namespace

// Wall time is needed here, as the main thread mostly waits in join() and its own CPU time would
// miss the workers' commands.
BENCHMARK(BM_CommandsOverEightPooledConnections)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommandsOverOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolAcquireRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListPushPop)->Unit(benchmark::kMillisecond);
