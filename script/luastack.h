// Moving C++ values to and from the Lua stack, and the frame every binding
// function runs in.
//
// LuaStack::Traits<T> says how a C++ type is checked (Check), read (Get)
// and pushed (Push).  Usertype objects travel in a LuaUserBox whose
// metatable is the one LuaUsertype<T> registered under the address of
// LuaUsertypeKey<T>::key (an address, not a name, so that engines on
// different threads never share a written table).
//
// Errors: the Lua core is the C++ build, so a Lua error raised anywhere
// below a binding is a C++ exception that runs the destructors of the
// frames it leaves.  LuaStack::Protect turns a std::exception from the
// binding's own code into a Lua error with its text; anything else (Lua's
// own error) passes through untouched.

#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <lua.hpp>

#include "script/luaobject.h"

// Texts the binding reports, in the wording scripts written for the
// established binding library expect.
namespace LuaBindingText
{
inline constexpr const char *NoMatchingFunction =
    "sol: no matching function call takes this number of arguments and the specified types";
inline constexpr const char *ReadOnlyProperty = "sol: cannot write to a readonly property";
inline constexpr const char *NoSuchField = "sol: cannot set new field on this usertype";
} // namespace LuaBindingText

// The error a binding throws for a bad argument or a failed call; its text
// becomes the Lua error message.
class LuaBindingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct LuaUserBox
{
    void *object;
    void (*destroy)(void *); // null for an object the box does not own
};

template <typename T> struct LuaUsertypeKey
{
    static inline const char key = 0;
};

namespace LuaStack
{

// The metatable of T's usertype pushed (nil when T was never registered).
template <typename T> inline void PushMetatable(lua_State *L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaUsertypeKey<T>::key);
}

// The usertype object of type T at index, or null.
template <typename T> inline T *ToUsertype(lua_State *L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    PushMetatable<T>(L);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    if (!same) return nullptr;
    auto *box = static_cast<LuaUserBox *>(lua_touserdata(L, index));
    return static_cast<T *>(box->object);
}

template <typename T> inline std::string UsertypeName(lua_State *L)
{
    PushMetatable<T>(L);
    std::string name = "userdata";
    if (lua_istable(L, -1) && lua_getfield(L, -1, "__name") == LUA_TSTRING)
        name = lua_tostring(L, -1);
    lua_settop(L, lua_gettop(L) - (lua_istable(L, -2) ? 2 : 1));
    return name;
}

// Objects pushed owned are remembered (weakly) by address, so that pushing
// the same object by pointer later (a callback handing a script its own
// object) gives the script the very value it holds, not a second one.
void Remember(lua_State *L, void *object);
// Pushes the value remembered for object and returns true, else pushes
// nothing and returns false.
bool PushRemembered(lua_State *L, void *object);

template <typename T> inline void PushOwned(lua_State *L, T &&value)
{
    using Value = std::remove_cvref_t<T>;
    auto *box = static_cast<LuaUserBox *>(lua_newuserdata(L, sizeof(LuaUserBox)));
    box->object = nullptr;
    box->destroy = nullptr;
    PushMetatable<Value>(L);
    lua_setmetatable(L, -2);
    box->object = new Value(std::forward<T>(value));
    box->destroy = [](void *object) { delete static_cast<Value *>(object); };
    Remember(L, box->object);
}

template <typename T> inline void PushPointer(lua_State *L, T *object)
{
    if (!object)
    {
        lua_pushnil(L);
        return;
    }
    if (PushRemembered(L, const_cast<std::remove_cv_t<T> *>(object))) return;
    auto *box = static_cast<LuaUserBox *>(lua_newuserdata(L, sizeof(LuaUserBox)));
    box->object = object;
    box->destroy = nullptr;
    PushMetatable<std::remove_cv_t<T>>(L);
    lua_setmetatable(L, -2);
}

// Usertypes by default: the class registered with LuaUsertype<T>.
template <typename T, typename = void> struct Traits
{
    static bool Check(lua_State *L, int index) { return ToUsertype<T>(L, index) != nullptr; }
    static T &Get(lua_State *L, int index) { return *ToUsertype<T>(L, index); }
    static int Push(lua_State *L, const T &value)
    {
        PushOwned(L, T(value));
        return 1;
    }
    static std::string Expected(lua_State *L) { return UsertypeName<T>(L); }
};

template <typename T> struct Traits<T *>
{
    static bool Check(lua_State *L, int index)
    {
        return lua_isnoneornil(L, index) || ToUsertype<T>(L, index) != nullptr;
    }
    static T *Get(lua_State *L, int index) { return ToUsertype<T>(L, index); }
    static int Push(lua_State *L, T *value)
    {
        PushPointer(L, value);
        return 1;
    }
    static std::string Expected(lua_State *L) { return UsertypeName<T>(L); }
};

