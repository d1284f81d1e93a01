// ZVLua::ResultLists (see resultlists.h).

#include "script/resultlists.h"

#include "script/luastack.h"
#include "support/error.h"

namespace
{

// Sorts what a command reports into lists and copies them out as Lua arrays. AddMessage picks a
// text list by severity and also keeps the error itself as a shared object. The array functions
// build a new table, hold it in a LuaObject and pop it, so the stack ends at the height it began
// with. Strings does this for the two text lists, numbering from 1.
LuaObject Strings(lua_State *L, const std::vector<std::string> &texts)
{
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    lua_Integer n = 0;
    for (const std::string &text : texts)
    {
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, -2, ++n);
    }
    LuaObject table(L, -1);
    lua_pop(L, 1);
    return table;
}

} // namespace

namespace ZVLua
{

void ResultLists::AddMessage(const Error &e, lua_State *L)
{
    StrBuf text;
    e.Fmt(&text);
    // Built with the length, so a zero byte inside the text does not cut it short.
    const std::string formatted(text.Text(), text.Length());
    const int severity = e.GetSeverity();
    if (severity <= E_INFO)
        AddOutput(formatted, L);
    else if (severity == E_WARN)
        warnings.push_back(formatted);
    else
        errors.push_back(formatted);
    messages.push_back(std::make_shared<ZVError>(e));
}

void ResultLists::AddOutput(const std::string &bytes, lua_State *L)
{
    lua_pushlstring(L, bytes.data(), bytes.size());
    LuaObject value(L, -1);
    lua_pop(L, 1);
    output.push_back(std::move(value));
}

void ResultLists::AddOutput(const LuaObject &value, lua_State *)
{
    output.push_back(value);
}

void ResultLists::AddTrackLine(const std::string &line)
{
    track.push_back(line);
}

void ResultLists::ClearTrackLines()
{
    track.clear();
}

void ResultLists::Reset()
{
    output.clear();
    warnings.clear();
    errors.clear();
    messages.clear();
    track.clear();
}

LuaObject ResultLists::OutputArray(lua_State *L) const
{
    lua_createtable(L, static_cast<int>(output.size()), 0);
    lua_Integer n = 0;
    for (const LuaObject &value : output)
    {
        // The index n moves on only for a stored value, so the outputs "a", nil, "b" give "a" at 1
        // and "b" at 2 with no hole.
        if (value.IsNil()) continue;
        value.Push(L);
        lua_rawseti(L, -2, ++n);
    }
    LuaObject table(L, -1);
    lua_pop(L, 1);
    return table;
}

LuaObject ResultLists::ErrorArray(lua_State *L) const
{
    return Strings(L, errors);
}

LuaObject ResultLists::WarningArray(lua_State *L) const
{
    return Strings(L, warnings);
}

LuaObject ResultLists::MessageArray(lua_State *L) const
{
    lua_createtable(L, static_cast<int>(messages.size()), 0);
    lua_Integer n = 0;
    for (const std::shared_ptr<ZVError> &message : messages)
    {
        if (!message) continue;
        // The table gets its own shared_ptr, so the message outlives a later Reset for as long as
        // a script holds it.
        LuaStack::PushOwned(L, std::shared_ptr<ZVError>(message));
        lua_rawseti(L, -2, ++n);
    }
    LuaObject table(L, -1);
    lua_pop(L, 1);
    return table;
}

} // namespace ZVLua
