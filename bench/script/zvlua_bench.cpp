// "fstat" over 10^4 depot files from the loopback test server, run by a
// script through a "ZV" object (the output becomes a Lua array of 10^4
// tables) against the same command through ClientApi with a C++
// ClientUser that copies every record into a vector of maps, in the same
// run.  Both sides keep one connection open; each iteration runs both in
// turn, so both see the same server and load; the counters are the median
// ratio script / C++ with its lowest and highest over the iterations.
//
// Run: build/release/script/script_bench --benchmark_filter=ZVFstat

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "client/clientapi.h"
#include "client/clientuser.h"
#include "script/zvscript.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/testserver/testserver.h"

namespace
{

const int fileCount = 10000;

std::string Scenario()
{
    std::string json = R"({"protocol": [["server2", "49"]], "depot": {)";
    for (int i = 0; i < fileCount; ++i)
    {
        if (i) json += ",";
        json += "\"//depot/d" + std::to_string(i % 50) + "/f" + std::to_string(i) +
                ".txt\": {\"text\": \"x\"}";
    }
    return json + "}}";
}

class CollectingUser : public ClientUser
{
public:
    void OutputStat(StrDict *record) override
    {
        std::map<std::string, std::string> &row = rows.emplace_back();
        StrRef name, value;
        for (int i = 0; record->VarAt(i, name, value); ++i)
            row.emplace(std::string(name.Text(), name.Length()),
                        std::string(value.Text(), value.Length()));
    }
    std::vector<std::map<std::string, std::string>> rows;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ZVFstat(benchmark::State &state)
{
    testserver::TestServer server;
    std::string error;
    if (!server.SetScenario(Scenario(), &error) || !server.Start(&error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    Error e;
    zvscript host(1, 20191, &e);
    const std::string setup = "zv = ZV.ZV.new()\nzv.port = '" + server.Address() +
                              "'\nzv.user = 'bench'\nzv.client = 'ws'\nzv:connect()\n";
    host.runString(setup.c_str(), &e);
    ClientApi api;
    api.SetPort(server.Address().c_str());
    api.SetUser("bench");
    api.SetClient("ws");
    api.Init(&e);
    if (e.Test())
    {
        state.SkipWithError("no connection");
        return;
    }

    std::vector<double> ratios;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        host.runString("local r = zv:run('fstat', '//depot/...')\n"
                       "assert(#r == 10000 and r[1].depotFile)\n",
                       &e);
        const double script = Seconds(start);

        start = std::chrono::steady_clock::now();
        CollectingUser ui;
        api.SetVar("tag");
        char arg[] = "//depot/...";
        char *argv[] = {arg};
        api.SetArgv(1, argv);
        api.Run("fstat", &ui);
        benchmark::DoNotOptimize(ui.rows.data());
        const double native = Seconds(start);
        if (ui.rows.size() != fileCount || e.Test())
        {
            state.SkipWithError("a side did not get every record");
            break;
        }
        ratios.push_back(script / native);
    }
    api.Final(&e);
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters["script/cpp median"] = ratios[ratios.size() / 2];
    state.counters["script/cpp min"] = ratios.front();
    state.counters["script/cpp max"] = ratios.back();
}

BENCHMARK(ZVFstat)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
