// A client-library text onto the Lua stack: its bytes as they are, zeros
// included, as one Lua string.

#pragma once

#include <lua.hpp>

#include "support/strbuf.h"

// Pushes the text; returns 1, the count a binding function returns for it.
inline int LuaPushText(lua_State *L, const StrPtr &text)
{
    lua_pushlstring(L, text.Text(), text.Length());
    return 1;
}
