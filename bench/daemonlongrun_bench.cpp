// duvadad over long runs of changes against the loopback test server, the
// program run as a child as an administrator runs it:
//
// - DaemonLongRun: 10^4 distinct 640x480 JPEGs over 1000 changes of ten;
//   the child's peak resident set (VmHWM) once the counter has passed the
//   first 100 images against its peak over the whole run (its VmHWM read
//   until it ends, not wait4's maximum resident set, which starts from the
//   benchmark's own size), and images per second.
// - DaemonScaleOut/1 and /2: 2000 of those JPEGs over 200 changes, each
//   change with five files under //depot/a/ and five under //depot/b/; one
//   daemon whose workspace maps the whole depot against two at once, each
//   with its own workspace, view (one half) and counter. Images per second
//   by the wall time until the last daemon ended.
// - DaemonSmallChanges: 1000 changes of ten distinct 64x64 PNGs; the wall
//   time of the whole run against the sum of the render times of every one
//   of those images measured alone (makeThumbnail in this process, one
//   after the other) in the same run. The per-change overhead comes from a
//   second run whose log writes the engine's steps with milliseconds: the
//   listing of a change (fstat) and the counter write with the step to the
//   next change, over the changes the log keeps (it keeps its tail); the
//   polls are counted in the server's log. The daemon's and the server's
//   CPU time against the wall time tell which side the run waited for.
//   What does not depend on the server: the daemon's CPU per image (its
//   own and its render workers', user and system) against the CPU of the
//   render alone per image, both taken in each iteration, one after the
//   other, and given as the median ratio with its lowest and highest.
//
// Every run is forced (-f) over a fixed range (-n), so it makes and stores
// every preview whatever an earlier one left.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "bench/benchspread.h"
#include "daemon/thumbutil.h"
#include "tests/testserver/testserver.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int perChange = 10;
constexpr int longChanges = 1000;
constexpr int scaleChanges = 200;

// Removed at exit: the photos alone take a few hundred megabytes. The
// removal is registered once the text exists, so it runs before the text
// is destroyed.
const std::string &ScratchDir()
{
    static const std::string dir = Bench::makeScratchDir("longrunbench");
    static const bool removedAtExit =
        !dir.empty() &&
        std::atexit([] { QDir(QString::fromStdString(ScratchDir())).removeRecursively(); }) == 0;
    (void)removedAtExit;
    return dir;
}

