// The client-extension API in Vorla.Core.Client and the bridge to the
// script's "loginSSO" (see extension.h).

#include <atomic>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "client/client.h"
#include "client/clientuser.h"
#include "script/clientapilua.h"
#include "script/extension.h"
#include "script/luafunction.h"
#include "script/luamapview.h"
#include "script/luaprotectedfunction.h"
#include "script/luastack.h"
#include "script/luatext.h"
#include "script/zvscriptimpl53.h"
#include "support/environment.h"
#include "support/errorlog.h"
#include "support/msgcatalog.h"

namespace
{

// GetVar("ticket") hands the login secret to a script only when the user
// turned that on; otherwise the script gets "" and the log says why, once.
const char *const ticketSetting = "ZVEXTENSIONTICKET";
// GetVar fills %extName% with the script's source path. The severity is informational: the
// script's call goes on and gets its empty text.
const ErrorId TicketNotGiven = {
    ErrorId::Make(E_INFO, 1, EV_NONE, MsgScript::subsystem, 40),
    "Extension %extName% asked for the ticket; it gets none unless ZVEXTENSIONTICKET is set to 1."};

// One flag for the whole process, not one per script: the first refusal is logged under that
// script's path, and later ones stay silent whichever script asks. It is atomic so that two
// threads refused at the same moment still leave one line.
std::atomic<bool> ticketRefusalLogged{false};

// The setting must be exactly "1": an unset variable, "true" and "10" all give false, and so does
// a missing client or environment.
bool TicketAllowed(Client *client)
{
    Environment *enviro = client ? client->GetEnviro() : nullptr;
    const char *value = enviro ? enviro->Get(ticketSetting) : nullptr;
    return value && std::strcmp(value, "1") == 0;
}

struct Action
{
    const char *name;
    int value;
};
// These numbers are a contract with the loader: a script returns one from its hook and
// ExtensionLoader::RunHook switches on it, so a value changed here must be matched there.
const Action actions[] = {{"FAIL", 1},      {"PASS", 2},  {"REPLACE", 3},
                          {"PRE_DEBUG", 4}, {"ABORT", 5}, {"EARLY_RETURN", 6}};

// Works only in the closures that Install makes, because there upvalue 1 holds the caller data. It
// is a light userdata, so Lua neither owns nor frees the object, which belongs to the Extension.
ExtensionCallerDataC *DataOf(lua_State *L)
{
    return static_cast<ExtensionCallerDataC *>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Serves as __newindex of the "Action" view. luaL_error does not return, so an assignment ends in
// a Lua error and the values stay as they were.
int ReadOnly(lua_State *L)
{
    return luaL_error(L, "%s", LuaBindingText::ReadOnlyProperty);
}

// Hands the script's text to the hook's user as a message (or as an error),
// named by the script's file.
int TellUser(lua_State *L, const ErrorId &id, bool asError)
{
    ExtensionCallerDataC *data = DataOf(L);
    // Checked before any Error is built, since luaL_checkstring leaves the function by raising a
    // Lua error when the argument is neither a string nor a number.
    const char *text = luaL_checkstring(L, 1);
    return LuaStack::Protect(L,
                             [&]
                             {
                                 // Outside a hook there is nobody to tell.
                                 if (!data->user) return 0;
                                 Error e;
                                 // The text goes in as a C string, so it ends at its first zero
                                 // byte.
                                 e.Set(id) << data->sourcePath.c_str() << text;
                                 if (asError)
                                     data->user->HandleError(&e);
                                 else
                                     data->user->Message(&e);
                                 return 0;
                             });
}

int ClientMsg(lua_State *L)
{
    return TellUser(L, MsgScript::ClientExtensionMessage10, false);
}

// Telling the user of an error does not fail the hook: the call gives the script no result, and
// the hook's own return value still decides the outcome.
int ClientError(lua_State *L)
{
    return TellUser(L, MsgScript::ClientExtensionMessage11, true);
}

int ClientPrompt(lua_State *L)
{
    ExtensionCallerDataC *data = DataOf(L);
    const char *question = luaL_checkstring(L, 1);
    // A missing second argument counts as false, so the answer is echoed. In Lua everything but
    // nil and false is true, so ClientPrompt(text, 0) turns the echo off too.
    const bool noEcho = lua_toboolean(L, 2) != 0;
    // Declared outside the lambda because it is pushed after the lambda has ended. With no user it
    // stays empty, so the script gets "" and not nil.
    std::string answer;
    LuaStack::Protect(L,
                      [&]
                      {
                          if (!data->user) return 0;
                          Error prompt;
                          prompt.Set(MsgScript::ClientExtensionPrompt)
                              << data->sourcePath.c_str() << question;
                          StrBuf response;
                          Error failed; // a failed prompt gives its empty answer
                          data->user->Prompt(&prompt, response, noEcho ? 1 : 0, &failed);
                          // Copied by length, which keeps zero bytes, and before response goes out
                          // of scope.
                          answer.assign(response.Text(), response.Length());
                          return 0;
                      });
    lua_pushlstring(L, answer.data(), answer.size());
    return 1;
}

int GetVar(lua_State *L)
{
    ExtensionCallerDataC *data = DataOf(L);
    const std::string name = luaL_checkstring(L, 1);
    Client *client = data->client;
    // The order of the tests matters: "sourcePath" and "func" come from the caller data and work
    // without a client, while the null test after them guards every name that follows.
    if (name == "sourcePath")
        lua_pushlstring(L, data->sourcePath.data(), data->sourcePath.size());
    else if (name == "func")
        lua_pushlstring(L, data->func.data(), data->func.size());
    else if (!client)
        lua_pushnil(L);
    else if (name == "client")
        LuaPushText(L, client->GetClient());
    else if (name == "cwd")
        LuaPushText(L, client->GetCwd());
    else if (name == "port")
        LuaPushText(L, client->GetPort());
    else if (name == "user")
        LuaPushText(L, client->GetUser());
    else if (name == "argc")
        lua_pushinteger(L, client->GetArgCount());
    else if (name == "argv")
    {
        const int count = client->GetArgCount();
        lua_createtable(L, count, 0);
        for (int i = 0; i < count; ++i)
        {
            LuaPushText(L, *client->GetArg(i));
            // Lua lists start at 1, so the client's argument 0 becomes argv[1], and the last of
            // three arguments, number 2, becomes argv[3].
            lua_rawseti(L, -2, i + 1);
        }
    }
    else if (name == "ticket")
    {
        if (TicketAllowed(client))
            LuaPushText(L, client->GetPassword());
        else
        {
            // exchange sets the flag and returns its old value in one step, so a single caller
            // sees false and writes the line.
            if (!ticketRefusalLogged.exchange(true))
            {
                Error note;
                note.Set(TicketNotGiven) << data->sourcePath.c_str();
                errorLog.Report(note, ErrorLog::ER_DEFAULT);
            }
            lua_pushliteral(L, "");
        }
    }
    else if (name == "zerosync")
    {
        // A null result becomes nil, which lets the script tell a variable that is not there from
        // one with empty text.
        if (const StrPtr *value = client->GetVar("zerosync"))
            LuaPushText(L, *value);
        else
            lua_pushnil(L);
    }
    else
        lua_pushnil(L);
    return 1;
}

// Runs in protected mode: builds Vorla.Core.Client.
int Install(lua_State *L)
{
    // Taken before the stack is cleared; the address stays good because a light userdata is just a
    // pointer value. Clearing gives fixed positions: Vorla at 1, Core at 2 and the new API table
    // at 3.
    auto *data = static_cast<ExtensionCallerDataC *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (lua_getglobal(L, "Vorla") != LUA_TTABLE || lua_getfield(L, -1, "Core") != LUA_TTABLE)
        return luaL_error(L, "Vorla.Core is missing");
    const int core = lua_gettop(L);
    lua_newtable(L);
    const int api = lua_gettop(L);

    // "Action": a read-only view of its values.
    lua_newtable(L);
    // Two tables are needed: the first stays empty and is what scripts see, the second holds the
    // values. Lua turns to __index and __newindex only for keys a table lacks, so with the values
    // in the first one, Action.PASS = 9 would overwrite PASS instead of reaching ReadOnly.
    lua_newtable(L);
    for (const Action &action : actions)
    {
        lua_pushinteger(L, action.value);
        lua_setfield(L, -2, action.name);
    }
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ReadOnly);
    lua_setfield(L, -2, "__newindex");
    // The stack ends in view, values, metatable, so -3 is the view. The call pops the metatable,
    // and the pop after it drops the values table, which lives on through __index.
    lua_setmetatable(L, -3);
    lua_pop(L, 1);
    lua_setfield(L, api, "Action");

    const luaL_Reg functions[] = {{"ClientMsg", ClientMsg},
                                  {"ClientError", ClientError},
                                  {"ClientPrompt", ClientPrompt},
                                  {"GetVar", GetVar}};
    for (const luaL_Reg &function : functions)
    {
        // Every function gets its own closure over the same pointer, placed as upvalue 1 where
        // DataOf looks for it.
        lua_pushlightuserdata(L, data);
        lua_pushcclosure(L, function.func, 1);
        lua_setfield(L, api, function.name);
    }
    lua_pushvalue(L, api);
    lua_setfield(L, core, "Client");

    // The extension switches of a script's own connection.  The loader
    // takes them out again before the script runs.
    if (lua_getfield(L, core, "ZVAPI") != LUA_TTABLE ||
        lua_getfield(L, -1, "ClientApi") != LUA_TTABLE)
        return luaL_error(L, "Vorla.Core.ZVAPI.ClientApi is missing");
    LuaFunction::Push(L,
                      [](ClientApiLua &connection)
                      {
                          Error e;
                          connection.EnableExtensions(&e);
                          return e.Test();
                      });
    lua_setfield(L, -2, "EnableExtensions");
    LuaFunction::Push(L, [](ClientApiLua &connection) { connection.DisableExtensions(); });
    lua_setfield(L, -2, "DisableExtensions");
    return 0;
}

// Carries the arguments into the protected call and the results out of it through one pointer. It
// points at LoginSSO's own parameters, so it must not be kept after that call.
struct SignOn
{
    int argc;
    const std::vector<std::string> *argv;
    const std::map<std::string, std::string> *vars;
    const StrBuf *data;
    int firstType = LUA_TNONE;
    bool accepted = false;
    std::string answer;
};

// Runs in protected mode: calls loginSSO(argc, argv, vars, data).
int CallLoginSSO(lua_State *L)
{
    auto *call = static_cast<SignOn *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    // If the script defines no loginSSO this pushes nil, and calling it below raises the Lua error
    // that LoginSSO reports.
    lua_getglobal(L, "loginSSO");
    lua_pushinteger(L, call->argc);
    lua_createtable(L, static_cast<int>(call->argv->size()), 0);
    for (size_t i = 0; i < call->argv->size(); ++i)
    {
        const std::string &word = (*call->argv)[i];
        lua_pushlstring(L, word.data(), word.size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    // The variables as a name-ordered view, so pairs gives them in order.
    LuaMapView::Push(L, LuaMapView::Entries(call->vars->begin(), call->vars->end()));
    lua_pushlstring(L, call->data->Text(), call->data->Length());
    lua_call(L, 4, 2);
    // lua_call was asked for two results, so nil stands in for a missing one. The stack was empty
    // before the function was pushed, which puts the results at 1 and 2.
    call->firstType = lua_type(L, 1);
    // The type is tested too, because lua_toboolean alone would take 0 or any text as true.
    call->accepted = call->firstType == LUA_TBOOLEAN && lua_toboolean(L, 1);
    // A strict type test, as lua_tolstring would also convert a number: a script returning true,
    // 42 is accepted with an empty answer.
    if (call->accepted && lua_type(L, 2) == LUA_TSTRING)
    {
        size_t length = 0;
        const char *text = lua_tolstring(L, 2, &length);
        // Copied while the string is still on the stack; after the call Lua may collect it.
        call->answer.assign(text, length);
    }
    return 0;
}

} // namespace

void ExtensionClient::extImpl53client::setup(Error *e)
{
    auto *engine = static_cast<zvscript::impl53 *>(client->Engine());
    lua_State *L = engine ? engine->State() : nullptr;
    if (!L) return;
    ExtensionCallerDataC *data = client->ClientData();
    if (!data) return;
    const int base = lua_gettop(L);
    // Install runs under lua_pcall because building tables can raise Lua errors, which outside a
    // protected call would end in Lua's panic handler. A failure leaves its message on the stack,
    // so the text is read before the height goes back to base.
    lua_pushcfunction(L, Install);
    lua_pushlightuserdata(L, data);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK)
        zvscript::impl53::ReportException("Lua", "Vorla.Core.Client",
                                          LuaProtectedFunction::ErrorText(L).c_str(), e);
    lua_settop(L, base);
    // The lambda holds this, so it must not be called once this object is gone. The member order
    // in extension.h destroys the caller data, and this function with it, first.
    data->loginSSO = [this](StrBuf &in, StrBuf &out, int argc, const std::vector<std::string> &argv,
                            const std::map<std::string, std::string> &vars, Error *error)
    { return LoginSSO(in, out, argc, argv, vars, error); };
}

// Gives 1 with result set when the script accepts. It gives 0 without touching e when the script
// returns false or there is no Lua state, and 0 after reporting through e when the call fails or
// its first result is not a boolean. result changes only on acceptance.
int ExtensionClient::extImpl53client::LoginSSO(StrBuf &data, StrBuf &result, int argc,
                                               const std::vector<std::string> &argv,
                                               const std::map<std::string, std::string> &vars,
                                               Error *e)
{
    auto *engine = static_cast<zvscript::impl53 *>(client->Engine());
    lua_State *L = engine ? engine->State() : nullptr;
    if (!L) return 0;
    SignOn call{argc, &argv, &vars, &data, LUA_TNONE, false, {}};
    const int base = lua_gettop(L);
    client->startTimer();
    lua_pushcfunction(L, CallLoginSSO);
    lua_pushlightuserdata(L, &call);
    const int status = lua_pcall(L, 1, 0, 0);
    client->pauseTimer();
    // Read before the stack is reset, since the message is still on it.
    const std::string message = status == LUA_OK ? "" : LuaProtectedFunction::ErrorText(L);
    lua_settop(L, base);
    if (status != LUA_OK)
    {
        if (engine->EngineError().Test())
        {
            // A limit explains the Lua error.
            *e = engine->EngineError();
            // Cleared once copied, or a later call would find this error and take it for its own.
            engine->EngineError().Clear();
        }
        else
            zvscript::impl53::ReportException("Lua", "loginSSO", message.c_str(), e);
        return 0;
    }
    if (call.firstType != LUA_TBOOLEAN)
    {
        zvscript::impl53::ReportException("Lua", "loginSSO", "the first result is not a boolean",
                                          e);
        return 0;
    }
    if (!call.accepted) return 0;
    // Set with its length, so zero bytes in the answer are kept.
    result.Set(call.answer.c_str(), static_cast<unsigned>(call.answer.size()));
    return 1;
}
