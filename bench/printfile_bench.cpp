// Printing a 256 MiB file from the loopback test server into a local file
// (client-OpenFile, client-WriteFile blocks with the digest taken as they
// are written, client-CloseFile with the digest check), against copying the
// same number of bytes from a raw loopback TCP socket into a local file in
// the same run.  Both report bytes per second.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "client/client.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "tests/testserver/testserver.h"

namespace
{

// Moves the same 268435456 bytes over loopback into a scratch file in two ways: through the
// client's print command and through a bare socket. Server() starts the test server once and sets
// up the environment the client reads, so the print benchmark calls it before creating a Client.
// Each iteration opens its own connection and removes its output file before the next.
const int64_t fileSize = int64_t(256) << 20;

std::string ScratchDir()
{
    static const std::string dir = Bench::makeScratchDir("printbench");
    return dir;
}

// One server for the whole run, holding one 256 MiB file.
testserver::TestServer *Server()
{
    static testserver::TestServer *server = []
    {
        std::string dir = ScratchDir();
        std::string scenario = dir + "/scenario.json";
        FILE *f = std::fopen(scenario.c_str(), "w");
        // The text is 16 bytes long, so it is repeated 268435456 / 16 = 16777216 times; the
        // scenario file itself stays tiny.
        std::fprintf(f,
                     "{\"depot\": {\"//depot/big.bin\": {\"text\": \"0123456789abcdef\", "
                     "\"repeat\": %lld, \"type\": \"binary\"}}}",
                     static_cast<long long>(fileSize / 16));
        // Closing flushes the scenario to disk, which must happen before the server is started on
        // it.
        std::fclose(f);
        testserver::Options options;
        options.script = scenario;
        options.args = {"--log-max-value", "16"};
        auto *s = Bench::startServer(options);
        Bench::useServerFromEnvironment(s->Address());
        Bench::keepClientStateIn(dir);
        return s;
    }();
    return server;
}

class QuietUser : public ClientUser
{
public:
    void HandleError(Error *err) override { ++errors; }
    void Message(Error *err) override
    {
        // Messages also arrive here when nothing is wrong, so only those that test as errors are
        // counted.
        if (err->Test()) ++errors;
    }
    void OutputInfo(char, const char *) override {}
    int errors = 0;
};

void BM_PrintFileFromTestServer(benchmark::State &state)
{
    testserver::TestServer *server = Server();
    std::string out = ScratchDir() + "/printed.bin";
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        // SetArgv takes writable char pointers, so the arguments live in local strings that must
        // outlast Run.
        std::string a0 = "-o", a1 = out, a2 = "//depot/big.bin";
        char *argv[] = {a0.data(), a1.data(), a2.data()};
        client.SetArgv(3, argv);
        QuietUser ui;
        client.Run("print", &ui);
        client.Final(&e);
        if (ui.errors || e.Test()) state.SkipWithError("print failed");
        ::unlink(out.c_str());
    }
    (void)server;
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_RawLoopbackCopy(benchmark::State &state)
{
    std::string out = ScratchDir() + "/raw.bin";
    std::vector<char> block(65536, 'x');
    for (auto _ : state)
    {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at zero, so the system picks a free one and getsockname writes it back
        // into addr. This has to be done before the sender starts, since it connects to that
        // address.
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);

        std::thread sender(
            [&]
            {
                int s = ::socket(AF_INET, SOCK_STREAM, 0);
                ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
                // A partial send needs no offset into the block, because every byte of it is 'x'.
                // Full sends take 268435456 / 65536 = 4096 rounds.
                for (int64_t sent = 0; sent < fileSize;)
                {
                    // MSG_NOSIGNAL turns a closed connection into an error return; without it
                    // SIGPIPE could end the whole benchmark.
                    ssize_t n = ::send(s, block.data(), block.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += n;
                }
                ::close(s);
            });
        int conn = ::accept(listener, nullptr, nullptr);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buf(65536);
        ssize_t n;
        // Ends when the sender closes its socket and recv returns 0, or early if a write falls
        // short.
        while ((n = ::recv(conn, buf.data(), buf.size(), 0)) > 0)
            if (::write(fd, buf.data(), static_cast<size_t>(n)) != n) break;
        ::close(fd);
        ::close(conn);
        ::close(listener);
        // Joined only after conn is closed: if the loop above stopped early, a sender blocked in
        // send then fails and leaves its loop instead of hanging the join.
        sender.join();
        ::unlink(out.c_str());
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

} // namespace

// Wall-clock time is used because much of the work happens in the server process or the sender
// thread, outside the main thread's CPU time.
BENCHMARK(BM_PrintFileFromTestServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawLoopbackCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
