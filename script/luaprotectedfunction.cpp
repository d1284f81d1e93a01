// Protected calls (see luaprotectedfunction.h).

#include "script/luaprotectedfunction.h"

#include <cstdio>
#include <cstring>

std::string LuaProtectedFunction::ErrorText(lua_State *L)
{
    switch (lua_type(L, -1))
    {
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char *text = lua_tolstring(L, -1, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER:
    {
        // lua_tostring would turn the number into a string in place, which
        // allocates inside Lua: format it here as Lua does.
        char text[64];
        if (lua_isinteger(L, -1))
            std::snprintf(text, sizeof text, LUA_INTEGER_FMT,
                          static_cast<LUAI_UACINT>(lua_tointeger(L, -1)));
        else
        {
            std::snprintf(text, sizeof text, LUA_NUMBER_FMT,
                          static_cast<LUAI_UACNUMBER>(lua_tonumber(L, -1)));
            // A float that reads like an integer keeps a mark of its kind.
            if (text[std::strspn(text, "-0123456789")] == '\0') std::strcat(text, ".0");
        }
        return text;
    }
    default:
        return "(error object is not a string)";
    }
}

void LuaProtectedFunction::Run(lua_State *L, lua_CFunction trampoline, void *pending,
                               LuaProtectedResult &result)
{
    const int base = lua_gettop(L);
    if (!lua_checkstack(L, 2))
    {
        result.status = LUA_ERRMEM;
        result.error = "stack overflow";
        return;
    }
    lua_pushcfunction(L, trampoline);
    lua_pushlightuserdata(L, pending);
    result.status = lua_pcall(L, 1, 0, 0);
    result.valid = result.status == LUA_OK;
    if (!result.valid)
    {
        // Results taken before a failure are not results.
        result.values.clear();
        result.error = ErrorText(L);
    }
    lua_settop(L, base);
}

void LuaProtectedFunction::TakeResults(lua_State *L, LuaProtectedResult &result)
{
    const int count = lua_gettop(L);
    luaL_checkstack(L, 2, nullptr); // each object's reference takes a slot
    result.values.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i)
        result.values.emplace_back(L, i);
}
