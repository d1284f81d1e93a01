// A map from name to text as one Lua value: indexed by name, iterated with
// pairs in name order, # its number of entries.  Read-only for scripts.
//
// A plain table would lose the order for pairs and give # of its array
// part only, so records reach scripts in this view instead.

#pragma once

#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

namespace LuaMapView
{

// Name and value pairs; Push orders them by name, and of a name given
// more than once keeps the last value.  (A sorted vector: a record is
// built once and read a few times, and one block is far cheaper to make
// than a node per entry.)
using Entries = std::vector<std::pair<std::string, std::string>>;

// Pushes a view that owns entries (the collector deletes them).
void Push(lua_State *L, Entries entries);

// The entries of the view at index, in name order, or null.
const Entries *Get(lua_State *L, int index);

} // namespace LuaMapView
