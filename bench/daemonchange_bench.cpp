// The daemon's whole job on one change of 100 JPEG photos of 24 megapixels
// (6000 by 4000): duvadad -f -n 1 against the loopback test server, which
// serves the change, its fstat, the 100 prints and takes the 100 attribute
// stores; against vipsthumbnail -s 160 making the same 100 previews from
// the same bytes on local disk in one process. Both run as children, in
// turns within each iteration (who goes first alternates), so that both see
// the same load; the iteration time is the daemon's wall time, and the
// counters give the daemon's time against vipsthumbnail's as it comes (a
// thread per core) as the median ratio with its lowest and highest over the
// iterations, against vipsthumbnail with VIPS_CONCURRENCY=1
// (time_to_vips_one_thread), and the CPU (user and system, the
// child's with its own children) per image of both. peak_temp_MiB is the
// most the daemon's temporary folder held (its printed files, polled while
// it runs), the highest over the iterations: the files in flight, which the
// cores (taskset) and the workers decide. DUVADAD_BENCH_BINARY names
// another duvadad to measure (one built from an earlier version).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "bench/benchspread.h"
#include "tests/testserver/testserver.h"

extern char **environ;

namespace
{

constexpr int imageCount = 100;

const std::string &ScratchDir()
{
    static const std::string dir = Bench::makeScratchDir("changebench");
    return dir;
}

// What one run of a child took: wall and CPU seconds; -1 when it failed.
struct Took
{
    double seconds = -1;
    double cpuSeconds = 0;
};

// The bytes of the files in the daemon's temporary folders below TMPDIR.
double TemporaryBytes()
{
    namespace fs = std::filesystem;
    std::error_code error;
    double bytes = 0;
    for (fs::directory_iterator it(ScratchDir(), error), end; !error && it != end;
         it.increment(error))
    {
        if (it->path().filename().string().rfind("korvex-", 0) != 0) continue;
        for (fs::recursive_directory_iterator file(it->path(), error), last; !error && file != last;
             file.increment(error))
        {
            std::error_code sizeError;
            const auto size = file->is_regular_file(sizeError) ? file->file_size(sizeError) : 0;
            if (!sizeError) bytes += double(size);
        }
    }
    return bytes;
}

// Runs argv without a shell, output to /dev/null, with the environment
// given (null: ours). With peakTemporary, polls the temporary folders until
// the child ends: their largest size in bytes goes there.
Took RunTaking(const std::vector<std::string> &args, char *const *env = environ,
               double *peakTemporary = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    Took took;
    if (spawned != 0) return took;
    int status = 0;
    struct rusage usage = {};
    if (!peakTemporary)
    {
        if (::wait4(pid, &status, 0, &usage) != pid) return took;
    }
    else
        for (;;)
        {
            *peakTemporary = std::max(*peakTemporary, TemporaryBytes());
            const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) break;
            if (done != 0) return took;
            ::usleep(5000);
        }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return took;
    took.seconds = seconds;
    took.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return took;
}

// The wall time in seconds, or -1 when it failed.
double Run(const std::vector<std::string> &args, char *const *env = environ)
{
    return RunTaking(args, env).seconds;
}

using Bench::Spread;
using Bench::SpreadOf;

// The photo, and 100 names of it on local disk (hard links: the same
// bytes, read from the page cache by both candidates).
const std::vector<std::string> &Photos()
{
    static std::vector<std::string> photos;
    if (photos.empty())
    {
        const std::string photo = ScratchDir() + "/photo.jpg";
        Run({"convert", "-size", "6000x4000", "-seed", "24", "plasma:fractal", "-depth", "8",
             "-quality", "90", photo});
        ::mkdir((ScratchDir() + "/local").c_str(), 0700);
        for (int i = 0; i < imageCount; ++i)
        {
            const std::string name = ScratchDir() + "/local/p" + std::to_string(i) + ".jpg";
            if (::link(photo.c_str(), name.c_str()) != 0) return photos;
            photos.push_back(name);
        }
    }
    return photos;
}

// The test server with the change, and duvadad's configuration and home.
struct Served
{
    std::unique_ptr<testserver::TestServer> server;
    std::string config;
    std::vector<std::string> environment;
};

