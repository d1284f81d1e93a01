// Creating and closing the binding state (see luastate.h).

#include "script/luastate.h"

#include "support/debug.h"

static int Panic(lua_State *L)
{
    const char *message = lua_tostring(L, -1);
    Debug::Printf("Lua: unprotected error: %s\n", message ? message : "(not a string)");
    return 0; // the core aborts when the panic handler returns
}

LuaState::LuaState(lua_Alloc allocator, void *userData)
{
    state = lua_newstate(allocator, userData);
    if (!state) return;
    lua_atpanic(state, Panic);
    lua_pushvalue(state, LUA_REGISTRYINDEX);
    registry = LuaObject(state, -1);
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    globals = LuaObject(state, -1);
    lua_pop(state, 2);
}

LuaState::~LuaState()
{
    // The references go first: they live in the state being closed.
    registry = LuaObject();
    globals = LuaObject();
    if (state) lua_close(state);
}
