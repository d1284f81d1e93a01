// The daemon's start check: the full connection check (info, users,
// protects -m -h address, client -o, with the sniffers and the root choice)
// run through a context against the loopback test server, as wall time per
// check, against the same four commands run back to back through one
// connected ClientApi in the same run. The ratio is what the checker, the
// scheduler and the chain of operations cost over the bare commands.

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "op/connectionchecker.h"
#include "op/context.h"
#include "op/registration.h"
#include "support/error.h"
#include "tags/registration.h"
#include "tests/testserver/testserver.h"

namespace
{

constexpr int checksPerIteration = 200;

void ensureApplication()
{
    static const bool ready = []
    {
        Bench::ensureCoreApplication("connectioncheck_bench");
        Tags::registerTags();
        Op::registerOp();
        return true;
    }();
    (void)ready;
}

std::string scratchDir()
{
    static const std::string dir = Bench::makeScratchDir("checkbench");
    return dir;
}

// A user the server knows only through its authentication server, so the
// check runs all four steps.
testserver::TestServer *server()
{
    static testserver::TestServer *s = []
    {
        const std::string dir = scratchDir();
        QDir().mkpath(QString::fromStdString(dir + "/ws"));
        const std::string scenario = R"({"protocol": [["server2", "49"]], "commands": {
          "info": [[["userName", "*unknown*"], ["authServer", "auth:1667"], ["clientName", "bench"],
                    ["clientHost", "benchhost"], ["clientAddress", "127.0.0.1"], ["func", "client-FstatInfo"]]],
          "users": [[["User", "bench"], ["func", "client-FstatInfo"]]],
          "protects": [[["permMax", "write"], ["func", "client-FstatInfo"]]],
          "client": [[["Client", "bench"], ["Host", "benchhost"], ["Root", ")" +
                                     dir + R"(/ws"], ["View0", "//depot/... //bench/..."],
                      ["func", "client-FstatInfo"]]]}})";
        auto *made = Bench::startServer({false, "", {"--log", "/dev/null"}}, scenario);
        Bench::keepClientStateIn(dir);
        return made;
    }();
    return s;
}

class QuietUser : public ClientUser
{
public:
    void HandleError(Error *) override {}
    void Message(Error *) override {}
    void OutputInfo(char, const char *) override {}
    void OutputStat(StrDict *) override {}
};

void BM_ConnectionCheckThroughContext(benchmark::State &state)
{
    ensureApplication();
    Op::Context context;
    Op::Configuration config;
    config.setPort(QString::fromStdString(server()->Address()));
    config.setUser(QStringLiteral("bench"));
    config.setClient(QStringLiteral("bench"));
    context.setConfiguration(config);
    Op::ConnectionChecker checker(&context);
    // The first check makes the pooled link.
    if (checker.check(Op::OpTypes_h::CCR_CheckClient) != Op::OpTypes_h::CCS_Ok)
        state.SkipWithError("the connection check failed");

    for (auto _ : state)
    {
        for (int i = 0; i < checksPerIteration; ++i)
            checker.check(Op::OpTypes_h::CCR_CheckClient);
        // Finished operations are deleted later, by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetItemsProcessed(state.iterations() * checksPerIteration);
}

void BM_FourCommandsThroughOneClientApi(benchmark::State &state)
{
    ensureApplication();
    ClientApi client;
    client.SetPort(server()->Address().c_str());
    client.SetUser("bench");
    client.SetClient("bench");
    Error e;
    client.Init(&e);
    QuietUser ui;
    char users[] = "bench";
    char m[] = "-m";
    char h[] = "-h";
    char address[] = "127.0.0.1";
    char o[] = "-o";
    char *const usersArgs[] = {users};
    char *const protectsArgs[] = {m, h, address};
    char *const clientArgs[] = {o};
    // Tagged, as the check's steps are.
    auto runAll = [&]
    {
        client.SetVar("tag", "yes");
        client.Run("info", &ui);
        client.SetVar("tag", "yes");
        client.SetArgv(1, usersArgs);
        client.Run("users", &ui);
        client.SetVar("tag", "yes");
        client.SetArgv(3, protectsArgs);
        client.Run("protects", &ui);
        client.SetVar("tag", "yes");
        client.SetArgv(1, clientArgs);
        client.Run("client", &ui);
    };
    runAll();

    for (auto _ : state)
    {
        for (int i = 0; i < checksPerIteration; ++i)
            runAll();
    }
    Error end;
    client.Final(&end);
    state.SetItemsProcessed(state.iterations() * checksPerIteration);
}

} // namespace

BENCHMARK(BM_ConnectionCheckThroughContext)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_FourCommandsThroughOneClientApi)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