Served &Server()
{
    static Served served;
    if (served.server) return served;
    const std::vector<std::string> &photos = Photos();
    const std::string home = ScratchDir() + "/home";
    const std::string root = ScratchDir() + "/root";
    ::mkdir(home.c_str(), 0700);
    ::mkdir(root.c_str(), 0700);
    std::string depot;
    for (size_t i = 0; i < photos.size(); ++i)
        depot += std::string(i ? ", " : "") +
                 Bench::depotEntry("//depot/photos/p" + std::to_string(i) + ".jpg", photos[i], 1);
    const std::string scenario = Bench::daemonScenario(depot, root);
    // The server logs every message; values cut short there keep its own
    // work (escaping each byte for the log, in Python) out of the figures.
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
        << served.server->Address() << "\", \"user\": \"bob\", \"client\": \"ws\"}}}\n";
    served.environment = Bench::daemonEnvironment(home, ScratchDir());
    return served;
}

void BM_DaemonChangeAgainstVips(benchmark::State &state)
{
    Served &served = Server();
    if (!served.server)
    {
        state.SkipWithError("the test server did not start");
        return;
    }
    const std::vector<std::string> &photos = Photos();
    if (photos.size() != size_t(imageCount))
    {
        state.SkipWithError("the photos could not be made");
        return;
    }
    std::vector<char *> env;
    for (std::string &entry : served.environment)
        env.push_back(entry.data());
    env.push_back(nullptr);
    // vipsthumbnail as it comes (a thread for each core it may use), and
    // again on one thread: VIPS_CONCURRENCY=1.
    std::string oneThread = "VIPS_CONCURRENCY=1";
    std::vector<char *> vipsOneEnv;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "VIPS_CONCURRENCY=", 17) != 0) vipsOneEnv.push_back(*entry);
    vipsOneEnv.push_back(oneThread.data());
    vipsOneEnv.push_back(nullptr);
    std::vector<std::string> vips = {"vipsthumbnail", "-s", "160", "-o",
                                     ScratchDir() + "/vips-%s.png"};
    vips.insert(vips.end(), photos.begin(), photos.end());
    double daemonTotal = 0;
    double vipsTotal = 0;
    std::vector<double> ratios, oneThreadRatios, daemonCpu, vipsCpu;
    double peakTemporary = 0;
    int turn = 0;
    for (auto _ : state)
    {
        // Forced: every iteration makes and stores all 100 again.
        const char *other = std::getenv("DUVADAD_BENCH_BINARY");
        const std::vector<std::string> ours = {
            other && *other ? other : DUVADAD_BINARY, "-c", served.config, "-f", "-n", "1"};
        // Who goes first alternates, so that neither side always runs on a
        // machine the other has just warmed (or heated).
        Took peer, peerOneThread, daemon;
        if (turn++ % 2 == 0)
        {
            daemon = RunTaking(ours, env.data(), &peakTemporary);
            peer = RunTaking(vips);
            peerOneThread = RunTaking(vips, vipsOneEnv.data());
        }
        else
        {
            peer = RunTaking(vips);
            peerOneThread = RunTaking(vips, vipsOneEnv.data());
            daemon = RunTaking(ours, env.data(), &peakTemporary);
        }
        if (peer.seconds < 0 || peerOneThread.seconds < 0 || daemon.seconds < 0)
        {
            state.SkipWithError(daemon.seconds < 0 ? "duvadad failed" : "vipsthumbnail failed");
            break;
        }
        state.SetIterationTime(daemon.seconds);
        daemonTotal += daemon.seconds;
        vipsTotal += peer.seconds;
        ratios.push_back(daemon.seconds / peer.seconds);
        oneThreadRatios.push_back(daemon.seconds / peerOneThread.seconds);
        daemonCpu.push_back(daemon.cpuSeconds * 1000 / imageCount);
        vipsCpu.push_back(peer.cpuSeconds * 1000 / imageCount);
    }
    if (ratios.empty()) return;
    // By the children's wall time (the rate counters would divide by this
    // process's CPU time).
    const double runs = double(state.iterations());
    state.counters["images_per_s"] = double(imageCount) * runs / daemonTotal;
    state.counters["vips_images_per_s"] = double(imageCount) * runs / vipsTotal;
    const Spread ratio = SpreadOf(ratios);
    state.counters["time_to_vips"] = ratio.median;
    state.counters["time_to_vips_lowest"] = ratio.lowest;
    state.counters["time_to_vips_highest"] = ratio.highest;
    state.counters["time_to_vips_one_thread"] = SpreadOf(oneThreadRatios).median;
    state.counters["cpu_ms_per_image"] = SpreadOf(daemonCpu).median;
    state.counters["vips_cpu_ms_per_image"] = SpreadOf(vipsCpu).median;
    state.counters["peak_temp_MiB"] = peakTemporary / (1024 * 1024);
}

BENCHMARK(BM_DaemonChangeAgainstVips)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
