// How long duvadad takes from SIGTERM to its exit: /1 with a render on every
// worker (a converter that sleeps four seconds; eight workers, or one per
// core on a smaller machine) and 100 more files of the change waiting, /0
// with nothing running (between polls), /2 with a converter backlog: the
// workers under the daemon's own memory budget, which lets two converters
// run at once, so that the other workers hold a file waiting for its share
// when the stop comes.
// When DUVADAD_BASELINE names another build of duvadad (an older one), each
// iteration stops both, in turns, against the same test server, and the
// counters give the baseline's time against this build's as the median
// ratio with its lowest and highest over the iterations.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "tests/testserver/testserver.h"

namespace
{

// The daemon's own count (one worker per core, at most eight), which the
// test variable may lower but not raise.
const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
constexpr int queuedFiles = 100;
constexpr int converterSeconds = 4;

const std::string &ScratchDir()
{
    static const std::string dir = Bench::makeScratchDir("stopbench");
    return dir;
}

int FilesIn(const std::string &dir)
{
    int count = 0;
    if (DIR *d = ::opendir(dir.c_str()))
    {
        while (const dirent *entry = ::readdir(d))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(d);
    }
    return count;
}

void EmptyDir(const std::string &dir)
{
    if (DIR *d = ::opendir(dir.c_str()))
    {
        while (const dirent *entry = ::readdir(d))
            if (entry->d_name[0] != '.') ::unlink((dir + "/" + entry->d_name).c_str());
        ::closedir(d);
    }
}

// The test server with one change of workers + queuedFiles small pictures
// of the converter's type, and the daemon's configuration.
struct Served
{
    std::unique_ptr<testserver::TestServer> server;
    std::string config;
    std::string markers;
    std::vector<std::string> environment; // without the render limits
};

enum Row
{
    Idle = 0,
    EveryWorkerConverting = 1,
    ConverterBacklog = 2
};

// The converters that run at once in the backlog row: the budget's share
// for the workers, 1 GiB less the reserves of the daemon and eight workers,
// holds two converter shares.
constexpr int backlogConverting = 2;

std::vector<std::string> EnvironmentFor(const Served &served, Row row)
{
    std::vector<std::string> environment = served.environment;
    // Every worker runs a converter at once: within the daemon's own budget
    // when each is held to 64 MiB. An older build (DUVADAD_BASELINE) knows
    // no such share and takes the larger budget instead, which this one
    // ignores. The backlog row keeps the daemon's own budget and share.
    environment.push_back(
        "DUVADAD_TEST_RENDER_LIMITS=" +
        std::string(row == ConverterBacklog ? "" : "budget=8589934592,converter=67108864,") +
        "workers=" + std::to_string(workers));
    return environment;
}

Served &Server()
{
    static Served served;
    if (served.server) return served;
    const std::string dir = ScratchDir();
    const std::string home = dir + "/home";
    const std::string root = dir + "/root";
    served.markers = dir + "/started";
    ::mkdir(home.c_str(), 0700);
    ::mkdir(root.c_str(), 0700);
    ::mkdir(served.markers.c_str(), 0700);
    const std::string picture = dir + "/picture.png";
    std::ofstream(dir + "/picture.ppm") << "P3\n2 2\n255\n0 0 0 255 0 0 0 255 0 0 0 255\n";
    const std::string converter = dir + "/slow.sh";
    std::ofstream(converter) << "#!/bin/sh\ntouch \"" << served.markers << "/$$\"\nsleep "
                             << converterSeconds << "\nexec cp \"" << picture << "\" \"$2\"\n";
    ::chmod(converter.c_str(), 0700);
    if (std::system(("convert " + dir + "/picture.ppm " + picture).c_str()) != 0) return served;
    std::string depot;
    for (int i = 0; i < workers + queuedFiles; ++i)
        depot += std::string(i ? ", " : "") +
                 Bench::depotEntry("//depot/f" + std::to_string(i) + ".slow", picture, 1);
    const std::string scenario =
        Bench::daemonScenario(depot, root, "\"counters\": {\"zvtd-ws\": \"2\"}, ");
    testserver::Options options;
    options.args = {"--log-max-value", "32"};
    served.server = std::make_unique<testserver::TestServer>(options);
    std::string error;
    if (!served.server->SetScenario(scenario, &error) || !served.server->Start(&error))
    {
        served.server.reset();
        return served;
    }
    served.config = home + "/thumbconfig.json";
    std::ofstream(served.config)
        << "{\"settings\": {\"pollInterval\": 1, \"connection\": {\"port\": \""
        << served.server->Address()
        << "\", \"user\": \"bob\", \"client\": \"ws\"}}, \"conversions\": [{\"extensions\": "
           "[\"slow\"], \"execPath\": \""
        << converter << "\", \"arguments\": [\"$FILEIN\", \"$FILEOUT\"]}]}\n";
    served.environment = Bench::daemonEnvironment(home, dir);
    return served;
}

// Starts the daemon on the change (-f: every run renders all again), waits
// until it is busy as the row asks, sends SIGTERM and returns the seconds
// until it ended (its exit code in *exitCode); -1 when it did not get there.
double StopTime(const std::string &program, Served &served, Row row, int *exitCode)
{
    const bool busy = row != Idle;
    EmptyDir(served.markers);
    // Busy: the change, every file again. Idle: the counter already names
    // the next change, which is not there: the daemon only polls.
    std::vector<std::string> args = {program, "-c", served.config};
    if (busy)
    {
        args.push_back("-f");
        args.push_back("-n");
        args.push_back("1,1");
    }
    const pid_t pid = Bench::spawnQuietly(args, EnvironmentFor(served, row));
    if (pid == 0) return -1;
    const auto since = std::chrono::steady_clock::now();
    const auto waited = [&since]
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); };
    // Busy: every worker runs a converter, or in the backlog as many as
    // the budget lets. Idle: past the start and the first poll (it starts
    // after half a second).
    const int converting = row == ConverterBacklog ? std::min(backlogConverting, workers) : workers;
    bool ready = false;
    while (!ready && waited() < 120)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 10 : 100));
        ready = busy ? FilesIn(served.markers) >= converting : waited() >= 3;
    }
    // The other workers take their files and ask for their shares within
    // moments of the first converters' start.
    if (row == ConverterBacklog) std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(pid, SIGTERM);
    const auto stopped = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!ready) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_DaemonStop(benchmark::State &state)
{
    Served &served = Server();
    if (!served.server)
    {
        state.SkipWithError("the test server did not start");
        return;
    }
    const Row row = static_cast<Row>(state.range(0));
    const char *baseline = std::getenv("DUVADAD_BASELINE");
    std::vector<double> ours, theirs, ratios;
    // The highest exit code of each side: 2 when work still ran at the end
    // of the stop's wait.
    int ourExit = 0, theirExit = 0;
    for (auto _ : state)
    {
        int code = 0;
        const double seconds = StopTime(DUVADAD_BINARY, served, row, &code);
        ourExit = std::max(ourExit, code);
        if (seconds < 0)
        {
            state.SkipWithError("duvadad did not get busy");
            break;
        }
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        if (baseline && *baseline)
        {
            const double before = StopTime(baseline, served, row, &code);
            theirExit = std::max(theirExit, code);
            if (before < 0)
            {
                state.SkipWithError("the baseline did not get busy");
                break;
            }
            theirs.push_back(before);
            ratios.push_back(before / seconds);
        }
    }
    if (ours.empty()) return;
    state.counters["stop_s"] = Median(ours);
    state.counters["stop_exit"] = ourExit;
    if (ratios.empty()) return;
    state.counters["baseline_stop_s"] = Median(theirs);
    state.counters["baseline_stop_exit"] = theirExit;
    state.counters["baseline_to_stop"] = Median(ratios);
    state.counters["baseline_to_stop_lowest"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["baseline_to_stop_highest"] = *std::max_element(ratios.begin(), ratios.end());
}

BENCHMARK(BM_DaemonStop)
    ->Arg(Idle)
    ->Arg(EveryWorkerConverting)
    ->Arg(ConverterBacklog)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
