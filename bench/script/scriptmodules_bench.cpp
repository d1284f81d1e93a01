// The database and URL-transfer modules against the programs on the same
// work, in the same run (wall times, turn by turn):
//   - 10^5 rows inserted in one transaction: a prepared statement of
//     "lsqlite3" through the engine, against the sqlite3 program running
//     the same SQL from a file;
//   - 100 GETs of 1 MiB from a loopback python3 http.server: one "lcurl"
//     easy handle, against one curl program fetching the same URLs.
//
// Run: build/release/script/scriptmodules_bench --benchmark_repetitions=3
//      --benchmark_report_aggregates_only=true
// and compare Module/<work> with Program/<work>.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../tests/script/loopback_fixture.h"
#include "../../tests/script/script_fixture.h"
#include "script/zvscript.h"

namespace
{

const int rows = 100000;
const int gets = 100;
const char *const getPath = "/bytes/1048576";

struct Setting
{
    std::string dir;
    LoopbackFixture::HttpServer server;
    bool started = false;
};

Setting &Shared()
{
    static Setting setting;
    if (!setting.started)
    {
        setting.dir = ScriptFixture::MakeTempDir();
        setting.started = setting.server.Start(setting.dir, false);
    }
    return setting;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads script into a fresh engine, then times call, turn by turn.
void TimeScriptCall(benchmark::State &state, const char *script, const std::string &call,
                    const char *failure)
{
    Error e;
    zvscript host(1, 20191, &e);
    if (!host.runString(script, &e))
    {
        state.SkipWithError("script failed");
        return;
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!host.runString(call.c_str(), &e))
        {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(Seconds(start));
    }
}

// Times the shell command, turn by turn; removeFirst (when given) is
// removed before each turn, untimed.
void TimeCommand(benchmark::State &state, const std::string &command, const char *failure,
                 const char *removeFirst = nullptr)
{
    for (auto _ : state)
    {
        if (removeFirst) std::remove(removeFirst);
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(Seconds(start));
    }
}

const char *insertScript = R"lua(
local sqlite3 = require 'lsqlite3'
function run(path, rows)
  os.remove(path)
  local db = assert(sqlite3.open(path))
  db:exec('create table t(id integer, name text, value real)')
  db:exec('begin')
  local insert = db:prepare('insert into t values(?, ?, ?)')
  for i = 1, rows do
    insert:bind_values(i, 'text' .. i, i * 0.5)
    insert:step()
    insert:reset()
  end
  insert:finalize()
  db:exec('commit')
  db:close()
end
)lua";

void ModuleInsert(benchmark::State &state)
{
    Setting &setting = Shared();
    const std::string path = setting.dir + "/module.db";
    TimeScriptCall(state, insertScript, "run('" + path + "', " + std::to_string(rows) + ")",
                   "insert failed");
}

void ProgramInsert(benchmark::State &state)
{
    Setting &setting = Shared();
    const std::string sql = setting.dir + "/insert.sql";
    std::string text = "create table t(id integer, name text, value real);\nbegin;\n";
    for (int i = 1; i <= rows; ++i)
        text += "insert into t values(" + std::to_string(i) + ", 'text" + std::to_string(i) +
                "', " + std::to_string(i * 0.5) + ");\n";
    text += "commit;\n";
    ScriptFixture::WriteFile(sql, text);
    const std::string path = setting.dir + "/program.db";
    TimeCommand(state, "sqlite3 '" + path + "' < '" + sql + "'", "sqlite3 failed", path.c_str());
}

const char *getScript = R"lua(
local lcurl = require 'lcurl'
function run(url, count)
  local size = 0
  local e = lcurl.easy{url = url, writefunction = function(s) size = size + #s end}
  for i = 1, count do e:perform() end
  e:close()
  assert(size == count * 1048576)
end
)lua";

void ModuleGet(benchmark::State &state)
{
    Setting &setting = Shared();
    if (!setting.started)
    {
        state.SkipWithError("server did not start");
        return;
    }
    TimeScriptCall(state, getScript,
                   "run('" + setting.server.Base() + getPath + "', " + std::to_string(gets) + ")",
                   "transfer failed");
}

void ProgramGet(benchmark::State &state)
{
    Setting &setting = Shared();
    if (!setting.started)
    {
        state.SkipWithError("server did not start");
        return;
    }
    // One curl for all URLs, as one handle serves them all in the module.
    const std::string config = setting.dir + "/urls.conf";
    std::string text;
    for (int i = 0; i < gets; ++i)
        text += "url = \"" + setting.server.Base() + getPath + "\"\noutput = \"/dev/null\"\n";
    ScriptFixture::WriteFile(config, text);
    TimeCommand(state, "curl -s -f -K '" + config + "'", "curl failed");
}

} // namespace

BENCHMARK(ModuleInsert)->Name("Module/insert_1e5")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramInsert)
    ->Name("Program/insert_1e5")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ModuleGet)->Name("Module/get_100x1MiB")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramGet)->Name("Program/get_100x1MiB")->UseManualTime()->Unit(benchmark::kMillisecond);
