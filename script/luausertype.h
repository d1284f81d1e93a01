// A C++ class as a Lua usertype: methods, read-write and read-only
// properties, a constructor and meta functions.
//
//     LuaUsertype<Counter> type(L, "Counter");
//     type.Constructor([] { return Counter(); })
//         .Method("add", &Counter::Add)
//         .Property("value", &Counter::Value, &Counter::SetValue)
//         .ReadOnly("name", &Counter::Name);
//     type.Publish(-1);   // stored as "Counter" in the table at index -1
//
// Objects are pushed by value (a copy the collector deletes) or by pointer
// (not owned; the C++ side keeps it alive while scripts can reach it).
// Reading a field looks up the properties, then the methods; writing one
// that is no property, or a read-only one, is a Lua error.

#pragma once

#include <string>

#include "script/luafunction.h"

namespace LuaUsertypeDetail
{
// __index and __newindex: upvalue 1 the methods, 2 the getters, 3 the setters.
int Index(lua_State *L);
int NewIndex(lua_State *L);
int Collect(lua_State *L);
} // namespace LuaUsertypeDetail

template <typename T> class LuaUsertype
{
public:
    LuaUsertype(lua_State *L, const char *name) : L(L), name(name)
    {
        lua_createtable(L, 0, 8); // the type table scripts see
        typeTable = LuaObject(L, -1);
        lua_pop(L, 1);
        methods = NewTable();
        getters = NewTable();
        setters = NewTable();
        lua_createtable(L, 0, 8);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "__name");
        lua_pushcfunction(L, LuaUsertypeDetail::Collect);
        lua_setfield(L, -2, "__gc");
        methods.Push(L);
        getters.Push(L);
        setters.Push(L);
        lua_pushcclosure(L, LuaUsertypeDetail::Index, 3);
        lua_setfield(L, -2, "__index");
        methods.Push(L);
        getters.Push(L);
        setters.Push(L);
        lua_pushcclosure(L, LuaUsertypeDetail::NewIndex, 3);
        lua_setfield(L, -2, "__newindex");
        metatable = LuaObject(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaUsertypeKey<T>::key);
    }

    // "new" in the type table.
    template <typename F> LuaUsertype &Constructor(F make)
    {
        return Static("new", std::move(make));
    }

    // A function of the type table (no object argument).
    template <typename F> LuaUsertype &Static(const char *field, F function)
    {
        SetFunction(typeTable, field, std::move(function));
        return *this;
    }

    // A method: the object is its first argument (obj:method(...)).
    template <typename F> LuaUsertype &Method(const char *field, F function)
    {
        SetFunction(methods, field, std::move(function));
        return *this;
    }

    template <typename Get, typename Set> LuaUsertype &Property(const char *field, Get get, Set set)
    {
        SetFunction(getters, field, std::move(get));
        SetFunction(setters, field, std::move(set));
        return *this;
    }

    template <typename Get> LuaUsertype &ReadOnly(const char *field, Get get)
    {
        SetFunction(getters, field, std::move(get));
        return *this;
    }

    // A meta function such as "__tostring" or "__eq".
    template <typename F> LuaUsertype &Meta(const char *field, F function)
    {
        SetFunction(metatable, field, std::move(function));
        return *this;
    }

    // Stores the type table as name in the table at index.
    void Publish(int index)
    {
        const int table = lua_absindex(L, index);
        typeTable.Push(L);
        lua_setfield(L, table, name.c_str());
    }

    const LuaObject &TypeTable() const { return typeTable; }

private:
    LuaObject NewTable()
    {
        lua_newtable(L);
        LuaObject table(L, -1);
        lua_pop(L, 1);
        return table;
    }

    template <typename F> void SetFunction(const LuaObject &table, const char *field, F function)
    {
        table.Push(L);
        LuaFunction::Push(L, std::move(function));
        lua_setfield(L, -2, field);
        lua_pop(L, 1);
    }

    lua_State *L;
    std::string name;
    LuaObject typeTable;
    LuaObject metatable;
    LuaObject methods;
    LuaObject getters;
    LuaObject setters;
};
