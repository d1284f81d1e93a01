// The module tables and the embedded searcher (see scriptmodules.h).

#include "script/scriptmodules.h"

#include <cstring>
#include <string>

#include "script/scriptcurl.h"
#include "script/scriptsqlite.h"

// lua-cjson's open functions (its header declares them without C linkage).
extern "C" int luaopen_cjson(lua_State *L);
extern "C" int luaopen_cjson_safe(lua_State *L);
// Generated at build time from the installed argparse.lua.
extern const unsigned char EmbeddedArgparseSource[];
// The array is declared without a bound, so sizeof cannot give its length and the size has to come
// as a separate symbol.
extern const unsigned long EmbeddedArgparseSourceSize;
// Generated at build time from script/lua/.
extern const unsigned char EmbeddedCurlSource[];
extern const unsigned long EmbeddedCurlSourceSize;
extern const unsigned char EmbeddedCurlSafeSource[];
extern const unsigned long EmbeddedCurlSafeSourceSize;
extern const unsigned char EmbeddedCurlUtilsSource[];
extern const unsigned long EmbeddedCurlUtilsSourceSize;
extern const unsigned char EmbeddedCurlImplSource[];
extern const unsigned long EmbeddedCurlImplSourceSize;

namespace
{

const ScriptCompiledModule compiledModules[] = {
    {"cjson", luaopen_cjson},
    {"cjson.safe", luaopen_cjson_safe},
    {"lsqlite3", ScriptSqlite::Open},
    {"lcurl", ScriptCurl::Open},
    {"lcurl.safe", ScriptCurl::OpenSafe},
};

// The sizes are defined in other source files, so the table may be filled only during start-up:
// don't use it from another static initialiser.
const ScriptEmbeddedModule embeddedModules[] = {
    {"cURL", EmbeddedCurlSource, EmbeddedCurlSourceSize},
    {"cURL.safe", EmbeddedCurlSafeSource, EmbeddedCurlSafeSourceSize},
    {"cURL.utils", EmbeddedCurlUtilsSource, EmbeddedCurlUtilsSourceSize},
    {"cURL.impl.cURL", EmbeddedCurlImplSource, EmbeddedCurlImplSourceSize},
    {"argparse", EmbeddedArgparseSource, EmbeddedArgparseSourceSize},
};

} // namespace

const ScriptCompiledModule *ScriptModules::Compiled(int &count)
{
    count = static_cast<int>(std::size(compiledModules));
    return compiledModules;
}

const ScriptEmbeddedModule *ScriptModules::Embedded(int &count)
{
    count = static_cast<int>(std::size(embeddedModules));
    return embeddedModules;
}

void ScriptModules::LoadCompiled(lua_State *L)
{
    for (const ScriptCompiledModule &module : compiledModules)
    {
        // The last argument also sets the global. A name with a dot is reached as
        // _G["cjson.safe"], since cjson.safe would look up a field of cjson.
        luaL_requiref(L, module.name, module.open, 1);
        // luaL_requiref leaves the module on the stack, so it is dropped to keep the stack level.
        lua_pop(L, 1);
    }
}

int ScriptModules::EmbeddedSearcher(lua_State *L)
{
    size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    for (const ScriptEmbeddedModule &module : embeddedModules)
    {
        // Comparing lengths first makes the match exact: "cURL" (4) never matches "cURL.safe" (9).
        if (std::strlen(module.name) != length || std::memcmp(module.name, name, length) != 0)
            continue;
        const std::string chunkName = std::string("@Internal/") + module.name;
        // Compiles the chunk without running it. The resulting function stays on the stack as the
        // first result, the loader.
        if (luaL_loadbufferx(L, reinterpret_cast<const char *>(module.source), module.size,
                             chunkName.c_str(), nullptr) != LUA_OK)
        {
            return luaL_error(L, "module loading error '%s' from file '%s':\n\t%s", name,
                              chunkName.c_str(), lua_tostring(L, -1));
        }
        // The second result, which require hands to the loader as its second argument.
        lua_pushstring(L, chunkName.c_str());
        return 2;
    }
    return 0;
}

void ScriptModules::InstallSearcher(lua_State *L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    // With Lua's four standard searchers this is 5. Coming last, the embedded modules give way to
    // package.preload and to files found on the search paths.
    const lua_Integer next = static_cast<lua_Integer>(lua_rawlen(L, -1)) + 1;
    lua_pushcfunction(L, EmbeddedSearcher);
    lua_rawseti(L, -2, next);
    lua_pop(L, 2);
}
