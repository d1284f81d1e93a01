// The "lsqlite3" module (see scriptsqlite.h).
//
// A database keeps a list of its open statements, so closing it finalizes
// them (a statement used afterwards raises instead of touching freed
// memory), and each statement holds its database as user value, so the
// database outlives it.  The Lua core is the C++ build: an error raised
// while a statement of exec or an iterator is running unwinds through the
// guards below, which finalize or reset what they hold.

#include "script/scriptsqlite.h"

#include <sqlite3.h>

#include <cstring>
#include <iterator>

namespace
{

// These strings are the metatable keys in Lua's registry as well as the text shown by tostring.
// NewType registers a metatable under each, and luaL_checkudata compares against the same key, so
// an object of another type raises instead of being cast.
const char *const databaseType = "sqlite database";
const char *const statementType = "sqlite statement";
const char *const contextType = "sqlite function context";

struct Statement;

// Lives inside a Lua userdata, so Lua owns this memory while CloseDatabase releases the
// connection. A null db means closed or failed to open; the struct itself stays readable, which
// isopen and tostring rely on.
struct Database
{
    sqlite3 *db;
    Statement *statements; // the open statements, for close
    // Refreshed by CheckDatabase, CheckStatement, RowIterator and CloseDatabase before they go on
    // to SQLite. ScalarFunction and DestroyFunction receive no lua_State from SQLite and take it
    // from here.
    lua_State *L;          // the state of the running call, for SQLite's callbacks
};

// A node of its database's doubly linked list, stored in a Lua userdata. FinalizeStatement clears
// stmt and owner together, so a non-null stmt implies a valid owner, and code that has passed
// CheckStatement may follow owner without a test.
struct Statement
{
    sqlite3_stmt *stmt;
    Database *owner;
    Statement *prev;
    Statement *next;
};

// A script function: the Lua function and its user data, in the registry.
struct FunctionData
{
    // SQLite holds a plain pointer to this object, allocated by DbCreateFunction and deleted by
    // DestroyFunction. The two integers are registry references, which keep the Lua values from
    // being collected while SQL can still call the function.
    Database *owner;
    int function;
    int userData;
};

// The userdata a script function gets as its first argument. It owns neither pointer, so its type
// is registered without a __gc.
struct Context
{
    sqlite3_context *ctx; // null once the call has returned
    FunctionData *data;
};

// ---------------------------------------------------------------- helpers

void Unlink(Statement *s)
{
    // A null owner marks a statement already taken off the list, which makes a second call
    // harmless.
    if (!s->owner) return;
    // A node without a predecessor is the head, so the database's own pointer has to move. With
    // the list A, B, removing A sets statements to B and then B's prev to null.
    if (s->prev)
        s->prev->next = s->next;
    else
        s->owner->statements = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    s->owner = nullptr;
}

// Every way of ending a Statement comes through here: finalize, the iterators, closing the
// database and garbage collection. It may run repeatedly on one object: the first call clears stmt
// and owner, and later ones do nothing and return OK. The code from sqlite3_finalize repeats the
// failure of the statement's last run, if there was one; the statement is gone either way.
int FinalizeStatement(Statement *s)
{
    int rc = SQLITE_OK;
    if (s->stmt)
    {
        rc = sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    Unlink(s);
    return rc;
}

int CloseDatabase(lua_State *L, Database *d)
{
    // Makes closing repeatable: a script may call close and the collector still runs DbGc on the
    // same object later.
    if (!d->db) return SQLITE_OK;
    d->L = L; // the functions' destructors release their registry entries
    // FinalizeStatement unlinks the statement it is given, so the head advances each round until
    // the list is empty. The Lua objects survive with a null stmt, and their later __gc finds
    // nothing to do.
    while (d->statements)
        FinalizeStatement(d->statements);
    const int rc = sqlite3_close_v2(d->db);
    d->db = nullptr;
    return rc;
}

// Checks the type only. Used where a closed database is acceptable: close, __gc, isopen and
// tostring.
Database *ToDatabase(lua_State *L, int index)
{
    return static_cast<Database *>(luaL_checkudata(L, index, databaseType));
}

// The entry check for methods that need a live connection. Besides raising on a closed database it
// records L, so a method that may run SQL or replace a function has to come through here or set L
// itself.
Database *CheckDatabase(lua_State *L, int index)
{
    Database *d = ToDatabase(L, index);
    luaL_argcheck(L, d->db != nullptr, index, "attempt to use closed sqlite database");
    d->L = L;
    return d;
}

Statement *ToStatement(lua_State *L, int index)
{
    return static_cast<Statement *>(luaL_checkudata(L, index, statementType));
}

// The statement's counterpart of CheckDatabase: it raises once the statement is finalized, whether
// by the script, by an iterator or by closing the database, and records L for script functions
// called during a step.
Statement *CheckStatement(lua_State *L, int index)
{
    Statement *s = ToStatement(L, index);
    luaL_argcheck(L, s->stmt != nullptr, index, "attempt to use closed sqlite statement");
    s->owner->L = L;
    return s;
}

// Column numbers given by scripts count from 0, as in SQLite: with three columns 0 to 2 pass and 3
// raises. The tables built by StGetTable and PushRow count from 1 instead. The range is tested on
// the wide lua_Integer, before the narrowing cast.
int ColumnIndex(lua_State *L, Statement *s, int index)
{
    const lua_Integer n = luaL_checkinteger(L, index);
    luaL_argcheck(L, n >= 0 && n < sqlite3_column_count(s->stmt), index,
                  "column index out of range");
    return static_cast<int>(n);
}

// Maps a result value to Lua by its storage class, not by the column's declared type. Text and
// blobs both become Lua strings, so the difference is lost: binding such a string again with bind
// stores text, and bind_blob is needed to store a blob.
void PushColumn(lua_State *L, sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i))
    {
    case SQLITE_INTEGER:
        lua_pushinteger(L, sqlite3_column_int64(stmt, i));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3_column_double(stmt, i));
        break;
    case SQLITE_TEXT:
        lua_pushlstring(L, reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                        static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        break;
    case SQLITE_BLOB:
    {
        const void *blob = sqlite3_column_blob(stmt, i);
        const size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        // SQLite returns a null pointer for a blob of length zero. The empty literal stands in for
        // it, so the script sees an empty string, distinct from the nil of a NULL.
        lua_pushlstring(L, blob ? static_cast<const char *>(blob) : "", size);
        break;
    }
    default:
        lua_pushnil(L);
    }
}

