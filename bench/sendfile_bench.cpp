// Sending a 256 MiB workspace file to the loopback test server through
// client-SendFile (blocks of "filesys.bufsize", the file's MD5 computed on
// the way), against a raw loopback copy of the same file in the same run:
// read in 64 KiB blocks and written to one end of a TCP pair while a thread
// drains the other.
//
//   SendFileToTestServer   MB/s of the whole "submit" command
//   RawLoopbackCopy        MB/s of the plain copy
//
// The test server is Python: it joins the blocks and checks their MD5, so
// the first figure bounds what the client costs rather than measuring it.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "bench/benchserver.h"
#include "bench/tcppair.h"
#include "client/client.h"
#include "client/clientusernull.h"
#include "support/error.h"
#include "tests/testserver/testserver.h"

namespace
{

const size_t fileSize = 256u << 20;

struct SendBench
{
    SendBench()
    {
        scratch = Bench::makeScratchDir("sendfile-bench");
        if (scratch.empty()) return;
        file = scratch + "/big.bin";
        {
            std::ofstream out(file, std::ios::binary);
            std::mt19937_64 random(7);
            std::string block(1u << 20, '\0');
            for (size_t done = 0; done < fileSize; done += block.size())
            {
                Bench::fillRandom(block, random);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        std::string script = scratch + "/scenario.json";
        {
            std::ofstream out(script);
            out << R"({"protocol": [["server2", "45"]], "commands": {"submit": [)"
                << R"({"sendfile": {"path": ")" << file
                << R"(", "vars": [["type", "binary"]]}}]}})";
        }
        testserver::Options options;
        options.script = script;
        server = std::make_unique<testserver::TestServer>(options);
        std::string error;
        if (!server->Start(&error)) server.reset();
    }
    ~SendBench()
    {
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    void Apply() const
    {
        setenv("ZVTEST_REGISTRY_PATH_T4_TEST", (scratch + "/registry").c_str(), 1);
        setenv("ZVPORT", server->Address().c_str(), 1);
        setenv("ZVTRUST", (scratch + "/trust").c_str(), 1);
        setenv("ZVTICKETS", (scratch + "/tickets").c_str(), 1);
        setenv("ZVCHARSET", "none", 1);
        setenv("ZVUSER", "bench", 1);
        setenv("ZVCLIENT", "bench-ws", 1);
        setenv("ZVCLIENTPATH", scratch.c_str(), 1);
    }

    std::string scratch, file;
    std::unique_ptr<testserver::TestServer> server;
};

SendBench &Bench()
{
    static SendBench bench;
    return bench;
}

void SendFileToTestServer(benchmark::State &state)
{
    SendBench &bench = Bench();
    if (!bench.server)
    {
        state.SkipWithError("test server did not start");
        return;
    }
    bench.Apply();
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        ClientUserNULL ui(nullptr);
        client.Run("submit", &ui);
        client.Final(&e);
        if (client.GetErrors() || e.Test()) state.SkipWithError("submit failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}
BENCHMARK(SendFileToTestServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void RawLoopbackCopy(benchmark::State &state)
{
    SendBench &bench = Bench();
    for (auto _ : state)
    {
        int fds[2];
        if (!TcpPair(fds))
        {
            state.SkipWithError("no loopback pair");
            return;
        }
        std::thread drain(
            [fd = fds[1]]
            {
                std::string block(1u << 16, '\0');
                while (read(fd, block.data(), block.size()) > 0)
                {
                }
            });
        FILE *in = std::fopen(bench.file.c_str(), "rb");
        std::string block(1u << 16, '\0');
        size_t n;
        while (in && (n = std::fread(block.data(), 1, block.size(), in)) > 0)
            for (size_t at = 0; at < n;)
            {
                ssize_t sent = write(fds[0], block.data() + at, n - at);
                if (sent <= 0) break;
                at += static_cast<size_t>(sent);
            }
        if (in) std::fclose(in);
        close(fds[0]);
        drain.join();
        close(fds[1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}
BENCHMARK(RawLoopbackCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
