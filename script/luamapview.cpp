// The map view's meta functions (see luamapview.h).

#include "script/luamapview.h"

#include <algorithm>
#include <string_view>

#include "script/luastack.h"

namespace
{

// Gives Lua a read-only view of name and text pairs held in a C++ vector. Push sorts the pairs,
// merges repeated names and hands the vector to a userdata whose one pointer owns it until Collect
// runs. Lookup and iteration both rest on that order, since they find names by binary search. The
// views of a Lua state share one metatable, kept in the registry under the address of viewKey, and
// Get recognises a view by comparing against it.
const char viewKey = 0;

using Entry = LuaMapView::Entries::value_type;

bool NameBefore(const Entry &entry, std::string_view name)
{
    return std::string_view(entry.first) < name;
}

std::string_view KeyAt(lua_State *L, int index)
{
    // Points into Lua's own string, so the result holds only while that string stays on the stack.
    // Callers check for a string first, because lua_tolstring would convert a number in place.
    size_t length = 0;
    const char *key = lua_tolstring(L, index, &length);
    return std::string_view(key, length);
}

LuaMapView::Entries &Self(lua_State *L)
{
    auto *entries = const_cast<LuaMapView::Entries *>(LuaMapView::Get(L, 1));
    if (!entries) luaL_error(L, "%s", LuaBindingText::NoMatchingFunction);
    return *entries;
}

int Index(lua_State *L)
{
    const LuaMapView::Entries &entries = Self(L);
    if (lua_type(L, 2) != LUA_TSTRING)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string_view key = KeyAt(L, 2);
    // The search gives the first name not before key: with "a" and "c" stored, "b" stops at "c",
    // so the equality test below is what tells a miss from a hit.
    const auto found = std::lower_bound(entries.begin(), entries.end(), key, NameBefore);
    if (found == entries.end() || found->first != key)
        lua_pushnil(L);
    else
        lua_pushlstring(L, found->second.data(), found->second.size());
    return 1;
}

int NewIndex(lua_State *L)
{
    return luaL_error(L, "%s", LuaBindingText::ReadOnlyProperty);
}

int Length(lua_State *L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(Self(L).size()));
    return 1;
}

// next(view, key): the entry after key in name order (the first for nil).
int Next(lua_State *L)
{
    const LuaMapView::Entries &entries = Self(L);
    auto at = entries.begin();
    if (!lua_isnoneornil(L, 2))
    {
        luaL_checktype(L, 2, LUA_TSTRING);
        const std::string_view key = KeyAt(L, 2);
        at = std::lower_bound(entries.begin(), entries.end(), key, NameBefore);
        // After "b" in "a", "b", "c" the search lands on "b" and must step to "c"; for an absent
        // "bb" it is already at "c" and must not step.
        if (at != entries.end() && at->first == key) ++at;
    }
    if (at == entries.end())
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, at->first.data(), at->first.size());
    lua_pushlstring(L, at->second.data(), at->second.size());
    return 2;
}

int Pairs(lua_State *L)
{
    Self(L);
    lua_pushcfunction(L, Next);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int Collect(lua_State *L)
{
    auto **slot = static_cast<LuaMapView::Entries **>(lua_touserdata(L, 1));
    delete *slot;
    *slot = nullptr;
    return 0;
}

void PushMetatable(lua_State *L)
{
    // On a hit the metatable is already on the stack, which is what Push expects.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &viewKey) == LUA_TTABLE) return;
    lua_pop(L, 1);
    const luaL_Reg functions[] = {{"__index", Index}, {"__newindex", NewIndex}, {"__len", Length},
                                  {"__pairs", Pairs}, {"__gc", Collect},        {nullptr, nullptr}};
    lua_createtable(L, 0, 6);
    luaL_setfuncs(L, functions, 0);
    lua_pushliteral(L, "map");
    lua_setfield(L, -2, "__name");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &viewKey);
}

} // namespace

void LuaMapView::Push(lua_State *L, Entries entries)
{
    // The slot gets its collector before it holds the entries, so a memory
    // error on the way leaks nothing.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.first < b.first; });
    // Of equal names the last given stays.
    Entries kept;
    kept.reserve(entries.size());
    for (auto &entry : entries)
    {
        // Sorting has made equal names neighbours in their given order: a=1, b=2, a=3 becomes a=1,
        // a=3, b=2 and ends as a=3, b=2.
        if (!kept.empty() && kept.back().first == entry.first)
            kept.back().second = std::move(entry.second);
        else
            kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
    auto **slot = static_cast<Entries **>(lua_newuserdata(L, sizeof(Entries *)));
    *slot = nullptr;
    PushMetatable(L);
    lua_setmetatable(L, -2);
    *slot = new Entries(std::move(entries));
}

const LuaMapView::Entries *LuaMapView::Get(lua_State *L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &viewKey);
    const bool same = lua_rawequal(L, -1, -2);
    // Drops both metatables, so the stack is as before whichever way the comparison went.
    lua_pop(L, 2);
    if (!same) return nullptr;
    return *static_cast<Entries **>(lua_touserdata(L, index));
}
