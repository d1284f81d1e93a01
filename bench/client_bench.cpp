// The client command cycle against the loopback test server: commands per
// second for a trivial command over one connection (TCP and TLS), and the
// time to connect and run the first command.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/benchserver.h"
#include "client/client.h"
#include "client/clientusernull.h"
#include "support/error.h"
#include "tests/testserver/testserver.h"

namespace
{

// One server per transport for the whole run, with the client's settings
// sources pointed at a scratch folder.
struct BenchServer
{
    // Leaves server null when the folder cannot be made or the server does not start; the
    // benchmarks test for that before they use it.
    explicit BenchServer(bool tls)
    {
        scratch = Bench::makeScratchDir("client-bench");
        if (scratch.empty()) return;
        testserver::Options options;
        options.tls = tls;
        server = std::make_unique<testserver::TestServer>(options);
        std::string error;
        if (!server->Start(&error))
        {
            server.reset();
            return;
        }
        // Set for both transports, but the file is written for TLS alone.
        trustFile = scratch + "/trust";
        if (tls)
        {
            // The line ties the server's address and port to its fingerprint. The stream closes at
            // the end of this block, so the line is on disk before a client looks for it.
            std::ofstream out(trustFile);
            out << "127.0.0.1:" << server->Port() << "=**++**:" << server->Fingerprint() << "\n";
        }
    }
    ~BenchServer()
    {
        // Stops the server before its folder goes; left to the member's own destruction, it would
        // stop after the removal. The error code overload reports a failed removal without
        // throwing from the destructor.
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    // The settings every client of this server reads.
    void Apply() const
    {
        // The two servers share one process environment, so these calls overwrite what the other
        // transport set. Must run before a client's Init.
        setenv("ZVTEST_REGISTRY_PATH_T4_TEST", (scratch + "/registry").c_str(), 1);
        setenv("ZVPORT", server->Address().c_str(), 1);
        setenv("ZVTRUST", trustFile.c_str(), 1);
        setenv("ZVTICKETS", (scratch + "/tickets").c_str(), 1);
        setenv("ZVCHARSET", "none", 1);
        setenv("ZVUSER", "bench", 1);
        setenv("ZVCLIENT", "bench-ws", 1);
    }

    std::string scratch;
    std::string trustFile;
    std::unique_ptr<testserver::TestServer> server;
};

// The first call starts both servers, whichever is asked for. Callers do this before their timed
// loop.
BenchServer &ServerFor(bool tls)
{
    static BenchServer tcp(false);
    static BenchServer secure(true);
    return tls ? secure : tcp;
}

// Init runs before the loop, so the commands are timed without it. Errors are looked at once,
// after Final.
void CommandsOverOneConnection(benchmark::State &state, bool tls)
{
    BenchServer &bench = ServerFor(tls);
    if (!bench.server)
    {
        state.SkipWithError("test server did not start");
        return;
    }
    bench.Apply();
    Client client;
    Error e;
    client.Init(&e);
    if (e.Test())
    {
        state.SkipWithError("Init failed");
        return;
    }
    ClientUserNULL ui(nullptr);
    for (auto _ : state)
        client.Run("info", &ui);
    client.Final(&e);
    if (client.GetErrors()) state.SkipWithError("commands failed");
    // One item is one command, which makes the reported rate commands per second.
    state.SetItemsProcessed(state.iterations());
}

// Makes a new client in each iteration and times Init together with the first command.
void ConnectAndFirstCommand(benchmark::State &state, bool tls)
{
    BenchServer &bench = ServerFor(tls);
    if (!bench.server)
    {
        state.SkipWithError("test server did not start");
        return;
    }
    bench.Apply();
    ClientUserNULL ui(nullptr);
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        client.Run("info", &ui);
        // Closing the connection and checking for errors are kept out of the measured time.
        state.PauseTiming();
        client.Final(&e);
        // e gathers failures of Init and Final; GetErrors covers the command.
        if (e.Test() || client.GetErrors())
        {
            state.SkipWithError("connection failed");
            break;
        }
        state.ResumeTiming();
    }
}

// BENCHMARK registers a function that takes the state alone, so each transport has its own small
// wrapper.
void BM_ClientCommandTcp(benchmark::State &state)
{
    CommandsOverOneConnection(state, false);
}
void BM_ClientCommandTls(benchmark::State &state)
{
    CommandsOverOneConnection(state, true);
}
void BM_ClientConnectFirstCommandTcp(benchmark::State &state)
{
    ConnectAndFirstCommand(state, false);
}
void BM_ClientConnectFirstCommandTls(benchmark::State &state)
{
    ConnectAndFirstCommand(state, true);
}

BENCHMARK(BM_ClientCommandTcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientCommandTls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientConnectFirstCommandTcp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientConnectFirstCommandTls)->Unit(benchmark::kMillisecond);

} // namespace
