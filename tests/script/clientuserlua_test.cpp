// The script ClientUser driven from C++ as a command drives it: text with
// zero bytes, records without the client's own keys, prompts, errors the
// script sets or raises, and emptied fields falling back to the base.

#include <gtest/gtest.h>

#include "script/clientuserlua.h"
#include "script/luastate.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"
#include "support/filesys.h"
#include "support/strbufdict.h"

namespace clientuserlua_test
{

using namespace ScriptFixture;

namespace
{

// Lets a script build a client user in the global cu, then calls the C++ methods on that same
// object and compares what the script printed. Start has to come first in a test that uses cu,
// since it fills host, L and cu together. host owns the Lua state, so L and cu are borrowed and
// good only while host lives. The last test makes a host of its own, because its setup must be in
// place before a script creates users.
class ClientUserLuaTest : public ::testing::Test
{
protected:
    void Start(const std::string &script, int apiVersion = 20191)
    {
        Error e;
        host = std::make_unique<zvscript>(1, apiVersion, &e);
        host->runString((std::string(OutputPrelude) + "Z = Vorla.Core.ZVAPI\n" + script).c_str(),
                        &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        L = static_cast<LuaState *>(host->Engine()->bindingState())->State();
        // The global keeps the object reachable after the pop, so cu stays valid as long as the
        // script leaves that global alone.
        lua_getglobal(L, "cu");
        cu = LuaStack::ToUsertype<ClientUserLua>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(cu, nullptr);
    }

    std::unique_ptr<zvscript> host;
    lua_State *L = nullptr;
    ClientUserLua *cu = nullptr;
};

TEST_F(ClientUserLuaTest, OutputCallbacks)
{
    Start(R"(
cu = Z.ClientUser.new()
cu.OutputText = function(self, text, length) print(#text .. " " .. length) end
cu.OutputStat = function(self, record)
    local seen = {}
    for name, value in pairs(record) do seen[#seen + 1] = name .. "=" .. value end
    print(#record .. " " .. table.concat(seen, ",") .. " " .. tostring(record.func) .. " " .. record.b)
end
cu.HandleError = function(self, err) kept = err end
cu.OutputError = function(self, text) print("error " .. text) end
)");
    // The length goes in separately from the text: Lua's #text is 2, cut at the zero byte, while
    // length still says 5.
    cu->OutputText("ab\0cd", 5);
    StrBufDict record;
    for (const auto &[name, value] : {std::pair{"func", "client-FstatInfo"},
                                      {"b", "2"},
                                      {"specFormatted", ""},
                                      {"a", "1"},
                                      {"altArg", "x"},
                                      {"b", "3"}})
        record.SetVar(name, value);
    // func, specFormatted and altArg are held back, so #record is 2 and record.func is nil. b was
    // set twice and the later 3 wins; a comes before b although b was set first.
    cu->OutputStat(&record);
    {
        // The C++ error dies with this block, while the script formats kept afterwards, so what
        // the script stores must outlive the error it was handed.
        Error gone;
        gone.Set(ErrorId{ErrorId::Make(E_FAILED, 0, 0, 0, 0), "kept text"});
        cu->HandleError(&gone);
    }
    cu->OutputError("plain");
    Error e;
    host->runString("print(kept:Fmt())", &e);
    EXPECT_EQ(Collected(*host), "2 5\n2 a=1,b=3 nil 3\nerror plain\nkept text\n\n");
}

TEST_F(ClientUserLuaTest, PromptEditAndErrorPause)
{
    Start(R"(
cu = Z.ClientUser.new()
cu.Prompt = function(self, msg, current, noEcho, e)
    print("prompt " .. msg:Fmt() .. "|" .. current .. "|" .. noEcho)
    if current == "fail" then e:Set(3, "refused") end
    return "answer"
end
cu.Edit = function(self, path, e) print("edit " .. path) e:Set(3, "no editor") end
cu.ErrorPause = function(self, text, e) error("pause failed") end
)");
    Error message;
    message.Set(ErrorId{ErrorId::Make(E_INFO, 0, 0, 0, 0), "Password:"});
    StrBuf response;
    response.Set("old");
    Error e;
    cu->Prompt(&message, response, 1, &e);
    EXPECT_STREQ(response.Text(), "answer");
    EXPECT_FALSE(e.Test());
    // The script sets e and still returns "answer"; with the error set, that return value must not
    // reach response.
    response.Set("fail");
    cu->Prompt(&message, response, 0, &e);
    EXPECT_STREQ(response.Text(), "fail"); // the error keeps the old contents
    EXPECT_EQ(Text(e), "refused");

    std::unique_ptr<FileSys> file(FileSys::Create(FTY_TEXT));
    file->Set(StrRef("/tmp/edited.txt"));
    Error edit;
    cu->Edit(file.get(), &edit);
    EXPECT_EQ(Text(edit), "no editor");

    char text[] = "Hit return";
    Error pause;
    cu->ErrorPause(text, &pause);
    // error() puts the chunk position in front of its message, so the test looks for the leading
    // part instead of comparing the whole text.
    EXPECT_NE(Text(pause).find("Lua runtime error:  ClientUserLua::ErrorPause: "),
              std::string::npos)
        << Text(pause);
    EXPECT_EQ(Collected(*host), "prompt Password:\n|old|1\nprompt Password:\n|fail|0\n"
                                "edit /tmp/edited.txt\n");

    // Emptied, the field is the library's again.
    Error emptied;
    host->runString("cu.Prompt = nil assert(cu.Prompt == nil)", &emptied);
    EXPECT_FALSE(emptied.Test()) << Text(emptied);
    EXPECT_TRUE(cu->Function(ClientUserLua::PromptSlot).IsNil());
}

TEST_F(ClientUserLuaTest, NewTakesNoArgumentsAndRunsTheSetups)
{
    Error e;
    zvscript host(1, 20191, &e);
    int seen = 0;
    // Both calls without arguments run the setup; new(1) is rejected before it, so seen stops at
    // 2.
    host.ConfigBinding(1, zvscript::ClientUserSetup([&seen](ClientUserLua &) { ++seen; }), &e);
    host.runString("local a = Vorla.Core.ZVAPI.ClientUser.new()\n"
                   "local b = Vorla.Core.ZVAPI.ClientUser.new()\n"
                   "Vorla.Core.ZVAPI.ClientUser.new(1)",
                   &e);
    EXPECT_EQ(seen, 2);
    EXPECT_NE(Text(e).find("sol: no matching function call takes this number of arguments"),
              std::string::npos);
}

} // namespace

} // namespace clientuserlua_test
