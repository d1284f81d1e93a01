// ClientApiLua: the connection a script opens and drives itself, and the
// usertype "ClientApi" it reaches it through.
//
// One to one over ClientApi: settings, Init with a script Error, Run of a
// command whose output goes to a script ClientUser, Final.  Connection
// failures are never raised; Init and Final answer 1 for a failure.  Run
// without a ClientUser is a Lua error (the library needs a callback
// object for every command).

#pragma once

#include "client/clientapi.h"
#include "script/zvscript.h"

struct lua_State;

class ClientApiLua : public ClientApi
{
public:
    ClientApiLua() = default;
    ~ClientApiLua() override;

    // Registers "ClientApi" into the table at index; its new runs the
    // host's ClientApi set-ups on every object.
    static void Register(lua_State *L, int table, zvscript *host);
};
