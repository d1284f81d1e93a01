// Fetching a batch of 64 files of 4 MiB from the loopback test server with
// "sync": the server hands the batch over with client-ReceiveFiles and the
// client's ThreadedTransfer fetches it over 1, 4 or 8 worker connections
// (the cap net.parallel.max set to the count, the server asking for 8),
// against one connection fetching the same files in sequence from a second
// server over the same depot, in the same run.
//
//   ParallelSync/1, /4, /8   files per second over that many connections
//   SequentialSync           files per second over the command's connection
//
// The test server is Python and computes each file's MD5 as it sends it, so
// the figures bound what parallel connections buy rather than measure the
// client alone.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/benchserver.h"
#include "client/client.h"
#include "client/clientusernull.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/tunables.h"

namespace
{

const int fileCount = 64;
const size_t fileSize = 4u << 20;

struct TransferBench
{
    TransferBench()
    {
        scratch = Bench::makeScratchDir("paralleltransfer-bench");
        if (scratch.empty()) return;
        std::filesystem::create_directories(scratch + "/depot");
        std::mt19937_64 random(42);
        std::string block(fileSize, '\0');
        for (int f = 0; f < fileCount; ++f)
        {
            Bench::fillRandom(block, random);
            std::ofstream out(scratch + "/depot/f" + std::to_string(f) + ".bin", std::ios::binary);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        parallel.reset(Start("parallel", R"(, "parallel": 8)"));
        sequential.reset(Start("sequential", ""));
        Bench::keepClientStateIn(scratch);
    }
    ~TransferBench()
    {
        parallel.reset();
        sequential.reset();
        std::error_code ignored;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
    }

    testserver::TestServer *Start(const std::string &name, const std::string &sync)
    {
        testserver::Options options;
        // Log values cut short: logged whole, every block is escaped and
        // written again, and the server's log sets the pace.
        options.args = {"--log-max-value", "32", "--depot", scratch + "/depot"};
        // Blocks of 1 MiB keep the server's own work per byte low.
        return Bench::startServer(options, R"({"blockSize": 1048576, "sync": {"root": ")" +
                                               scratch + "/ws-" + name + "\"" + sync + "}}");
    }

    std::string scratch;
    std::unique_ptr<testserver::TestServer> parallel, sequential;
};

TransferBench &Shared()
{
    static TransferBench bench;
    return bench;
}

void RunSync(benchmark::State &state, testserver::TestServer *server)
{
    if (!server || !server->Port())
    {
        state.SkipWithError("test server did not start");
        return;
    }
    Bench::useServerFromEnvironment(server->Address());
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        ClientUserNULL ui(nullptr);
        char arg[] = "//depot/...";
        char *argv[] = {arg};
        client.SetArgv(1, argv);
        client.Run("sync", &ui);
        client.Final(&e);
        if (client.GetErrors() || e.Test()) state.SkipWithError("sync failed");
    }
    state.counters["files/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * fileCount), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileCount * fileSize));
}

void ParallelSync(benchmark::State &state)
{
    Tunables::Snapshot keep;
    Debug::SetLevels(("net.parallel.max=" + std::to_string(state.range(0))).c_str());
    RunSync(state, Shared().parallel.get());
}
BENCHMARK(ParallelSync)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void SequentialSync(benchmark::State &state)
{
    RunSync(state, Shared().sequential.get());
}
BENCHMARK(SequentialSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
