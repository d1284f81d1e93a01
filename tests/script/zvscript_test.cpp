// The script host: engine choice, duration texts (date -u as the oracle
// for values under a day), binding set-ups, and the limits, which stay
// enforced after their first hit and keep a cancelled host from running.

#include <gtest/gtest.h>

#include <cstdio>

#include "script/luaobject.h"
#include "script/zvscript.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"
#include "support/platform/threadtimer.h"

namespace zvscript_test
{

using namespace ScriptFixture;

TEST(ScriptHost, DurationTexts)
{
    struct Case
    {
        int64_t seconds;
        const char *text;
    };
    const Case cases[] = {
        {90, "00:01:30"}, {36000, "10:00:00"}, {360000, "100:00:00"}, {59, "00:00:59"}};
    for (const Case &c : cases)
    {
        StrBuf out;
        zvscript::formatDuration(c.seconds * 1000000000 + 999999999, out);
        EXPECT_STREQ(out.Text(), c.text) << c.seconds;
        if (c.seconds < 86400)
        {
            const std::string command = "date -u -d @" + std::to_string(c.seconds) + " +%H:%M:%S";
            FILE *pipe = popen(command.c_str(), "r");
            char buffer[32] = {};
            ASSERT_TRUE(pipe && fgets(buffer, sizeof buffer, pipe));
            pclose(pipe);
            EXPECT_EQ(std::string(buffer), std::string(c.text) + "\n");
        }
    }
}

TEST(ScriptHost, UnknownEngineHasNone)
{
    Error e;
    zvscript host(2, 20191, &e);
    EXPECT_EQ(Text(e), "Internal error: zvscript::zvscript() bad case!");
    EXPECT_EQ(host.Engine(), nullptr);
    testing::internal::CaptureStdout();
    Error other;
    host.SetRealError(&other);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "zvscript::SetRealError() bad case!\n");
    Error run;
    EXPECT_FALSE(host.runString("x = 1", &run));
    EXPECT_FALSE(host.callFunction("f", &run).has_value());
    EXPECT_FALSE(host.hasFunction("f"));
}

