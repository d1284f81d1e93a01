// ZVLua::SpecManager and ZVLua::SpecDataZVLua (see specmanager.h).

#include "script/specmanager.h"

#include <cstdio>
#include <cstring>

#include "script/luatext.h"
#include "script/specbuiltins.h"
#include "support/error.h"
#include "support/errorid.h"
#include "support/spec.h"
#include "support/specdatatable.h"
#include "support/strdict.h"

namespace
{

// Set by FormatForm when the type has no held definition; nothing is written to the output then.
const ErrorId noSpecForFormat = {ErrorId::Make(E_FAILED, 0, 0, 0, 0),
                                 "No specdef available. Cannot convert hash to a Quarnel form"};
const ErrorId noSpecForParse = {ErrorId::Make(E_FAILED, 0, 0, 0, 0),
                                "No specdef available. Cannot convert Quarnel form to a hash"};

// The leading decimal digits of text as a number, 0 without any.
lua_Integer NumberOf(const char *text, const char *end)
{
    // Stops at the first character that is not a digit, so an empty range gives 0 and "12,3" gives
    // 12. The text need not end at end, which lets callers pass one part of a longer index.
    lua_Integer n = 0;
    for (; text < end && *text >= '0' && *text <= '9'; ++text)
        n = n * 10 + (*text - '0');
    return n;
}

// The table is popped once the LuaObject refers to it, so the caller's stack is left as it was and
// the reference alone keeps the table alive.
LuaObject NewTable(lua_State *L)
{
    lua_newtable(L);
    LuaObject table(L, -1);
    lua_pop(L, 1);
    return table;
}

// A LuaObject holding nil, made the same way as NewTable, so that failing conversions can return a
// value that pushes as nil.
LuaObject Nil(lua_State *L)
{
    lua_pushnil(L);
    LuaObject nil(L, -1);
    lua_pop(L, 1);
    return nil;
}

} // namespace

