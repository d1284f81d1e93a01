// The daemon's whole job on one change of 100 JPEG photos of 24 megapixels
// (6000 by 4000): duvadad -f -n 1 against the loopback test server, which
// serves the change, its fstat, the 100 prints and takes the 100 attribute
// stores; against vipsthumbnail -s 160 making the same 100 previews from
// the same bytes on local disk in one process. Both run as children; the
// iteration time is the child's wall time and the counter images_per_s is
// what that time makes of 100 images.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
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

// Runs argv without a shell, output to /dev/null, with the environment
// given (null: ours); the wall time in seconds, or -1 when it failed.
double Run(const std::vector<std::string> &args, char *const *env = environ)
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
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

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
        depot += std::string(i ? ", " : "") + "\"//depot/photos/p" + std::to_string(i) +
                 ".jpg\": {\"file\": \"" + photos[i] + "\", \"type\": \"binary\", \"change\": 1}";
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string scenario =
        "{\"depot\": {" + depot +
        "}, \"protocol\": [[\"server2\", \"50\"]], \"print\": {\"header\": \"message\"}, "
        "\"info\": {\"userName\": \"bob\", \"clientName\": \"ws\", \"clientHost\": \"" +
        std::string(host) +
        "\", \"serverDate\": \"2024/03/01 10:00:00 +0000 UTC\", \"caseHandling\": "
        "\"sensitive\"}, \"specs\": {\"client\": {\"ws\": {\"Client\": \"ws\", \"Root\": \"" +
        root + "\", \"View0\": \"//depot/... //ws/...\"}}}}";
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
    served.environment = {"HOME=" + home,
                          "PATH=" + std::string(std::getenv("PATH")),
                          "ZVTICKETS=" + home + "/tickets",
                          "ZVTRUST=" + home + "/trust",
                          "ZVENVIRO=" + home + "/no-enviro",
                          "TMPDIR=" + ScratchDir(),
                          "LC_ALL=C.UTF-8"};
    return served;
}

void BM_DaemonChange(benchmark::State &state)
{
    Served &served = Server();
    if (!served.server)
    {
        state.SkipWithError("the test server did not start");
        return;
    }
    std::vector<char *> env;
    for (std::string &entry : served.environment)
        env.push_back(entry.data());
    env.push_back(nullptr);
    double total = 0;
    for (auto _ : state)
    {
        // Forced: every iteration makes and stores all 100 again.
        const double seconds =
            Run({DUVADAD_BINARY, "-c", served.config, "-f", "-n", "1"}, env.data());
        if (seconds < 0)
        {
            state.SkipWithError("duvadad failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // By the children's wall time (the rate counters would divide by this
    // process's CPU time).
    if (total > 0)
        state.counters["images_per_s"] = double(imageCount) * double(state.iterations()) / total;
}

void BM_VipsThumbnail(benchmark::State &state)
{
    const std::vector<std::string> &photos = Photos();
    if (photos.size() != size_t(imageCount))
    {
        state.SkipWithError("the photos could not be made");
        return;
    }
    std::vector<std::string> args = {"vipsthumbnail", "-s", "160", "-o",
                                     ScratchDir() + "/vips-%s.png"};
    args.insert(args.end(), photos.begin(), photos.end());
    double total = 0;
    for (auto _ : state)
    {
        const double seconds = Run(args);
        if (seconds < 0)
        {
            state.SkipWithError("vipsthumbnail failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // By the children's wall time (the rate counters would divide by this
    // process's CPU time).
    if (total > 0)
        state.counters["images_per_s"] = double(imageCount) * double(state.iterations()) / total;
}

BENCHMARK(BM_DaemonChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VipsThumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