// The same mapping as PushColumn for the arguments of a script function, which arrive as
// sqlite3_value objects instead of columns of a statement.
void PushValue(lua_State *L, sqlite3_value *value)
{
    switch (sqlite3_value_type(value))
    {
    case SQLITE_INTEGER:
        lua_pushinteger(L, sqlite3_value_int64(value));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3_value_double(value));
        break;
    case SQLITE_TEXT:
        lua_pushlstring(L, reinterpret_cast<const char *>(sqlite3_value_text(value)),
                        static_cast<size_t>(sqlite3_value_bytes(value)));
        break;
    case SQLITE_BLOB:
    {
        const void *blob = sqlite3_value_blob(value);
        const size_t size = static_cast<size_t>(sqlite3_value_bytes(value));
        lua_pushlstring(L, blob ? static_cast<const char *>(blob) : "", size);
        break;
    }
    default:
        lua_pushnil(L);
    }
}

// A column's declared type as the table's definition writes it
// ("INTEGER", "VARCHAR(20)"), or nil for one without (an expression, a
// column declared without a type).
void PushDeclaredType(lua_State *L, sqlite3_stmt *stmt, int i)
{
    if (const char *declared = sqlite3_column_decltype(stmt, i))
        lua_pushstring(L, declared);
    else
        lua_pushnil(L);
}

