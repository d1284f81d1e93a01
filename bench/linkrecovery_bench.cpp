// The daemon's recovery from a dropped link: duvadad -n 1,2 runs as a child
// against the loopback test server, which drops the link of the first
// attribute store of change 1 (a.png and b.png) before it answers. Timed
// from the moment the server logs the drop to the next preview stored (on a
// new link), against the daemon's poll interval measured in the same run:
// the time between its two counter reads while it waits for change 2, which
// does not exist. The ratio says whether a drop costs less than the wait
// for the next poll would.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "tests/testserver/testserver.h"

namespace
{

using Clock = std::chrono::steady_clock;

const std::string &ScratchDir()
{
    static const std::string dir = Bench::makeScratchDir("linkrecovery");
    return dir;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string &text, const std::string &word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// Polls (every millisecond, at most 60 s) until done holds; the time it
// first held, or nothing when it never did.
template <typename Done> bool WaitFor(Done done, Clock::time_point *when)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline)
    {
        if (done())
        {
            *when = Clock::now();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Figures
{
    double recoverySeconds = -1;
    double pollSeconds = -1;
};

// One run of the daemon against a fresh server (a drop rule fires once per
// server).
Figures RunOnce(int iteration)
{
    Figures figures;
    const std::string dir = ScratchDir() + "/run" + std::to_string(iteration);
    const std::string home = dir + "/home";
    const std::string root = dir + "/root";
    ::mkdir(dir.c_str(), 0700);
    ::mkdir(home.c_str(), 0700);
    ::mkdir(root.c_str(), 0700);
    const std::string photo = ScratchDir() + "/photo.png";
    struct stat seen;
    if (::stat(photo.c_str(), &seen) != 0)
    {
        const std::string make = "convert -size 640x480 gradient:red-blue " + photo;
        if (std::system(make.c_str()) != 0) return figures;
    }
    const std::string dump = dir + "/dump.json";
    const std::string scenario = Bench::daemonScenario(
        Bench::depotEntry("//depot/a.png", photo, 1) + ", " +
            Bench::depotEntry("//depot/b.png", photo, 1),
        root,
        "\"dump\": \"" + dump +
            "\", \"failures\": [{\"command\": \"attrib\", \"do\": \"drop\"}], ");
    testserver::TestServer server;
    std::string error;
    if (!server.SetScenario(scenario, &error) || !server.Start(&error)) return figures;

    const std::string config = home + "/thumbconfig.json";
    std::ofstream(config) << "{\"settings\": {\"pollInterval\": 1, \"connection\": {\"port\": \""
                          << server.Address() << "\", \"user\": \"bob\", \"client\": \"ws\"}}}\n";
    const pid_t pid = Bench::spawnQuietly({DUVADAD_BINARY, "-c", config, "-n", "1,2"},
                                          Bench::daemonEnvironment(home, dir));
    if (pid == 0) return figures;

    Clock::time_point dropped, stored, firstIdlePoll, secondIdlePoll;
    const bool measured =
        WaitFor([&] { return server.Log().find("failure drop attrib") != std::string::npos; },
                &dropped) &&
        WaitFor([&] { return ReadFile(dump).find("\"thumb\"") != std::string::npos; }, &stored);
    // Change 1 is done once both are stored; the counter reads after that
    // are the daemon's polls for change 2.
    size_t readsAtEnd = 0;
    const bool polled =
        measured &&
        WaitFor(
            [&]
            {
                if (Count(ReadFile(dump), "\"thumb\"") < 2) return false;
                readsAtEnd = Count(server.Log(), "command counter");
                return true;
            },
            &stored) &&
        WaitFor([&] { return Count(server.Log(), "command counter") > readsAtEnd + 2; },
                &firstIdlePoll) &&
        WaitFor([&] { return Count(server.Log(), "command counter") > readsAtEnd + 3; },
                &secondIdlePoll);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (measured) figures.recoverySeconds = std::chrono::duration<double>(stored - dropped).count();
    // Each poll starts with one counter read; the counter write that ends
    // change 1 may or may not be among those counted at its end, so the
    // interval is taken between the second and the third command after.
    if (polled)
        figures.pollSeconds = std::chrono::duration<double>(secondIdlePoll - firstIdlePoll).count();
    return figures;
}

void BM_DaemonDropToNextPreview(benchmark::State &state)
{
    double recovery = 0;
    double poll = 0;
    int iteration = 0;
    for (auto _ : state)
    {
        const Figures figures = RunOnce(iteration++);
        if (figures.recoverySeconds < 0 || figures.pollSeconds < 0)
        {
            state.SkipWithError("the run did not reach its marks");
            return;
        }
        state.SetIterationTime(figures.recoverySeconds);
        recovery += figures.recoverySeconds;
        poll += figures.pollSeconds;
    }
    state.counters["poll_interval_ms"] = 1000 * poll / iteration;
    state.counters["drop_to_preview_ms"] = 1000 * recovery / iteration;
    state.counters["ratio_to_poll"] = recovery / poll;
}

BENCHMARK(BM_DaemonDropToNextPreview)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
