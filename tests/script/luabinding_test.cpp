// The binding layer: usertypes with methods and properties, overloads,
// argument checks with their texts, protected calls, and errors raised
// from inside bindings that hold strings and containers (their destructors
// run; AddressSanitizer's leak check at exit shows nothing left).

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "script/luaprotectedfunction.h"
#include "script/luastate.h"
#include "script/luausertype.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"

namespace luabinding_test
{

using namespace ScriptFixture;

namespace
{

// Registers a small usertype and three plain functions in a host's Lua state, then drives them
// from scripts and compares the printed output and error texts; the last tests go the other way
// and call Lua functions from C++ through LuaProtectedFunction. BindingTest makes a new host for
// each test, so a memory limit or a global set in one does not reach the next. This counter is
// shared by the whole program and grows with each Tracker destroyed, so a test sets it to 0 before
// it counts.
int destroyed = 0;

struct Tracker
{
    std::string text = std::string(200, 't'); // on the heap, so a lost one leaks
    ~Tracker() { ++destroyed; }
};

class Counter
{
public:
    Counter() = default;
    explicit Counter(long long start) : value(start) {}
    long long Add(long long step) { return value += step; }
    long long Value() const { return value; }
    void SetValue(long long v) { value = v; }
    std::string Name() const { return "counter"; }

private:
    long long value = 0;
};

lua_State *StateOf(zvscript &host)
{
    return static_cast<LuaState *>(host.Engine()->bindingState())->State();
}

void Register(lua_State *L)
{
    LuaUsertype<Counter> type(L, "Counter");
    // The overload is chosen by number and type of arguments: new() starts at 0, new(5) at 5, and
    // new('x') or new(1, 2) matches neither.
    type.Constructor(
            LuaOverload([] { return Counter(); }, [](long long start) { return Counter(start); }))
        .Method("add", &Counter::Add)
        .Property("value", &Counter::Value, &Counter::SetValue)
        .ReadOnly("name", &Counter::Name)
        .Meta("__tostring",
              [](Counter &c) { return "Counter(" + std::to_string(c.Value()) + ")"; });
    lua_pushglobaltable(L);
    type.Publish(-1);
    lua_pop(L, 1);

    lua_pushglobaltable(L);
    // The exception leaves while a Tracker, a vector and a map are alive; its what() text becomes
    // the Lua error message as it is.
    LuaFunction::Push(L,
                      [](std::string text) -> std::string
                      {
                          Tracker held;
                          std::vector<std::string> parts(50, text);
                          std::map<std::string, std::string> index{{text, text}};
                          throw std::runtime_error("thrown while holding " +
                                                   std::to_string(parts.size()) + " parts");
                      });
    lua_setfield(L, -2, "throwing");
    LuaFunction::Push(L,
                      [L](std::string text) -> int
                      {
                          Tracker held;
                          std::vector<std::string> parts(50, text);
                          // luaL_error does not return; the return only satisfies the compiler.
                          // The held objects are destroyed only if Lua's error unwinds the C++
                          // frames, as a plain longjmp would skip them.
                          return luaL_error(L, "raised while holding %d parts",
                                            static_cast<int>(parts.size()));
                      });
    lua_setfield(L, -2, "raising");
    LuaFunction::Push(L, [](long long n, std::string s, bool flag)
                      { return s + std::to_string(n) + (flag ? "!" : ""); });
    lua_setfield(L, -2, "typed");
    lua_pop(L, 1);
}

class BindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(e.Test());
        Register(StateOf(host));
        ASSERT_TRUE(host.runString(OutputPrelude, &e));
    }

    std::string Run(const char *script)
    {
        Error run;
        EXPECT_TRUE(host.runString(OutputPrelude, &run));
        EXPECT_TRUE(host.runString(script, &run)) << Text(run);
        return Collected(host);
    }

    // Declared before host, whose constructor takes its address.
    Error e;
    zvscript host{1, 20191, &e};
};

} // namespace

