// Recovery from a dropped connection against the loopback test server: the
// server closes the link of a command before it answers, the scheduler's
// connection-retry flow asks the prompter (which proceeds at once; no
// back-off) and runs the command again on a new link. Timed from the
// moment the scheduler sees the drop to the retried command's done, against
// a fresh connect-and-run of the same command (a new link, the command, its
// done) through the same context in the same run. Both commands pass the
// same server rules, so the server's own work is alike on both sides.

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "op/connectionpool.h"
#include "op/context.h"
#include "op/errorprompter.h"
#include "op/registration.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "tags/registration.h"
#include "tests/testserver/testserver.h"

namespace
{

// Commands timed per benchmark, and the server's drop rules: one per
// command that is to be dropped, by a name no other command carries.
constexpr int timedCommands = 200;
constexpr int warmUpCommands = 5;
constexpr int dropRules = timedCommands + warmUpCommands;

using Clock = std::chrono::steady_clock;

void ensureApplication()
{
    static const bool ready = []
    {
        Bench::ensureCoreApplication("connectionrecovery_bench");
        Tags::registerTags();
        Op::registerOp();
        return true;
    }();
    (void)ready;
}

std::string scratchDir()
{
    static const std::string dir = Bench::makeScratchDir("recoverybench");
    return dir;
}

testserver::TestServer *server()
{
    static testserver::TestServer *s = []
    {
        const std::string dir = scratchDir();
        std::string rules;
        for (int i = 0; i < dropRules; ++i)
            rules += std::string(i ? ", " : "") + R"({"command": "counters", "match": "drop)" +
                     std::to_string(i) + R"(x", "do": "drop"})";
        const std::string scenario =
            R"({"protocol": [["server2", "49"]], "failures": [)" + rules + R"(],
                "commands": {"counters": [[["counter", "change"], ["value", "41"],
                                           ["func", "client-FstatInfo"]]]}})";
        auto *made = Bench::startServer({false, "", {"--log", "/dev/null"}}, scenario);
        Bench::keepClientStateIn(dir);
        return made;
    }();
    return s;
}

// Proceeds with every connection retry; nothing else is asked here.
class RetryingPrompter : public Op::ErrorPrompter
{
public:
    Result promptPassword(const Op::Configuration &, const Op::Message &, const QString &,
                          bool) override
    {
        return Cancel;
    }
    Result promptOldAndNewPassword(const Op::Configuration &, const Op::Message &) override
    {
        return Cancel;
    }
    Result promptMFAuth(const Op::Configuration &, const Op::Message &) override { return Cancel; }
    QString password() override { return QString(); }
    QString oldPassword() override { return QString(); }
    Result promptFingerprint(const Op::Configuration &, const Op::Message &) override
    {
        return Cancel;
    }
    Result promptConnection(const Op::Configuration &, const Op::Message &) override
    {
        return Proceed;
    }
};

// A context on the server with the retrying prompter and no back-off.
class Bench
{
public:
    Bench()
    {
        Op::Configuration config;
        config.setPort(QString::fromStdString(server()->Address()));
        config.setUser(QStringLiteral("bench"));
        config.setClient(QStringLiteral("bench"));
        context.setConfiguration(config);
        delete context.setErrorPrompter(new RetryingPrompter);
        Op::ConnectionRetry immediate;
        immediate.setDelays(0, 0);
        immediate.setLimit(1000000);
        context.scheduler()->setConnectionRetry(immediate);
        QObject::connect(context.scheduler(), &Op::Scheduler::statusChanged,
                         [this](Op::ConnectionStatus, Op::ConnectionStatus to, const Op::Message &)
                         {
                             if (to == Op::CS_Unavailable) dropSeen = Clock::now();
                         });
    }

    // Runs counters with the argument; true when it succeeded.
    bool run(const QString &argument)
    {
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Counters, QString());
        task->setTagged(true);
        task->addArgs({QStringLiteral("-e"), argument});
        bool ok = false;
        QObject::connect(task, &Op::Operation::done,
                         [this, &ok](const Op::Operation &op)
                         {
                             ok = op.succeeded();
                             doneAt = Clock::now();
                         });
        started = Clock::now();
        context.runOperation(task);
        if (!context.waitUntilIdle(30000)) return false;
        // Finished operations are deleted later, by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ok;
    }

    Op::Context context;
    Clock::time_point started;
    Clock::time_point dropSeen;
    Clock::time_point doneAt;
};

void BM_RecoverFromADroppedConnection(benchmark::State &state)
{
    ensureApplication();
    Bench bench;
    int next = 0;
    for (; next < warmUpCommands; ++next)
        if (!bench.run(QStringLiteral("drop%1x").arg(next)))
        {
            state.SkipWithError("the retried command failed");
            return;
        }
    double wholeSeconds = 0;
    for (auto _ : state)
    {
        if (next >= dropRules || !bench.run(QStringLiteral("drop%1x").arg(next++)))
        {
            state.SkipWithError("the retried command failed");
            break;
        }
        if (bench.dropSeen < bench.started)
        {
            state.SkipWithError("the server did not drop the command");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(bench.doneAt - bench.dropSeen).count());
        wholeSeconds += std::chrono::duration<double>(bench.doneAt - bench.started).count();
    }
    // From the schedule of the command that was dropped, for scale.
    state.counters["whole_ms"] =
        benchmark::Counter(1000 * wholeSeconds / double(state.iterations()));
}

void BM_FreshConnectAndRun(benchmark::State &state)
{
    ensureApplication();
    Bench bench;
    Op::ConnectionPool *pool = bench.context.scheduler()->connectionPool();
    for (int i = 0; i < warmUpCommands; ++i)
        if (!bench.run(QStringLiteral("fresh%1x").arg(i)))
        {
            state.SkipWithError("the command failed");
            return;
        }
    int next = 0;
    for (auto _ : state)
    {
        // Untimed: the pooled link is closed, so the command connects anew.
        pool->idleTimeout();
        if (!bench.run(QStringLiteral("fresh%1x").arg(next++)))
        {
            state.SkipWithError("the command failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(bench.doneAt - bench.started).count());
    }
}

} // namespace

BENCHMARK(BM_RecoverFromADroppedConnection)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(timedCommands);
BENCHMARK(BM_FreshConnectAndRun)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(timedCommands);
