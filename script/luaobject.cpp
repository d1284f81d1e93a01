// Registry references behind LuaObject (see luaobject.h).

#include "script/luaobject.h"

// Keeps Lua values alive for C++ through registry references. Each non-empty object owns a
// reference of its own: copying makes another to the same value, moving hands it over, and Release
// gives it back. Objects remember the main thread, because a coroutine that supplied a value may
// be collected before the object is gone. The readers push the value on that thread's stack,
// inspect it and pop it again.
static lua_State *MainThread(lua_State *L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State *main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

LuaObject::LuaObject(lua_State *L, int index)
{
    lua_pushvalue(L, index);
    state = MainThread(L);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaObject::LuaObject(const LuaObject &other)
{
    *this = other;
}

LuaObject::LuaObject(LuaObject &&other) noexcept : state(other.state), ref(other.ref)
{
    other.state = nullptr;
    other.ref = LUA_NOREF;
}

LuaObject &LuaObject::operator=(const LuaObject &other)
{
    // Without this test Release would drop the reference before it could be copied.
    if (this == &other) return *this;
    Release();
    if (other.state)
    {
        other.Push(other.state);
        state = other.state;
        ref = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return *this;
}

LuaObject &LuaObject::operator=(LuaObject &&other) noexcept
{
    if (this == &other) return *this;
    Release();
    state = other.state;
    ref = other.ref;
    // The source is left empty, so its destructor cannot free the reference a second time.
    other.state = nullptr;
    other.ref = LUA_NOREF;
    return *this;
}

LuaObject::~LuaObject()
{
    Release();
}

void LuaObject::Release()
{
    if (state) luaL_unref(state, LUA_REGISTRYINDEX, ref);
    state = nullptr;
    ref = LUA_NOREF;
}

void LuaObject::Push(lua_State *L) const
{
    if (!state)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

int LuaObject::Type() const
{
    if (!state) return LUA_TNIL;
    Push(state);
    const int type = lua_type(state, -1);
    lua_pop(state, 1);
    return type;
}

const char *LuaObject::TypeName() const
{
    return lua_typename(state, Type());
}

bool LuaObject::AsInteger(long long &out) const
{
    if (!state) return false;
    Push(state);
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(state, -1, &isInteger);
    // lua_tointegerx also accepts a string such as "10", which this test rejects; the float 3.0
    // passes as 3, while 3.5 fails the conversion.
    const bool number = lua_type(state, -1) == LUA_TNUMBER;
    lua_pop(state, 1);
    if (!number || !isInteger) return false;
    out = value;
    return true;
}

bool LuaObject::AsNumber(double &out) const
{
    if (!state) return false;
    Push(state);
    const bool number = lua_type(state, -1) == LUA_TNUMBER;
    if (number) out = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return number;
}

bool LuaObject::AsString(std::string &out) const
{
    if (!state) return false;
    Push(state);
    const bool text = lua_type(state, -1) == LUA_TSTRING;
    if (text)
    {
        size_t length = 0;
        const char *bytes = lua_tolstring(state, -1, &length);
        // Copying by length keeps zero bytes inside the string.
        out.assign(bytes, length);
    }
    lua_pop(state, 1);
    return text;
}

bool LuaObject::AsBoolean() const
{
    if (!state) return false;
    Push(state);
    const bool truth = lua_toboolean(state, -1);
    lua_pop(state, 1);
    return truth;
}
