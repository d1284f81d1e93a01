// Parallel sync and submit of 64 files of 4 MiB against the loopback test
// server, through the framework's transfer (the sync and submit tasks on an
// Op::Connection, the workers on framework threads, completions through the
// main thread's event loop) on 1, 4 and 8 workers, against the client
// library's own ThreadedTransfer on the same counts, and against one
// connection moving the same files in sequence, in the same run. The server
// asks for 8 connections and net.parallel.max caps the count.
//
//   FrameworkSync/N, LibrarySync/N, FrameworkSequentialSync       files/s
//   FrameworkSubmit/N, LibrarySubmit/N, FrameworkSequentialSubmit  files/s
//
// (The one-connection rows are named apart from paralleltransfer_bench's
// SequentialSync, so that a filter picks one of them.)
//
// The test server is Python and digests every file it moves, so the figures
// compare the two transfers under the same server rather than measure the
// client alone.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/benchserver.h"
#include "client/client.h"
#include "client/clientuser.h"
#include "op/configuration.h"
#include "op/connection.h"
#include "op/connectionsettings.h"
#include "op/message.h"
#include "op/registration.h"
#include "op/task.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "support/tunables.h"

namespace
{

const int fileCount = 64;
const size_t fileSize = 4u << 20;

struct Servers
{
    Servers()
    {
        Bench::ensureCoreApplication("korvextransfer-bench");
        Op::registerOp();
        scratch = Bench::makeScratchDir("korvextransfer-bench");
        if (scratch.empty()) return;
        std::filesystem::create_directories(scratch + "/depot");
        std::mt19937_64 random(42);
        std::string block(fileSize, '\0');
        form = "Change:\tnew\n\nDescription:\n\tbench\n\nFiles:\n";
        for (int f = 0; f < fileCount; ++f)
        {
            Bench::fillRandom(block, random);
            // Appended, not "f" + ...: g++ 12 at -O3 warns (-Wrestrict) about
            // its own inlined copy in the operator+ form.
            std::string name = "f";
            name += std::to_string(f);
            name += ".bin";
            std::ofstream out(scratch + "/depot/" + name, std::ios::binary);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            form += "\t//depot/" + name + "\t# edit\n";
        }
        parallel.reset(start(R"(, "parallel": 8)"));
        sequential.reset(start(""));
        Bench::keepClientStateIn(scratch);
    }
    ~Servers()
    {
        parallel.reset();
        sequential.reset();
        std::error_code ignored;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
    }

    testserver::TestServer *start(const std::string &parallelism)
    {
        testserver::Options options;
        // The framework's connection refuses servers older than level 32;
        // the test server's default level is far below it. Log values are
        // cut short: logged whole, every 1 MiB block is escaped and written
        // again, and the server's log, not the transfer, sets the pace.
        options.args = {"--server2", "49", "--log-max-value", "32", "--depot", scratch + "/depot"};
        // Syncs write into a folder of their own; submits read the depot's
        // own folder as the workspace and keep nothing.
        const std::string sync = R"("sync": {"root": ")" + scratch + "/ws\"" + parallelism + "}";
        const std::string submit =
            R"("submit": {"root": ")" + scratch + R"(/depot", "store": false)" + parallelism + "}";
        return Bench::startServer(options,
                                  R"({"blockSize": 1048576, )" + sync + ", " + submit + "}");
    }

    std::string scratch;
    std::string form;
    std::unique_ptr<testserver::TestServer> parallel, sequential;
};

Servers &shared()
{
    static Servers servers;
    return servers;
}

// The plain library client of the submit: the form, and quiet otherwise.
class SubmitUser : public ClientUser
{
public:
    explicit SubmitUser(const std::string &form) : form(form) {}
    void InputData(StrBuf *buf, Error *) override { buf->Set(form.c_str()); }
    void HandleError(Error *) override { ++errors; }
    void Message(Error *err) override
    {
        if (err->GetSeverity() >= E_FAILED) ++errors;
    }
    void OutputInfo(char, const char *) override {}
    void OutputStat(StrDict *) override {}
    int errors = 0;

private:
    std::string form;
};

void runLibrary(benchmark::State &state, testserver::TestServer *server, const char *command)
{
    Bench::useServerFromEnvironment(server->Address());
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        SubmitUser ui(shared().form);
        char sync[] = "//depot/...";
        char input[] = "-i";
        char *argv[] = {std::string(command) == "sync" ? sync : input};
        client.SetArgv(1, argv);
        client.Run(command, &ui);
        client.Final(&e);
        if (client.GetErrors() || e.Test() || ui.errors) state.SkipWithError("command failed");
    }
}

