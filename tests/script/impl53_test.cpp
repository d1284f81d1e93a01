// The Lua engine against the lua5.3 interpreter (Debian's lua5.3, with
// Debian's lua-cjson for the JSON cases): the same script files give the
// same output.  Then the engine's own surface: globals, calls, errors.

#include <gtest/gtest.h>

#include "script/luaobject.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"
#include "support/msgcatalog.h"

namespace impl53_test
{

using namespace ScriptFixture;

namespace
{

// Checks the embedded Lua engine in two ways: scripts from a table run both in a zvscript host and
// in the lua5.3 interpreter, and their outputs must agree; the later tests state the expected
// globals, results and error texts outright. For a table entry, the script goes to a file in the
// test's own folder, the host runs OutputPrelude and then that file, and what the host collected
// is compared with what the interpreter printed. A host refuses to run with an Error that is
// already set, so failing calls get an Error of their own.
struct OracleCase
{
    const char *name;
    const char *script;
};

// No expected output is kept here, so a script may print only what is the same in two separate
// runs: the pcall case prints the type of its error table, as the table itself would show an
// address. The cjson and argparse cases need those modules on both sides.
const OracleCase oracleCases[] = {
    {"format",
     "print(string.format('%5.2f|%-5d|%x|%q|%s|%g', 3.14159, 42, 255, 'a\\nb', nil, 1e20))"},
    {"patterns",
     "print(string.gsub('hello world', '(o)', '[%1]'))\n"
     "for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do print(k, v) end\n"
     "print(string.find('abc', 'b', 1, true), string.match('key = val', '(%w+)%s*=%s*(%w+)'))"},
    {"tables", "local t = {5, 3, 8, 1}\ntable.sort(t)\nprint(table.concat(t, ','), #t, select('#', "
               "table.unpack(t)))\n"
               "table.insert(t, 2, 9)\nprint(table.remove(t), table.concat(t, ' '))"},
    {"metatables", "local V = {}\nV.__index = V\nV.__add = function(a, b) return setmetatable({x = "
                   "a.x + b.x}, V) end\n"
                   "V.__tostring = function(v) return 'V(' .. v.x .. ')' end\n"
                   "print(tostring(setmetatable({x = 1}, V) + setmetatable({x = 2}, V)))\n"
                   "print(rawget(setmetatable({}, {__index = function() return 7 end}), 'k'))"},
    {"closures",
     "local function counter() local n = 0 return function() n = n + 1 return n end end\n"
     "local c = counter() c() c()\nprint(c(), counter()())"},
    {"coroutines",
     "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
     "print(coroutine.resume(co, 1))\nprint(coroutine.resume(co, "
     "10))\nprint(coroutine.resume(co))\n"
     "print(coroutine.status(co))\n"
     "local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end "
     "end)\nprint(gen(), gen(), gen())"},
    {"arithmetic",
     "print(7 // 2, 7.0 // 2, 7 % -3, -7 % 3, 2^10, 1 / 0, -1 / 0, math.maxinteger + 1 == "
     "math.mininteger)\n"
     "print(3 / 2, 3 | 4, 5 ~ 1, 1 << 62, math.type(1), math.type(1.0), 10 == 10.0, 0.1 + 0.2)\n"
     "print(math.tointeger(3.0), string.format('%.17g', 0.1), 9007199254740993, -0.0)"},
    {"pcall", "print(pcall(error, 'plain'))\nprint(select('#', pcall(error, {code = 1})), "
              "type(select(2, pcall(error, {code = 1}))))\n"
              "print(pcall(function() local x = nil; return x.y end))\n"
              "print(pcall(function() error('at level 1') end))\nprint(pcall(function() error('no "
              "position', 0) end))\n"
              "print(select(2, xpcall(function() return 1 + {} end, function(m) return 'handled: ' "
              ".. m end)))\n"
              "print(pcall(string.rep))"},
    {"goto", "for i = 1, 3 do\n  for j = 1, 3 do\n    if j == 2 then goto continue end\n    "
             "print(i, j)\n    ::continue::\n  end\nend"},
    {"strings", "print(('x'):rep(3, '-'), ('abc'):upper(), ('%d items'):format(3), #'\\u{48}\\65', "
                "('abc'):byte(1, -1))\n"
                "print(tostring(nil), tostring(true), tonumber('0x10'), tonumber('10', 2), "
                "tonumber(' 5 '), tonumber('z', 36))"},
    {"os_execute_status", "print(os.execute('exit 3'))\nprint(os.execute('exit "
                          "0'))\nprint(os.execute('kill -9 $$'))\nprint(os.execute())"},
    {"cjson_encode",
     "local cjson = require 'cjson'\nprint(cjson.encode({1, 2, 'three', true, false, "
     "cjson.null}))\n"
     "print(cjson.encode({key = 'va\"lue\\n/'}), cjson.encode(1.5), cjson.encode('\\1'))\n"
     "print(cjson.encode({{a = {1, {b = 2}}}}))"},
    {"cjson_decode",
     "local cjson = require 'cjson'\nlocal t = cjson.decode('{\"a\": [1, 2.5, \"x\", null, true], "
     "\"b\": {\"c\": -3e2}}')\n"
     "print(t.a[1], t.a[2], t.a[3], t.a[4] == cjson.null, t.a[5], t.b.c, math.type(t.a[1]))\n"
     "print(pcall(cjson.decode, '{bad'))\n"
     "local safe = require 'cjson.safe'\nprint(safe.decode('[1,'))"},
    {"argparse",
     "local argparse = require 'argparse'\nlocal p = argparse('prog', "
     "'Test')\np:argument('input')\n"
     "p:option('-o --output'):default('a.out')\nlocal args = p:parse({'in.txt', '-o', 'x'})\n"
     "print(args.input, args.output, argparse.version)"},
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = MakeTempDir(); }
    // TearDown runs even when an ASSERT ends the test early, so the folder goes in that case too.
    void TearDown() override { RemoveTree(dir); }
    std::string dir;
};

} // namespace

