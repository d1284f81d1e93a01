// The Lua side of LuaFunction and LuaOverload (see luafunction.h).

#include "script/luafunction.h"

namespace
{

const char callableKey = 0;

int CollectCallable(lua_State *L)
{
    auto **slot = static_cast<LuaCallable **>(lua_touserdata(L, 1));
    delete *slot;
    *slot = nullptr;
    return 0;
}

int CallCallable(lua_State *L)
{
    auto **slot = static_cast<LuaCallable **>(lua_touserdata(L, lua_upvalueindex(1)));
    return LuaStack::Protect(L, [&] { return (*slot)->Call(L, 1); });
}

} // namespace

void LuaFunction::PushCallable(lua_State *L, std::unique_ptr<LuaCallable> callable)
{
    // The slot is made and given its collector before it holds the
    // callable, so a memory error on the way leaks nothing: until the
    // release below the unique_ptr still owns it.
    auto **slot = static_cast<LuaCallable **>(lua_newuserdata(L, sizeof(LuaCallable *)));
    *slot = nullptr;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &callableKey) != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_createtable(L, 0, 2);
        lua_pushcfunction(L, CollectCallable);
        lua_setfield(L, -2, "__gc");
        lua_pushliteral(L, "function");
        lua_setfield(L, -2, "__metatable");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &callableKey);
    }
    lua_setmetatable(L, -2);
    *slot = callable.release();
    lua_pushcclosure(L, CallCallable, 1);
}

bool LuaOverload::Matches(lua_State *L, int first) const
{
    for (const auto &candidate : candidates)
        if (candidate->Matches(L, first)) return true;
    return false;
}

int LuaOverload::Call(lua_State *L, int first)
{
    for (const auto &candidate : candidates)
        if (candidate->Matches(L, first)) return candidate->Call(L, first);
    throw LuaBindingError(LuaBindingText::NoMatchingFunction);
}
