// The cost of client extensions per command: 1000 "info" commands over one
// connection to the loopback test server with an extension whose
// preCommand and postCommand do nothing, against the same commands with
// extensions off, in the same run.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/client.h"
#include "client/clientusernull.h"
#include "script/extensionloader.h"
#include "support/error.h"
#include "tests/testserver/testserver.h"

namespace
{

// Both benchmarks share one instance, which owns a scratch directory, the extension script in it
// and the test server. A null server after construction means setup failed, and Commands then
// skips the benchmark.
struct ExtensionServer
{
    ExtensionServer()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/extension-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        scratch = pattern;
        script = scratch + "/idle.lua.53";
        {
            // The inner block closes the stream, so the script is fully written before anything
            // can load it.
            std::ofstream out(script);
            out << "function preCommand() return 2 end\nfunction postCommand() return 2 end\n";
        }
        chmod(script.c_str(), 0600);
        server = std::make_unique<testserver::TestServer>();
        std::string error;
        if (!server->Start(&error)) server.reset();
        ExtensionLoader::Install();
    }
    ~ExtensionServer()
    {
        // Stops the server before its scratch directory goes; left to member destruction, it would
        // stop only afterwards.
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    std::string scratch;
    std::string script;
    std::unique_ptr<testserver::TestServer> server;
};

ExtensionServer &Server()
{
    // Built on the first call, outside the timed loop; a failed setup is not retried.
    static ExtensionServer bench;
    return bench;
}

void Commands(benchmark::State &state, bool extensions)
{
    ExtensionServer &bench = Server();
    if (!bench.server)
    {
        state.SkipWithError("test server did not start");
        return;
    }
    // The environment is set before the Client is constructed, and is the same in both runs,
    // ZVEXTENSIONS included; only the EnableExtensions call differs.
    setenv("ZVTEST_REGISTRY_PATH_T4_TEST", (bench.scratch + "/registry").c_str(), 1);
    setenv("ZVPORT", bench.server->Address().c_str(), 1);
    setenv("ZVTICKETS", (bench.scratch + "/tickets").c_str(), 1);
    setenv("ZVCHARSET", "none", 1);
    setenv("ZVUSER", "bench", 1);
    setenv("ZVEXTENSIONS", bench.script.c_str(), 1);
    Client client;
    Error e;
    if (extensions) client.EnableExtensions(&e);
    client.Init(&e);
    // e also carries a failure from EnableExtensions.
    if (e.Test())
    {
        state.SkipWithError("Init failed");
        return;
    }
    ClientUserNULL ui(nullptr);
    // One iteration is 1000 commands, so 50 ms per iteration means 50 us per command.
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            client.Run("info", &ui);
    client.Final(&e);
    // Checked once after the loop, so the check adds nothing to the timing.
    if (client.GetErrors()) state.SkipWithError("commands failed");
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_InfoWithIdleExtension(benchmark::State &state)
{
    Commands(state, true);
}
void BM_InfoWithoutExtensions(benchmark::State &state)
{
    Commands(state, false);
}

} // namespace

BENCHMARK(BM_InfoWithoutExtensions)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InfoWithIdleExtension)->Unit(benchmark::kMillisecond)->MinTime(2.0);
