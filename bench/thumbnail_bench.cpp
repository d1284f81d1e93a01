// Previews into the daemon's 160 by 160 box, every candidate a child
// process of its own (ours through thumbnail_child), each started through
// peak_launcher so that its peak memory is its own and not the benchmark's:
//
// - BM_Thumbnail: 24-megapixel (6000 by 4000) JPEG, PNG and TIFF files (and
//   the 12-megapixel HEIC and AVIF files below) by
//   makeThumbnail with shrink-on-load, the same with every pixel decoded
//   first (JPEG), the render as the daemon runs it (in a worker process of
//   its render pool), the codec floor (thumbnail_floor: the bare decode by
//   the codec library at the render's scale), vipsthumbnail -s 160 as it
//   comes (a thread for each core it may use) and with VIPS_CONCURRENCY=1,
//   and convert -thumbnail 160x160.
//   Each iteration's time is the child's wall time; peak_MiB the largest
//   maximum resident set a child reached (for the worker render, the
//   child's and its worker's peaks summed, as the child reports them).
// - BM_ThumbnailAgainstVips/<file>/<images per process>: the worker render
//   against vipsthumbnail -s 160 in turns (who goes first alternates), one
//   image per process or ten (ten names of one file, so that neither side
//   can keep a decoded image), for the 24-megapixel JPEG, PNG, TIFF (LZW)
//   and progressive JPEG, a 12-megapixel WebP and JPEG XL, a 24-megapixel
//   DNG with an embedded JPEG preview (1620 by 1080) and 100-megapixel
//   (10000 by 10000) JPEG, PNG, TIFF and WebP files; a 24-megapixel DNG
//   without a preview (read at half size) against the floor alone, as
//   vipsthumbnail reads only a DNG's first directory, its preview. A vector
//   PDF page and SVG drawing (without and with text) are rendered at the
//   preview's size (pdf_x1, svg_x1, svg_text_x1, ...). 12-megapixel (4000 by 3000, a phone's photo)
//   HEIC and AVIF files (heic_x1, avif_x1, ...). Per iteration the ratios ours to vips of CPU time
//   (user and system, the workers' included), wall time and peak memory; the counters give their
//   medians with the lowest and highest (cpu_to_vips, cpu_to_vips_lowest, cpu_to_vips_highest, and
//   the same for wall_ and peak_), and each side's median figures.
//
// - BM_KeptWorkerConfinement/<file>: ten images of a file rendered by one
//   kept worker, confined (Landlock and its system-call filter) against
//   unconfined (THUMBNAIL_CHILD_UNCONFINED=1), in turns; the ratios of wall
//   and CPU time, confined to unconfined (goal: at most 1.02).
// - BM_ConversionSandbox: ten conversions of a small PSD by the shipped
//   recipe in one process, in its bubblewrap sandbox against
//   "sandbox": false, in turns; the wall time the sandbox adds per
//   conversion in ms (goal: at most 10), and the ratio.
//
// THUMBNAIL_BENCH_CHILD names another thumbnail_child to measure (one built
// from an earlier version, for figures before and after in one run).
// THUMBNAIL_BENCH_BASELINE names a thumbnail_child of an earlier build that
// BM_ThumbnailAgainstVips runs as a fifth side in its turns: the before_
// counters give its ratios beside ours (before_cpu_to_vips1,
// before_cpu_to_floor, before_peak_to_vips, each with its spread) and
// cpu_to_before, peak_to_before ours against it.
// - BM_ThumbnailLibraries/png64: the shared objects a 64 by 64 PNG's
//   render maps in the child (the owner) and in its worker, counted by the
//   dynamic loader (LD_DEBUG=files), for ours and the baseline.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "bench/benchspread.h"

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
    double cpuSeconds = 0; // user and system, its children's included
    double peakMiB = 0;
};

std::string Baseline()
{
    const char *other = std::getenv("THUMBNAIL_BENCH_BASELINE");
    return other && *other ? other : std::string();
}

std::string FloorProgram()
{
    return THUMBNAIL_FLOOR;
}

std::string Child()
{
    const char *other = std::getenv("THUMBNAIL_BENCH_CHILD");
    return other && *other ? other : THUMBNAIL_CHILD;
}

