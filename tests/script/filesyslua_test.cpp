// The script FileSys driven from C++ as the client library drives it:
// arguments under both API versions, Read's copy bounds, whole writes,
// errors set by the script or raised in it, and truncate filled from a
// script.

#include <gtest/gtest.h>

#include <cstring>

#include "script/filesyslua.h"
#include "script/luastate.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"

namespace filesyslua_test
{

using namespace ScriptFixture;

namespace
{

// Loads a Lua script into a new zvscript host, takes the script's global fs as a C++ FileSysLua
// pointer, and calls its methods to see what the Lua functions receive and what comes back through
// return values, buffers and Error. A test calls Start before it uses fs or Output. The pointer is
// only borrowed from the Lua state, so it holds as long as host lives and the script's global
// keeps the object; another Start replaces both.
class FileSysLuaTest : public ::testing::Test
{
protected:
    // A host of the API version that ran the script; fs is its global
    // "fs" (still Lua's).
    void Start(const std::string &script, int apiVersion = 20191)
    {
        Error e;
        // Assigning destroys the previous host and the object fs pointed to; fs is set again
        // below.
        host = std::make_unique<zvscript>(1, apiVersion, &e);
        host->runString((std::string(OutputPrelude) + script).c_str(), &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        lua_State *L = static_cast<LuaState *>(host->Engine()->bindingState())->State();
        lua_getglobal(L, "fs");
        fs = LuaStack::ToUsertype<FileSysLua>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(fs, nullptr);
    }
    std::string Output() { return Collected(*host); }

    std::unique_ptr<zvscript> host;
    FileSysLua *fs = nullptr;
};

TEST_F(FileSysLuaTest, ReadCopiesNoMoreThanTheStringHolds)
{
    Start(R"(
fs = Vorla.Core.ZVAPI.FileSys.new()
answers = {}
fs.Read = function(self, size, e) local a = table.remove(answers, 1) return a[1], a[2] end
)");
    lua_State *L = static_cast<LuaState *>(host->Engine()->bindingState())->State();
    using namespace std::string_literals;
    const struct
    {
        const char *answer; // the Lua results
        int returned;
        std::string buffer; // the 8-byte buffer afterwards ('.' untouched)
    } cases[] = {
        {"'abc', 3", 3, "abc....."},
        {"'abc', 2", 2, "ab......"},
        {"'abc', 8", 3, "abc....."}, // more than the string holds: the string only
        {"'abcdefghij', 8", 8, "abcdefgh"},
        {"'abcdefghi', 9", 0, "........"}, // one above the buffer size
        {"'abc', -1", 0, "........"},
        {"'a\\0b', 3", 3, "a\0b....."s},
    };
    for (const auto &c : cases)
    {
        // For 'abc', 2 this runs answers[1] = {'abc', 2}; the next Read removes that entry and
        // returns its two values as text and length.
        const std::string set = std::string("answers[1] = {") + c.answer + "}";
        ASSERT_EQ(luaL_dostring(L, set.c_str()), LUA_OK);
        char buffer[8];
        std::memset(buffer, '.', sizeof buffer);
        Error e;
        EXPECT_EQ(fs->Read(buffer, 8, &e), c.returned) << c.answer;
        EXPECT_EQ(std::string(buffer, 8), c.buffer) << c.answer;
        // A length out of range, such as 9 or -1 for 8 bytes, gives 0 without setting the Error.
        EXPECT_FALSE(e.Test()) << c.answer;
    }
    char buffer[8];
    Error e;
    // Results of the wrong type: reported, nothing copied.
    ASSERT_EQ(luaL_dostring(L, "answers[1] = {'x', 'y'}"), LUA_OK);
    EXPECT_EQ(fs->Read(buffer, 8, &e), 0);
    EXPECT_EQ(Text(e), "Lua runtime error:  FileSysLua::Read: stack index 2, expected integer, "
                       "received string.");
}

TEST_F(FileSysLuaTest, ArgumentsUnderBothApiVersions)
{
    // show prints a function's arguments with fs as "self" and other userdata as "obj", so a
    // missing or extra argument shows up. Write counts from the end of its arguments, which makes
    // it work with or without a leading self.
    const char *script = R"(
fs = Vorla.Core.ZVAPI.FileSys.new("kept")
local function show(name) return function(...)
    local t = table.pack(...)
    for i = 1, t.n do
        local v = t[i]
        if v == fs then t[i] = "self" elseif type(v) == "userdata" then t[i] = "obj" else t[i] = tostring(v) end
    end
    print(name .. " " .. table.concat(t, ",", 1, t.n))
end end
for _, n in ipairs({"Open", "Close", "Unlink", "Chmod", "ChmodTime"}) do fs[n] = show(n) end
fs.Write = function(...) local t = table.pack(...) print("Write " .. #t[t.n - 2] .. " " .. t[t.n - 1]) end
fs.Stat = function(self) print("Stat " .. tostring(self.data)) return 5 end
fs.StatModeTime = function(self) return 1700000000.0 end
fs.Truncate = show("Truncate")
)";
    for (const int api : {20191, 1})
    {
        Start(script, api);
        Error e;
        fs->Open(FOM_WRITE, &e);
        fs->Write("a\0b\0c", 5, &e);
        fs->Close(&e);
        fs->Truncate(&e);
        fs->Truncate(int64_t(12), &e);
        fs->Chmod(PERM_READWRITE, &e);
        EXPECT_EQ(fs->Stat(), 5);
        // The script returns the float 1700000000.0, which is accepted because it has an exact
        // integer value; 1.5 in the next test is not.
        EXPECT_EQ(fs->StatModeTime(), 1700000000);
        EXPECT_FALSE(e.Test()) << Text(e);
        // Version 1 passes no self to these functions: Open prints "1,obj" there and "self,1,obj"
        // under 20191. Stat gets its object under both, hence "Stat kept" without this prefix.
        const std::string self = api == 1 ? "" : "self,";
        EXPECT_EQ(Output(), "Open " + self + "1,obj\nWrite 5 5\nClose " + self + "obj\nTruncate " +
                                self + "obj\nTruncate " + self + "12,obj\nChmod " + self +
                                "1,obj\nStat kept\n")
            << api;
    }
}

TEST_F(FileSysLuaTest, FailuresReachTheOperation)
{
    Start(R"(
fs = Vorla.Core.ZVAPI.FileSys.new(1, 2)
assert(fs.data == nil)
fs.Open = function(self, mode, e) e:Set(3, "cannot open") end
fs.Close = function(self, e) error("closing failed") end
fs.ReadLine = function(self, e) return 4, "line" end
fs.Stat = function(self) return "not a number" end
fs.StatModeTime = function(self) return 1.5 end
)");
    Error e;
    fs->Open(FOM_READ, &e);
    EXPECT_EQ(Text(e), "cannot open");
    Error closing;
    fs->Close(&closing);
    // error adds the script position before its text, so the prefix and the message are looked for
    // separately.
    EXPECT_NE(Text(closing).find("Lua runtime error:  FileSysLua::close: "), std::string::npos)
        << Text(closing);
    EXPECT_NE(Text(closing).find("closing failed"), std::string::npos);
    StrBuf line;
    Error reading;
    EXPECT_EQ(fs->ReadLine(&line, &reading), 4);
    EXPECT_STREQ(line.Text(), "line");
    // Stat and StatModeTime take no Error, so a result that is not an integer can only show as 0.
    EXPECT_EQ(fs->Stat(), 0);
    EXPECT_EQ(fs->StatModeTime(), 0);
    // Empty fields do nothing.
    char buffer[4] = {'.', '.', '.', '.'};
    Error none;
    EXPECT_EQ(fs->Read(buffer, 4, &none), 0);
    fs->Unlink(&none);
    fs->Truncate(&none);
    EXPECT_FALSE(none.Test());
    EXPECT_EQ(std::string(buffer, 4), "....");
}

} // namespace

} // namespace filesyslua_test
