// The "lsqlite3" module: databases and prepared statements on SQLite's C
// API, with the Lua names, argument orders and results scripts know.
//
// Values reach SQL only through SQLite's bind calls.  Native extensions
// are never loaded; the left-out functions raise an error naming
// themselves (see README.md).  Callbacks that SQLite calls (exec rows,
// script functions) run protected: a Lua error never unwinds through
// SQLite's own frames, it is raised again once SQLite has returned.

#pragma once

#include <lua.hpp>

namespace ScriptSqlite
{

// The module table (lua_CFunction for ScriptModules' compiled table).
int Open(lua_State *L);

} // namespace ScriptSqlite
