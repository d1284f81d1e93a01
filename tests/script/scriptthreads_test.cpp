// Hosts on several threads at once: each thread's engine is its own, and
// the tables they share (modules, usertype keys) are only read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "script/luaobject.h"
#include "script/zvscript.h"
#include "script_fixture.h"

namespace scriptthreads_test
{

using namespace ScriptFixture;

namespace
{

constexpr int threads = 4;

// Runs scriptOf(t) on an engine of API version versionOf(t) on thread t,
// all threads at once, prepare (when given) applied to each engine first;
// what each script's result() gives, empty where it failed.
std::vector<std::string> RunSideBySide(const std::function<std::string(int)> &scriptOf,
                                       const std::function<int(int)> &versionOf,
                                       const std::function<void(zvscript &)> &prepare = {})
{
    std::vector<std::string> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [t, &results, &scriptOf, &versionOf, &prepare]
            {
                Error e;
                zvscript host(1, versionOf(t), &e);
                if (prepare) prepare(host);
                if (!host.runString(scriptOf(t).c_str(), &e)) return;
                std::any value = host.callFunction("result", &e);
                if (auto *object = std::any_cast<LuaObject>(&value)) object->AsString(results[t]);
            });
    for (auto &worker : workers)
        worker.join();
    return results;
}

int CurrentVersion(int)
{
    return 20191;
}

} // namespace

TEST(ScriptThreads, EnginesRunSideBySide)
{
    const std::vector<std::string> results = RunSideBySide(
        [](int t)
        {
            return "local cjson = require 'cjson'\nlocal s = 0\n"
                   "for i = 1, 20000 do s = s + #cjson.encode({i, 'x'}) end\n"
                   "function result() return tostring(s) .. '/' .. " +
                   std::to_string(t) + " end";
        },
        CurrentVersion, [](zvscript &host) { host.SetMemoryLimit(64 * 1024 * 1024); });
    for (int t = 0; t < threads; ++t)
        // Each encoding is the number's digits and 6 more: 88894 digits
        // for 1 to 20000, and 6 * 20000.
        EXPECT_EQ(results[t], "208894/" + std::to_string(t));
}

TEST(ScriptThreads, LibraryTypesSideBySide)
{
    // The library types' registrations and the objects scripts make of
    // them belong to each engine alone.
    const std::vector<std::string> results = RunSideBySide(
        [](int)
        {
            return "local Z = Vorla.Core.ZVAPI\n"
                   "local n = 0\n"
                   "for i = 1, 2000 do\n"
                   "  local err = Z.Error.new()\n"
                   "  err:Set(3, 'x' .. i)\n"
                   "  local id = err:GetId(0)\n"
                   "  err:Clear()\n"
                   "  local cu = Z.ClientUser.new()\n"
                   "  cu.data = id\n"
                   "  local fs = Z.FileSys.new(i)\n"
                   "  fs.Truncate = function() end\n"
                   "  n = n + #cu.data:fmt() + fs.data\n"
                   "end\n"
                   "function result() return tostring(n) end";
        },
        [](int t) { return t % 2 ? 1 : 20191; });
    // The text lengths of 'x1' to 'x2000' and the sum of 1 to 2000.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(results[t], std::to_string(2000 + 9 + 180 + 2700 + 4004 + 2001000)) << t;
}

TEST(ScriptThreads, DatabaseAndUrlModulesSideBySide)
{
    // The modules open in every engine at once (libcurl's one-time set-up
    // among them); each engine's databases and handles are its own.
    const std::vector<std::string> results = RunSideBySide(
        [](int t)
        {
            return "local db = lsqlite3.open_memory()\n"
                   "db:create_function('twice', 1, function(ctx, x) ctx:result(x * 2) end)\n"
                   "db:exec('create table t(a)')\n"
                   "local insert = db:prepare('insert into t values(twice(?))')\n"
                   "for i = 1, 2000 do insert:bind_values(i) insert:step() insert:reset() end\n"
                   "insert:finalize()\n"
                   "local sum for s in db:urows('select sum(a) from t') do sum = s end\n"
                   "local safe = _G['lcurl.safe']\n"
                   "local _, failure = safe.easy{url = 'file:///etc/passwd'}:perform()\n"
                   "function result() return sum .. '/' .. failure:name() .. '/' .. " +
                   std::to_string(t) + " end";
        },
        CurrentVersion);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(results[t], "4002000/UNSUPPORTED_PROTOCOL/" + std::to_string(t));
}

TEST(ScriptThreads, EachEngineKeepsItsOwnTimeLimit)
{
    // Each engine's timer signals the thread that runs it: engines with a
    // far limit run their work to the end, several times (each run arms and
    // disarms), while the others' limits fall due around them, and each
    // endless loop stops at its own engine's limit.  The last host runs
    // first on this thread, then on another: its timer moves with it.
    constexpr int hosts = threads + 1;
    const char *work = "local function fib(n) if n < 2 then return n end "
                       "return fib(n - 1) + fib(n - 2) end\n"
                       "result = fib(18)";
    std::vector<std::unique_ptr<zvscript>> made(hosts);
    std::vector<std::string> outcomes(hosts);
    std::vector<Error> errors(hosts);
    for (int t = 0; t < hosts; ++t)
    {
        made[t] = std::make_unique<zvscript>(1, 20191, &errors[t]);
        made[t]->SetTimeLimit(t % 2 ? 3600LL * 1000000000LL : 300 * 1000000LL);
    }
    ASSERT_TRUE(made[hosts - 1]->runString(work, &errors[hosts - 1])) << Text(errors[hosts - 1]);
    std::vector<std::thread> workers;
    for (int t = 0; t < hosts; ++t)
        workers.emplace_back(
            [t, work, &made, &outcomes, &errors]
            {
                zvscript &host = *made[t];
                Error &e = errors[t];
                for (int run = 0; run < 3; ++run)
                    if (!host.runString(work, &e)) return;
                if (t % 2)
                {
                    if (host.runString("for i = 1, 3000000 do end", &e)) outcomes[t] = "ended";
                }
                else if (!host.runString("while true do end", &e))
                    outcomes[t] = "stopped";
            });
    for (auto &worker : workers)
        worker.join();
    for (int t = 0; t < hosts; ++t)
    {
        SCOPED_TRACE(t);
        if (t % 2)
        {
            EXPECT_EQ(outcomes[t], "ended") << Text(errors[t]);
            EXPECT_FALSE(made[t]->Cancelled());
        }
        else
        {
            EXPECT_EQ(outcomes[t], "stopped");
            EXPECT_EQ(Text(errors[t]), "Script ran over time limit of 00:00:00.");
        }
    }
    made.clear();
}

} // namespace scriptthreads_test