TEST_F(BindingTest, UsertypeMethodsAndProperties)
{
    // 5 + 2 gives 7 for add, value and tostring alike; after value = 40 the next add gives 42,
    // while a new Counter still starts at 0.
    EXPECT_EQ(Run("local c = Counter.new(5)\nprint(c:add(2), c.value, c.name, tostring(c))\n"
                  "c.value = 40\nprint(c:add(2), Counter.new().value)"),
              "7\t7\tcounter\tCounter(7)\n42\t0\n");
}

TEST_F(BindingTest, ErrorTexts)
{
    struct Case
    {
        const char *call;
        const char *message;
    };
    // Indexes count from the first argument, and for a method that is the object: add(1.5) fails
    // at index 2. Strings and numbers are not converted into each other, so typed refuses '1' as
    // an integer and 2 as a string, although plain Lua would often coerce both.
    const Case cases[] = {
        {"Counter.new('x')",
         "sol: no matching function call takes this number of arguments and the specified types"},
        {"Counter.new(1, 2)",
         "sol: no matching function call takes this number of arguments and the specified types"},
        {"Counter.new().name = 'y'", "sol: cannot write to a readonly property"},
        {"Counter.new().other = 1", "sol: cannot set new field on this usertype"},
        {"typed('1', 's', true)", "stack index 1, expected integer, received string"},
        {"typed(1, 2, true)", "stack index 2, expected string, received number"},
        {"typed(1, 's', 'x')", "stack index 3, expected boolean, received string"},
        {"local c = Counter.new() c.add({}, 1)", "stack index 1, expected Counter, received table"},
        {"Counter.new():add(1.5)", "stack index 2, expected integer, received number"},
    };
    for (const Case &c : cases)
    {
        // pcall returns false and the message; select(2, ...) keeps the message, which may have a
        // position in front, hence the search with find.
        const std::string script =
            std::string("print(select(2, pcall(function() ") + c.call + " end)))";
        const std::string out = Run(script.c_str());
        EXPECT_NE(out.find(c.message), std::string::npos) << c.call << " gave " << out;
    }
    EXPECT_EQ(Run("print(typed(3, 'n', true))"), "n3!\n");
}

TEST_F(BindingTest, ErrorsFromBindingsRunTheirDestructors)
{
    destroyed = 0;
    // Called directly by pcall, a C function, raising has no Lua line to report, so luaL_error
    // adds no position here.
    EXPECT_EQ(Run("print(pcall(throwing, 'x'))\nprint(pcall(raising, 'y'))"),
              "false\tthrown while holding 50 parts\n"
              "false\traised while holding 50 parts\n");
    EXPECT_EQ(destroyed, 2);

    // Uncaught, through the engine's run and function call.
    destroyed = 0;
    Error run;
    EXPECT_FALSE(host.runString("raising('z')", &run));
    // Here a Lua chunk makes the call, so luaL_error puts the chunk's name and line before the
    // text; the thrown exception below gets none.
    EXPECT_EQ(Text(run),
              "Lua runtime error:  [string \"raising('z')\"]:1: raised while holding 50 parts.");
    Error define;
    ASSERT_TRUE(host.runString("function viaCall() throwing('w') end", &define));
    Error call;
    EXPECT_FALSE(host.callFunction("viaCall", &call).has_value());
    EXPECT_EQ(Text(call), "Lua runtime error:  thrown while holding 50 parts.");
    EXPECT_EQ(destroyed, 2);
}

TEST_F(BindingTest, MemoryErrorsInsideBindings)
{
    // Past the limit, the binding's own allocations inside Lua fail; the
    // error unwinds through its frames like any other.
    destroyed = 0;
    // Counted from the memory in use, as the host already holds its libraries. 256 KiB is far
    // below the need of the loop, whose million kept strings have at least 66 characters.
    host.SetMemoryLimit(host.MemoryInUse() + 256 * 1024);
    Error run;
    EXPECT_FALSE(host.runString(
        "local t = {} for i = 1, 1e6 do t[i] = typed(i, ('x'):rep(64), true) end", &run));
    EXPECT_NE(Text(run).find("Script ran over memory limit of"), std::string::npos) << Text(run);
}

