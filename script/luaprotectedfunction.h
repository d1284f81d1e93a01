// A Lua function called in protected mode from C++.
//
// Call pushes the arguments, calls with lua_pcall and collects the results
// as objects; a failure gives its Lua message instead, and never leaves
// the caller by an exception.

#pragma once

#include <string>
#include <vector>

#include "script/luastack.h"

struct LuaProtectedResult
{
    bool valid = false;
    int status = LUA_OK; // lua_pcall's status
    std::string error;   // the Lua error message when not valid
    std::vector<LuaObject> values;

    // The first result, or a nil object.
    LuaObject First() const { return values.empty() ? LuaObject() : values.front(); }
};

class LuaProtectedFunction
{
public:
    LuaProtectedFunction() = default;
    explicit LuaProtectedFunction(LuaObject function) : function(std::move(function)) {}

    bool Valid() const { return function.Valid() && function.Type() == LUA_TFUNCTION; }
    const LuaObject &Function() const { return function; }

    template <typename... Args> LuaProtectedResult Call(const Args &...args) const
    {
        LuaProtectedResult result;
        lua_State *L = function.State();
        if (!L)
        {
            result.status = LUA_ERRRUN;
            result.error = "attempt to call a nil value";
            return result;
        }
        const int base = lua_gettop(L);
        function.Push(L);
        (LuaStack::Traits<std::remove_cvref_t<std::decay_t<Args>>>::Push(L, args), ...);
        Finish(L, base, static_cast<int>(sizeof...(Args)), result);
        return result;
    }

    // Calls with the count values on top of L's stack (above the function,
    // which must lie just below them) and fills result; the stack is back
    // at base afterwards.
    static void Finish(lua_State *L, int base, int count, LuaProtectedResult &result);

private:
    LuaObject function;
};
