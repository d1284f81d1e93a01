// Protected calls (see luaprotectedfunction.h).

#include "script/luaprotectedfunction.h"

void LuaProtectedFunction::Finish(lua_State *L, int base, int count, LuaProtectedResult &result)
{
    result.status = lua_pcall(L, count, LUA_MULTRET, 0);
    result.valid = result.status == LUA_OK;
    if (!result.valid)
    {
        const char *message = lua_tostring(L, -1);
        result.error = message ? message : "(error object is not a string)";
    }
    else
    {
        for (int i = base + 1; i <= lua_gettop(L); ++i)
            result.values.emplace_back(L, i);
    }
    lua_settop(L, base);
}
