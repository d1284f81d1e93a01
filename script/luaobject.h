// A Lua value of any type held from C++: a reference in the registry of
// the state it came from.
//
// The binding layer's counterpart of a script value: callFunction hands
// one back, and the bindings keep callbacks and tables through it.  A
// LuaObject must be released before its state is closed (the engine
// outlives every object it hands out).

#pragma once

#include <string>

#include <lua.hpp>

class LuaObject
{
public:
    LuaObject() = default;
    // Takes the value at index of L's stack (left there).
    LuaObject(lua_State *L, int index);
    LuaObject(const LuaObject &other);
    LuaObject(LuaObject &&other) noexcept;
    LuaObject &operator=(const LuaObject &other);
    LuaObject &operator=(LuaObject &&other) noexcept;
    ~LuaObject();

    // The Lua type (LUA_TNIL for an empty object).
    int Type() const;
    const char *TypeName() const;
    bool IsNil() const { return Type() == LUA_TNIL; }
    bool Valid() const { return state != nullptr; }

    // Pushes the value (nil for an empty object) onto L, which must be the
    // state the object came from or one of its threads.
    void Push(lua_State *L) const;

    // Plain conversions; false when the value has another type.
    bool AsInteger(long long &out) const;
    bool AsNumber(double &out) const;
    bool AsString(std::string &out) const;
    bool AsBoolean() const; // Lua's truth: only nil and false are false

    lua_State *State() const { return state; }

private:
    void Release();

    lua_State *state = nullptr; // the main thread of the state
    int ref = LUA_NOREF;
};
