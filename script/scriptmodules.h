// The modules a script finds without a file: the compiled ones the engine
// loads at start, and the Lua sources the program carries, served by the
// embedded module searcher.
//
// Compiled: "cjson" and "cjson.safe" (Debian's lua-cjson, linked in), the
// database module "lsqlite3" (scriptsqlite.h) and the URL-transfer modules
// "lcurl", "lcurl.safe" (scriptcurl.h).
//
// Embedded: "argparse" (Debian's lua-argparse file, embedded at build
// time) and the URL layer ("cURL", "cURL.safe", "cURL.utils",
// "cURL.impl.cURL", our own chunks in lua/ over "lcurl").  Chunk names are
// "@Internal/" and the module name; the trace file skips them.

#pragma once

#include <cstddef>

#include <lua.hpp>

struct ScriptCompiledModule
{
    const char *name;
    lua_CFunction open;
};

struct ScriptEmbeddedModule
{
    const char *name;
    const unsigned char *source;
    size_t size;
};

namespace ScriptModules
{

// The compiled modules, in loading order.
const ScriptCompiledModule *Compiled(int &count);
// The embedded modules.
const ScriptEmbeddedModule *Embedded(int &count);

// Loads every compiled module: recorded in package.loaded and stored as a
// global, both under its name (so "cjson.safe" is a global too).
void LoadCompiled(lua_State *L);

// The searcher (Lua's protocol for package.searchers): the loader and the
// chunk name for an embedded module; nothing for a name it does not know.
int EmbeddedSearcher(lua_State *L);

// Appends EmbeddedSearcher at the first free index of package.searchers.
void InstallSearcher(lua_State *L);

} // namespace ScriptModules
