// Extensions and their callbacks (see extension.h).

#include "script/extension.h"

#include <string>

#include <lua.hpp>

#include "script/luaobject.h"
#include "script/luaprotectedfunction.h"
#include "script/zvscriptimpl53.h"
#include "support/msgcatalog.h"

namespace
{

// Runs an extension's script callbacks and turns their Lua results into C++ values. RunCallBack
// calls the function through the host, then runs Convert under lua_pcall; a Conversion carries the
// object in and the value or failure text out. ExtensionClient puts a client engine in place of
// the one its base made, and can take two switch functions out of the script's ClientApi table.
// Only engine number 1 is accepted; otherwise ext stays empty, setup does nothing and RunCallBack
// answers an empty value.
struct Conversion
{
    const LuaObject *object;
    Extension::Value *value;
    std::string failure; // why a table could not be taken
};

// A key or value of a table as text: strings and numbers only.  The copy
// keeps lua_next's key a number.
bool EntryText(lua_State *L, int index, std::string &out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    lua_pushvalue(L, index);
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    out.assign(text, length);
    lua_pop(L, 1);
    return true;
}

// Runs in protected mode (turning numbers into texts allocates).
int Convert(lua_State *L)
{
    auto *conversion = static_cast<Conversion *>(lua_touserdata(L, 1));
    // Clears the argument, so the object pushed next sits at index 1, where the code below expects
    // it.
    lua_settop(L, 0);
    conversion->object->Push(L);
    switch (lua_type(L, 1))
    {
    case LUA_TTABLE:
    {
        // Filled completely before it is assigned, so a table rejected halfway leaves the caller's
        // value empty.
        Extension::Map map;
        lua_pushnil(L);
        while (lua_next(L, 1))
        {
            std::string key;
            std::string value;
            if (!EntryText(L, -2, key) || !EntryText(L, -1, value))
            {
                // Names the type of the entry's offending half: the value if the key is
                // acceptable, else the key. For {a = true} the message ends in "boolean".
                conversion->failure = std::string("a table of texts was expected, an entry is a ") +
                                      luaL_typename(L, EntryText(L, -2, key) ? -1 : -2);
                return 0;
            }
            // Keys are compared as text, so 1 and "1" in the same table share one entry and the
            // one visited last wins.
            map[key] = value;
            lua_pop(L, 1);
        }
        *conversion->value = map;
        break;
    }
    case LUA_TBOOLEAN:
        *conversion->value = lua_toboolean(L, 1) != 0;
        break;
    case LUA_TNUMBER:
        // Only Lua's integer subtype is taken: 3 becomes an int, while 2.5 and also 2.0 leave the
        // value empty without an error.
        if (lua_isinteger(L, 1)) *conversion->value = static_cast<int>(lua_tointeger(L, 1));
        break;
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char *text = lua_tolstring(L, 1, &length);
        *conversion->value = std::string(text, length);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Runs in protected mode; raw stores, so a type's own __newindex is not
// asked.
int RemoveSwitches(lua_State *L)
{
    // The chain stops at the first level that is not a table. What it has pushed by then is
    // cleared by the caller's lua_settop.
    if (lua_getglobal(L, "Vorla") != LUA_TTABLE || lua_getfield(L, -1, "Core") != LUA_TTABLE ||
        lua_getfield(L, -1, "ZVAPI") != LUA_TTABLE ||
        lua_getfield(L, -1, "ClientApi") != LUA_TTABLE)
        return 0;
    for (const char *name : {"EnableExtensions", "DisableExtensions"})
    {
        lua_pushstring(L, name);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    return 0;
}

} // namespace

Extension::Extension(int engineNumber, int apiVersion,
                     std::unique_ptr<ExtensionCallerData> callerData, Error *e)
    : zvscript(engineNumber, apiVersion, e), callerData(std::move(callerData))
{
    if (engineNumber == 1)
        ext = std::make_unique<extImpl53>(this);
    else
        e->Set(MsgScript::ProgrammingError) << "Extension::Extension() bad case!";
}

Extension::~Extension()
{
    // Caller data first, then the implementation, then the host.
    callerData.reset();
    ext.reset();
}

void Extension::setup(Error *e)
{
    if (ext) ext->setup(e);
}

Extension::Value Extension::RunCallBack(const char *name, Error *e)
{
    return ext ? ext->RunCallBack(name, e) : Value();
}

Extension::Value Extension::extImpl53::RunCallBack(const char *name, Error *e)
{
    std::any called = extension->callFunction(name, e);
    if (e->Test())
    {
        // Tells the caller data about a failed call before returning; the error itself stays in e.
        if (extension->CallerData()) extension->CallerData()->callbackFailed();
        return {};
    }
    // The pointer form of any_cast answers null instead of throwing when the call produced no
    // LuaObject. Such a result, like nil, means an empty value and not an error.
    const LuaObject *object = std::any_cast<LuaObject>(&called);
    if (!object || !object->Valid() || object->IsNil()) return {};

    Value value;
    Conversion conversion{object, &value, {}};
    lua_State *L = object->State();
    const int base = lua_gettop(L);
    lua_pushcfunction(L, Convert);
    lua_pushlightuserdata(L, &conversion);
    const int status = lua_pcall(L, 1, 0, 0);
    // Covers an error raised inside Convert itself, such as running out of memory. Its message is
    // on the stack, so it has to be read before lua_settop removes it.
    if (status != LUA_OK && conversion.failure.empty())
        conversion.failure = LuaProtectedFunction::ErrorText(L);
    lua_settop(L, base);
    if (!conversion.failure.empty())
    {
        e->Set(MsgDm::InternalError)
            << ("Extension::extImpl53::RunCallBack: " + conversion.failure).c_str();
        return {};
    }
    return value;
}

ExtensionClient::ExtensionClient(int engineNumber, int apiVersion,
                                 std::unique_ptr<ExtensionCallerDataC> callerData, Error *e)
    : Extension(engineNumber, apiVersion, std::move(callerData), e)
{
    // After a failure in the base constructor the client engine is not created, and e keeps the
    // first error.
    if (engineNumber != 1 || e->Test()) return;
    auto client = std::make_unique<extImpl53client>(this);
    client->setup(e);
    // Replaces, and so destroys, the engine the base constructor made. This happens even if setup
    // failed, which the caller learns from e alone.
    ext = std::move(client);
}

void ExtensionClient::RemoveExtensionSwitches()
{
    auto *engine = static_cast<zvscript::impl53 *>(Engine());
    lua_State *L = engine ? engine->State() : nullptr;
    if (!L) return;
    const int base = lua_gettop(L);
    lua_pushcfunction(L, RemoveSwitches);
    lua_pcall(L, 0, 0, 0); // a failure leaves nothing to remove
    // Restores the stack whether the call succeeded or left an error message behind.
    lua_settop(L, base);
}
