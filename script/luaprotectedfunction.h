// A Lua function called in protected mode from C++.
//
// Call pushes the arguments, calls and collects the results as objects all
// inside one lua_pcall, so even a push that runs out of memory is caught; a
// failure gives its Lua message instead, and never leaves the caller by an
// exception.

#pragma once

#include <string>
#include <tuple>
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
        Pending<Args...> pending{function, result, std::tuple<const Args &...>(args...)};
        Run(L, &Trampoline<Args...>, &pending, result);
        return result;
    }

    // The text of the error object on top of L's stack, as Lua's own
    // tostring shows a string or a number; read without allocating in Lua.
    static std::string ErrorText(lua_State *L);

private:
    // What the trampoline needs, handed to it as a light userdata (pushing
    // one never allocates).
    template <typename... Args> struct Pending
    {
        const LuaObject &function;
        LuaProtectedResult &result;
        std::tuple<const Args &...> args;
    };

    // Runs in protected mode: pushes the function and the arguments, calls
    // it and takes its results.
    template <typename... Args> static int Trampoline(lua_State *L)
    {
        auto *pending = static_cast<Pending<Args...> *>(lua_touserdata(L, 1));
        lua_pop(L, 1);
        luaL_checkstack(L, static_cast<int>(sizeof...(Args)) + 1, nullptr);
        pending->function.Push(L);
        std::apply(
            [L](const Args &...values)
            { (LuaStack::Traits<std::remove_cvref_t<std::decay_t<Args>>>::Push(L, values), ...); },
            pending->args);
        lua_call(L, static_cast<int>(sizeof...(Args)), LUA_MULTRET);
        return LuaStack::Protect(L,
                                 [L, pending]
                                 {
                                     TakeResults(L, pending->result);
                                     return 0;
                                 });
    }

    // Calls trampoline with pending in protected mode and fills result;
    // L's stack is as before afterwards.
    static void Run(lua_State *L, lua_CFunction trampoline, void *pending,
                    LuaProtectedResult &result);
    // Takes the values on L's stack (the call's results) into result.
    static void TakeResults(lua_State *L, LuaProtectedResult &result);

    LuaObject function;
};