TEST(ScriptHost, BindingSetups)
{
    Error e;
    zvscript host(1, 20191, &e);
    host.ConfigBinding(0, zvscript::ClientApiSetup([](ClientApi &) {}), &e);
    host.ConfigBinding(1, zvscript::ClientUserSetup([](ClientUserLua &) {}), &e);
    host.ConfigBinding(2, zvscript::OptionFilter([](SCR_BINDING_LUA_OPTS) { return true; }), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(host.ClientApiSetups().size(), 1u);
    EXPECT_EQ(host.ClientUserSetups().size(), 1u);
    EXPECT_EQ(host.OptionFilters().size(), 1u);

    Error badKind;
    host.ConfigBinding(3, zvscript::OptionFilter([](SCR_BINDING_LUA_OPTS) { return true; }),
                       &badKind);
    EXPECT_EQ(Text(badKind), "Internal error: zvscript::ConfigBinding() bad case!");
    Error badType;
    host.ConfigBinding(0, 42, &badType);
    EXPECT_EQ(Text(badType).rfind("Internal error: zvscript::ConfigBinding() error! ", 0), 0u)
        << Text(badType);
    EXPECT_EQ(host.ClientApiSetups().size(), 1u);
    EXPECT_EQ(host.OptionFilters().size(), 1u);
}

TEST(ScriptHost, NoLimitsNeverCancel)
{
    Error e;
    zvscript host(1, 20191, &e);
    ASSERT_TRUE(host.runString("local t = {} for i = 1, 200000 do t[i] = tostring(i) end", &e))
        << Text(e);
    EXPECT_FALSE(host.checkMem());
    EXPECT_FALSE(host.checkTime());
    EXPECT_FALSE(host.Cancelled());
    EXPECT_GT(host.RunTime(), 0);
}

TEST(ScriptHost, MemoryLimitStaysEnforced)
{
    const char *memoryMessage = "Script ran over memory limit of 1048576 bytes.";
    Error e;
    zvscript host(1, 20191, &e);
    host.SetMemoryLimit(1048576);
    // The script catches the first memory error and tries again: the
    // limit holds every time.
    EXPECT_FALSE(host.runString("caught = 0\n"
                                "for round = 1, 5 do\n"
                                "  local ok = pcall(function() local t = {} for i = 1, 1e7 do t[i] "
                                "= ('x'):rep(100) .. i end end)\n"
                                "  if not ok then caught = caught + 1 end\n"
                                "end\n"
                                "local t = {} for i = 1, 1e7 do t[i] = ('y'):rep(100) .. i end",
                                &e));
    EXPECT_EQ(Text(e), memoryMessage);
    EXPECT_TRUE(host.Cancelled());
    EXPECT_LT(host.MemoryInUse(), 1048576 + 65536);

    // A cancelled host runs nothing more.
    for (int i = 0; i < 2; ++i)
    {
        Error again;
        EXPECT_FALSE(host.runString("x = 1", &again));
        EXPECT_EQ(Text(again), memoryMessage);
    }
    Error call;
    EXPECT_FALSE(host.callFunction("print", &call).has_value());
    EXPECT_EQ(Text(call), memoryMessage);
}

TEST(ScriptHost, TimeLimitStopsLoopsThatDoNotAllocate)
{
    Error e;
    zvscript host(1, 20191, &e);
    host.SetTimeLimit(200 * 1000000LL);
    // The loop catches the hook's error and loops on: stopped again.
    EXPECT_FALSE(host.runString("while true do pcall(function() while true do end end) end", &e));
    EXPECT_EQ(Text(e), "Script ran over time limit of 00:00:00.");
    EXPECT_TRUE(host.Cancelled());
    Error again;
    EXPECT_FALSE(host.runString("x = 1", &again));
    EXPECT_EQ(Text(again), "Script ran over time limit of 00:00:00.");
}

TEST(ScriptHost, TimeLimitInFunctionCall)
{
    Error e;
    zvscript host(1, 20191, &e);
    ASSERT_TRUE(host.runString("function spin() local n = 0 while true do n = n + 1 end end", &e));
    host.SetTimeLimit(1000000000LL);
    EXPECT_FALSE(host.callFunction("spin", &e).has_value());
    EXPECT_EQ(Text(e), "Script ran over time limit of 00:00:01.");
}

TEST(ScriptHost, TimeLimitStopsCoroutines)
{
    // A coroutine has a hook of its own, so each loop below must be
    // stopped where it runs; the main state stops too once a coroutine hit
    // the limit, whatever the script catches.
    struct Case
    {
        const char *name;
        const char *before; // run under the same limit before the loop
        const char *loop;
        bool traced;
    };
    const Case cases[] = {
        {"wrapped", nullptr, "coroutine.wrap(function() while true do end end)()", false},
        {"made in an earlier run",
         "co = coroutine.create(function() coroutine.yield() while true do end end)\n"
         "assert(coroutine.resume(co))",
         "coroutine.resume(co)", false},
        {"caught and resumed again", "co = coroutine.wrap(function() while true do end end)",
         "while true do pcall(co) end", false},
        {"nested", nullptr,
         "coroutine.resume(coroutine.create(function()\n"
         "  coroutine.resume(coroutine.create(function() while true do end end))\n"
         "  while true do end\n"
         "end))\n"
         "while true do end",
         false},
        {"main loop, traced", nullptr, "local n = 0 while true do n = n + 1 end", true},
        {"coroutine, traced", nullptr, "coroutine.wrap(function() while true do end end)()", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        Error e;
        zvscript host(1, 20191, &e);
        if (c.traced) host.startTrace(1, "tracer", dir.c_str(), &e);
        host.SetTimeLimit(c.traced ? 100 * 1000000LL : 300 * 1000000LL);
        if (c.before)
        {
            ASSERT_TRUE(host.runString(c.before, &e)) << Text(e);
        }
        EXPECT_FALSE(host.runString(c.loop, &e));
        EXPECT_EQ(Text(e), "Script ran over time limit of 00:00:00.");
        EXPECT_TRUE(host.Cancelled());
        RemoveTree(dir);
    }
}

TEST(ScriptHost, FarTimeLimitLeavesTheRunningStateUnhooked)
{
    // The interpreter calls out on every instruction while a count hook
    // is set, so a run far from its limit has none; coroutines keep theirs,
    // and outside runs the main state has it.
    Error e;
    zvscript host(1, 20191, &e);
    lua_State *L = static_cast<zvscript::impl53 *>(host.Engine())->State();
    lua_pushcfunction(L,
                      [](lua_State *state)
                      {
                          lua_pushinteger(state, lua_gethookmask(state));
                          return 1;
                      });
    lua_setglobal(L, "hookmask");
    ASSERT_TRUE(host.runString("function probe()\n"
                               "  local co = coroutine.wrap(function() return hookmask() end)\n"
                               "  return hookmask() .. ' ' .. co()\n"
                               "end",
                               &e))
        << Text(e);
    struct Case
    {
        int64_t limit;
        const char *during;
        int after;
    };
    // (ThreadSanitizer holds the timer's signal back, so there the count
    // hook stays.)
    const bool atOnce = Platform::ThreadTimer::InterruptsAtOnce();
    const Case cases[] = {
        {0, "0 0", 0},
        {3600LL * 1000000000LL, atOnce ? "0 8" : "8 8", LUA_MASKCOUNT},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.limit);
        host.SetTimeLimit(c.limit);
        std::string during;
        std::any value = host.callFunction("probe", &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        ASSERT_TRUE(std::any_cast<LuaObject>(&value));
        std::any_cast<LuaObject>(&value)->AsString(during);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(lua_gethookmask(L), c.after);
    }
}

} // namespace zvscript_test
