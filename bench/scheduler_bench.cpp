// The scheduling road: 10^4 trivial commands ("counters" with no output)
// made as operations, handed to the context and run by the scheduler on its
// pool over pooled connections, against the same 10^4 commands run directly
// one after another through one connected ClientApi, both against the
// loopback test server in the same run (links made before timing). Besides
// operations per second it reports the main thread's CPU time per
// operation, which is what scheduling costs the thread the daemon runs on.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "op/context.h"
#include "op/registration.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/error.h"
#include "tags/registration.h"
#include "tests/testserver/testserver.h"

namespace
{

constexpr int operationCount = 10000;

void ensureApplication()
{
    static const bool ready = []
    {
        Bench::ensureCoreApplication("scheduler_bench");
        Tags::registerTags();
        Op::registerOp();
        return true;
    }();
    (void)ready;
}

std::string scratchDir()
{
    static const std::string dir = Bench::makeScratchDir("schedbench");
    return dir;
}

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

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class QuietUser : public ClientUser
{
public:
    void HandleError(Error *) override {}
    void Message(Error *) override {}
    void OutputInfo(char, const char *) override {}
};

void runThroughContext(Op::Context &context, int count)
{
    for (int i = 0; i < count; ++i)
        context.runOperation(Op::Task::create(Op::OpTypes_h::OT_Counters, QString()));
    if (!context.waitUntilIdle(600000))
        std::fprintf(stderr, "scheduler bench: the operations did not finish\n");
}

void BM_OperationsThroughContextAndScheduler(benchmark::State &state)
{
    ensureApplication();
    Op::Context context;
    Op::Configuration config;
    config.setPort(QString::fromStdString(server()->Address()));
    config.setUser(QStringLiteral("bench"));
    config.setClient(QStringLiteral("bench"));
    context.setConfiguration(config);
    // Every pooled link made before timing.
    runThroughContext(context, 64);

    double mainCpu = 0;
    for (auto _ : state)
    {
        const double before = threadCpuSeconds();
        runThroughContext(context, operationCount);
        mainCpu += threadCpuSeconds() - before;
        // Finished operations are deleted later, by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double operations = static_cast<double>(state.iterations()) * operationCount;
    state.SetItemsProcessed(state.iterations() * operationCount);
    state.counters["main_us_per_op"] = mainCpu / operations * 1e6;
}

void BM_CommandsThroughOneClientApi(benchmark::State &state)
{
    ensureApplication();
    ClientApi client;
    client.SetPort(server()->Address().c_str());
    client.SetUser("bench");
    client.SetClient("bench");
    Error e;
    client.Init(&e);
    QuietUser ui;
    client.Run("counters", &ui);

    double mainCpu = 0;
    for (auto _ : state)
    {
        const double before = threadCpuSeconds();
        for (int i = 0; i < operationCount; ++i)
            client.Run("counters", &ui);
        mainCpu += threadCpuSeconds() - before;
    }
    Error end;
    client.Final(&end);
    const double operations = static_cast<double>(state.iterations()) * operationCount;
    state.SetItemsProcessed(state.iterations() * operationCount);
    state.counters["main_us_per_op"] = mainCpu / operations * 1e6;
}

} // namespace

BENCHMARK(BM_OperationsThroughContextAndScheduler)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CommandsThroughOneClientApi)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
