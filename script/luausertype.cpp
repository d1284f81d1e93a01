// The meta functions every usertype shares (see luausertype.h).

#include "script/luausertype.h"

int LuaUsertypeDetail::Index(lua_State *L)
{
    // A getter is called with the object; a method is returned as it is.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL)
    {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int LuaUsertypeDetail::NewIndex(lua_State *L)
{
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(3)) != LUA_TNIL)
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    const bool readOnly = lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL;
    lua_pop(L, 1);
    return luaL_error(L, "%s",
                      readOnly ? LuaBindingText::ReadOnlyProperty : LuaBindingText::NoSuchField);
}

int LuaUsertypeDetail::Collect(lua_State *L)
{
    auto *box = static_cast<LuaUserBox *>(lua_touserdata(L, 1));
    if (box && box->destroy && box->object) box->destroy(box->object);
    if (box) box->object = nullptr;
    return 0;
}
