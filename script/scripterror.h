// The Lua faces of the client library's errors: the usertypes "Error" and
// "ErrorId", the table "ErrorSeverity" (all three in Vorla.Core.ZVAPI) and
// "Message", the read-only view of one error a command collected (in ZV).
//
// A script's ErrorId is an owning copy (code and format text), never a
// pointer into the error it came from: a script may keep it after that
// error is cleared or collected.

#pragma once

#include <string>

#include "support/error.h"

struct lua_State;

// An ErrorId as scripts hold it.
class ScriptErrorId
{
public:
    ScriptErrorId() = default;
    explicit ScriptErrorId(const ErrorId &id) : code(id.code), fmt(id.fmt ? id.fmt : "") {}

    int Code() const { return code; }
    const std::string &Fmt() const { return fmt; }
    // Valid while this object lives and is not changed.
    ErrorId Id() const { return ErrorId{code, fmt.c_str()}; }

private:
    int code = 0;
    std::string fmt; // "" for an identifier made by new
};

namespace ScriptError
{

// "ErrorSeverity", "ErrorId" and "Error", in this order, into the table at
// index.
void Register(lua_State *L, int table);

// "Message" into the table at index: the usertype of the
// std::shared_ptr<ZVLua::ZVError> values the result lists push.
void RegisterMessage(lua_State *L, int table);

} // namespace ScriptError