template <> struct Traits<bool>
{
    static bool Check(lua_State *L, int index)
    {
        return lua_isboolean(L, index) || lua_isnoneornil(L, index);
    }
    static bool Get(lua_State *L, int index) { return lua_toboolean(L, index); }
    static int Push(lua_State *L, bool value)
    {
        lua_pushboolean(L, value);
        return 1;
    }
    static std::string Expected(lua_State *) { return "boolean"; }
};

template <typename T>
struct Traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static bool Check(lua_State *L, int index)
    {
        int isInteger = 0;
        if (lua_type(L, index) != LUA_TNUMBER) return false;
        lua_tointegerx(L, index, &isInteger);
        return isInteger;
    }
    static T Get(lua_State *L, int index) { return static_cast<T>(lua_tointeger(L, index)); }
    static int Push(lua_State *L, T value)
    {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return 1;
    }
    static std::string Expected(lua_State *) { return "integer"; }
};

template <typename T> struct Traits<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
    static bool Check(lua_State *L, int index) { return lua_type(L, index) == LUA_TNUMBER; }
    static T Get(lua_State *L, int index) { return static_cast<T>(lua_tonumber(L, index)); }
    static int Push(lua_State *L, T value)
    {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
    }
    static std::string Expected(lua_State *) { return "number"; }
};

template <> struct Traits<std::string>
{
    static bool Check(lua_State *L, int index) { return lua_type(L, index) == LUA_TSTRING; }
    static std::string Get(lua_State *L, int index)
    {
        size_t length = 0;
        const char *bytes = lua_tolstring(L, index, &length);
        return std::string(bytes, length);
    }
    static int Push(lua_State *L, const std::string &value)
    {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
    static std::string Expected(lua_State *) { return "string"; }
};

template <> struct Traits<const char *>
{
    static bool Check(lua_State *L, int index) { return lua_type(L, index) == LUA_TSTRING; }
    // Valid while the value stays on the stack (the call's arguments do).
    static const char *Get(lua_State *L, int index) { return lua_tostring(L, index); }
    static int Push(lua_State *L, const char *value)
    {
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }
    static std::string Expected(lua_State *) { return "string"; }
};

template <> struct Traits<char *> : Traits<const char *>
{
};

template <> struct Traits<LuaObject>
{
    static bool Check(lua_State *, int) { return true; }
    static LuaObject Get(lua_State *L, int index) { return LuaObject(L, index); }
    static int Push(lua_State *L, const LuaObject &value)
    {
        value.Push(L);
        return 1;
    }
    static std::string Expected(lua_State *) { return "any"; }
};

// A usertype object handed to Lua for good: the collector deletes it.
template <typename T> struct Traits<std::unique_ptr<T>>
{
    static int Push(lua_State *L, std::unique_ptr<T> value)
    {
        if (!value)
        {
            lua_pushnil(L);
            return 1;
        }
        auto *box = static_cast<LuaUserBox *>(lua_newuserdata(L, sizeof(LuaUserBox)));
        box->object = nullptr;
        box->destroy = nullptr;
        PushMetatable<T>(L);
        lua_setmetatable(L, -2);
        box->object = value.release();
        box->destroy = [](void *object) { delete static_cast<T *>(object); };
        Remember(L, box->object);
        return 1;
    }
};

// A value or nil.
template <typename T> struct Traits<std::optional<T>>
{
    static int Push(lua_State *L, const std::optional<T> &value)
    {
        if (!value)
        {
            lua_pushnil(L);
            return 1;
        }
        return Traits<T>::Push(L, *value);
    }
};

// Takes a Lua-owned usertype object at index over to C++: the box lets go
// of it (a later use from the script finds no object), and the caller
// owns what is returned.  Null when the value is no T or not owned.
template <typename T> inline T *Release(lua_State *L, int index)
{
    if (!ToUsertype<T>(L, index)) return nullptr;
    auto *box = static_cast<LuaUserBox *>(lua_touserdata(L, index));
    if (!box->destroy) return nullptr;
    auto *object = static_cast<T *>(box->object);
    box->object = nullptr;
    box->destroy = nullptr;
    return object;
}

// The traits of a parameter type (references to usertypes included).
template <typename T> using ParameterTraits = Traits<std::remove_cvref_t<T>>;

// The text of a bad argument.
inline std::string ArgumentMismatch(lua_State *L, int index, const std::string &expected)
{
    return "stack index " + std::to_string(index) + ", expected " + expected + ", received " +
           luaL_typename(L, index);
}

// Runs a binding's body: a std::exception becomes a Lua error with its
// text once the body's frames are gone; Lua's own errors pass through.
template <typename Body> inline int Protect(lua_State *L, Body &&body)
{
    try
    {
        return body();
    }
    catch (const std::exception &failure)
    {
        lua_pushstring(L, failure.what());
    }
    return lua_error(L);
}

} // namespace LuaStack
