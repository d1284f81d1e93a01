// The agents at work. Printing 100 files of 1 MiB from the loopback test
// server into the temporary file store through print-to-file agents, whose
// commands the context spreads over its 8 pooled connections, against the
// same prints run one after the other over one client connection in the
// same run. And the attribute agent's upper-case hex text of a 1 MiB value
// (the daemon's PNG previews travel so), against xxd -p writing the hex of
// the same bytes, process start included.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "bench/benchserver.h"
#include "client/client.h"
#include "client/clientuser.h"
#include "coreutil/tempfile.h"
#include "obj/agency.h"
#include "obj/attributeagent.h"
#include "obj/printtofileagent.h"
#include "obj/registration.h"
#include "op/context.h"
#include "op/filespecarg.h"
#include "op/operation.h"
#include "op/registration.h"
#include "support/error.h"
#include "tags/registration.h"
#include "tests/testserver/testserver.h"

namespace
{

// The scenario, both print loops and their byte counts use this number, so changing it keeps them
// in step.
constexpr int fileCount = 100;
// Has to stay a multiple of 16, because the scenario builds each file by repeating a 16-character
// text fileBytes / 16 = 65536 times.
constexpr int fileBytes = 1 << 20;

void ensureApplication()
{
    // The initializer of a static local runs once, so each benchmark can call this first without
    // registering anything twice. The application object is made before the three registrations.
    static const bool ready = []
    {
        Bench::ensureCoreApplication("agents_bench");
        Tags::registerTags();
        Op::registerOp();
        Obj::registerObj();
        return true;
    }();
    (void)ready;
}

std::string scratchDir()
{
    // makeScratchDir makes a new folder on each call; the static keeps one for the scenario, the
    // client state and the sequential prints to share.
    static const std::string dir = Bench::makeScratchDir("agentsbench");
    return dir;
}

// depotPath(7) gives //depot/img/f7.png. The scenario and both print benchmarks take their names
// from here, so that what is asked for is what the server holds.
QString depotPath(int i)
{
    return QStringLiteral("//depot/img/f%1.png").arg(i);
}

// One server for the whole run, holding the 100 files.
testserver::TestServer *server()
{
    // The first call starts the server and sets the environment; later calls return the same
    // pointer. The sequential benchmark calls server() for that side effect and ignores the
    // result.
    static testserver::TestServer *running = []
    {
        const std::string dir = scratchDir();
        const std::string scenario = dir + "/scenario.json";
        FILE *f = std::fopen(scenario.c_str(), "w");
        std::fprintf(f, "{\"protocol\": [[\"server2\", \"49\"]], \"depot\": {");
        // The comma goes before each entry except the first, which keeps the JSON list free of a
        // trailing one.
        for (int i = 0; i < fileCount; ++i)
            std::fprintf(f,
                         "%s\"%s\": {\"text\": \"0123456789abcdef\", \"repeat\": %d, "
                         "\"type\": \"binary\"}",
                         i ? ", " : "", depotPath(i).toUtf8().constData(), fileBytes / 16);
        std::fprintf(f, "}}");
        // Closing flushes the buffered text, so the scenario is complete on disk before the server
        // is given its path.
        std::fclose(f);
        testserver::Options options;
        options.script = scenario;
        options.args = {"--log-max-value", "16"};
        auto *s = Bench::startServer(options);
        Bench::useServerFromEnvironment(s->Address());
        Bench::keepClientStateIn(dir);
        return s;
    }();
    return running;
}

// Hands the agents their context and no stash. The context is borrowed, so it must outlive the
// agency; both users declare it first.
class BenchAgency : public Obj::Agency
{
public:
    explicit BenchAgency(Op::Context *context) : runner(context) {}
    Obj::Stash *stash() const override { return nullptr; }
    Op::Context *context() const override { return runner; }

private:
    Op::Context *runner;
};

// The context is set up once, outside the timed loop, and serves all iterations. An iteration
// starts 100 agents at once and then runs the event loop until each has reported.
void BM_PrintToFileAgentsOverPooledConnections(benchmark::State &state)
{
    ensureApplication();
    testserver::TestServer *s = server();
    Op::Configuration config;
    config.setPort(QString::fromStdString(s->Address()));
    config.setUser(QStringLiteral("bench"));
    config.setClient(QStringLiteral("bench"));
    Op::Context context;
    context.setMaxScheduledThreads(8);
    context.setConfiguration(config);
    BenchAgency agency(&context);
    for (auto _ : state)
    {
        int done = 0;
        int failed = 0;
        for (int i = 0; i < fileCount; ++i)
        {
            auto *agent = new Obj::PrintToFileAgent(&agency);
            // Connected before run(), so that a result reported during run() itself is counted
            // too.
            QObject::connect(
                agent, &Obj::AgentSingleShot::done,
                [&done, &failed](bool ok, const Obj::Agent &a)
                {
                    ++done;
                    // A print that reports success but names no local file counts as failed. The
                    // cast holds because this handler is connected to PrintToFileAgent objects
                    // alone.
                    if (!ok || static_cast<const Obj::PrintToFileAgent &>(a).localPath().isEmpty())
                        ++failed;
                });
            agent->setFileSpec(Op::FileSpecArg::fromEscaped(depotPath(i) + "#1"));
            agent->run();
        }
        QElapsedTimer limit;
        limit.start();
        // The limit of 300000 ms, five minutes, keeps a lost answer from hanging the benchmark;
        // the check below then reports it.
        while (done < fileCount && limit.elapsed() < 300000)
        {
            // No exec() runs here, so events queued for this thread are delivered by this call.
            // The short sleep after it keeps the wait from spinning on a core.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        if (done < fileCount || failed) state.SkipWithError("prints failed");
        // Clean-up is inside the timed loop, as the unlink of the sequential benchmark is, so both
        // sides pay for removing their files.
        TempFile::removeAll();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(fileCount) * fileBytes);
    // Outside the timed loop, and before the agency and the context are destroyed at the end of
    // the function.
    context.waitUntilIdle(10000);
}

// Discards info output and counts errors. One object serves the 100 prints of an iteration, so a
// single failed print is enough to fail the run.
class QuietUser : public ClientUser
{
public:
    void HandleError(Error *) override { ++errors; }
    void Message(Error *err) override
    {
        // Message also brings texts that are not errors; Test() tells them apart.
        if (err->Test()) ++errors;
    }
    void OutputInfo(char, const char *) override {}
    int errors = 0;
};

// Init and Final are timed as well, so the cost of the one connection is spread over the 100 files
// of an iteration.
void BM_SequentialPrintsOverOneClientApi(benchmark::State &state)
{
    ensureApplication();
    server();
    const std::string dir = scratchDir();
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        QuietUser ui;
        for (int i = 0; i < fileCount; ++i)
        {
            // SetArgv wants writable char pointers, so the arguments are named strings that live
            // until Run has returned. For i = 7 the command is print -o <dir>/seq-7.png
            // //depot/img/f7.png#1.
            std::string a0 = "-o", a1 = dir + "/seq-" + std::to_string(i) + ".png";
            std::string a2 = depotPath(i).toStdString() + "#1";
            char *argv[] = {a0.data(), a1.data(), a2.data()};
            client.SetArgv(3, argv);
            client.Run("print", &ui);
            ::unlink(a1.c_str());
        }
        client.Final(&e);
        if (ui.errors || e.Test()) state.SkipWithError("print failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(fileCount) * fileBytes);
}

// Takes the attrib commands and drops them: only the agent's own work is
// measured.
class DroppingContext : public Op::Context
{
public:
    qsizetype lastArgumentLength = 0;

protected:
    bool scheduleOperation(Op::Operation *op) override
    {
        // Read before the delete, which frees the arguments. With fewer than six arguments
        // value(5) is empty, so the length is 0 and the check after the benchmark's loop fails.
        lastArgumentLength = op->args().value(5).size();
        delete op;
        return false;
    }
};

// Repeatable bytes that vary without a random generator: the unsigned product wraps at 32 bits and
// its top byte is kept, giving 0x00, 0x9E, 0x3C for i = 0, 1, 2. The loop writes each byte, so the
// uninitialized start does not show.
QByteArray megabyteValue()
{
    QByteArray value(fileBytes, Qt::Uninitialized);
    for (int i = 0; i < value.size(); ++i)
        value[i] = char((i * 2654435761u) >> 24);
    return value;
}

void BM_AttributeAgentHexOfOneMegabyte(benchmark::State &state)
{
    ensureApplication();
    DroppingContext context;
    BenchAgency agency(&context);
    Obj::AttributeAgent agent(&agency);
    const QByteArray value = megabyteValue();
    const Op::FileSpecArg file = Op::FileSpecArg::fromEscaped(QStringLiteral("//depot/a.png#1"));
    for (auto _ : state)
        agent.setBinaryAttribute(file, QStringLiteral("thumb"), &value);
    // Hex takes two digits a byte, so 1048576 bytes must give 2097152 characters. The length is
    // that of the last iteration.
    if (context.lastArgumentLength != 2 * value.size()) state.SkipWithError("no hex argument");
    state.SetBytesProcessed(state.iterations() * value.size());
}

// Starts a new xxd in each iteration, and the rate counts input bytes, as the agent's benchmark
// does.
void BM_XxdHexOfOneMegabyte(benchmark::State &state)
{
    ensureApplication();
    const QByteArray value = megabyteValue();
    for (auto _ : state)
    {
        QProcess xxd;
        xxd.start(QStringLiteral("xxd"), {QStringLiteral("-p")});
        xxd.write(value);
        // xxd ends when its input ends; without this it would wait for more and the loop below
        // would not finish.
        xxd.closeWriteChannel();
        QByteArray out;
        // The second condition collects output still buffered after the process has ended. If xxd
        // cannot be started, the state is NotRunning, the loop ends and the size check reports it.
        while (xxd.state() != QProcess::NotRunning || xxd.bytesAvailable())
        {
            xxd.waitForReadyRead(100);
            out += xxd.readAllStandardOutput();
        }
        // Compared with less-than because xxd -p adds line ends, which make its output longer than
        // two characters a byte.
        if (out.size() < 2 * value.size()) state.SkipWithError("xxd failed");
    }
    state.SetBytesProcessed(state.iterations() * value.size());
}

} // namespace

// Real time, because the printing happens on other threads and in the server, which the CPU time
// of this thread would leave out.
BENCHMARK(BM_PrintToFileAgentsOverPooledConnections)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SequentialPrintsOverOneClientApi)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_AttributeAgentHexOfOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XxdHexOfOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();
