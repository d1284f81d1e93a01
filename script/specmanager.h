// ZVLua::SpecManager: the script API's spec definitions, one per form type,
// and the conversions of forms between form text, tagged output and Lua
// tables through the client library's spec machinery (support/spec.h).
//
// It starts with the built-in definitions (specbuiltins.h); the client-user
// bridge registers each definition a command reports under the command's
// name, and RestoreBuiltIns (on disconnect) goes back to the start.
// SpecDataZVLua is the SpecData over one Lua table that the conversions
// read from and write into: list fields ("wlist", "llist") as arrays 1 to
// n, every other field as a string under its tag; values that are not
// strings count as absent.  Used on the script's thread only.

#pragma once

#include <map>
#include <string>

#include <lua.hpp>

#include "script/luaobject.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class Error;
class StrDict;

namespace ZVLua
{

class SpecDataZVLua : public SpecData
{
public:
    // table: the table to read or fill (a reference is kept until the
    // adapter goes).
    SpecDataZVLua(lua_State *L, const LuaObject &table);

    StrPtr *FetchValue(SpecField *f, int i, const char **comment) override
    {
        return GetLine(f, i, comment);
    }
    void StoreValue(SpecField *f, int i, const StrPtr *value, Error *e) override
    {
        SetLine(f, i, value, e);
    }

    // Field f's value (entry x of a list field), or null; no comments.
    StrPtr *GetLine(SpecField *f, int x, const char **comment);
    void SetLine(SpecField *f, int x, const StrPtr *value, Error *e);

private:
    lua_State *L;
    LuaObject table;
    StrBuf value;
};

class SpecManager
{
public:
    // With the built-in definitions.
    SpecManager();

    void SetDebugLevel(int level) { debugLevel = level; }
    int DebugLevel() const { return debugLevel; }

    // Replaces a held definition of the type.
    void RegisterDefinition(const std::string &type, const std::string &definition);
    bool HasDefinition(const std::string &type) const;
    void RestoreBuiltIns();

    // The form text of the Lua table into out; the form parser's errors
    // in e.
    void FormatForm(const std::string &type, const LuaObject &table, StrBuf &out, Error *e,
                    lua_State *L);
    // A new table of the form's fields, or nil with e set.
    LuaObject ParseForm(const std::string &type, const char *text, Error *e, lua_State *L);
    // The form a tagged record carries, through its definition: a new
    // table, or nil when the definition or the form does not read.
    LuaObject TaggedFormToTable(StrDict *dict, const std::string &definition, lua_State *L);
    // Every variable of a tagged record (but "specdef", "func" and
    // "specFormatted"): a new table.
    LuaObject TaggedToTable(StrDict *dict, lua_State *L);
    // One tagged variable into the table at index: indexed names ("View0",
    // "Files2,1") become arrays 1-based; a plain name already held is
    // stored under the name followed by "s".
    void StoreTaggedField(lua_State *L, int table, const StrPtr &name, const StrPtr &value);
    // The trailing run of digits and commas of name (the index) and the
    // rest (the base); a name of digits and commas only has no index.
    static void SplitIndexedName(const StrPtr &name, StrBuf &base, StrBuf &index);

private:
    int debugLevel = 0;
    std::map<std::string, std::string> definitions;
};

} // namespace ZVLua