void runFramework(benchmark::State &state, testserver::TestServer *server, Op::OperationType type)
{
    Op::Configuration config;
    config.setPort(QString::fromStdString(server->Address()));
    config.setUser(QStringLiteral("bench"));
    config.setClient(QStringLiteral("bench"));
    Op::ConnectionSettings settings;
    settings.setConfiguration(config);
    Op::Connection connection;
    connection.setSettings(settings);
    for (auto _ : state)
    {
        std::unique_ptr<Op::Task> task(Op::Task::create(type, QString()));
        task->setTagged(true);
        if (type == Op::OpTypes_h::OT_Sync)
            task->addArgs({"//depot/..."});
        else
        {
            task->addArgs({"-i"});
            task->setVariable("inputForm", QString::fromStdString(shared().form));
        }
        bool sent = false;
        QObject::connect(task.get(), &Op::Task::doneSent, [&](Op::Task *) { sent = true; });
        Op::Task *raw = task.get();
        Op::Connection *link = &connection;
        QThreadPool::globalInstance()->start(
            [raw, link]
            {
                raw->run(link);
                raw->postResult(Op::ResultItem(Op::ResultItem::Done));
            });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             if (sent) loop.quit();
                         });
        poll.start(1);
        loop.exec();
        QThreadPool::globalInstance()->waitForDone();
        if (!task->succeeded())
        {
            // The failure's own text, so that a failing row says why.
            static std::string why;
            why = "task failed: ";
            why += task->failureMessage().text().toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
}

bool ready(benchmark::State &state, testserver::TestServer *server)
{
    if (server && server->Port()) return true;
    state.SkipWithError("test server did not start");
    return false;
}

void count(benchmark::State &state)
{
    state.counters["files/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * fileCount), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileCount * fileSize));
}

void capped(benchmark::State &state, void (*body)(benchmark::State &))
{
    Tunables::Snapshot keep;
    Debug::SetLevels(("net.parallel.max=" + std::to_string(state.range(0))).c_str());
    body(state);
}

void FrameworkSync(benchmark::State &state)
{
    capped(state,
           [](benchmark::State &s)
           {
               if (!ready(s, shared().parallel.get())) return;
               runFramework(s, shared().parallel.get(), Op::OpTypes_h::OT_Sync);
               count(s);
           });
}

void LibrarySync(benchmark::State &state)
{
    capped(state,
           [](benchmark::State &s)
           {
               if (!ready(s, shared().parallel.get())) return;
               runLibrary(s, shared().parallel.get(), "sync");
               count(s);
           });
}

void FrameworkSequentialSync(benchmark::State &state)
{
    if (!ready(state, shared().sequential.get())) return;
    runFramework(state, shared().sequential.get(), Op::OpTypes_h::OT_Sync);
    count(state);
}

void FrameworkSubmit(benchmark::State &state)
{
    capped(state,
           [](benchmark::State &s)
           {
               if (!ready(s, shared().parallel.get())) return;
               runFramework(s, shared().parallel.get(), Op::OpTypes_h::OT_Submit);
               count(s);
           });
}

void LibrarySubmit(benchmark::State &state)
{
    capped(state,
           [](benchmark::State &s)
           {
               if (!ready(s, shared().parallel.get())) return;
               runLibrary(s, shared().parallel.get(), "submit");
               count(s);
           });
}

void FrameworkSequentialSubmit(benchmark::State &state)
{
    if (!ready(state, shared().sequential.get())) return;
    runFramework(state, shared().sequential.get(), Op::OpTypes_h::OT_Submit);
    count(state);
}

#define TRANSFER_BENCH(name)                                                                       \
    BENCHMARK(name)                                                                                \
        ->Arg(1)                                                                                   \
        ->Arg(4)                                                                                   \
        ->Arg(8)                                                                                   \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Iterations(3)

TRANSFER_BENCH(FrameworkSync);
TRANSFER_BENCH(LibrarySync);
BENCHMARK(FrameworkSequentialSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
TRANSFER_BENCH(FrameworkSubmit);
TRANSFER_BENCH(LibrarySubmit);
BENCHMARK(FrameworkSequentialSubmit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
