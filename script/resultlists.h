// ZVLua::ResultLists: what a command run through the script API produced,
// in five lists kept in arrival order: output (Lua values: strings and
// tagged tables), warnings and errors (formatted message texts), messages
// (one shared ZVError per message received) and performance-tracking lines.
//
// The client-user bridge fills the lists while the command runs; the "ZV"
// object empties them before a command (Reset), counts errors and warnings
// after it and hands the lists to scripts as new Lua arrays.  Output values
// are registry references of the script's Lua state, released by Reset
// and by the destructor, so the lists must go before the state.  Used on
// the script's thread only.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/luaobject.h"
#include "script/zverror.h"

class Error;

namespace ZVLua
{

class ResultLists
{
public:
    // The error formatted (every message, a line each): info and empty
    // ones go to output as a string, warnings to warnings, failures and
    // fatal ones to errors; every message also to messages.
    void AddMessage(const Error &e, lua_State *L);
    void AddOutput(const std::string &bytes, lua_State *L);
    void AddOutput(const LuaObject &value, lua_State *L);
    void AddTrackLine(const std::string &line);
    void ClearTrackLines();
    void Reset();

    int ErrorCount() const { return static_cast<int>(errors.size()); }
    int WarningCount() const { return static_cast<int>(warnings.size()); }
    const std::vector<std::string> &TrackLines() const { return track; }

    // New tables with the entries at 1 to n; nil outputs and empty message
    // entries take no index.  Messages are "Message" values sharing the
    // listed ZVError objects.
    LuaObject OutputArray(lua_State *L) const;
    LuaObject ErrorArray(lua_State *L) const;
    LuaObject WarningArray(lua_State *L) const;
    LuaObject MessageArray(lua_State *L) const;

private:
    std::vector<LuaObject> output;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::vector<std::shared_ptr<ZVError>> messages;
    std::vector<std::string> track;
};

} // namespace ZVLua
