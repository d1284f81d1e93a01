// Previews of 24-megapixel (6000 by 4000) JPEG, PNG and TIFF files into the
// daemon's 160 by 160 box: makeThumbnail with shrink-on-load, the same with
// every pixel decoded first (JPEG), the render as the daemon runs it (in a
// worker process of its render pool), and two command-line tools doing the
// same job in the same run: vipsthumbnail -s 160 and convert -thumbnail
// 160x160. Every candidate runs as a child process (ours through
// thumbnail_child), so each iteration's time is the child's wall time and
// the counter peak_MiB is the largest maximum resident set a child reached
// (wait4's rusage); for the worker render, the child's and its worker's
// peaks summed, as the child reports them.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"

extern char **environ;

namespace
{

const std::string &ScratchDir()
{
    static const std::string dir = Bench::makeScratchDir("thumbbench");
    return dir;
}

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv without a shell, its output to /dev/null, and reports its wall
// time and maximum resident set.
ChildRun Run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The three 24-megapixel inputs, drawn once per run from one fractal.
std::string Input(const std::string &suffix)
{
    static bool made = false;
    static std::string base;
    if (!made)
    {
        made = true;
        base = ScratchDir() + "/photo";
        const std::string source = base + ".ppm";
        Run({"convert", "-size", "6000x4000", "-seed", "24", "plasma:fractal", "-depth", "8",
             source});
        Run({"convert", source, "-quality", "90", base + ".jpg"});
        Run({"convert", source, "PNG24:" + base + ".png"});
        Run({"convert", source, "-compress", "lzw", base + ".tif"});
        ::unlink(source.c_str());
    }
    return base + "." + suffix;
}

// The summed peak the worker render wrote beside its output.
double ReportedPeakMiB(const std::string &output)
{
    std::ifstream file(output + ".peak");
    double kib = 0;
    file >> kib;
    return kib / 1024.0;
}

enum Tool
{
    Shrink,
    Full,
    Worker,
    Vips,
    Magick
};

void BM_Thumbnail(benchmark::State &state, Tool tool, const char *suffix)
{
    const std::string input = Input(suffix);
    const std::string output = ScratchDir() + "/thumb.png";
    std::vector<std::string> args;
    switch (tool)
    {
    case Shrink:
        args = {THUMBNAIL_CHILD, "shrink", input, output};
        break;
    case Full:
        args = {THUMBNAIL_CHILD, "full", input, output};
        break;
    case Worker:
        args = {THUMBNAIL_CHILD, "worker", input, output};
        break;
    case Vips:
        args = {"vipsthumbnail", input, "-s", "160", "-o", output};
        break;
    case Magick:
        args = {"convert", input, "-thumbnail", "160x160", output};
        break;
    }
    double peak = 0;
    for (auto _ : state)
    {
        const ChildRun run = Run(args);
        if (!run.ok)
        {
            state.SkipWithError("the child failed");
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, tool == Worker ? ReportedPeakMiB(output) : run.peakMiB);
    }
    state.counters["peak_MiB"] = peak;
}

#define THUMBNAIL_CASE(name, tool, suffix)                                                         \
    BENCHMARK_CAPTURE(BM_Thumbnail, name, tool, suffix)                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(5)

THUMBNAIL_CASE(jpeg_makeThumbnail, Shrink, "jpg");
THUMBNAIL_CASE(jpeg_fullDecode, Full, "jpg");
THUMBNAIL_CASE(jpeg_workerRender, Worker, "jpg");
THUMBNAIL_CASE(jpeg_vipsthumbnail, Vips, "jpg");
THUMBNAIL_CASE(jpeg_convert, Magick, "jpg");
THUMBNAIL_CASE(png_makeThumbnail, Shrink, "png");
THUMBNAIL_CASE(png_workerRender, Worker, "png");
THUMBNAIL_CASE(png_vipsthumbnail, Vips, "png");
THUMBNAIL_CASE(png_convert, Magick, "png");
THUMBNAIL_CASE(tiff_makeThumbnail, Shrink, "tif");
THUMBNAIL_CASE(tiff_workerRender, Worker, "tif");
THUMBNAIL_CASE(tiff_vipsthumbnail, Vips, "tif");
THUMBNAIL_CASE(tiff_convert, Magick, "tif");

} // namespace
