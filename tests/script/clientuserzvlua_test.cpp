// The script client-user bridge driven from C++, on a host's Lua state:
// input lines and skipped values, tracking lines, tagged forms with their
// definitions (registered under the running command and used for a later
// table input), a form in "data" that does not read, and diffs of text
// files (oracle: GNU diff's normal output) and of binary files.

#include "script/clientuserzvlua.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/luastate.h"
#include "script/specmanager.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/strbufdict.h"

namespace clientuserzvlua_test
{

using namespace ScriptFixture;
using ::testing::HasSubstr;

namespace
{

// Plays the part of a running command towards the bridge: a test hands it input, text, records or
// files and reads the outcome back through Output and Input. The bridge starts without a Lua
// state, so SetUp gives it the host's before use. Results gather until ResetResults, which is why
// a test calls it between two independent checks. SetCommand names the command under which a
// record's definition is stored in specs, and a later table input is formatted by the definition
// found there.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(e.Test());
        L = static_cast<LuaState *>(host.Engine()->bindingState())->State();
        bridge.SetState(L);
        bridge.ResetResults();
        dir = MakeTempDir();
    }
    void TearDown() override { RemoveTree(dir); }

    // Lua's view of the output array: strings as they are, tables as their
    // sorted "k=v" pairs.
    std::string Output()
    {
        bridge.Results().OutputArray(L).Push(L);
        lua_setglobal(L, "array");
        EXPECT_EQ(luaL_dostring(L, R"(
local parts = {}
for i, v in ipairs(array) do
  if type(v) == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys)
    local kv = {}
    for _, k in ipairs(keys) do
      kv[#kv + 1] = k .. "=" .. (type(v[k]) == "table" and table.concat(v[k], ",") or v[k])
    end
    parts[i] = "{" .. table.concat(kv, " ") .. "}"
  else
    parts[i] = v
  end
end
joined = table.concat(parts, "|"))"),
                  LUA_OK)
            << lua_tostring(L, -1);
        lua_getglobal(L, "joined");
        // Copied before the pop, as Lua's pointer is good only while the string stays on the
        // stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    LuaObject Eval(const char *expression)
    {
        // The added return makes the expression's value the chunk's result, left on top of the
        // stack for LuaObject to take before the pop.
        const std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK);
        LuaObject value(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::string Input()
    {
        StrBuf buf;
        Error err;
        bridge.InputData(&buf, &err);
        if (err.Test()) return "error: " + Text(err);
        return std::string(buf.Text(), buf.Length());
    }

    // Order matters: e exists before host writes to it, and specs before bridge takes its address.
    // Destruction runs the other way, so the bridge goes before the specs and the Lua state it
    // uses.
    Error e;
    zvscript host{1, 20191, &e};
    lua_State *L = nullptr;
    ZVLua::SpecManager specs;
    ZVLua::ClientUserZVLua bridge{nullptr, &specs};
    std::string dir;
};

TEST_F(BridgeTest, InputIsQueuedALineAtATimeAndSkipsOtherValues)
{
    bridge.SetInput(Eval("'a\\nb'"), L);
    EXPECT_EQ(Input(), "a");
    StrBuf answer;
    Error err;
    // A prompt draws on the same queue as InputData: the string gave two lines, a went to the read
    // above and b answers here, which leaves nothing for the next read.
    bridge.Prompt(StrRef("Name: "), answer, 0, &err);
    EXPECT_EQ(std::string(answer.Text()), "b");
    EXPECT_EQ(Input(), "error: No user-input supplied.");

    // The number, the boolean and the empty string add no line, so the first read gives x. The
    // blank line inside the last string does count.
    bridge.SetInput(Eval("7"), L);
    bridge.SetInput(Eval("true"), L);
    bridge.SetInput(Eval("''"), L);
    bridge.SetInput(Eval("'x\\n\\ny'"), L);
    EXPECT_EQ(Input(), "x");
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(Input(), "y");

    // What a command leaves is gone before the next.
    bridge.SetInput(Eval("'left'"), L);
    bridge.Finished();
    EXPECT_EQ(Input(), "error: No user-input supplied.");
    EXPECT_TRUE(bridge.IsAlive());
}

TEST_F(BridgeTest, TrackingLinesAreKeptApartFromTheOutput)
{
    const std::string tracking = "--- a\n--- b\n";
    bridge.SetTrack(true);
    bridge.OutputText(tracking.data(), static_cast<int>(tracking.size()));
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(bridge.Results().TrackLines(), (std::vector<std::string>{"a", "b"}));

    // One marker with nothing after it turns the whole text into plain output, its good lines
    // included, and the a and b kept from the first call are gone as well.
    const std::string empty = "--- a\n--- \n--- c\n";
    bridge.OutputText(empty.data(), static_cast<int>(empty.size()));
    EXPECT_EQ(Output(), empty);
    EXPECT_TRUE(bridge.Results().TrackLines().empty());

    bridge.ResetResults();
    bridge.SetTrack(false);
    bridge.OutputText(tracking.data(), static_cast<int>(tracking.size()));
    EXPECT_EQ(Output(), tracking);
}

TEST_F(BridgeTest, TaggedFormsUseTheirDefinition)
{
    bridge.SetCommand("widget");
    StrBufDict record;
    record.SetVar("specdef", "Name;code:301;rq;;Size;code:302;;Tags;code:303;type:wlist;;");
    record.SetVar("Name", "w1");
    record.SetVar("Size", "3");
    // Tags has type wlist, so Tags0 and Tags1 come out as one list, red,blue. The specdef itself
    // is not part of the result.
    record.SetVar("Tags0", "red");
    record.SetVar("Tags1", "blue");
    bridge.OutputStat(&record);

    StrBufDict text;
    text.SetVar("specdef", "Name;code:301;rq;;Size;code:302;;");
    text.SetVar("data", "Name:\tw2\n\nSize:\t9\n");
    bridge.OutputStat(&text);

    // Without a specdef, numbered names are still gathered: rev0 and rev1 become rev=1,2.
    StrBufDict plain;
    plain.SetVar("depotFile", "//depot/a");
    plain.SetVar("rev0", "1");
    plain.SetVar("rev1", "2");
    bridge.OutputStat(&plain);
    EXPECT_EQ(Output(), "{Name=w1 Size=3 Tags=red,blue}|{Name=w2 Size=9}|{depotFile=//depot/a "
                        "rev=1,2}");

    // The definition now held for the command formats a table input.
    EXPECT_TRUE(specs.HasDefinition("widget"));
    bridge.SetInput(Eval("{Name = 'w3', Size = '4'}"), L);
    EXPECT_THAT(Input(), HasSubstr("Name:\tw3\n\nSize:\t4\n"));
    bridge.SetCommand("gadget");
    bridge.SetInput(Eval("{Name = 'g'}"), L);
    // The missing definition shows up as an error when the input is read.
    EXPECT_EQ(Input(), "error: No specdef available. Cannot convert hash to a Quarnel form");
}

TEST_F(BridgeTest, AFormThatDoesNotReadIsAnError)
{
    bridge.SetCommand("widget");
    StrBufDict text;
    text.SetVar("specdef", "Name;code:301;rq;;");
    text.SetVar("data", "Bogus:\tx\n");
    bridge.OutputStat(&text);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(bridge.Results().ErrorCount(), 1);
}

TEST_F(BridgeTest, DiffsOfTextAndBinaryFiles)
{
    WriteFile(dir + "/a", "one\ntwo\nthree\n");
    WriteFile(dir + "/b", "one\n2\nthree\nfour\n");
    std::unique_ptr<FileSys> a(FileSys::Create(FTY_TEXT)), b(FileSys::Create(FTY_TEXT));
    a->Set(StrRef((dir + "/a").c_str()));
    b->Set(StrRef((dir + "/b").c_str()));
    Error err;
    char flags[] = "";
    bridge.Diff(a.get(), b.get(), 0, flags, &err);
    EXPECT_FALSE(err.Test()) << Text(err);
    // GNU diff's normal output of the same files, a line per entry.
    FILE *pipe = popen(("diff '" + dir + "/a' '" + dir + "/b'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string oracle;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
    {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // Joined with the same bar as Output. For these files the entries are 2c2, < two, ---, >
        // 2, then 3a4, > four.
        oracle += (oracle.empty() ? "" : "|") + line;
    }
    pclose(pipe);
    EXPECT_EQ(Output(), oracle);

    bridge.ResetResults();
    // The length is given because a literal starting with a zero byte would otherwise make an
    // empty string.
    WriteFile(dir + "/c", std::string("\0x", 2));
    WriteFile(dir + "/d", std::string("\0y", 2));
    std::unique_ptr<FileSys> c(FileSys::Create(FTY_BINARY)), d(FileSys::Create(FTY_BINARY)),
        same(FileSys::Create(FTY_BINARY));
    c->Set(StrRef((dir + "/c").c_str()));
    d->Set(StrRef((dir + "/d").c_str()));
    same->Set(StrRef((dir + "/c").c_str()));
    // same is a second object on c's path, so equal content gives no entry at all.
    bridge.Diff(c.get(), same.get(), 0, flags, &err);
    EXPECT_EQ(Output(), "");
    bridge.Diff(c.get(), d.get(), 0, flags, &err);
    EXPECT_EQ(Output(), "(... files differ ...)");
}

} // namespace

} // namespace clientuserzvlua_test