// Runs args through the launcher without a shell, output to /dev/null: its
// wall time, CPU time and maximum resident set. extra: more environment
// entries ("NAME=value"), each in place of the benchmark's own.
ChildRun Run(const std::vector<std::string> &args, const std::vector<std::string> &extra = {})
{
    const std::string peakFile = ScratchDir() + "/launched.peak";
    ::unlink(peakFile.c_str());
    std::vector<std::string> launched{PEAK_LAUNCHER, peakFile};
    launched.insert(launched.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (std::string &entry : Bench::ownEnvironment())
    {
        bool replaced = false;
        for (const std::string &mine : extra)
            replaced =
                replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
        if (!replaced) environment.push_back(std::move(entry));
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Bench::spawnQuietly(std::move(launched), std::move(environment));
    if (pid == 0) return run;
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream peak(peakFile);
    double kib = 0;
    peak >> kib;
    run.peakMiB = kib / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs a command for the inputs, without measuring it.
bool Make(const std::vector<std::string> &args)
{
    return Run(args).ok;
}

// A letter page of vector drawing, as office documents and drawings are
// exported: 400 filled and stroked shapes in many colours, curves among
// them, and 30 lines of text in a standard font, in one deflated stream.
std::string SamplePdf()
{
    std::string drawing;
    char line[256];
    for (int i = 0; i < 400; ++i)
    {
        const double x = (i * 37) % 560, y = (i * 53) % 740, w = 10 + (i * 7) % 60,
                     h = 10 + (i * 11) % 50;
        std::snprintf(line, sizeof line,
                      "%.3f %.3f %.3f rg %.3f %.3f %.3f RG %.1f %.1f %.1f %.1f re B\n"
                      "%.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c S\n",
                      (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, (i % 4) / 4.0, 0.2, 0.5, x, y, w,
                      h, x, y, x + w, y + h * 2, x + w * 2, y - h, x + w * 3, y + h);
        drawing += line;
    }
    drawing += "BT /F1 11 Tf 0 0 0 rg 40 760 Td 14 TL\n";
    for (int i = 0; i < 30; ++i)
        drawing += "(Line of a page that a preview shows at a glance, number " + std::to_string(i) +
                   ") '\n";
    drawing += "ET\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t table = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets)
    {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return out;
}

// A drawing of 1000 elements: gradient-filled and stroked paths and circles
// in groups with transforms, as illustrations are exported; with text, 40
// labels besides in four families, sizes and weights (a heading, tspans).
std::string SampleSvg(bool text = false)
{
    std::string out = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "width=\"1200\" height=\"900\" viewBox=\"0 0 1200 900\">\n<defs>";
    char line[512];
    for (int g = 0; g < 8; ++g)
    {
        std::snprintf(line, sizeof line,
                      "<linearGradient id=\"g%d\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop "
                      "offset=\"0\" stop-color=\"#%06x\"/><stop offset=\"1\" "
                      "stop-color=\"#%06x\"/></linearGradient>",
                      g, (g * 0x2f4b1d) & 0xffffff, (g * 0x13a7c3 + 0x404040) & 0xffffff);
        out += line;
    }
    out += "</defs>\n<rect width=\"1200\" height=\"900\" fill=\"url(#g0)\"/>\n";
    for (int i = 0; i < 100; ++i)
    {
        std::snprintf(line, sizeof line, "<g transform=\"translate(%d %d) rotate(%d)\">",
                      (i * 97) % 1100, (i * 61) % 800, (i * 13) % 360);
        out += line;
        for (int j = 0; j < 9; ++j)
        {
            const int k = i * 9 + j;
            if (j % 3 == 0)
                std::snprintf(line, sizeof line,
                              "<circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"#%06x\" "
                              "fill-opacity=\"0.6\"/>",
                              (k * 7) % 90, (k * 5) % 70, 5 + k % 25, (k * 0x1f3a5) & 0xffffff);
            else
                std::snprintf(line, sizeof line,
                              "<path d=\"M%d %d C %d %d, %d %d, %d %d S %d %d %d %d Z\" "
                              "fill=\"url(#g%d)\" stroke=\"#%06x\" stroke-width=\"%d\"/>",
                              k % 50, k % 40, k % 90, k % 20, k % 30, k % 95, k % 80, k % 60,
                              k % 10, k % 85, k % 45, k % 15, k % 8, (k * 0x3c1) & 0xffffff,
                              1 + k % 4);
            out += line;
        }
        out += "</g>\n";
    }
    static const char *const families[] = {"sans-serif", "serif", "monospace", "DejaVu Sans"};
    for (int i = 0; text && i < 40; ++i)
    {
        std::snprintf(line, sizeof line,
                      "<text x=\"%d\" y=\"%d\" font-family=\"%s\" font-size=\"%d\" "
                      "font-weight=\"%s\">Label %d <tspan fill=\"#c02020\">of the "
                      "drawing</tspan></text>\n",
                      20 + (i * 131) % 900, 40 + (i * 53) % 840, families[i % 4], 12 + i % 5 * 6,
                      i % 3 == 0 ? "bold" : "normal", i);
        out += line;
    }
    return out + "</svg>\n";
}

bool WriteFile(const std::string &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return bool(out);
}

// The inputs, drawn once per run from one fractal: "jpg", "png", "tif"
// (LZW) and "progressive.jpg" of 24 megapixels, "webp" and "jxl" (lossy,
// distance 1) of 12, "dng" (with its preview) and "halfsize.dng" (without)
// of 24, written by the tests' DNG writer, and "100mp.jpg", "100mp.png",
// "pdf", "svg" and "text.svg" are drawn by SamplePdf and SampleSvg.
// "100mp.tif", "100mp.webp" of 100; "heic" and "avif" of 12 (heif-enc and
// avifenc at their default speeds).
std::string Input(const std::string &suffix)
{
    static std::string base;
    static std::set<std::string> made;
    if (base.empty()) base = ScratchDir() + "/photo";
    const std::string source = base + ".ppm";
    const std::string file = base + "." + suffix;
    if (made.insert(suffix).second)
    {
        if (::access(source.c_str(), R_OK) != 0)
            Make({"convert", "-size", "6000x4000", "-seed", "24", "plasma:fractal", "-depth", "8",
                  source});
        // ImageMagick's resource limits (a 128-megapixel area, 1 GiB of
        // disk) do not let it write these: vips makes them, stretching the
        // fractal to 10000 by 10000.
        const std::string huge = base + ".100mp.v";
        if (suffix.rfind("100mp.", 0) == 0 && ::access(huge.c_str(), R_OK) != 0)
            Make({"vips", "resize", source, huge, "1.6666667", "--vscale", "2.5"});
        if (suffix == "jpg") Make({"convert", source, "-quality", "90", file});
        if (suffix == "png") Make({"convert", source, "PNG24:" + file});
        if (suffix == "64px.png") Make({"convert", source, "-resize", "64x64!", "PNG24:" + file});
        if (suffix == "tif") Make({"convert", source, "-compress", "lzw", file});
        if (suffix == "progressive.jpg")
            Make({"convert", source, "-quality", "90", "-interlace", "JPEG", file});
        if (suffix == "webp")
            Make({"convert", source, "-resize", "4243x2828!", "-quality", "90", file});
        if (suffix == "jxl")
        {
            const std::string resized = base + ".12mp.ppm";
            Make({"convert", source, "-resize", "4243x2828!", resized});
            Make({"cjxl", resized, file, "-d", "1"});
        }
        if (suffix == "dng")
            Make({"python3", DNG_WRITER, file, "6000", "4000", "jpeg", "1620", "1080", "1", "0",
                  "0", source});
        if (suffix == "halfsize.dng")
            Make({"python3", DNG_WRITER, file, "6000", "4000", "none", "0", "0", "1", "0", "0",
                  source});
        if (suffix == "100mp.jpg") Make({"vips", "copy", huge, file + "[Q=90]"});
        if (suffix == "100mp.png") Make({"vips", "copy", huge, file});
        if (suffix == "100mp.tif") Make({"vips", "copy", huge, file + "[compression=lzw]"});
        if (suffix == "100mp.webp") Make({"vips", "copy", huge, file + "[Q=90]"});
        const std::string phone = base + ".12mp.png";
        if ((suffix == "heic" || suffix == "avif") && ::access(phone.c_str(), R_OK) != 0)
            Make({"convert", source, "-resize", "4000x3000!", phone});
        if (suffix == "heic") Make({"heif-enc", "-q", "80", phone, "-o", file});
        if (suffix == "avif") Make({"avifenc", "--min", "20", "--max", "30", phone, file});
        if (suffix == "pdf") WriteFile(file, SamplePdf());
        if (suffix == "svg") WriteFile(file, SampleSvg());
        if (suffix == "text.svg") WriteFile(file, SampleSvg(true));
    }
    return file;
}

// count names of the input (hard links, which cost no space).
std::vector<std::string> Names(const std::string &input, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        const std::string dot = input.substr(input.find_last_of('.'));
        const std::string name = input + ".copy" + std::to_string(i) + dot;
        if (::access(name.c_str(), R_OK) != 0 && ::link(input.c_str(), name.c_str()) != 0)
            std::perror(name.c_str()); // the render then fails on it
        names.push_back(name);
    }
    return names;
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
    Floor,
    Vips,
    VipsOneThread,
    Magick
};

const std::vector<std::string> vipsOneThread{"VIPS_CONCURRENCY=1"};

void BM_Thumbnail(benchmark::State &state, Tool tool, const char *suffix)
{
    const std::string input = Input(suffix);
    const std::string output = ScratchDir() + "/thumb.png";
    std::vector<std::string> args;
    switch (tool)
    {
    case Shrink:
        args = {Child(), "shrink", input, output};
        break;
    case Full:
        args = {Child(), "full", input, output};
        break;
    case Worker:
        args = {Child(), "worker", input, output};
        break;
    case Floor:
        args = {FloorProgram(), input};
        break;
    case Vips:
    case VipsOneThread:
        args = {"vipsthumbnail", input, "-s", "160", "-o", output};
        break;
    case Magick:
        args = {"convert", input, "-thumbnail", "160x160", output};
        break;
    }
    double peak = 0;
    for (auto _ : state)
    {
        const ChildRun run =
            Run(args, tool == VipsOneThread ? vipsOneThread : std::vector<std::string>());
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
THUMBNAIL_CASE(jpeg_floor, Floor, "jpg");
THUMBNAIL_CASE(jpeg_vipsthumbnail, Vips, "jpg");
THUMBNAIL_CASE(jpeg_vipsthumbnail_1thread, VipsOneThread, "jpg");
THUMBNAIL_CASE(jpeg_convert, Magick, "jpg");
THUMBNAIL_CASE(png_makeThumbnail, Shrink, "png");
THUMBNAIL_CASE(png_workerRender, Worker, "png");
THUMBNAIL_CASE(png_floor, Floor, "png");
THUMBNAIL_CASE(png_vipsthumbnail, Vips, "png");
THUMBNAIL_CASE(png_vipsthumbnail_1thread, VipsOneThread, "png");
THUMBNAIL_CASE(png_convert, Magick, "png");
THUMBNAIL_CASE(tiff_makeThumbnail, Shrink, "tif");
THUMBNAIL_CASE(tiff_workerRender, Worker, "tif");
THUMBNAIL_CASE(tiff_floor, Floor, "tif");
THUMBNAIL_CASE(tiff_vipsthumbnail, Vips, "tif");
THUMBNAIL_CASE(tiff_vipsthumbnail_1thread, VipsOneThread, "tif");
THUMBNAIL_CASE(tiff_convert, Magick, "tif");
THUMBNAIL_CASE(jxl_workerRender, Worker, "jxl");
THUMBNAIL_CASE(jxl_floor, Floor, "jxl");
THUMBNAIL_CASE(jxl_vipsthumbnail, Vips, "jxl");
THUMBNAIL_CASE(jxl_vipsthumbnail_1thread, VipsOneThread, "jxl");
THUMBNAIL_CASE(dng_workerRender, Worker, "dng");
THUMBNAIL_CASE(dng_floor, Floor, "dng");
THUMBNAIL_CASE(dng_vipsthumbnail, Vips, "dng");
THUMBNAIL_CASE(dng_vipsthumbnail_1thread, VipsOneThread, "dng");
THUMBNAIL_CASE(dng_halfsize_workerRender, Worker, "halfsize.dng");
THUMBNAIL_CASE(dng_halfsize_floor, Floor, "halfsize.dng");
THUMBNAIL_CASE(pdf_workerRender, Worker, "pdf");
THUMBNAIL_CASE(pdf_floor, Floor, "pdf");
THUMBNAIL_CASE(pdf_vipsthumbnail_1thread, VipsOneThread, "pdf");
THUMBNAIL_CASE(svg_workerRender, Worker, "svg");
THUMBNAIL_CASE(svg_floor, Floor, "svg");
THUMBNAIL_CASE(svg_vipsthumbnail_1thread, VipsOneThread, "svg");
THUMBNAIL_CASE(svg_text_workerRender, Worker, "text.svg");
THUMBNAIL_CASE(svg_text_floor, Floor, "text.svg");
THUMBNAIL_CASE(svg_text_vipsthumbnail_1thread, VipsOneThread, "text.svg");
THUMBNAIL_CASE(heic_workerRender, Worker, "heic");
THUMBNAIL_CASE(heic_floor, Floor, "heic");
THUMBNAIL_CASE(heic_vipsthumbnail, Vips, "heic");
THUMBNAIL_CASE(heic_vipsthumbnail_1thread, VipsOneThread, "heic");
THUMBNAIL_CASE(avif_workerRender, Worker, "avif");
THUMBNAIL_CASE(avif_floor, Floor, "avif");
THUMBNAIL_CASE(avif_vipsthumbnail, Vips, "avif");
THUMBNAIL_CASE(avif_vipsthumbnail_1thread, VipsOneThread, "avif");

using Bench::Spread;
using Bench::SpreadOf;

void Report(benchmark::State &state, const std::string &name, const std::vector<double> &ratios)
{
    const Spread spread = SpreadOf(ratios);
    state.counters[name] = spread.median;
    state.counters[name + "_lowest"] = spread.lowest;
    state.counters[name + "_highest"] = spread.highest;
}

// vipsReads false: the floor alone (vipsthumbnail gives no preview of it).
void BM_ThumbnailAgainstVips(benchmark::State &state, const char *suffix, int perProcess,
                             bool vipsReads = true)
{
    const std::string input = Input(suffix);
    const std::vector<std::string> names = Names(input, perProcess);
    const std::string folder = ScratchDir() + "/vips-out";
    ::mkdir(folder.c_str(), 0700);
    std::vector<std::string> ours{Child(), "worker"};
    ours.insert(ours.end(), names.begin(), names.end());
    ours.push_back(ScratchDir() + "/ours.png");
    std::vector<std::string> vips{"vipsthumbnail", "-s", "160", "-o", folder + "/%s.png"};
    vips.insert(vips.end(), names.begin(), names.end());
    std::vector<std::string> floor{FloorProgram()};
    floor.insert(floor.end(), names.begin(), names.end());
    std::vector<std::string> before{Baseline(), "worker"};
    before.insert(before.end(), names.begin(), names.end());
    before.push_back(ScratchDir() + "/before.png");
    const bool withBaseline = !Baseline().empty();
    // Ours, vips as it comes, vips on one thread, the floor, the baseline.
    struct Side
    {
        const std::vector<std::string> *args;
        std::vector<std::string> extra;
        ChildRun run;
    };
    const int sideCount = withBaseline ? 5 : 4;
    Side sides[5] = {{&ours, {}, {}},
                     {&vips, {}, {}},
                     {&vips, vipsOneThread, {}},
                     {&floor, {}, {}},
                     {&before, {}, {}}};
    std::vector<double> cpu, wall, peak, cpu1, wall1, cpuFloor, wallFloor;
    std::vector<double> ourCpu, vipsCpu, vips1Cpu, floorCpu, ourPeak, vipsPeak;
    std::vector<double> beforeCpu1, beforeFloor, beforePeak, cpuBefore, peakBefore;
    int turn = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < sideCount; ++i)
        {
            Side &side = sides[(turn + i) % sideCount];
            if (vipsReads || side.args != &vips) side.run = Run(*side.args, side.extra);
        }
        ++turn;
        const ChildRun &mine = sides[0].run, &theirs = sides[1].run, &theirs1 = sides[2].run,
                       &bare = sides[3].run, &old = sides[4].run;
        if (!mine.ok || !bare.ok || (vipsReads && (!theirs.ok || !theirs1.ok)) ||
            (withBaseline && !old.ok))
        {
            state.SkipWithError(!mine.ok                  ? "the worker render failed"
                                : !bare.ok                ? "the bare decode failed"
                                : withBaseline && !old.ok ? "the baseline failed"
                                                          : "vipsthumbnail failed");
            break;
        }
        const double minePeak = ReportedPeakMiB(ScratchDir() + "/ours.png");
        state.SetIterationTime(mine.seconds);
        cpuFloor.push_back(mine.cpuSeconds / bare.cpuSeconds);
        wallFloor.push_back(mine.seconds / bare.seconds);
        ourCpu.push_back(mine.cpuSeconds * 1000 / perProcess);
        floorCpu.push_back(bare.cpuSeconds * 1000 / perProcess);
        ourPeak.push_back(minePeak);
        if (withBaseline)
        {
            const double oldPeak = ReportedPeakMiB(ScratchDir() + "/before.png");
            beforeFloor.push_back(old.cpuSeconds / bare.cpuSeconds);
            cpuBefore.push_back(mine.cpuSeconds / old.cpuSeconds);
            peakBefore.push_back(minePeak / oldPeak);
            if (vipsReads)
            {
                beforeCpu1.push_back(old.cpuSeconds / theirs1.cpuSeconds);
                beforePeak.push_back(oldPeak / theirs.peakMiB);
            }
        }
        if (!vipsReads) continue;
        cpu.push_back(mine.cpuSeconds / theirs.cpuSeconds);
        wall.push_back(mine.seconds / theirs.seconds);
        peak.push_back(minePeak / theirs.peakMiB);
        cpu1.push_back(mine.cpuSeconds / theirs1.cpuSeconds);
        wall1.push_back(mine.seconds / theirs1.seconds);
        vipsCpu.push_back(theirs.cpuSeconds * 1000 / perProcess);
        vips1Cpu.push_back(theirs1.cpuSeconds * 1000 / perProcess);
        vipsPeak.push_back(theirs.peakMiB);
    }
    Report(state, "cpu_to_floor", cpuFloor);
    Report(state, "wall_to_floor", wallFloor);
    if (withBaseline)
    {
        Report(state, "before_cpu_to_floor", beforeFloor);
        Report(state, "cpu_to_before", cpuBefore);
        Report(state, "peak_to_before", peakBefore);
        if (vipsReads)
        {
            Report(state, "before_cpu_to_vips1", beforeCpu1);
            Report(state, "before_peak_to_vips", beforePeak);
        }
    }
    state.counters["cpu_ms_per_image"] = SpreadOf(ourCpu).median;
    state.counters["floor_cpu_ms_per_image"] = SpreadOf(floorCpu).median;
    state.counters["peak_MiB"] = SpreadOf(ourPeak).median;
    if (!vipsReads) return;
    Report(state, "cpu_to_vips", cpu);
    Report(state, "wall_to_vips", wall);
    Report(state, "peak_to_vips", peak);
    Report(state, "cpu_to_vips1", cpu1);
    Report(state, "wall_to_vips1", wall1);
    state.counters["vips_cpu_ms_per_image"] = SpreadOf(vipsCpu).median;
    state.counters["vips1_cpu_ms_per_image"] = SpreadOf(vips1Cpu).median;
    state.counters["vips_peak_MiB"] = SpreadOf(vipsPeak).median;
}

#define AGAINST_VIPS(name, suffix, perProcess, iterations)                                         \
    BENCHMARK_CAPTURE(BM_ThumbnailAgainstVips, name, suffix, perProcess)                           \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(iterations)

AGAINST_VIPS(png64_x1, "64px.png", 1, 9);
AGAINST_VIPS(png64_x10, "64px.png", 10, 5);
AGAINST_VIPS(jpeg_x1, "jpg", 1, 7);
AGAINST_VIPS(jpeg_x10, "jpg", 10, 5);
AGAINST_VIPS(png_x1, "png", 1, 7);
AGAINST_VIPS(png_x10, "png", 10, 5);
AGAINST_VIPS(tiff_x1, "tif", 1, 7);
AGAINST_VIPS(tiff_x10, "tif", 10, 5);
AGAINST_VIPS(webp_x1, "webp", 1, 7);
AGAINST_VIPS(webp_x10, "webp", 10, 5);
AGAINST_VIPS(progressive_x1, "progressive.jpg", 1, 7);
AGAINST_VIPS(progressive_x10, "progressive.jpg", 10, 5);
AGAINST_VIPS(jpeg100mp_x1, "100mp.jpg", 1, 5);
AGAINST_VIPS(jpeg100mp_x10, "100mp.jpg", 10, 3);
AGAINST_VIPS(png100mp_x1, "100mp.png", 1, 5);
AGAINST_VIPS(png100mp_x10, "100mp.png", 10, 3);
AGAINST_VIPS(tiff100mp_x1, "100mp.tif", 1, 5);
AGAINST_VIPS(tiff100mp_x10, "100mp.tif", 10, 3);
AGAINST_VIPS(webp100mp_x1, "100mp.webp", 1, 5);
AGAINST_VIPS(webp100mp_x10, "100mp.webp", 10, 3);
AGAINST_VIPS(jxl_x1, "jxl", 1, 7);
AGAINST_VIPS(jxl_x10, "jxl", 10, 5);
AGAINST_VIPS(dng_x1, "dng", 1, 7);
AGAINST_VIPS(dng_x10, "dng", 10, 5);
AGAINST_VIPS(pdf_x1, "pdf", 1, 9);
AGAINST_VIPS(pdf_x10, "pdf", 10, 5);
AGAINST_VIPS(svg_x1, "svg", 1, 9);
AGAINST_VIPS(svg_x10, "svg", 10, 5);
AGAINST_VIPS(svg_text_x1, "text.svg", 1, 9);
AGAINST_VIPS(svg_text_x10, "text.svg", 10, 5);
AGAINST_VIPS(heic_x1, "heic", 1, 7);
AGAINST_VIPS(heic_x10, "heic", 10, 5);
AGAINST_VIPS(avif_x1, "avif", 1, 7);
AGAINST_VIPS(avif_x10, "avif", 10, 5);

#define AGAINST_FLOOR(name, suffix, perProcess, iterations)                                        \
    BENCHMARK_CAPTURE(BM_ThumbnailAgainstVips, name, suffix, perProcess, false)                    \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(iterations)

AGAINST_FLOOR(dng_halfsize_x1, "halfsize.dng", 1, 5);
AGAINST_FLOOR(dng_halfsize_x10, "halfsize.dng", 10, 3);

// The shared objects each process of one render loaded, from the dynamic
// loader's own account (one file per process): the child's first, then
// its workers' largest.
struct Libraries
{
    double owner = 0;
    double worker = 0;
};

Libraries LibrariesOf(const std::string &child, const std::string &input)
{
    const std::string folder = ScratchDir() + "/ld";
    Make({"rm", "-rf", folder});
    ::mkdir(folder.c_str(), 0700);
    const std::string output = ScratchDir() + "/libraries.png";
    const pid_t pid =
        Bench::spawnQuietly({child, "worker", input, output},
                            [&]
                            {
                                std::vector<std::string> environment = Bench::ownEnvironment();
                                environment.push_back("LD_DEBUG=files");
                                environment.push_back("LD_DEBUG_OUTPUT=" + folder + "/ld");
                                return environment;
                            }());
    int status = 0;
    Libraries libraries;
    if (pid == 0 || ::waitpid(pid, &status, 0) != pid) return libraries;
    const auto count = [](const std::string &file)
    {
        std::ifstream in(file);
        std::set<std::string> loaded;
        for (std::string line; std::getline(in, line);)
        {
            const size_t at = line.find("file=");
            if (at != std::string::npos && line.find("generating link map") != std::string::npos)
                loaded.insert(line.substr(at, line.find(' ', at) - at));
        }
        return double(loaded.size());
    };
    libraries.owner = count(folder + "/ld." + std::to_string(pid));
    DIR *dir = ::opendir(folder.c_str());
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr)
    {
        const std::string file = entry->d_name;
        if (file.rfind("ld.", 0) == 0 && file != "ld." + std::to_string(pid))
            libraries.worker = std::max(libraries.worker, count(folder + "/" + file));
    }
    if (dir) ::closedir(dir);
    return libraries;
}

void BM_ThumbnailLibraries(benchmark::State &state, const char *suffix)
{
    const std::string input = Input(suffix);
    Libraries ours, before;
    for (auto _ : state)
    {
        ours = LibrariesOf(Child(), input);
        if (!Baseline().empty()) before = LibrariesOf(Baseline(), input);
    }
    state.counters["libraries_owner"] = ours.owner;
    state.counters["libraries_worker"] = ours.worker;
    if (Baseline().empty()) return;
    state.counters["before_libraries_owner"] = before.owner;
    state.counters["before_libraries_worker"] = before.worker;
}

BENCHMARK_CAPTURE(BM_ThumbnailLibraries, png64, "64px.png")->Iterations(1);

const std::vector<std::string> unconfined{"THUMBNAIL_CHILD_UNCONFINED=1"};

void BM_KeptWorkerConfinement(benchmark::State &state, const char *suffix)
{
    const std::vector<std::string> names = Names(Input(suffix), 10);
    std::vector<std::string> args{Child(), "worker"};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back(ScratchDir() + "/confined.png");
    std::vector<double> wall, cpu;
    int turn = 0;
    for (auto _ : state)
    {
        ChildRun confined, plain;
        for (int i = 0; i < 2; ++i)
            if ((turn + i) % 2 == 0)
                confined = Run(args);
            else
                plain = Run(args, unconfined);
        ++turn;
        if (!confined.ok || !plain.ok)
        {
            state.SkipWithError("a worker render failed");
            break;
        }
        state.SetIterationTime(confined.seconds);
        wall.push_back(confined.seconds / plain.seconds);
        cpu.push_back(confined.cpuSeconds / plain.cpuSeconds);
    }
    Report(state, "wall_confined_to_unconfined", wall);
    Report(state, "cpu_confined_to_unconfined", cpu);
}

#define CONFINEMENT(name, suffix, iterations)                                                      \
    BENCHMARK_CAPTURE(BM_KeptWorkerConfinement, name, suffix)                                      \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(iterations)

CONFINEMENT(jpeg_x10, "jpg", 7);
CONFINEMENT(png_x10, "png", 7);
CONFINEMENT(pdf_x10, "pdf", 7);
CONFINEMENT(heic_x10, "heic", 7);

void BM_ConversionSandbox(benchmark::State &state)
{
    constexpr int conversions = 10;
    const std::string psd = ScratchDir() + "/small.psd";
    if (::access(psd.c_str(), R_OK) != 0 &&
        !Make({"convert", "-size", "640x480", "gradient:red-blue", psd}))
    {
        state.SkipWithError("no PSD could be made");
        return;
    }
    const std::string recipes = std::string(QUARNEL_SOURCE_DIR) + "/dist/conversions.json";
    const std::string count = std::to_string(conversions);
    const std::vector<std::string> sandboxed{Child(), "convert", "sandbox", recipes, count, psd};
    const std::vector<std::string> plain{Child(), "convert", "plain", recipes, count, psd};
    std::vector<double> addedMs, ratio;
    int turn = 0;
    for (auto _ : state)
    {
        ChildRun inside, outside;
        for (int i = 0; i < 2; ++i)
            if ((turn + i) % 2 == 0)
                inside = Run(sandboxed);
            else
                outside = Run(plain);
        ++turn;
        if (!inside.ok || !outside.ok)
        {
            state.SkipWithError("a conversion failed");
            break;
        }
        state.SetIterationTime(inside.seconds / conversions);
        addedMs.push_back((inside.seconds - outside.seconds) * 1000 / conversions);
        ratio.push_back(inside.seconds / outside.seconds);
    }
    Report(state, "ms_added_per_conversion", addedMs);
    Report(state, "wall_sandbox_to_plain", ratio);
}

BENCHMARK(BM_ConversionSandbox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
