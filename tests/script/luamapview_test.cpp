// The binding layer's additions for the library types: the map view
// (name order, #, read-only), objects handed to Lua for good and taken
// back (Release), the same value for an object pushed again, and calls
// that take exactly their argument count.

#include <gtest/gtest.h>

#include "script/luafunction.h"
#include "script/luamapview.h"
#include "script/luastate.h"
#include "script/luausertype.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"

namespace luamapview_test
{

using namespace ScriptFixture;

namespace
{

struct Box
{
    int value = 0;
};

class LuaAdditionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Error e;
        host = std::make_unique<zvscript>(1, 20191, &e);
        host->runString(OutputPrelude, &e);
        L = static_cast<LuaState *>(host->Engine()->bindingState())->State();
        LuaUsertype<Box> type(L, "Box");
        type.Constructor(LuaOverload([] { return std::make_unique<Box>(); }))
            .Method("set", LuaFunction::Counted(2, [](Box &b, int v) { b.value = v; }))
            .Method("get", [](Box &b) { return b.value; });
        lua_pushglobaltable(L);
        type.Publish(-1);
        lua_pop(L, 1);
    }
    std::string Run(const std::string &script)
    {
        Error e;
        host->runString(script.c_str(), &e);
        return Text(e);
    }

    std::unique_ptr<zvscript> host;
    lua_State *L = nullptr;
};

TEST_F(LuaAdditionsTest, MapView)
{
    LuaMapView::Push(L, {{"zeta", "26"}, {"alpha", "1"}, {"mid", ""}});
    lua_setglobal(L, "view");
    EXPECT_EQ(Run(R"(
local seen = {}
for k, v in pairs(view) do seen[#seen + 1] = k .. "=" .. v end
assert(table.concat(seen, " ") == "alpha=1 mid= zeta=26", table.concat(seen, " "))
assert(#view == 3 and view.alpha == "1" and view.missing == nil and view[1] == nil)
assert(not pcall(function() view.alpha = "2" end))
)"),
              "");
    lua_getglobal(L, "view");
    const LuaMapView::Entries *entries = LuaMapView::Get(L, -1);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->size(), 3u);
    lua_pop(L, 1);
}

TEST_F(LuaAdditionsTest, OwnedObjectsKeepTheirValueAndCanBeTaken)
{
    ASSERT_EQ(Run("b = Box.new() b:set(7)"), "");
    lua_getglobal(L, "b");
    Box *box = LuaStack::ToUsertype<Box>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(box, nullptr);
    // Pushed again by pointer: the script's own value.
    LuaStack::PushPointer(L, box);
    lua_setglobal(L, "again");
    EXPECT_EQ(Run("assert(again == b and again:get() == 7)"), "");

    // Taken over: the script's value holds nothing any more.
    lua_getglobal(L, "b");
    std::unique_ptr<Box> taken(LuaStack::Release<Box>(L, -1));
    EXPECT_EQ(LuaStack::Release<Box>(L, -1), nullptr); // only once
    lua_pop(L, 1);
    ASSERT_EQ(taken.get(), box);
    EXPECT_EQ(taken->value, 7);
    EXPECT_NE(Run("b:get()").find("expected Box, received userdata"), std::string::npos)
        << Run("b:get()");
    // Pushed now, it is a new value, not the emptied one.
    LuaStack::PushPointer(L, taken.get());
    lua_setglobal(L, "fresh");
    EXPECT_EQ(Run("assert(fresh ~= b and fresh:get() == 7)"), "");
}

TEST_F(LuaAdditionsTest, CountedCalls)
{
    ASSERT_EQ(Run("b = Box.new()"), "");
    EXPECT_NE(Run("b:set()").find(LuaBindingText::NoMatchingFunction), std::string::npos);
    EXPECT_NE(Run("b:set(1, 2)").find(LuaBindingText::NoMatchingFunction), std::string::npos);
    EXPECT_NE(Run("b:set('x')").find("stack index 2, expected integer, received string"),
              std::string::npos);
    EXPECT_EQ(Run("b:set(3) assert(b:get() == 3)"), "");
}

} // namespace

} // namespace luamapview_test