bool WriteFile(const std::string &path, const QByteArray &bytes)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A JPEG of a smooth picture; variants carry their number in a comment
// segment right after the start marker, so every file differs and decodes
// to the same pixels.
QByteArray BaseJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray JpegVariant(const QByteArray &base, int n)
{
    const QByteArray text = QByteArray::number(n);
    const int length = int(text.size()) + 2;
    QByteArray segment("\xff\xfe", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(text);
    return base.left(2) + segment + base.mid(2);
}

// A 64x64 PNG whose pixels spell the number.
QByteArray SmallPng(int n)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(qRgb(200, 220, 240));
    for (int i = 0; i < 24; ++i)
        image.setPixel(i, 0, (n >> i) & 1 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// count files in a folder of their own, made once per run.
const std::vector<std::string> &Photos()
{
    static std::vector<std::string> files;
    if (!files.empty()) return files;
    const QByteArray base = BaseJpeg(640, 480);
    const std::string dir = ScratchDir() + "/photos";
    ::mkdir(dir.c_str(), 0700);
    for (int i = 0; i < longChanges * perChange; ++i)
    {
        const std::string name = dir + "/p" + std::to_string(i) + ".jpg";
        if (!WriteFile(name, JpegVariant(base, i)))
        {
            files.clear();
            break;
        }
        files.push_back(name);
    }
    return files;
}

const std::vector<std::string> &SmallImages()
{
    static std::vector<std::string> files;
    if (!files.empty()) return files;
    const std::string dir = ScratchDir() + "/small";
    ::mkdir(dir.c_str(), 0700);
    for (int i = 0; i < longChanges * perChange; ++i)
    {
        const std::string name = dir + "/s" + std::to_string(i) + ".png";
        if (!WriteFile(name, SmallPng(i)))
        {
            files.clear();
            break;
        }
        files.push_back(name);
    }
    return files;
}

// One test server with its depot, the workspaces that view it and a dump
// of the counters.
struct Served
{
    std::unique_ptr<testserver::TestServer> server;
    std::string dump;

    QJsonObject read() const
    {
        QFile file(QString::fromStdString(dump));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // The counter's value in the dump; 0 before its first write.
    int counter(const std::string &name) const
    {
        return read()
            .value(QStringLiteral("counters"))
            .toObject()
            .value(QString::fromStdString(name))
            .toString()
            .toInt();
    }
    // The attribute stores so far, every preview one.
    int stores() const { return read().value(QStringLiteral("attribCommands")).toInt(); }
};

// depot: depot path -> local file, revision 1 made by the change given;
// views: workspace -> the depot side of its one View line.
std::unique_ptr<Served>
Serve(const std::string &name,
      const std::vector<std::pair<std::string, std::pair<std::string, int>>> &depot,
      const std::vector<std::pair<std::string, std::string>> &views)
{
    auto served = std::make_unique<Served>();
    const std::string dir = ScratchDir() + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    served->dump = dir + "/dump.json";
    // The server writes its dump only at its first counter or attribute
    // write: a dump left by the last repetition's server would be read as
    // this one's state before that.
    ::unlink(served->dump.c_str());
    QJsonObject files;
    for (const auto &entry : depot)
        files[QString::fromStdString(entry.first)] =
            QJsonObject{{"file", QString::fromStdString(entry.second.first)},
                        {"type", "binary"},
                        {"change", entry.second.second}};
    QJsonObject clients;
    for (const auto &view : views)
    {
        const QString client = QString::fromStdString(view.first);
        clients[client] =
            QJsonObject{{"Client", client},
                        {"Root", QString::fromStdString(dir + "/root-" + view.first)},
                        {"View0", QString::fromStdString(view.second) + QStringLiteral(" //") +
                                      client + QStringLiteral("/...")}};
    }
    const QJsonObject scenario{{"depot", files},
                               {"protocol", QJsonArray{QJsonArray{"server2", "50"}}},
                               {"print", QJsonObject{{"header", "message"}}},
                               {"specs", QJsonObject{{"client", clients}}},
                               {"dump", QString::fromStdString(served->dump)},
                               {"dumpAttributes", false}};
    // Values cut short in the log keep the server's own escaping of every
    // byte (in Python) out of the figures.
    testserver::Options options;
    options.args = {"--log-max-value", "32", "--lifetime", "3600"};
    served->server = std::make_unique<testserver::TestServer>(options);
    std::string error;
    if (!served->server->SetScenario(
            QJsonDocument(scenario).toJson(QJsonDocument::Compact).toStdString(), &error) ||
        !served->server->Start(&error))
    {
        std::fprintf(stderr, "test server: %s\n", error.c_str());
        served.reset();
    }
    return served;
}

// The home of one daemon: its configuration for the workspace and, with
// timings, a log configuration that writes the engine's steps with
// milliseconds.
struct DaemonHome
{
    std::string home;
    std::string config;
    std::vector<std::string> environment;

    std::string logFile() const { return home + "/.duvadad/duvadad.log"; }
};

DaemonHome MakeHome(const std::string &name, const Served &served, const std::string &client,
                    bool timings)
{
    DaemonHome made;
    made.home = ScratchDir() + "/home-" + name;
    ::mkdir(made.home.c_str(), 0700);
    ::mkdir((made.home + "/.duvadad").c_str(), 0700);
    ::mkdir((made.home + "/tmp").c_str(), 0700);
    made.config = made.home + "/thumbconfig.json";
    std::ofstream(made.config)
        << "{\"settings\": {\"pollInterval\": 1, \"connection\": {\"port\": \""
        << served.server->Address() << "\", \"user\": \"bob\", \"client\": \"" << client
        << "\"}}}\n";
    if (timings)
        std::ofstream(made.home + "/.duvadad/duvadad.log.config")
            << "log_prefix : \"%time(hh:mm:ss.zzz) \"\nISConverter : 2\n";
    made.environment = Bench::daemonEnvironment(made.home, made.home + "/tmp");
    return made;
}

// duvadad -c config -f -n first,last, output to /dev/null; 0 when it could
// not start.
pid_t StartDaemon(DaemonHome &home, int first, int last)
{
    return Bench::spawnQuietly({DUVADAD_BINARY, "-c", home.config, "-f", "-n",
                                std::to_string(first) + "," + std::to_string(last)},
                               home.environment);
}

// VmHWM of a running process in KiB, 0 when it cannot be read.
long PeakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// What an ended child used; zero when it failed.
struct Ended
{
    bool succeeded = false; // ended by itself with 0
    long peakKiB = 0;       // its own peak resident set (0 when it ended
                            // before the first reading, as a second daemon
                            // does while the first is waited for)
    double cpuSeconds = 0;  // user and system
};

Ended WaitDaemon(pid_t pid)
{
    // wait4's maximum resident set would start from this benchmark's own
    // size, which the kernel carries over the child's exec: the daemon's
    // own high-water mark is read while it runs instead, the last reading a
    // few milliseconds before its end (it only grows; an ended process has
    // none).
    int status = 0;
    struct rusage usage = {};
    long peak = 0;
    for (;;)
    {
        const long now = PeakResidentKiB(pid);
        if (now > 0) peak = now;
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done != 0) return Ended();
        ::usleep(5000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Ended();
    Ended ended;
    ended.succeeded = true;
    ended.peakKiB = peak;
    ended.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return ended;
}

// The CPU seconds (user and system) the served test server has used so
// far: the process whose command line names its folder.
double ServerCpuSeconds(const Served &served)
{
    const std::string mark = served.server->Folder() + "/port";
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids)
    {
        if (pid.toInt() <= 0) continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly) ||
            !cmdline.readAll().contains(QByteArray::fromStdString(mark)))
            continue;
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        // The fields after the command's closing parenthesis; utime and
        // stime are the 14th and 15th of the whole line.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) /
               double(::sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// The CPU time (user and system) of the calling thread.
double ThreadCpuSeconds()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

using Bench::Spread;
using Bench::SpreadOf;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void BM_DaemonLongRun(benchmark::State &state)
{
    Bench::ensureCoreApplication("longrun_bench");
    const std::vector<std::string> &photos = Photos();
    if (photos.size() != size_t(longChanges * perChange))
    {
        state.SkipWithError("the photos could not be made");
        return;
    }
    std::vector<std::pair<std::string, std::pair<std::string, int>>> depot;
    for (size_t i = 0; i < photos.size(); ++i)
        depot.push_back({"//depot/long/c" + std::to_string(i / perChange + 1) + "/p" +
                             std::to_string(i % perChange) + ".jpg",
                         {photos[i], int(i / perChange + 1)}});
    std::unique_ptr<Served> served = Serve("longrun", depot, {{"ws", "//depot/..."}});
    if (!served)
    {
        state.SkipWithError("the test server did not start");
        return;
    }
    DaemonHome home = MakeHome("longrun", *served, "ws", false);
    long early = 0;
    Ended whole;
    double seconds = 0;
    double serverCpu = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        const double serverStart = ServerCpuSeconds(*served);
        const int storesBefore = served->stores();
        const pid_t pid = StartDaemon(home, 1, longChanges);
        if (pid == 0)
        {
            state.SkipWithError("duvadad did not start");
            break;
        }
        // The counter names the next change: past the tenth, 100 images are
        // stored.
        while (served->counter("zvtd-ws") <= 10 && Seconds(start) < 3600)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        early = PeakResidentKiB(pid);
        whole = WaitDaemon(pid);
        seconds = Seconds(start);
        serverCpu = ServerCpuSeconds(*served) - serverStart;
        state.SetIterationTime(seconds);
        if (whole.peakKiB == 0 || served->counter("zvtd-ws") != longChanges + 1 ||
            served->stores() - storesBefore != int(photos.size()))
        {
            state.SkipWithError("duvadad failed");
            break;
        }
    }
    state.counters["images_per_s"] = double(photos.size()) / seconds;
    state.counters["peak_kib_after_100"] = double(early);
    state.counters["peak_kib_after_10000"] = double(whole.peakKiB);
    state.counters["peak_ratio_10000_to_100"] = early ? double(whole.peakKiB) / double(early) : 0;
    state.counters["daemon_cpu_to_wall"] = seconds > 0 ? whole.cpuSeconds / seconds : 0;
    state.counters["server_cpu_to_wall"] = seconds > 0 ? serverCpu / seconds : 0;
}

void BM_DaemonScaleOut(benchmark::State &state)
{
    Bench::ensureCoreApplication("longrun_bench");
    const std::vector<std::string> &photos = Photos();
    const int count = scaleChanges * perChange;
    if (photos.size() < size_t(count))
    {
        state.SkipWithError("the photos could not be made");
        return;
    }
    // One server for both variants, made once.
    static std::unique_ptr<Served> served;
    if (!served)
    {
        std::vector<std::pair<std::string, std::pair<std::string, int>>> depot;
        for (int i = 0; i < count; ++i)
        {
            const int change = i / perChange + 1;
            const char *half = i % perChange < perChange / 2 ? "a" : "b";
            depot.push_back({"//depot/" + std::string(half) + "/c" + std::to_string(change) + "/p" +
                                 std::to_string(i % perChange) + ".jpg",
                             {photos[size_t(i)], change}});
        }
        served = Serve("scaleout", depot,
                       {{"ws", "//depot/..."}, {"wsa", "//depot/a/..."}, {"wsb", "//depot/b/..."}});
    }
    if (!served)
    {
        state.SkipWithError("the test server did not start");
        return;
    }
    std::vector<DaemonHome> homes;
    if (state.range(0) == 1)
        homes.push_back(MakeHome("scale-ws", *served, "ws", false));
    else
    {
        homes.push_back(MakeHome("scale-wsa", *served, "wsa", false));
        homes.push_back(MakeHome("scale-wsb", *served, "wsb", false));
    }
    double total = 0;
    double cpu = 0;
    double serverCpu = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        const double serverStart = ServerCpuSeconds(*served);
        const int storesBefore = served->stores();
        std::vector<pid_t> pids;
        for (DaemonHome &home : homes)
            pids.push_back(StartDaemon(home, 1, scaleChanges));
        bool ok = true;
        for (pid_t pid : pids)
        {
            const Ended ended = pid != 0 ? WaitDaemon(pid) : Ended();
            ok = ended.succeeded && ok;
            cpu += ended.cpuSeconds;
        }
        serverCpu += ServerCpuSeconds(*served) - serverStart;
        const double seconds = Seconds(start);
        // Every preview exactly once, whether one daemon or two made them.
        if (!ok || served->stores() - storesBefore != count)
        {
            state.SkipWithError("duvadad failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    if (total > 0)
    {
        state.counters["images_per_s"] = double(count) * double(state.iterations()) / total;
        state.counters["daemons_cpu_to_wall"] = cpu / total;
        state.counters["server_cpu_to_wall"] = serverCpu / total;
    }
}

// The engine's log lines with their time of day in milliseconds.
struct ChangeTimes
{
    double fstatMs = 0;   // processChange:N to "File list updated ... N"
    double counterMs = 0; // "finished change N" to processChange:N+1
    double pollMs = 0;    // "reading counter" to the first processChange
    int changes = 0;      // changes seen whole in the log (it keeps its tail)
};

ChangeTimes ReadChangeTimes(const std::string &logFile)
{
    ChangeTimes times;
    QFile file(QString::fromStdString(logFile));
    if (!file.open(QIODevice::ReadOnly)) return times;
    static const QRegularExpression line(
        QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (.*)$"));
    static const QRegularExpression listed(
        QStringLiteral("^File list updated with \\d+ items from changelist (\\d+)"));
    QHash<int, qint64> started; // change -> processChange time
    QHash<int, qint64> finished;
    qint64 pollStart = -1;
    qint64 previousDay = 0;
    qint64 dayOffset = 0;
    while (!file.atEnd())
    {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue;
        qint64 ms =
            QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz")).msecsSinceStartOfDay();
        if (ms + dayOffset < previousDay) dayOffset += 24LL * 3600 * 1000; // past midnight
        ms += dayOffset;
        previousDay = ms;
        const QString what = m.captured(2);
        if (what.startsWith(QLatin1String("reading counter ")) && pollStart < 0)
            pollStart = ms;
        else if (what.startsWith(QLatin1String("processChange:")))
        {
            const int change = what.mid(14).toInt();
            if (started.isEmpty() && pollStart >= 0) times.pollMs = double(ms - pollStart);
            started.insert(change, ms);
            if (finished.contains(change - 1))
            {
                times.counterMs += double(ms - finished.value(change - 1));
                ++times.changes;
            }
        }
        else if (what.startsWith(QLatin1String("finished change ")))
            finished.insert(what.mid(16).toInt(), ms);
        else if (const QRegularExpressionMatch l = listed.match(what); l.hasMatch())
        {
            const int change = l.captured(1).toInt();
            if (started.contains(change)) times.fstatMs += double(ms - started.value(change));
        }
    }
    return times;
}

void BM_DaemonSmallChanges(benchmark::State &state)
{
    Bench::ensureCoreApplication("longrun_bench");
    const std::vector<std::string> &images = SmallImages();
    if (images.size() != size_t(longChanges * perChange))
    {
        state.SkipWithError("the images could not be made");
        return;
    }
    std::vector<std::pair<std::string, std::pair<std::string, int>>> depot;
    for (size_t i = 0; i < images.size(); ++i)
        depot.push_back({"//depot/small/c" + std::to_string(i / perChange + 1) + "/s" +
                             std::to_string(i % perChange) + ".png",
                         {images[i], int(i / perChange + 1)}});
    std::unique_ptr<Served> served = Serve("small", depot, {{"ws", "//depot/..."}});
    if (!served)
    {
        state.SkipWithError("the test server did not start");
        return;
    }
    DaemonHome plain = MakeHome("small", *served, "ws", false);
    DaemonHome timed = MakeHome("small-timed", *served, "ws", true);
    double total = 0;
    double renders = 0;
    double daemonCpu = 0;
    double serverCpu = 0;
    double loggedTotal = 0;
    ChangeTimes times;
    std::vector<double> cpuRatios;
    std::vector<double> daemonCpuPerImage;
    std::vector<double> renderCpuPerImage;
    for (auto _ : state)
    {
        // Each image rendered alone, as the daemon renders it.
        renders = 0;
        double renderCpu = 0;
        for (const std::string &image : images)
        {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            const Clock::time_point start = Clock::now();
            const double cpuStart = ThreadCpuSeconds();
            if (!ThumbUtil::makeThumbnail(QString::fromStdString(image), &buffer, 160, 160))
            {
                state.SkipWithError("a render failed");
                return;
            }
            renderCpu += ThreadCpuSeconds() - cpuStart;
            renders += Seconds(start);
        }
        // The whole run with the log at its defaults, for the total.
        const Clock::time_point start = Clock::now();
        const double serverStart = ServerCpuSeconds(*served);
        const int storesBefore = served->stores();
        const pid_t pid = StartDaemon(plain, 1, longChanges);
        const Ended ended = pid != 0 ? WaitDaemon(pid) : Ended();
        total = Seconds(start);
        daemonCpu = ended.cpuSeconds;
        serverCpu = ServerCpuSeconds(*served) - serverStart;
        if (ended.peakKiB == 0 || served->counter("zvtd-ws") != longChanges + 1 ||
            served->stores() - storesBefore != int(images.size()))
        {
            state.SkipWithError("duvadad failed");
            break;
        }
        state.SetIterationTime(total);
        const double perImage = 1000.0 / double(images.size());
        daemonCpuPerImage.push_back(daemonCpu * perImage);
        renderCpuPerImage.push_back(renderCpu * perImage);
        if (renderCpu > 0) cpuRatios.push_back(daemonCpu / renderCpu);
        // Again with the engine's steps logged, for the split of a change.
        QFile::remove(QString::fromStdString(timed.logFile()));
        const Clock::time_point logged = Clock::now();
        const pid_t second = StartDaemon(timed, 1, longChanges);
        if (second == 0 || WaitDaemon(second).peakKiB == 0)
        {
            state.SkipWithError("duvadad failed");
            break;
        }
        loggedTotal = Seconds(logged);
        times = ReadChangeTimes(timed.logFile());
    }
    state.counters["total_s"] = total;
    state.counters["renders_alone_s"] = renders;
    state.counters["total_to_renders"] = renders > 0 ? total / renders : 0;
    state.counters["within_1_2"] = renders > 0 && total <= 1.2 * renders ? 1 : 0;
    if (times.changes > 0)
    {
        state.counters["changes_timed"] = times.changes;
        state.counters["fstat_ms_per_change"] = times.fstatMs / times.changes;
        state.counters["counter_ms_per_change"] = times.counterMs / times.changes;
    }
    // Polls: the change listings the server answered over both runs.
    const std::string log = served->server->Log();
    int polls = 0;
    for (size_t at = log.find("func=user-changes"); at != std::string::npos;
         at = log.find("func=user-changes", at + 1))
        ++polls;
    state.counters["polls_per_1000_changes"] = polls / 2.0;
    if (times.pollMs > 0) state.counters["poll_ms"] = times.pollMs;
    state.counters["ms_per_change"] = total * 1000 / longChanges;
    state.counters["ms_per_change_logged"] = loggedTotal * 1000 / longChanges;
    state.counters["daemon_cpu_to_wall"] = total > 0 ? daemonCpu / total : 0;
    state.counters["server_cpu_to_wall"] = total > 0 ? serverCpu / total : 0;
    if (!cpuRatios.empty())
    {
        const Spread ratio = SpreadOf(cpuRatios);
        state.counters["daemon_cpu_ms_per_image"] = SpreadOf(daemonCpuPerImage).median;
        state.counters["render_cpu_ms_per_image"] = SpreadOf(renderCpuPerImage).median;
        state.counters["daemon_to_render_cpu"] = ratio.median;
        state.counters["daemon_to_render_cpu_lowest"] = ratio.lowest;
        state.counters["daemon_to_render_cpu_highest"] = ratio.highest;
    }
}

BENCHMARK(BM_DaemonLongRun)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DaemonScaleOut)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(2);
// Three iterations: the CPU ratio's spread is taken over them.
BENCHMARK(BM_DaemonSmallChanges)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