namespace ZVLua
{

// ---------------------------------------------------------------------------
// SpecDataZVLua

SpecDataZVLua::SpecDataZVLua(lua_State *L, const LuaObject &table) : L(L), table(table) {}

// Gives back a pointer to the adapter's own buffer, so a result holds until the next call that
// finds a value. The lookup goes by the Lua type, not by convertibility: a number in the table
// counts as absent.
StrPtr *SpecDataZVLua::GetLine(SpecField *f, int x, const char **comment)
{
    *comment = nullptr;
    // The number of pushed values differs by path, so the old top is noted here and restored at
    // the end.
    const int top = lua_gettop(L);
    table.Push(L);
    StrPtr *found = nullptr;
    int kind = lua_getfield(L, -1, f->tag.Text());
    // List entries count from 0 in the spec code and from 1 in Lua: entry x = 0 is read from slot
    // 1. A list field whose value is not a table is turned into nil, hence absent.
    if (f->IsList() && kind == LUA_TTABLE)
        kind = lua_rawgeti(L, -1, x + 1);
    else if (f->IsList())
        kind = LUA_TNIL;
    if (kind == LUA_TSTRING)
    {
        size_t length = 0;
        const char *text = lua_tolstring(L, -1, &length);
        value.Set(text, static_cast<unsigned>(length));
        found = &value;
    }
    lua_settop(L, top);
    return found;
}

// Writes one field, or one entry of a list field, into the table. Entry x = 2 of a list lands in
// slot 3; the error argument is not used.
void SpecDataZVLua::SetLine(SpecField *f, int x, const StrPtr *text, Error *)
{
    const int top = lua_gettop(L);
    table.Push(L);
    if (f->IsList())
    {
        // The first entry of a list finds no table under the tag, so one is made there, in place
        // of any other value held. The copy pushed before lua_setfield keeps the new list on the
        // stack for the store below.
        if (lua_getfield(L, -1, f->tag.Text()) != LUA_TTABLE)
        {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, f->tag.Text());
        }
        LuaPushText(L, *text);
        lua_rawseti(L, -2, x + 1);
    }
    else
    {
        LuaPushText(L, *text);
        lua_setfield(L, -2, f->tag.Text());
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------------------
// SpecManager

SpecManager::SpecManager()
{
    RestoreBuiltIns();
}

// Assignment through the map's index adds a new type or overwrites the held text. The definition
// is not parsed here; a malformed one shows up when a conversion builds a Spec from it.
void SpecManager::RegisterDefinition(const std::string &type, const std::string &definition)
{
    definitions[type] = definition;
}

bool SpecManager::HasDefinition(const std::string &type) const
{
    return definitions.count(type) != 0;
}

// Clearing first drops the types that were registered later and have no built-in entry; refilling
// alone would leave them held.
void SpecManager::RestoreBuiltIns()
{
    definitions.clear();
    for (int i = 0; i < specBuiltInCount; ++i)
        RegisterDefinition(specBuiltIns[i].type, specBuiltIns[i].definition);
}

void SpecManager::FormatForm(const std::string &type, const LuaObject &table, StrBuf &out, Error *e,
                             lua_State *L)
{
    // A single find serves both the test and the use, so an unknown type does not add an empty
    // entry to the map as indexing would.
    auto held = definitions.find(type);
    if (held == definitions.end())
    {
        e->Set(noSpecForFormat);
        return;
    }
    SpecDataZVLua data(L, table);
    Spec spec(held->second.c_str(), nullptr, e);
    // A definition that did not parse leaves nothing to format with, so out stays untouched.
    if (e->Test()) return;
    spec.Format(&data, &out);
}

// The adapter writes into the table while the parser runs. On an error the partly filled table is
// dropped and nil is returned, so callers do not see half a form.
LuaObject SpecManager::ParseForm(const std::string &type, const char *text, Error *e, lua_State *L)
{
    auto held = definitions.find(type);
    if (held == definitions.end())
    {
        e->Set(noSpecForParse);
        return Nil(L);
    }
    LuaObject table = NewTable(L);
    SpecDataZVLua data(L, table);
    Spec spec(held->second.c_str(), nullptr, e);
    // A script's form is checked as the server would: select values and
    // required fields.
    if (!e->Test()) spec.Parse(text, &data, e, 1);
    return e->Test() ? Nil(L) : table;
}

// Works by a round trip: the record is formatted to form text through the definition, and that
// text is parsed into a new table. Errors stay in the local object; the caller just sees nil.
LuaObject SpecManager::TaggedFormToTable(StrDict *dict, const std::string &definition, lua_State *L)
{
    Error local;
    SpecDataTable record(dict);
    Spec spec(definition.c_str(), nullptr, &local);
    if (local.Test()) return Nil(L);
    StrBuf text;
    spec.Format(&record, &text);
    LuaObject table = NewTable(L);
    SpecDataZVLua data(L, table);
    // The server's own record: its values are taken as they are.
    spec.Parse(text.Text(), &data, &local, 0);
    if (local.Test()) return Nil(L);

    const int top = lua_gettop(L);
    table.Push(L);
    const int at = lua_gettop(L);
    // Fields beyond the definition are named by extraTag0, extraTag1 and so on, each holding the
    // name of another variable. The first missing number ends the loop, and a named variable
    // without a value is skipped.
    for (int n = 0;; ++n)
    {
        StrBuf name("extraTag");
        name << n;
        StrPtr *extra = dict->GetVar(name);
        if (!extra) break;
        StrPtr *value = dict->GetVar(*extra);
        if (value) StoreTaggedField(L, at, *extra, *value);
    }
    lua_settop(L, top);
    return table;
}

// Variables are stored in the record's order, which matters where names clash: StoreTaggedField
// decides by what the table already holds.
LuaObject SpecManager::TaggedToTable(StrDict *dict, lua_State *L)
{
    LuaObject table = NewTable(L);
    const int top = lua_gettop(L);
    table.Push(L);
    const int at = lua_gettop(L);
    StrPtr name, value;
    for (int i = 0; dict->VarAt(i, name, value); ++i)
    {
        // These three are left out of the result by exact name.
        if (name == "specdef" || name == "func" || name == "specFormatted") continue;
        StoreTaggedField(L, at, name, value);
    }
    lua_settop(L, top);
    return table;
}

void SpecManager::StoreTaggedField(lua_State *L, int table, const StrPtr &name, const StrPtr &value)
{
    const bool trace = debugLevel > 2;
    const int top = lua_gettop(L);
    // Made absolute because the pushes below would shift a relative index.
    table = lua_absindex(L, table);
    StrBuf base, index;
    SplitIndexedName(name, base, index);

    if (!index.Length())
    {
        StrBuf key(base);
        // With View0 stored first, "View" is already an array, so a plain "View" goes to "Views".
        // That second key is not checked and is overwritten if held.
        if (lua_getfield(L, table, base.Text()) != LUA_TNIL) key << "s";
        lua_pop(L, 1);
        if (trace) std::fprintf(stderr, "... %s -> %s\n", key.Text(), value.Text());
        LuaPushText(L, value);
        lua_setfield(L, table, key.Text());
        return;
    }

    // If "View" already holds a plain string, "View0" cannot become an array entry and is stored
    // under its full name instead.
    const int held = lua_getfield(L, table, base.Text());
    if (held != LUA_TNIL && held != LUA_TTABLE)
    {
        lua_pop(L, 1);
        if (trace) std::fprintf(stderr, "... %s -> %s\n", name.Text(), value.Text());
        LuaPushText(L, value);
        lua_setfield(L, table, name.Text());
        return;
    }
    if (held == LUA_TNIL)
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, table, base.Text());
    }
    if (trace) std::fprintf(stderr, "... %s -> [", base.Text());