TEST_F(BindingTest, ProtectedCalls)
{
    lua_State *L = StateOf(host);
    Error define;
    ASSERT_TRUE(host.runString(
        "function pair(a, b) return a .. b, #a end\nfunction bad() error('bad', 0) end", &define));
    lua_getglobal(L, "pair");
    LuaProtectedFunction pair{LuaObject(L, -1)};
    lua_getglobal(L, "bad");
    LuaProtectedFunction bad{LuaObject(L, -1)};
    // The wrappers keep references of their own, so both functions can still be called after they
    // leave the stack.
    lua_pop(L, 2);
    ASSERT_TRUE(pair.Valid());

    LuaProtectedResult result = pair.Call(std::string("ab"), "cd");
    ASSERT_TRUE(result.valid) << result.error;
    ASSERT_EQ(result.values.size(), 2u);
    std::string text;
    long long length = 0;
    EXPECT_TRUE(result.values[0].AsString(text));
    EXPECT_TRUE(result.values[1].AsInteger(length));
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(length, 2);

    LuaProtectedResult failed = bad.Call();
    EXPECT_FALSE(failed.valid);
    EXPECT_EQ(failed.status, LUA_ERRRUN);
    EXPECT_EQ(failed.error, "bad");
    // Neither the good call nor the failed one leaves anything on the stack.
    EXPECT_EQ(lua_gettop(L), 0);

    // True is the answer for a call that failed (valid is false here); the Error then gets the Lua
    // text with the given method name before it.
    EXPECT_TRUE(zvscript::impl53::CheckCallResult("Lua", "ClientUserLua::Message", failed.valid,
                                                  failed.error.c_str(), &define));
    EXPECT_EQ(Text(define), "Lua runtime error:  ClientUserLua::Message: bad.");
}

TEST_F(BindingTest, ProtectedCallsPushTheirArgumentsInsideProtection)
{
    lua_State *L = StateOf(host);
    Error define;
    ASSERT_TRUE(host.runString("function size(a, b) return #a + #b end", &define));
    lua_getglobal(L, "size");
    LuaProtectedFunction size{LuaObject(L, -1)};
    lua_pop(L, 1);

    // The argument alone is past the limit: its push fails inside the
    // protected call, which reports Lua's memory error.
    host.SetMemoryLimit(host.MemoryInUse() + 64 * 1024);
    const std::string large(1024 * 1024, 'x');
    LuaProtectedResult result = size.Call(large, "y");
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.status, LUA_ERRMEM);
    // Lua's own fixed text; the message about the memory limit in the test above comes by way of
    // runString.
    EXPECT_EQ(result.error, "not enough memory");
    EXPECT_TRUE(result.values.empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, ProtectedCallErrorObjectsReadAsLuaShowsThem)
{
    const char *objects[] = {"42", "-7", "1.5", "3.0", "-0.0", "2^63", "1e100", "1/0", "-1/0"};
    const std::string dir = MakeTempDir();
    std::string oracle;
    // print shows what Lua makes of the number, for example 3.0 and not 3, or inf for 1/0. error
    // adds a position to strings only, so the numbers arrive unchanged.
    for (const char *object : objects)
        oracle += std::string("print(select(2, pcall(error, ") + object + ")))\n";
    WriteFile(dir + "/objects.lua", oracle);
    const std::string expected = RunInterpreter(dir + "/objects.lua");
    RemoveTree(dir);

    lua_State *L = StateOf(host);
    std::string shown;
    for (const char *object : objects)
    {
        Error define;
        // Defines raise anew for each object, so the function has to be fetched again after it.
        ASSERT_TRUE(host.runString(
            (std::string("function raise() error(") + object + ") end").c_str(), &define));
        lua_getglobal(L, "raise");
        LuaProtectedFunction raise{LuaObject(L, -1)};
        lua_pop(L, 1);
        LuaProtectedResult result = raise.Call();
        EXPECT_EQ(result.status, LUA_ERRRUN) << object;
        shown += result.error + "\n";
    }
    EXPECT_EQ(shown, expected);
}

} // namespace luabinding_test