TEST_F(EngineTest, PlainScriptsGiveTheInterpretersOutput)
{
    for (const OracleCase &c : oracleCases)
    {
        SCOPED_TRACE(c.name);
        // Both sides run the same path because error messages carry the chunk name: error('at
        // level 1') gives a text that starts with this path and a line number.
        const std::string path = dir + "/" + c.name + ".lua";
        WriteFile(path, c.script);
        Error e;
        // A new host for each script keeps the globals and loaded modules of one case out of the
        // next.
        zvscript host(1, 20191, &e);
        ASSERT_TRUE(host.runString(OutputPrelude, &e)) << Text(e);
        EXPECT_TRUE(host.runFile(path.c_str(), &e)) << Text(e);
        EXPECT_EQ(Collected(host), RunInterpreter(path)) << c.script;
    }
}

TEST_F(EngineTest, GlobalsAndModulesAtStart)
{
    Error e;
    zvscript host(1, 20191, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_STREQ(host.language(), "Lua");
    // Pinned to the release, so a change of the embedded Lua has to change this line too.
    EXPECT_STREQ(host.languageVersion(), "5.3.6");
    ASSERT_TRUE(host.runString(OutputPrelude, &e));
    // Standard Lua 5.3 starts with four searchers, two of them for C libraries. The second line
    // shows that the globals cjson and cjson.safe are the very tables that require and
    // package.loaded give; the name with a dot has to be looked up through _G.
    ASSERT_TRUE(host.runString(
        "print(debug, utf8, package.loadlib, io.popen, #package.searchers, package.cpath)\n"
        "print(require('cjson') == cjson, type(_G['cjson.safe']), package.loaded['cjson.safe'] == "
        "_G['cjson.safe'])\n"
        "print(type(Vorla.Core.ZVAPI), type(ZV), Quarnel)",
        &e))
        << Text(e);
    // The preload and Lua-path searchers, then the embedded one.
    EXPECT_EQ(Collected(host), "nil\tnil\tnil\tnil\t3\t\n"
                               "true\ttable\ttrue\n"
                               "table\ttable\tnil\n");

    // API version 1 adds the global table Quarnel, which is nil in the 20191 host above.
    zvscript old(1, 1, &e);
    ASSERT_TRUE(old.runString("assert(type(Quarnel) == 'table')", &e)) << Text(e);
}

TEST_F(EngineTest, FunctionsByName)
{
    Error e;
    zvscript host(1, 20191, &e);
    ASSERT_TRUE(host.runString("function answer() return 42, 'more' end\nfunction nothing() end\n"
                               "function fails() error('broken', 0) end\nvalue = 1",
                               &e));
    // Only a function counts: value exists but is the number 1.
    EXPECT_TRUE(host.hasFunction("answer"));
    EXPECT_FALSE(host.hasFunction("value"));
    EXPECT_FALSE(host.hasFunction("missing"));

    std::any result = host.callFunction("answer", &e);
    long long number = 0;
    // The pointer form of any_cast gives null for a wrong or empty any, so the test stops here
    // instead of throwing on the next line.
    ASSERT_TRUE(std::any_cast<LuaObject>(&result));
    EXPECT_TRUE(std::any_cast<LuaObject>(result).AsInteger(number));
    EXPECT_EQ(number, 42);
    // A function without results gives a LuaObject that is nil; an empty any means that the call
    // failed.
    EXPECT_TRUE(std::any_cast<LuaObject>(host.callFunction("nothing", &e)).IsNil());
    EXPECT_FALSE(e.Test());

    struct Failing
    {
        const char *name;
        const char *message;
    };
    // The texts have no script position: fails raises at level 0, and the other two calls come
    // from C++, not from a line of Lua. The closing period is part of the client's message, not of
    // the Lua text.
    const Failing failing[] = {
        {"fails", "Lua runtime error:  broken."},
        {"value", "Lua runtime error:  attempt to call a number value."},
        {"missing", "Lua runtime error:  attempt to call a nil value."},
    };
    for (const Failing &f : failing)
    {
        Error call;
        EXPECT_FALSE(host.callFunction(f.name, &call).has_value()) << f.name;
        EXPECT_EQ(Text(call), f.message);
    }

    // With an Error already set the call is refused, although answer itself works, and the reason
    // is added to that Error.
    Error set;
    set.Set(MsgScript::ScriptError) << "earlier";
    EXPECT_FALSE(host.callFunction("answer", &set).has_value());
    EXPECT_NE(Text(set).find("Error object passed to scripting already set with an error."),
              std::string::npos);
    Error setForRun;
    setForRun.Set(MsgScript::ScriptError) << "earlier";
    EXPECT_FALSE(host.runString("x = 1", &setForRun));
}

TEST_F(EngineTest, LoadAndRuntimeErrorsBecomeClientErrors)
{
    struct Case
    {
        const char *text;
        const char *message;
    };
    // runString names the chunk after its text, which is why the script appears inside [string
    // "..."]. The first case fails at load, the other two while running.
    const Case cases[] = {
        {"x = = 1", "Lua runtime error:  [string \"x = = 1\"]:1: unexpected symbol near '='."},
        {"error('plain')", "Lua runtime error:  [string \"error('plain')\"]:1: plain."},
        {"local t = nil; t.x = 1", "Lua runtime error:  [string \"local t = nil; t.x = 1\"]:1: "
                                   "attempt to index a nil value (local 't')."},
    };
    for (const Case &c : cases)
    {
        Error e;
        zvscript host(1, 20191, &e);
        EXPECT_FALSE(host.runString(c.text, &e));
        EXPECT_EQ(Text(e), c.message);
    }
    Error e;
    zvscript host(1, 20191, &e);
    EXPECT_FALSE(host.runFile((dir + "/none.lua").c_str(), &e));
    EXPECT_NE(Text(e).find("cannot open"), std::string::npos) << Text(e);
}

TEST_F(EngineTest, StateKeepsGlobalsBetweenRuns)
{
    const std::string path = dir + "/define.lua";
    WriteFile(path, "function twice(x) return 2 * x end\nstate = 21");
    Error e;
    zvscript host(1, 20191, &e);
    ASSERT_TRUE(host.runFile(path.c_str(), &e));
    ASSERT_TRUE(host.runString("function result() return twice(state) end", &e));
    long long value = 0;
    // twice comes from the file, result from the string, and the call from C++: 2 * 21 gives 42
    // only if all three use one Lua state.
    EXPECT_TRUE(std::any_cast<LuaObject>(host.callFunction("result", &e)).AsInteger(value));
    EXPECT_EQ(value, 42);
}

} // namespace impl53_test
