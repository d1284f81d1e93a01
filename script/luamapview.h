// A map from name to text as one Lua value: indexed by name, iterated with
// pairs in name order, # its number of entries.  Read-only for scripts.
//
// A plain table would lose the order for pairs and give # of its array
// part only, so records reach scripts in this view instead.

#pragma once

#include <map>
#include <string>

#include <lua.hpp>

namespace LuaMapView
{

using Entries = std::map<std::string, std::string>;

// Pushes a view that owns entries (the collector deletes them).
void Push(lua_State *L, Entries entries);

// The entries of the view at index, or null.
const Entries *Get(lua_State *L, int index);

} // namespace LuaMapView
