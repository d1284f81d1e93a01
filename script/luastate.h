// The binding state: one Lua state with its registry and globals tables
// held as objects, the allocation function the engine gives it, and the
// handlers every state of ours has.
//
// Errors raised outside any protected call reach the panic handler, which
// prints the message and aborts (the engine runs everything protected, so
// that is a programming error, never a script's).

#pragma once

#include <lua.hpp>

#include "script/luaobject.h"

class LuaState
{
public:
    // Null State() when the state could not be created.
    LuaState(lua_Alloc allocator, void *userData);
    ~LuaState();

    LuaState(const LuaState &) = delete;
    LuaState &operator=(const LuaState &) = delete;

    lua_State *State() const { return state; }
    const LuaObject &Registry() const { return registry; }
    const LuaObject &Globals() const { return globals; }

private:
    lua_State *state = nullptr;
    LuaObject registry;
    LuaObject globals;
};
