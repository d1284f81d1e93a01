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

namespace
{
const char rememberedKey = 0;

// The table of remembered objects (weak values), pushed.
void PushTable(lua_State *L)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &rememberedKey) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 4);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &rememberedKey);
}
} // namespace

void LuaStack::Remember(lua_State *L, void *object)
{
    // The value is on top; it stays there.
    PushTable(L);
    lua_pushvalue(L, -2);
    lua_rawsetp(L, -2, object);
    lua_pop(L, 1);
}

bool LuaStack::PushRemembered(lua_State *L, void *object)
{
    PushTable(L);
    lua_rawgetp(L, -1, object);
    lua_remove(L, -2);
    // Only a box that still holds this object: one whose object was taken
    // over (Release) may share the address with a newer one.
    auto *box = static_cast<LuaUserBox *>(lua_touserdata(L, -1));
    if (box && lua_type(L, -1) == LUA_TUSERDATA && box->object == object) return true;
    lua_pop(L, 1);
    return false;
}
