// The Lua engine (with its allocator, instruction hook and limits in
// force) against the lua5.3 interpreter on the same CPU-bound scripts, in
// the same run.  The interpreter runs as a process; its processor time
// (user and system, from the children's resource usage) is its iteration
// time, less its start-up measured on an empty script in the same
// benchmark.  Compare the engine's CPU column with the interpreter's time:
// on a loaded machine processor times wander far less than wall times.
//
// Run: build/release/script/script_bench --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
// and compare Engine/<script> with Interpreter/<script>.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "script/zvscript.h"

namespace
{

struct BenchScript
{
    const char *name;
    const char *body; // defines run()
};

const BenchScript scripts[] = {
    {"fib27",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(27) end\n"},
    {"strings", "function run()\n"
                "  local t = {}\n"
                "  for i = 1, 200000 do t[#t + 1] = 'item' .. i end\n"
                "  local s = table.concat(t, ',')\n"
                "  local u = ''\n"
                "  for i = 1, 10000 do u = u .. string.format('%d;', i) end\n"
                "  return #s + #u\n"
                "end\n"},
};

std::string WriteScript(const std::string &text, const char *name)
{
    const std::string path = std::string("/tmp/script_bench_") + name + ".lua";
    std::ofstream(path) << text;
    return path;
}

double RunInterpreter(const std::string &path)
{
    const std::string command = "lua5.3 " + path + " > /dev/null";
    auto cpu = []
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double start = cpu();
    if (std::system(command.c_str()) != 0) return -1;
    return cpu() - start;
}

// With limits, the allocator and the count hook do their checks; without,
// as the client's own extensions run, there is no hook.
void Engine(benchmark::State &state, const BenchScript &script, bool limits)
{
    Error e;
    zvscript host(1, 20191, &e);
    if (limits)
    {
        host.SetMemoryLimit(1024 * 1024 * 1024);
        host.SetTimeLimit(3600LL * 1000000000LL);
    }
    if (!host.runString(script.body, &e))
    {
        state.SkipWithError("script failed");
        return;
    }
    for (auto _ : state)
    {
        Error call;
        benchmark::DoNotOptimize(host.callFunction("run", &call));
        if (call.Test())
        {
            state.SkipWithError("run failed");
            return;
        }
    }
}

void Interpreter(benchmark::State &state, const BenchScript &script)
{
    const std::string path = WriteScript(std::string(script.body) + "run()\n", script.name);
    const std::string empty = WriteScript("", "empty");
    for (auto _ : state)
    {
        const double startUp = RunInterpreter(empty);
        const double whole = RunInterpreter(path);
        if (whole < 0 || startUp < 0)
        {
            state.SkipWithError("lua5.3 failed");
            return;
        }
        state.SetIterationTime(whole > startUp ? whole - startUp : whole);
    }
}

[[maybe_unused]] const bool registered = []
{
    for (const BenchScript &script : scripts)
    {
        benchmark::RegisterBenchmark((std::string("Engine/") + script.name).c_str(),
                                     [&script](benchmark::State &s) { Engine(s, script, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("EngineNoLimits/") + script.name).c_str(),
                                     [&script](benchmark::State &s) { Engine(s, script, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Interpreter/") + script.name).c_str(),
                                     [&script](benchmark::State &s) { Interpreter(s, script); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