    const char *part = index.Text();
    const char *end = index.End();
    // Each part before a comma picks a nested table, made on demand. For "Files2,1" the part 2
    // leads to slot 3 of Files, and the last part, 1, is stored in slot 2 of that table.
    for (const char *comma; (comma = static_cast<const char *>(std::memchr(part, ',', end - part)));
         part = comma + 1)
    {
        const lua_Integer k = NumberOf(part, comma) + 1;
        const int kind = lua_rawgeti(L, -1, k);
        if (kind == LUA_TNIL)
        {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_rawseti(L, -3, k);
        }
        else if (kind != LUA_TTABLE)
        {
            // A value already stands where a level of the index should
            // go: it stays, and this one is kept under the whole name, as
            // for a base that is no table.
            lua_settop(L, top);
            if (trace) std::fprintf(stderr, "\n... %s -> %s\n", name.Text(), value.Text());
            LuaPushText(L, value);
            lua_setfield(L, table, name.Text());
            return;
        }
        // Drops the parent level, so the table to descend into is again on top and the stack does
        // not grow with the depth.
        lua_remove(L, -2);
        if (trace) std::fprintf(stderr, "%.*s][", static_cast<int>(comma - part), part);
    }
    const lua_Integer last = NumberOf(part, end);
    if (trace) std::fprintf(stderr, "%lld] = %s\n", static_cast<long long>(last), value.Text());
    LuaPushText(L, value);
    lua_rawseti(L, -2, last + 1);
    lua_settop(L, top);
}

// Scans back from the end over digits and commas. "Files2,1" gives base "Files" and index "2,1";
// "View" has no such run, and "2,1" consists of nothing else, so both stay whole with an empty
// index.
void SpecManager::SplitIndexedName(const StrPtr &name, StrBuf &base, StrBuf &index)
{
    const char *start = name.Text();
    const char *p = name.End();
    while (p > start && ((p[-1] >= '0' && p[-1] <= '9') || p[-1] == ','))
        --p;
    if (p == start || p == name.End())
    {
        base.Set(name);
        index.Clear();
        return;
    }
    base.Set(start, static_cast<unsigned>(p - start));
    index.Set(p, static_cast<unsigned>(name.End() - p));
}

} // namespace ZVLua
