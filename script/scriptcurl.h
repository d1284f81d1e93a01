// The "lcurl" and "lcurl.safe" modules: URL transfers on libcurl's easy
// interface, with the Lua names, argument orders and results scripts know.
//
// Safe defaults: peer and host verification stay on unless a script turns
// them off, only http and https are allowed (on redirects too), at most 50
// redirects are followed, and timeouts never use signals.  Callbacks that
// libcurl calls run protected: a Lua error never unwinds through libcurl's
// frames; the transfer is aborted and the error raised again once
// perform has returned.  "lcurl" raises error objects; "lcurl.safe"
// returns nil and the error object instead.

#pragma once

#include <lua.hpp>

namespace ScriptCurl
{

int Open(lua_State *L);
int OpenSafe(lua_State *L);

} // namespace ScriptCurl
