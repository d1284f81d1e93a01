// The script API's result lists: messages sorted by severity into output,
// warnings and errors, every one also a shared "Message"; output values
// (strings and tables) handed out as arrays without holes; reset.  The
// engine's own "Message" type (its to_s) shows which error a value shares.

#include "script/resultlists.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "script/luastate.h"
#include "script/luausertype.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"
#include "support/error.h"

namespace resultlists_test
{

using namespace ScriptFixture;
using ZVLua::ResultLists;
using ZVLua::ZVError;

namespace
{

using Shared = std::shared_ptr<ZVError>;

const ErrorId infoHello = {ErrorId::Make(E_INFO, 0, 0, 0, 1), "hello"};
const ErrorId warnLow = {ErrorId::Make(E_WARN, 0, 0, 0, 2), "space is low"};
const ErrorId failedNo = {ErrorId::Make(E_FAILED, 0, 3, 0, 3), "no such file"};
const ErrorId fatalDown = {ErrorId::Make(E_FATAL, 0, 0, 0, 4), "server went away"};

class ResultListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(e.Test());
        L = static_cast<LuaState *>(host.Engine()->bindingState())->State();
    }

    // The array's entries, each through tostring or to_s, joined by "|".
    std::string Entries(const LuaObject &array)
    {
        array.Push(L);
        lua_setglobal(L, "array");
        EXPECT_EQ(luaL_dostring(L, "local t = {}\n"
                                   "for i, v in ipairs(array) do\n"
                                   "  t[i] = type(v) == 'userdata' and v:to_s() or\n"
                                   "         type(v) == 'table' and 'table:' .. v.code or v\n"
                                   "end\n"
                                   "joined = #array .. ':' .. table.concat(t, '|')"),
                  LUA_OK)
            << lua_tostring(L, -1);
        lua_getglobal(L, "joined");
        size_t length = 0;
        const char *bytes = lua_tolstring(L, -1, &length);
        std::string text(bytes, length);
        lua_pop(L, 1);
        return text;
    }

    Error e;
    zvscript host{1, 20191, &e};
    lua_State *L = nullptr;
};

} // namespace

TEST_F(ResultListsTest, MessagesBySeverity)
{
    struct Case
    {
        const ErrorId *id;
        const char *output, *warnings, *errors;
    };
    const Case cases[] = {
        {&infoHello, "1:hello", "0:", "0:"},
        {&warnLow, "0:", "1:space is low", "0:"},
        {&failedNo, "0:", "0:", "1:no such file"},
        {&fatalDown, "0:", "0:", "1:server went away"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.id->fmt);
        ResultLists lists;
        Error message;
        message.Set(*c.id);
        lists.AddMessage(message, L);
        EXPECT_EQ(Entries(lists.OutputArray(L)), c.output);
        EXPECT_EQ(Entries(lists.WarningArray(L)), c.warnings);
        EXPECT_EQ(Entries(lists.ErrorArray(L)), c.errors);
        EXPECT_EQ(Entries(lists.MessageArray(L)), std::string("1:") + c.id->fmt);
        EXPECT_EQ(lists.ErrorCount(), c.errors[0] - '0');
        EXPECT_EQ(lists.WarningCount(), c.warnings[0] - '0');
    }
}

// Several parts make one text, a line each, in the order Fmt gives (the
// latest first); a message stays readable after the lists and the error
// it came from are gone.
TEST_F(ResultListsTest, ManyPartsAndSharedMessages)
{
    auto lists = std::make_unique<ResultLists>();
    {
        Error message;
        message.Set(warnLow);
        message.Set(failedNo);
        lists->AddMessage(message, L);
    }
    EXPECT_EQ(Entries(lists->ErrorArray(L)), "1:no such file\nspace is low");
    LuaObject first = lists->MessageArray(L);
    LuaObject second = lists->MessageArray(L);
    first.Push(L);
    lua_rawgeti(L, -1, 1);
    second.Push(L);
    lua_rawgeti(L, -1, 1);
    Shared *a = LuaStack::ToUsertype<Shared>(L, -3);
    Shared *b = LuaStack::ToUsertype<Shared>(L, -1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);               // two values
    EXPECT_EQ(a->get(), b->get()); // one error
    EXPECT_EQ(a->use_count(), 3);
    lua_pop(L, 4);
    lists.reset();
    EXPECT_EQ(Entries(first), "1:no such file\nspace is low");
}

// Output: strings and tables in order, a nil taking no index; the arrays
// are new tables each time; reset empties everything.
TEST_F(ResultListsTest, OutputWithoutHolesAndReset)
{
    ResultLists lists;
    lists.AddOutput(std::string("text one"), L);
    lua_pushnil(L);
    lists.AddOutput(LuaObject(L, -1), L);
    lua_pop(L, 1);
    ASSERT_EQ(luaL_dostring(L, "return {code = 'stat'}"), LUA_OK);
    lists.AddOutput(LuaObject(L, -1), L);
    lua_pop(L, 1);
    lists.AddOutput(std::string("bin\0ary", 7), L);
    Error info;
    info.Set(infoHello);
    lists.AddMessage(info, L);
    lists.AddTrackLine("--- lapse .001s");

    LuaObject array = lists.OutputArray(L);
    EXPECT_EQ(Entries(array), std::string("4:text one|table:stat|bin\0ary|hello", 35));
    array.Push(L);
    lua_pushnil(L);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 1);
    EXPECT_EQ(Entries(lists.OutputArray(L)),
              std::string("4:text one|table:stat|bin\0ary|hello", 35));
    ASSERT_EQ(lists.TrackLines().size(), 1u);

    Error failed;
    failed.Set(failedNo);
    lists.AddMessage(failed, L);
    lists.Reset();
    for (const LuaObject &empty :
         {lists.OutputArray(L), lists.ErrorArray(L), lists.WarningArray(L), lists.MessageArray(L)})
        EXPECT_EQ(Entries(empty), "0:");
    EXPECT_EQ(lists.ErrorCount(), 0);
    EXPECT_EQ(lists.WarningCount(), 0);
    EXPECT_TRUE(lists.TrackLines().empty());
}

} // namespace resultlists_test
