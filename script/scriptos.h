// The changed functions of Lua's "os" library.
//
// "execute" runs the command through the client library's command runner
// under the host's time limit: the shell is the process environment's
// SHELL when it names an absolute path, else /bin/sh (never a value from a
// configuration file), started as shell -c command with standard input at
// its end at once, so a command that reads it never waits.  The results
// are Lua's own: true|nil, "exit"|"signal", the status; without a command,
// whether the shell could be run.
// "setlocale" and "exit" are refused: the locale never changes and the
// process never ends here.  "exit" leaves the os.exit marker in the engine
// so that the run reports it.

#pragma once

#include <lua.hpp>

#include "support/errorid.h"

class Error;
class zvscript;

namespace ScriptOs
{

// "The Lua os.exit() function was called."
extern const ErrorId OsExitCalled;

// Opens the os library with the three changed functions.
int Open(lua_State *L);

// The body of os.execute for host; time-limit hits go to engineError.
int Execute(zvscript *host, Error *engineError, lua_State *L);

} // namespace ScriptOs