// Binds the Lua value at index to parameter n; the value never becomes SQL.
int BindValue(lua_State *L, sqlite3_stmt *stmt, int n, int index)
{
    // Nothing is pushed on the way to a normal return, so a caller may pass a relative index such
    // as -1. SQLite's refusals come back as a result code, while a Lua type without an SQL
    // counterpart raises.
    switch (lua_type(L, index))
    {
    // A missing argument is treated like nil, so bind(1) with no value binds NULL.
    case LUA_TNONE:
    case LUA_TNIL:
        return sqlite3_bind_null(stmt, n);
    case LUA_TBOOLEAN:
        return sqlite3_bind_int(stmt, n, lua_toboolean(L, index));
    case LUA_TNUMBER:
        // Lua's integer and float subtypes are kept apart: 3 is bound as an integer and 3.0 as a
        // real. Converting everything to double would lose digits of integers beyond 2^53.
        if (lua_isinteger(L, index)) return sqlite3_bind_int64(stmt, n, lua_tointeger(L, index));
        return sqlite3_bind_double(stmt, n, lua_tonumber(L, index));
    case LUA_TSTRING:
    {
        size_t size = 0;
        const char *text = lua_tolstring(L, index, &size);
        // SQLITE_TRANSIENT makes SQLite take its own copy at once. The Lua string may be collected
        // long before the statement is stepped. The explicit size also carries strings with
        // embedded zero bytes.
        return sqlite3_bind_text64(stmt, n, text, size, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
        return luaL_error(L, "cannot bind a %s value to parameter %d", luaL_typename(L, index), n);
    }
}

// A new statement object linked to the database at dbIndex, not yet prepared.
Statement *NewStatement(lua_State *L, int dbIndex, Database *d)
{
    // The pushes below shift relative indices, so the database's index is made absolute first.
    dbIndex = lua_absindex(L, dbIndex);
    auto *s = static_cast<Statement *>(lua_newuserdata(L, sizeof(Statement)));
    *s = Statement{nullptr, d, nullptr, d->statements};
    if (d->statements) d->statements->prev = s;
    d->statements = s;
    luaL_setmetatable(L, statementType);
    // The user value is a reference the collector follows: as long as the statement is reachable
    // its database is too, and owner stays valid even if the script drops its own database
    // variable.
    lua_pushvalue(L, dbIndex);
    lua_setuservalue(L, -2);
    return s;
}

// Pushes a prepared statement for the SQL at sqlIndex, or raises with
// SQLite's message.
Statement *PrepareOrRaise(lua_State *L, int dbIndex, int sqlIndex)
{
    Database *d = CheckDatabase(L, dbIndex);
    size_t size = 0;
    const char *sql = luaL_checklstring(L, sqlIndex, &size);
    // The object exists before SQLite compiles anything, so a compiled statement has an owner from
    // the start. When one of the errors below is raised, the object left behind has a null stmt,
    // and its __gc merely unlinks it.
    Statement *s = NewStatement(L, dbIndex, d);
    if (sqlite3_prepare_v2(d->db, sql, static_cast<int>(size), &s->stmt, nullptr) != SQLITE_OK)
        luaL_error(L, "%s", sqlite3_errmsg(d->db));
    // SQLite reports success with a null statement for text such as "-- note". An iterator has
    // nothing to step then, so this is raised as an error too.
    if (!s->stmt) luaL_error(L, "no statement in the SQL text");
    return s;
}

// ---------------------------------------------------------------- rows

enum RowKind
{
    namedRow,
    indexedRow,
    unpackedRow
};

// Turns the current row into one table, or into one Lua value per column for unpackedRow, and
// returns how many values it pushed, which RowIterator passes on as its result count.
int PushRow(lua_State *L, sqlite3_stmt *stmt, RowKind kind)
{
    const int columns = sqlite3_column_count(stmt);
    if (kind == unpackedRow)
    {
        // Lua guarantees a C function only a small number of free stack slots, and a row may have
        // more columns than that.
        luaL_checkstack(L, columns, "too many columns");
        for (int i = 0; i < columns; ++i)
            PushColumn(L, stmt, i);
        return columns;
    }
    lua_createtable(L, kind == indexedRow ? columns : 0, kind == namedRow ? columns : 0);
    for (int i = 0; i < columns; ++i)
    {
        PushColumn(L, stmt, i);
        // SQLite's column 0 goes to table index 1. A NULL leaves a hole, so the length operator
        // does not reliably give the column count for such a row.
        if (kind == indexedRow)
            lua_rawseti(L, -2, i + 1);
        else
            lua_setfield(L, -2, sqlite3_column_name(stmt, i));
    }
    return 1;
}

// The iterator: upvalue 1 the statement, 2 the row kind, 3 whether the
// statement is the iterator's own (finalized at the end) or the script's
// (reset at the end, so it can run again).
int RowIterator(lua_State *L)
{
    // No type check is needed: upvalues are set by PushIterator alone, from a statement its
    // callers have just created or checked. The upvalue also keeps the statement alive for as long
    // as the iterator is.
    auto *s = static_cast<Statement *>(lua_touserdata(L, lua_upvalueindex(1)));
    // Reached when the script calls the iterator again after its own statement ended, or closes
    // the database or statement inside the loop.
    if (!s->stmt) return luaL_error(L, "attempt to use closed sqlite statement");
    s->owner->L = L;
    const auto kind = static_cast<RowKind>(lua_tointeger(L, lua_upvalueindex(2)));
    const bool own = lua_toboolean(L, lua_upvalueindex(3));
    const int rc = sqlite3_step(s->stmt);
    if (rc == SQLITE_ROW) return PushRow(L, s->stmt, kind);
    // Fetched before the cleanup below, because FinalizeStatement clears owner.
    sqlite3 *db = s->owner->db;
    if (rc == SQLITE_DONE)
    {
        if (own)
            FinalizeStatement(s);
        else
            sqlite3_reset(s->stmt);
        // No results means nil to Lua's generic for, which ends the loop.
        return 0;
    }
    // Lua takes its copy of the message before the statement is finalized or reset, since SQLite's
    // buffer is valid only until later calls on the connection. The copy stays on top of the stack
    // for lua_error.
    lua_pushstring(L, sqlite3_errmsg(db));
    if (own)
        FinalizeStatement(s);
    else
        sqlite3_reset(s->stmt);
    return lua_error(L);
}

// Builds the closure whose three upvalues RowIterator reads, in this order. A loop left by break
// never reaches the iterator's cleanup: an own statement then stays open until it is collected or
// the database is closed, and a script's statement stays in the middle of its rows until reset.
int PushIterator(lua_State *L, int statementIndex, RowKind kind, bool own)
{
    lua_pushvalue(L, statementIndex);
    lua_pushinteger(L, kind);
    lua_pushboolean(L, own);
    lua_pushcclosure(L, RowIterator, 3);
    return 1;
}

// The row kind is a template argument because a luaL_Reg entry holds a plain function without
// extra data; each kind becomes a function of its own.
template <RowKind kind> int DbRows(lua_State *L)
{
    PrepareOrRaise(L, 1, 2);
    // PrepareOrRaise leaves the new statement on top of the stack, so the top index is the
    // statement's.
    return PushIterator(L, lua_gettop(L), kind, true);
}

template <RowKind kind> int StatementRows(lua_State *L)
{
    // The statement is not reset here, so iteration goes on from where it stands: after one step
    // that returned ROW, the loop begins with the second row.
    CheckStatement(L, 1);
    return PushIterator(L, 1, kind, false);
}

// ---------------------------------------------------------------- database

// Finalizes a statement of exec however its loop ends.
class StatementGuard
{
public:
    explicit StatementGuard(sqlite3_stmt *stmt) : stmt(stmt) {}
    // Runs when a callback's Lua error unwinds through exec as a C++ exception. The result code is
    // dropped, as the error already on its way is what the script will see.
    ~StatementGuard()
    {
        if (stmt) sqlite3_finalize(stmt);
    }
    StatementGuard(const StatementGuard &) = delete;
    StatementGuard &operator=(const StatementGuard &) = delete;
    // The normal way out, which hands the result code to the caller. Clearing stmt afterwards
    // keeps the destructor from finalizing a second time.
    int Finalize()
    {
        const int rc = sqlite3_finalize(stmt);
        stmt = nullptr;
        return rc;
    }

private:
    sqlite3_stmt *stmt;
};

// exec(sql [, callback [, udata]]): the statements in turn; the callback
// gets udata, the column count, the values as text (nil for NULL) and the
// names; a non-zero number returned aborts with ABORT.
int DbExec(lua_State *L)
{
    Database *d = CheckDatabase(L, 1);
    size_t size = 0;
    const char *sql = luaL_checklstring(L, 2, &size);
    const bool callback = !lua_isnoneornil(L, 3);
    if (callback) luaL_checktype(L, 3, LUA_TFUNCTION);
    // Fixes the stack at four slots, so index 4 is nil when udata was omitted, and extra arguments
    // are dropped.
    lua_settop(L, 4);
    const char *tail = sql;
    const char *end = sql + size;
    while (tail < end)
    {
        sqlite3_stmt *raw = nullptr;
        // SQLite compiles one statement at a time and moves tail behind it. For "DELETE FROM a;
        // DELETE FROM b" the first round leaves tail before the second DELETE, which the next
        // round compiles. The statements before a failing one have already run by then.
        int rc = sqlite3_prepare_v2(d->db, tail, static_cast<int>(end - tail), &raw, &tail);
        if (rc != SQLITE_OK)
        {
            lua_pushinteger(L, rc);
            return 1;
        }
        if (!raw) continue; // only blanks or comments left
        // This statement is not on the database's list; the guard alone owns it.
        StatementGuard guard(raw);
        const int columns = sqlite3_column_count(raw);
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        {
            // Without a callback the rows are discarded, but the statement still has to be stepped
            // to its end to take full effect.
            if (!callback) continue;
            lua_pushvalue(L, 3);
            lua_pushvalue(L, 4);
            lua_pushinteger(L, columns);
            // The first table takes the values and the second the names. In the loop, a pushed
            // value sits above both, hence -3 for the values; once it is stored, a pushed name has
            // its table at -2.
            lua_createtable(L, columns, 0);
            lua_createtable(L, columns, 0);
            for (int i = 0; i < columns; ++i)
            {
                // NULL is the usual case of a null pointer here. Other types are converted to
                // text, so the callback sees the integer 5 as the string "5". The length is read
                // after the conversion, because it has to be that of the text.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(raw, i));
                if (text)
                    lua_pushlstring(L, text, static_cast<size_t>(sqlite3_column_bytes(raw, i)));
                else
                    lua_pushnil(L);
                lua_rawseti(L, -3, i + 1);
                lua_pushstring(L, sqlite3_column_name(raw, i));
                lua_rawseti(L, -2, i + 1);
            }
            lua_call(L, 4, 1);
            // lua_tonumber gives 0 for whatever is not convertible to a number, so a callback
            // returning nothing, nil, false or even true lets exec go on, while 1 or the string
            // "1" stops it.
            const bool abort = lua_tonumber(L, -1) != 0;
            lua_pop(L, 1);
            if (abort)
            {
                guard.Finalize();
                lua_pushinteger(L, SQLITE_ABORT);
                return 1;
            }
        }
        const int finalized = guard.Finalize();
        if (rc != SQLITE_DONE)
        {
            // The code from finalizing is preferred, and the step's own code is the fallback when
            // finalizing reports no error.
            lua_pushinteger(L, finalized != SQLITE_OK ? finalized : rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// prepare(sql): the statement and the SQL after its first statement, or
// nil, the error code and the message.
int DbPrepare(lua_State *L)
{
    Database *d = CheckDatabase(L, 1);
    size_t size = 0;
    const char *sql = luaL_checklstring(L, 2, &size);
    Statement *s = NewStatement(L, 1, d);
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(d->db, sql, static_cast<int>(size), &s->stmt, &tail) != SQLITE_OK)
    {
        // With a null stmt this only unlinks the object and makes no SQLite call, so the
        // connection's error code and message read below are still those of the failed prepare.
        FinalizeStatement(s);
        lua_pushnil(L);
        lua_pushinteger(L, sqlite3_errcode(d->db));
        lua_pushstring(L, sqlite3_errmsg(d->db));
        return 3;
    }
    if (!s->stmt)
    {
        // Only blanks or comments: nothing to run, as SQLite says.
        FinalizeStatement(s);
        lua_pushnil(L);
        lua_pushinteger(L, SQLITE_MISUSE);
        lua_pushstring(L, "no statement in the SQL text");
        return 3;
    }
    // tail points into the Lua string at index 2, which the stack keeps alive until this copy is
    // made. The statement lies directly below the copy, which gives the two results their order.
    lua_pushstring(L, tail ? tail : "");
    return 2;
}

// Uses the type check alone, so closing a closed database returns OK instead of raising.
int DbClose(lua_State *L)
{
    lua_pushinteger(L, CloseDatabase(L, ToDatabase(L, 1)));
    return 1;
}

int DbGc(lua_State *L)
{
    CloseDatabase(L, ToDatabase(L, 1));
    return 0;
}

int DbIsOpen(lua_State *L)
{
    lua_pushboolean(L, ToDatabase(L, 1)->db != nullptr);
    return 1;
}

int DbToString(lua_State *L)
{
    Database *d = ToDatabase(L, 1);
    if (d->db)
        lua_pushfstring(L, "%s (%p)", databaseType, static_cast<void *>(d));
    else
        lua_pushfstring(L, "%s (closed)", databaseType);
    return 1;
}

int DbErrcode(lua_State *L)
{
    lua_pushinteger(L, sqlite3_errcode(CheckDatabase(L, 1)->db));
    return 1;
}

int DbErrmsg(lua_State *L)
{
    lua_pushstring(L, sqlite3_errmsg(CheckDatabase(L, 1)->db));
    return 1;
}

// Counts the rows changed by the most recently completed INSERT, UPDATE or DELETE; total_changes
// counts since the connection was opened.
int DbChanges(lua_State *L)
{
    lua_pushinteger(L, sqlite3_changes64(CheckDatabase(L, 1)->db));
    return 1;
}

int DbTotalChanges(lua_State *L)
{
    lua_pushinteger(L, sqlite3_total_changes64(CheckDatabase(L, 1)->db));
    return 1;
}

int DbLastInsertRowid(lua_State *L)
{
    lua_pushinteger(L, sqlite3_last_insert_rowid(CheckDatabase(L, 1)->db));
    return 1;
}

// Returns nothing, as scripts written for the public module expect.
int DbBusyTimeout(lua_State *L)
{
    Database *d = CheckDatabase(L, 1);
    // An omitted timeout counts as 0, which turns waiting off, so a locked database answers BUSY
    // at once.
    const auto ms = static_cast<int>(luaL_optinteger(L, 2, 0));
    sqlite3_busy_timeout(d->db, ms);
    return 0;
}

// Affects statements running at the time of the call. From a script this matters inside an exec
// callback, a row loop or a script function, as nothing is running otherwise.
int DbInterrupt(lua_State *L)
{
    sqlite3_interrupt(CheckDatabase(L, 1)->db);
    return 0;
}

// True outside a transaction and false between BEGIN and its COMMIT or ROLLBACK.
int DbGetAutocommit(lua_State *L)
{
    lua_pushboolean(L, sqlite3_get_autocommit(CheckDatabase(L, 1)->db) != 0);
    return 1;
}

// ---------------------------------------------------------------- script functions

struct FunctionCall
{
    FunctionData *data;
    sqlite3_context *ctx;
    int argc;
    sqlite3_value **argv;
    Context *context;
};

// The protected half of a script function call. Everything that may raise, from growing the stack
// to creating the context and pushing the arguments, happens here under lua_pcall.
int CallScriptFunction(lua_State *L)
{
    auto *call = static_cast<FunctionCall *>(lua_touserdata(L, 1));
    // One slot for the function, one for the context and one for each argument.
    luaL_checkstack(L, call->argc + 2, "too many function arguments");
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->data->function);
    call->context = static_cast<Context *>(lua_newuserdata(L, sizeof(Context)));
    *call->context = Context{call->ctx, call->data};
    luaL_setmetatable(L, contextType);
    for (int i = 0; i < call->argc; ++i)
        PushValue(L, call->argv[i]);
    // The context counts as an argument, hence argc + 1. Return values are discarded: a function
    // that sets no result through its context yields NULL in SQL.
    lua_call(L, call->argc + 1, 0);
    return 0;
}

// Called by SQLite inside a step: the Lua function runs protected, and
// its error becomes the SQL function's error.
void ScalarFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *data = static_cast<FunctionData *>(sqlite3_user_data(ctx));
    // The state recorded by the call that led to this step. Calls from different coroutines each
    // have their own, so it must not be stored when the function is created.
    lua_State *L = data->owner->L;
    const int top = lua_gettop(L);
    FunctionCall call{data, ctx, argc, argv, nullptr};
    lua_pushcfunction(L, CallScriptFunction);
    lua_pushlightuserdata(L, &call);
    // No Lua error may leave this function: it travels as a C++ exception and would unwind through
    // SQLite's C frames, leaving the connection in an undefined state.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK)
    {
        size_t size = 0;
        const char *message = lua_tolstring(L, -1, &size);
        // An error value that is neither a string nor a number, such as a table, has no text, so a
        // fixed message is used. SQLite copies either message, so popping the error value
        // afterwards does no harm.
        if (message)
            sqlite3_result_error(ctx, message, static_cast<int>(size));
        else
            sqlite3_result_error(ctx, "error in script function", -1);
    }
    if (call.context) call.context->ctx = nullptr;
    lua_settop(L, top);
}

// Runs when the database is closed, when a function of the same name and argument count replaces
// this one, or when registration fails. CloseDatabase and DbCreateFunction both record a current L
// first, as the registry entries are released through it.
void DestroyFunction(void *pointer)
{
    auto *data = static_cast<FunctionData *>(pointer);
    if (lua_State *L = data->owner->L)
    {
        luaL_unref(L, LUA_REGISTRYINDEX, data->function);
        luaL_unref(L, LUA_REGISTRYINDEX, data->userData);
    }
    delete data;
}

// create_function(name, nargs, fn [, udata]): fn(context, args...) sets
// its result through the context.
int DbCreateFunction(lua_State *L)
{
    Database *d = CheckDatabase(L, 1);
    const char *name = luaL_checkstring(L, 2);
    // An nargs of -1 lets SQL pass any number of arguments. One name may be registered several
    // times with different counts, and SQLite picks the matching one.
    const auto nargs = static_cast<int>(luaL_checkinteger(L, 3));
    luaL_checktype(L, 4, LUA_TFUNCTION);
    // Makes index 5 nil when udata was omitted. luaL_ref then returns the special reference for
    // nil, which user_data reads back as nil and luaL_unref ignores.
    lua_settop(L, 5);
    lua_pushvalue(L, 4);
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 5);
    const int userData = luaL_ref(L, LUA_REGISTRYINDEX);
    auto *data = new FunctionData{d, function, userData};
    // On failure SQLite calls the destructor itself.
    const int rc = sqlite3_create_function_v2(d->db, name, nargs, SQLITE_UTF8, data, ScalarFunction,
                                              nullptr, nullptr, DestroyFunction);
    lua_pushboolean(L, rc == SQLITE_OK);
    return 1;
}

// The context is taken from index 1 and raises once its ctx is null. An error raised here or in
// the result methods ends up in ScalarFunction's lua_pcall when the script does not catch it, and
// fails the SQL statement.
Context *CheckContext(lua_State *L)
{
    auto *c = static_cast<Context *>(luaL_checkudata(L, 1, contextType));
    luaL_argcheck(L, c->ctx != nullptr, 1, "attempt to use a function context after its call");
    return c;
}

// Picks the SQL type from the Lua value, mirroring BindValue: integer and float stay distinct, a
// boolean becomes 0 or 1, and nil or no argument gives NULL.
int CtxResult(lua_State *L)
{
    Context *c = CheckContext(L);
    switch (lua_type(L, 2))
    {
    case LUA_TNUMBER:
        if (lua_isinteger(L, 2))
            sqlite3_result_int64(c->ctx, lua_tointeger(L, 2));
        else
            sqlite3_result_double(c->ctx, lua_tonumber(L, 2));
        break;
    case LUA_TBOOLEAN:
        sqlite3_result_int(c->ctx, lua_toboolean(L, 2));
        break;
    case LUA_TSTRING:
    {
        size_t size = 0;
        const char *text = lua_tolstring(L, 2, &size);
        sqlite3_result_text64(c->ctx, text, size, SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case LUA_TNIL:
    case LUA_TNONE:
        sqlite3_result_null(c->ctx);
        break;
    default:
        return luaL_error(L, "cannot return a %s value from a function", luaL_typename(L, 2));
    }
    return 0;
}

int CtxResultNull(lua_State *L)
{
    sqlite3_result_null(CheckContext(L)->ctx);
    return 0;
}

// Gives a real even for a whole number: result_number(3) yields 3.0, where result(3) yields the
// integer 3.
int CtxResultNumber(lua_State *L)
{
    Context *c = CheckContext(L);
    sqlite3_result_double(c->ctx, luaL_checknumber(L, 2));
    return 0;
}

// A float is accepted if it has an exact integer value, so 3.0 passes and 3.5 raises.
int CtxResultInt(lua_State *L)
{
    Context *c = CheckContext(L);
    sqlite3_result_int64(c->ctx, luaL_checkinteger(L, 2));
    return 0;
}

int CtxResultText(lua_State *L)
{
    Context *c = CheckContext(L);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 2, &size);
    sqlite3_result_text64(c->ctx, text, size, SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
}

// The way to return binary data as a blob; result and result_text hand the same Lua string over as
// text.
int CtxResultBlob(lua_State *L)
{
    Context *c = CheckContext(L);
    size_t size = 0;
    const char *blob = luaL_checklstring(L, 2, &size);
    sqlite3_result_blob64(c->ctx, blob, size, SQLITE_TRANSIENT);
    return 0;
}

// Marks the SQL call as failed but, unlike Lua's error, returns normally, so the script function
// runs on to its end.
int CtxResultError(lua_State *L)
{
    Context *c = CheckContext(L);
    size_t size = 0;
    // When the default is used, luaL_optlstring also sets size to its length, so the call below
    // needs no special case.
    const char *text = luaL_optlstring(L, 2, "error in script function", &size);
    sqlite3_result_error(c->ctx, text, static_cast<int>(size));
    return 0;
}

int CtxUserData(lua_State *L)
{
    Context *c = CheckContext(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->data->userData);
    return 1;
}

// ---------------------------------------------------------------- statements

// An index outside the statement's parameters is the script's mistake: a
// Lua error naming the valid range, not a result code to overlook.
int StBind(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const int count = sqlite3_bind_parameter_count(s->stmt);
    if (n < 1 || n > count) return luaL_error(L, "bind index out of range [1..%d]", count);
    // Index and Lua type problems raise, while SQLite's own refusals are returned as a code, for
    // example MISUSE when the statement has been stepped and not reset.
    lua_pushinteger(L, BindValue(L, s->stmt, static_cast<int>(n), 3));
    return 1;
}

int StBindBlob(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    const auto n = static_cast<int>(luaL_checkinteger(L, 2));
    size_t size = 0;
    const char *blob = luaL_checklstring(L, 3, &size);
    // The index goes to SQLite untested, so index 0 returns RANGE where bind would raise. An empty
    // string is bound as a blob of length zero, not as NULL, because its pointer is not null.
    lua_pushinteger(L, sqlite3_bind_blob64(s->stmt, n, blob, size, SQLITE_TRANSIENT));
    return 1;
}

int StBindValues(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    // The statement itself occupies index 1. Trailing nils given by the script count, so
    // bind_values(1, nil) supplies two values.
    const int given = lua_gettop(L) - 1;
    // This is the largest parameter index, not the number of placeholders: a statement whose only
    // parameter is ?5 needs five values.
    const int count = sqlite3_bind_parameter_count(s->stmt);
    if (given != count)
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given,
                          count);
    for (int n = 1; n <= count; ++n)
    {
        // Value n lies at stack index n + 1, behind the statement. Binding stops at the first
        // failure, and the values bound before it stay bound.
        const int rc = BindValue(L, s->stmt, n, n + 1);
        if (rc != SQLITE_OK)
        {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// bind_names(table): each named parameter (":x", "$x", "@x") takes t.x, a
// nameless one t[n].
int StBindNames(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    const int count = sqlite3_bind_parameter_count(s->stmt);
    for (int n = 1; n <= count; ++n)
    {
        // SQLite returns the name with its prefix, so ":x" is looked up as "x". A numbered
        // parameter such as ?2 counts as named and looks up the string key "2", whereas a plain ?
        // has no name and uses the integer key.
        const char *name = sqlite3_bind_parameter_name(s->stmt, n);
        if (name && name[0] && name[1])
            lua_getfield(L, 2, name + 1);
        else
            lua_rawgeti(L, 2, n);
        // A key missing from the table yields nil and binds NULL, so a misspelt name is not
        // reported.
        const int rc = BindValue(L, s->stmt, n, -1);
        lua_pop(L, 1);
        if (rc != SQLITE_OK)
        {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int StBindParameterCount(lua_State *L)
{
    lua_pushinteger(L, sqlite3_bind_parameter_count(CheckStatement(L, 1)->stmt));
    return 1;
}

int StBindParameterName(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    const char *name =
        sqlite3_bind_parameter_name(s->stmt, static_cast<int>(luaL_checkinteger(L, 2)));
    // SQLite gives a null pointer both for a nameless parameter and for an index out of range, so
    // nil stands for either.
    if (name)
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    return 1;
}

// Returns ROW, DONE or an error code and does not raise on a failed step, unlike the row
// iterators. Scripts using it have to test the code themselves.
int StStep(lua_State *L)
{
    lua_pushinteger(L, sqlite3_step(CheckStatement(L, 1)->stmt));
    return 1;
}

// An error code here repeats the failure of the preceding step; the statement is reset all the
// same. Bound values are kept.
int StReset(lua_State *L)
{
    lua_pushinteger(L, sqlite3_reset(CheckStatement(L, 1)->stmt));
    return 1;
}

// Takes a finalized statement too and returns OK for it, because FinalizeStatement has nothing
// left to do.
int StFinalize(lua_State *L)
{
    lua_pushinteger(L, FinalizeStatement(ToStatement(L, 1)));
    return 1;
}

int StGc(lua_State *L)
{
    FinalizeStatement(ToStatement(L, 1));
    return 0;
}

int StIsOpen(lua_State *L)
{
    lua_pushboolean(L, ToStatement(L, 1)->stmt != nullptr);
    return 1;
}

int StToString(lua_State *L)
{
    Statement *s = ToStatement(L, 1);
    if (s->stmt)
        lua_pushfstring(L, "%s (%p)", statementType, static_cast<void *>(s));
    else
        lua_pushfstring(L, "%s (closed)", statementType);
    return 1;
}

int StColumns(lua_State *L)
{
    lua_pushinteger(L, sqlite3_column_count(CheckStatement(L, 1)->stmt));
    return 1;
}

int StGetName(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    lua_pushstring(L, sqlite3_column_name(s->stmt, ColumnIndex(L, s, 2)));
    return 1;
}

// The type written in the table's definition, which may differ from the type of the value in the
// current row. It needs no step beforehand.
int StGetType(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    PushDeclaredType(L, s->stmt, ColumnIndex(L, s, 2));
    return 1;
}

int StGetValue(lua_State *L)
{
    Statement *s = CheckStatement(L, 1);
    PushColumn(L, s->stmt, ColumnIndex(L, s, 2));
    return 1;
}

// The per-column getters as a table (1-based), as values, or by name.
enum Field
{
    nameField,
    typeField,
    valueField
};

// The one place where the getter templates below differ. Names and declared types belong to the
// compiled statement, while values belong to the current row.
void PushField(lua_State *L, sqlite3_stmt *stmt, int i, Field field)
{
    if (field == nameField)
        lua_pushstring(L, sqlite3_column_name(stmt, i));
    else if (field == typeField)
        PushDeclaredType(L, stmt, i);
    else
        PushColumn(L, stmt, i);
}

template <Field field> int StGetTable(lua_State *L)
{
    sqlite3_stmt *stmt = CheckStatement(L, 1)->stmt;
    const int columns = sqlite3_column_count(stmt);
    lua_createtable(L, columns, 0);
    for (int i = 0; i < columns; ++i)
    {
        PushField(L, stmt, i, field);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

template <Field field> int StGetUnpacked(lua_State *L)
{
    sqlite3_stmt *stmt = CheckStatement(L, 1)->stmt;
    const int columns = sqlite3_column_count(stmt);
    luaL_checkstack(L, columns, "too many columns");
    for (int i = 0; i < columns; ++i)
        PushField(L, stmt, i, field);
    return columns;
}

// Keys are the column names, with the same effects as in a named row: a nil value leaves no key,
// and of equal names the last column wins.
template <Field field> int StGetNamed(lua_State *L)
{
    sqlite3_stmt *stmt = CheckStatement(L, 1)->stmt;
    const int columns = sqlite3_column_count(stmt);
    lua_createtable(L, 0, columns);
    for (int i = 0; i < columns; ++i)
    {
        PushField(L, stmt, i, field);
        lua_setfield(L, -2, sqlite3_column_name(stmt, i));
    }
    return 1;
}

// The row id belongs to the connection, so an insert made through another statement of the same
// database shows up here as well.
int StLastInsertRowid(lua_State *L)
{
    lua_pushinteger(L, sqlite3_last_insert_rowid(CheckStatement(L, 1)->owner->db));
    return 1;
}

// ---------------------------------------------------------------- module

int OpenDatabase(lua_State *L, const char *filename, int flags)
{
    // The object gets its null db and its metatable before SQLite opens anything, so a handle
    // obtained below is closed by __gc even if pushing a result raises.
    auto *d = static_cast<Database *>(lua_newuserdata(L, sizeof(Database)));
    *d = Database{nullptr, nullptr, L};
    luaL_setmetatable(L, databaseType);
    if (sqlite3_open_v2(filename, &d->db, flags, nullptr) == SQLITE_OK) return 1;
    // SQLite normally returns a handle even when opening fails, in order to carry the error; it is
    // null only when memory for it ran out.
    const int code = d->db ? sqlite3_errcode(d->db) : SQLITE_NOMEM;
    lua_pushnil(L);
    lua_pushinteger(L, code);
    lua_pushstring(L, d->db ? sqlite3_errmsg(d->db) : "out of memory");
    // The failed handle has to be closed as well, and only after its message has been copied to
    // Lua. Clearing db then leaves nothing for the later __gc.
    sqlite3_close_v2(d->db);
    d->db = nullptr;
    return 3;
}

int ModOpen(lua_State *L)
{
    const char *filename = luaL_checkstring(L, 1);
    // Flags from the script replace the default instead of adding to it: passing OPEN_READWRITE
    // alone no longer creates a missing file.
    const auto flags =
        static_cast<int>(luaL_optinteger(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    return OpenDatabase(L, filename, flags);
}

int ModOpenMemory(lua_State *L)
{
    return OpenDatabase(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Tests whether the text ends in a finished statement, without checking its syntax: "SELECT 1;"
// gives true and "SELECT 1" gives false.
int ModComplete(lua_State *L)
{
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)) != 0);
    return 1;
}

int ModVersion(lua_State *L)
{
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

// A fixed string, independent of version, which asks the linked SQLite library.
int ModLversion(lua_State *L)
{
    lua_pushliteral(L, "0.9.5");
    return 1;
}

// What the module leaves out raises an error naming it.
int NotOffered(lua_State *L)
{
    return luaL_error(L, "lsqlite3: %s is not available in this program",
                      lua_tostring(L, lua_upvalueindex(1)));
}

// Expects the target table on top of the stack and leaves it there. Each name gets a closure
// carrying that name as upvalue, so a script testing for the field finds a function, and the error
// comes when it is called.
void AddNotOffered(lua_State *L, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        lua_pushstring(L, names[i]);
        lua_pushcclosure(L, NotOffered, 1);
        lua_setfield(L, -2, names[i]);
    }
}

// Some functions appear under two names, such as errcode and error_code. The null pair ends the
// list for luaL_setfuncs.
const luaL_Reg databaseMethods[] = {
    {"close", DbClose},
    {"isopen", DbIsOpen},
    {"exec", DbExec},
    {"prepare", DbPrepare},
    {"nrows", DbRows<namedRow>},
    {"rows", DbRows<indexedRow>},
    {"urows", DbRows<unpackedRow>},
    {"errcode", DbErrcode},
    {"error_code", DbErrcode},
    {"errmsg", DbErrmsg},
    {"error_message", DbErrmsg},
    {"changes", DbChanges},
    {"total_changes", DbTotalChanges},
    {"last_insert_rowid", DbLastInsertRowid},
    {"busy_timeout", DbBusyTimeout},
    {"interrupt", DbInterrupt},
    {"get_autocommit", DbGetAutocommit},
    {"create_function", DbCreateFunction},
    {nullptr, nullptr},
};

const char *const databaseLeftOut[] = {
    "load_extension",   "trace",          "progress_handler", "commit_hook", "rollback_hook",
    "update_hook",      "wal_hook",       "busy_handler",     "blob_open",   "create_aggregate",
    "create_collation", "set_authorizer",
};

const luaL_Reg statementMethods[] = {
    {"bind", StBind},
    {"bind_blob", StBindBlob},
    {"bind_values", StBindValues},
    {"bind_names", StBindNames},
    {"bind_parameter_count", StBindParameterCount},
    {"bind_parameter_name", StBindParameterName},
    {"step", StStep},
    {"reset", StReset},
    {"finalize", StFinalize},
    {"isopen", StIsOpen},
    {"columns", StColumns},
    {"get_name", StGetName},
    {"get_names", StGetTable<nameField>},
    {"get_unames", StGetUnpacked<nameField>},
    {"get_type", StGetType},
    {"get_types", StGetTable<typeField>},
    {"get_utypes", StGetUnpacked<typeField>},
    {"get_value", StGetValue},
    {"get_values", StGetTable<valueField>},
    {"get_uvalues", StGetUnpacked<valueField>},
    {"get_named_values", StGetNamed<valueField>},
    {"get_named_types", StGetNamed<typeField>},
    {"nrows", StatementRows<namedRow>},
    {"rows", StatementRows<indexedRow>},
    {"urows", StatementRows<unpackedRow>},
    {"last_insert_rowid", StLastInsertRowid},
    {nullptr, nullptr},
};

const luaL_Reg contextMethods[] = {
    {"result", CtxResult},
    {"result_null", CtxResultNull},
    {"result_number", CtxResultNumber},
    {"result_int", CtxResultInt},
    {"result_text", CtxResultText},
    {"result_blob", CtxResultBlob},
    {"result_error", CtxResultError},
    {"user_data", CtxUserData},
    {nullptr, nullptr},
};

const luaL_Reg moduleFunctions[] = {
    {"open", ModOpen},       {"open_memory", ModOpenMemory}, {"complete", ModComplete},
    {"version", ModVersion}, {"lversion", ModLversion},      {nullptr, nullptr},
};

const char *const moduleLeftOut[] = {"backup_init", "open_ptr", "temp_directory"};

struct Constant
{
    const char *name;
    int value;
};

// Stored in the module table without the SQLITE_ prefix, so that scripts can compare result codes
// by name and combine the OPEN_ values into the flags of open.
const Constant constants[] = {
    {"OK", SQLITE_OK},
    {"ERROR", SQLITE_ERROR},
    {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT},
    {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},
    {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT},
    {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND},
    {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL},
    {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},
    {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},
    {"NOLFS", SQLITE_NOLFS},
    {"FORMAT", SQLITE_FORMAT},
    {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},
    {"DONE", SQLITE_DONE},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY},
    {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE},
    {"OPEN_URI", SQLITE_OPEN_URI},
    {"OPEN_MEMORY", SQLITE_OPEN_MEMORY},
    {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX},
    {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE},
    {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

// Registers a metatable under name and leaves the stack as it found it. Methods go into a table of
// their own behind __index, so __gc and __tostring cannot be reached as methods of an object.
void NewType(lua_State *L, const char *name, const luaL_Reg *methods, lua_CFunction gc,
             lua_CFunction toString)
{
    luaL_newmetatable(L, name);
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    // Only the database type has left-out methods. They are added while the method table is still
    // on top, which is where AddNotOffered expects it.
    if (std::strcmp(name, databaseType) == 0)
        AddNotOffered(L, databaseLeftOut, std::size(databaseLeftOut));
    lua_setfield(L, -2, "__index");
    // Lua marks an object for finalization when its metatable is set, and only if __gc is present
    // by then. The field must therefore be in place before the first object is created.
    if (gc)
    {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    if (toString)
    {
        lua_pushcfunction(L, toString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_pop(L, 1);
}

} // namespace

int ScriptSqlite::Open(lua_State *L)
{
    // The types are registered before the script can get hold of the module, since
    // luaL_setmetatable would find no metatable for a database opened earlier.
    NewType(L, databaseType, databaseMethods, DbGc, DbToString);
    NewType(L, statementType, statementMethods, StGc, StToString);
    NewType(L, contextType, contextMethods, nullptr, nullptr);
    // The module table stays on top through the steps below and is the single value returned.
    luaL_newlib(L, moduleFunctions);
    AddNotOffered(L, moduleLeftOut, std::size(moduleLeftOut));
    for (const Constant &c : constants)
    {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}
