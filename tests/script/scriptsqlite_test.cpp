// The "lsqlite3" module against the sqlite3 program (Debian's sqlite3) on
// the same database file: the rows, types, NULLs and blobs one writes the
// other reads, and the same errors for bad SQL and broken constraints.
// Then what SQLite's callbacks and the objects' lifetimes must survive.

#include <gtest/gtest.h>

#include <cstdio>

#include "script_fixture.h"

namespace scriptsqlite_test
{

using namespace ScriptFixture;
using namespace std::string_literals;

namespace
{

// Gives each test a directory and a database path of its own. Each Run starts a new host and each
// Program call a new process, so the two sides meet only in the file: Lua variables and in-memory
// databases do not last from one call to the next.
class SqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = MakeTempDir();
        // Only the path is set here. SQLite creates the file when one of the sides first writes to
        // it.
        database = dir + "/test.db";
    }
    void TearDown() override { RemoveTree(dir); }

    // The script's printed output; a failed run is the test's failure.
    std::string Run(const std::string &script)
    {
        Error e;
        zvscript host(1, 20191, &e);
        // The prelude runs before the script so that Collected has the printed output to return.
        // RunFailing leaves it out because it reads only the error text.
        EXPECT_TRUE(host.runString(OutputPrelude, &e)) << Text(e);
        EXPECT_TRUE(host.runString(
            ("DB = '" + database + "' sqlite3 = require 'lsqlite3'\n" + script).c_str(), &e))
            << Text(e);
        // The output is taken while the host still exists. On return the host ends, and with it
        // the databases a script left open, before the next Run or Program uses the file.
        return Collected(host);
    }

    // The failure text of a script that is to fail.
    std::string RunFailing(const std::string &script)
    {
        Error e;
        zvscript host(1, 20191, &e);
        EXPECT_FALSE(host.runString(
            ("DB = '" + database + "' sqlite3 = require 'lsqlite3'\n" + script).c_str(), &e));
        return Text(e);
    }

    // The sqlite3 program on the database: its standard output and error.
    std::string Program(const std::string &sql)
    {
        // The SQL goes through a file, so its quotes and dollar signs never meet the shell.
        const std::string sqlFile = dir + "/program.sql";
        WriteFile(sqlFile, sql);
        // The separator and the NULL text are those that printRows uses, which lets the outputs be
        // compared as strings. popen reads standard output alone, so errors are joined to it: an
        // expected "" then also says that there was no error, and -bail stops at the first one.
        const std::string command = "sqlite3 -batch -bail -separator '|' -nullvalue NULL '" +
                                    database + "' < '" + sqlFile + "' 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        // Appending by count keeps zero bytes in the output. A pipe that did not open skips the
        // loop and gives an empty string.
        while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        // pclose waits for the program to end, so its writes are in the file before the caller
        // goes on.
        if (pipe) pclose(pipe);
        return out;
    }

    std::string dir;
    std::string database;
};

// Prints rows as the program's list mode does, with SQLite's type names
// and blobs in hex. The query gives each column as a pair: its storage
// class (typeof) and its value.
const char *printRows = R"lua(
function show(db, sql)
  local stmt = assert(db:prepare(sql))
  while stmt:step() == sqlite3.ROW do
    local out = {}
    for i = 0, stmt:columns() - 1, 2 do
      local kind, value = stmt:get_value(i), stmt:get_value(i + 1)
      if kind == 'null' then value = 'NULL'
      elseif kind == 'real' then value = string.format('%.15g', value)
      elseif kind == 'blob' then value = (value:gsub('.', function(c) return string.format('%02X', c:byte()) end))
      end
      out[#out + 1] = kind .. '|' .. tostring(value)
    end
    print(table.concat(out, '|'))
  end
  assert(stmt:finalize() == sqlite3.OK)
end
)lua";

} // namespace

// Ours writes rows 1 to 4, the program writes row 5, and both then read all five. In row 1
// bind_blob replaces the NULL that bind_values left at index 5. The reset before row 2 is needed
// because SQLite refuses to bind on a statement that has been stepped and not reset. Row 3 binds
// 9007199254740993, which is 2^53 + 1: passed through a double it would come back as
// 9007199254740992. Its r is not named in the table.
TEST_F(SqliteTest, RowsWrittenByEitherSideReadTheSame)
{
    // Ours writes through every bind form; the values stay data, quotes
    // and SQL text included.
    Run(R"lua(
local db = assert(sqlite3.open(DB))
assert(db:exec('create table t(id integer primary key, i, r, s, b)') == sqlite3.OK)
local insert = assert(db:prepare('insert into t values(?, ?, ?, ?, ?)'))
assert(insert:bind_parameter_count() == 5)
insert:bind_values(1, 42, 1.5, 'h\u{e9}llo', nil)
insert:bind_blob(5, '\0\1\255')
assert(insert:step() == sqlite3.DONE)
insert:reset()
insert:bind_values(2, nil, -2.25, "it's'); drop table t; --", nil)
assert(insert:step() == sqlite3.DONE)
insert:finalize()
local named = assert(db:prepare('insert into t values(:id, $i, @r, :s, :b)'))
assert(named:bind_parameter_name(2) == '$i')
assert(named:bind_names{id = 3, i = 9007199254740993, s = '', b = nil} == sqlite3.OK)
assert(named:step() == sqlite3.DONE)
named:finalize()
local last = assert(db:prepare('insert into t(id, i, r, s) values(?, ?, ?, ?)'))
last:bind(1, 4) last:bind(2, true) last:bind(3, 1234.5) last:bind(4, 'tab\there')
assert(last:step() == sqlite3.DONE and db:changes() == 1 and db:last_insert_rowid() == 4)
last:finalize()
assert(db:close() == sqlite3.OK)
)lua");
    // The program writes a row of its own.
    EXPECT_EQ(Program("insert into t values(5, -7, 0.5, 'program', x'CAFE');"), "");

    // show() walks the columns two at a time, so every value must follow its typeof. The order by
    // id keeps the rows in the same order on both sides.
    const std::string query = "select typeof(id), id, typeof(i), i, typeof(r), r, typeof(s), s, "
                              "typeof(b), b from t order by id";
    // Builds the text of show() in SQL. Row 5 gives
    // "integer|5|integer|-7|real|0.5|text|program|blob|CAFE". The coalesce is needed because
    // joining with NULL gives NULL, which would lose the type name as well.
    const std::string expected = Program(
        "select 'integer|' || id, typeof(i) || '|' || coalesce(i, 'NULL'), typeof(r) || '|' || "
        "coalesce(r, 'NULL'), typeof(s) || '|' || coalesce(s, 'NULL'), typeof(b) || '|' || "
        "case when b is null then 'NULL' else hex(b) end from t order by id;");
    // Makes sure the rows are really there before the comparison, as two empty or failed outputs
    // might agree. It also shows that the quoted SQL was stored as text and not run.
    ASSERT_NE(expected.find("it's'); drop table t; --"), std::string::npos) << expected;
    const std::string ours =
        Run(std::string(printRows) + "local db = sqlite3.open(DB)\nshow(db, '" + query + "')");
    // The reals must have a fractional part for the texts to agree: SQLite writes 2.0 as "2.0",
    // while '%.15g' in printRows gives "2".
    EXPECT_EQ(ours, expected);
}

// A generic for ends when its first value is nil, so with urows the column a, which is not NULL in
// these rows, has to come first. A NULL in b only prints as nil.
TEST_F(SqliteTest, IteratorsAndGetters)
{
    Program("create table t(a, b); insert into t values(1, 'one'), (2, NULL), (3, x'00');");
    // Column numbers start at 0 in get_name, so get_name(1) is bee, but the tables start at 1, so
    // get_values()[1] is a. A call in the middle of print's arguments gives just its first value:
    // get_uvalues() adds only the 2. The expected text is a std::string literal because row 3
    // holds a zero byte, at which a C string would end.
    EXPECT_EQ(Run(R"lua(
local db = sqlite3.open(DB)
for row in db:nrows('select a, b from t') do print(row.a, row.b) end
for row in db:rows('select a, b from t') do print(row[1], row[2]) end
for a, b in db:urows('select a, b from t where a < 3') do print(a, b) end
local stmt = db:prepare('select a, b as bee from t where a = ?')
stmt:bind(1, 2)
assert(stmt:step() == sqlite3.ROW)
print(stmt:columns(), stmt:get_name(1), table.concat(stmt:get_names(), ','), stmt:get_unames())
print(table.concat(stmt:get_types(), ','), stmt:get_utypes(), stmt:get_named_types().bee)
print(stmt:get_values()[1], stmt:get_uvalues(), stmt:get_named_values().a)
stmt:reset()
stmt:bind(1, 1)
for row in stmt:nrows() do print(row.bee) end
for row in stmt:nrows() do print(row.bee) end -- reset at the end, so it runs again
print(sqlite3.complete('select 1;'), sqlite3.complete('select (1'), sqlite3.version() ~= nil)
)lua"),
              "1\tone\n2\tnil\n3\t\0\n"
              "1\tone\n2\tnil\n3\t\0\n"
              "1\tone\n2\tnil\n"
              "2\tbee\ta,bee\ta\tbee\n"
              // No declared types: no entries, nil, nil.
              "\tnil\tnil\n"
              "2\t2\t2\n"
              "one\none\n"
              "true\tfalse\ttrue\n"s);
    // Holds only while the host's SQLite and the installed program have the same version.
    EXPECT_EQ(Program("select sqlite_version();"), Run("print(sqlite3.version())"));
}

// The type getters give the declared types, as the program's schema holds
// them, whatever a row stores (typeof): a value of another class in a
// column, an undeclared column and an expression, which have none.
TEST_F(SqliteTest, TypeGettersGiveTheDeclaredTypes)
{
    // The second row puts values of another class into the columns. SQLite converts by the
    // column's affinity: 2 in TEXT becomes text and 3 in REAL becomes real, while 'not a number'
    // stays text in INTEGER and 4 stays an integer in BLOB.
    Program("create table t(i INTEGER, s TEXT, r REAL, b BLOB, v VARCHAR(20), n);"
            "insert into t values(1, 'one', 1.5, x'00', 'short', 7);"
            "insert into t values('not a number', 2, 3, 4, 5, 'x');");
    EXPECT_EQ(Program(".schema t"),
              "CREATE TABLE t(i INTEGER, s TEXT, r REAL, b BLOB, v VARCHAR(20), n);\n");
    // The program's column types, then each row's storage classes.
    const std::string declared =
        Program("select group_concat(type, ',') from pragma_table_info('t');");
    // The comma at the end stands for n, whose type is an empty string. The expected row below is
    // built from this text, so it is asserted first.
    ASSERT_EQ(declared, "INTEGER,TEXT,REAL,BLOB,VARCHAR(20),\n");
    const std::string stored =
        Program("select typeof(i), typeof(s), typeof(r), typeof(b), typeof(v), typeof(n), "
                "typeof(i + 1) from t;");
    // Shows that the two rows do differ in storage, without which equal type lines for both would
    // prove little.
    ASSERT_EQ(stored, "integer|text|real|blob|text|integer|integer\n"
                      "text|text|real|integer|text|text|integer\n");

    // Ours, row by row: get_types with nil shown as "", get_type, the
    // unpacked and the named forms.
    const std::string ours = Run(R"lua(
local db = sqlite3.open(DB)
local stmt = db:prepare('select i, s, r, b, v, n, i + 1 as e from t')
while stmt:step() == sqlite3.ROW do
  local types = stmt:get_types()
  local shown = {}
  for i = 1, stmt:columns() do shown[i] = types[i] or '' end
  print(table.concat(shown, ','))
  print(stmt:get_type(4), stmt:get_type(5), stmt:get_type(6), select('#', stmt:get_utypes()))
  local named = stmt:get_named_types()
  print(named.i, named.v, named.n, named.e, rawlen(types))
end
stmt:finalize()
)lua");
    // Declared types do not follow the row; the expression and n have none.
    const std::string row = declared.substr(0, declared.size() - 1) +
                            ",\n"
                            "VARCHAR(20)\tnil\tnil\t7\n"
                            "INTEGER\tVARCHAR(20)\tnil\tnil\t5\n";
    // The row has seven entries, the last two empty for n and the expression. get_type counts from
    // 0, so 4 is v. The unpacked form gives 7 values, nils included, but rawlen of the table is 5
    // because the nils at its end take no place.
    EXPECT_EQ(ours, row + row);
}

// bind with an index outside the statement's parameters raises, naming the
// range; inside it, it binds and answers OK. busy_timeout returns nothing.
TEST_F(SqliteTest, BindOutOfRangeRaisesAndBusyTimeoutReturnsNothing)
{
    struct Case
    {
        const char *sql;
        int index;
        const char *expected; // what pcall gives
    };
    // Parameters count from 1, so 0 and -1 are outside as much as 3 is. A statement without
    // parameters reports the empty range [1..0]. The 0 after true is sqlite3.OK.
    const Case cases[] = {
        {"select ?, ?", 0, "false\tbind index out of range [1..2]"},
        {"select ?, ?", 3, "false\tbind index out of range [1..2]"},
        {"select ?, ?", -1, "false\tbind index out of range [1..2]"},
        {"select 1", 1, "false\tbind index out of range [1..0]"},
        {"select ?, ?", 2, "true\t0"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.sql) + " " + std::to_string(c.index));
        // pcall turns the raised error into printed text; otherwise Run would count it as a
        // failure of the test.
        EXPECT_EQ(Run(std::string("local stmt = sqlite3.open_memory():prepare('") + c.sql +
                      "')\nprint(pcall(stmt.bind, stmt, " + std::to_string(c.index) + ", 'v'))"),
                  std::string(c.expected) + "\n");
    }
    // select('#') tells no value (0) from a returned nil (1).
    EXPECT_EQ(Run("print(select('#', sqlite3.open_memory():busy_timeout(100)))"), "0\n");
}

TEST_F(SqliteTest, ErrorsMatchTheProgram)
{
    struct Case
    {
        const char *name;
        const char *setup;
        const char *sql;
        // SQLite's result code: 1 is the general SQL error, 19 a broken constraint.
        int code;
    };
    const Case cases[] = {
        {"syntax", "", "selec 1", 1},
        {"no table", "", "select * from missing", 1},
        {"unique", "create table t(id integer primary key);insert into t values(1);",
         "insert into t values(1)", 19},
        {"not null", "create table t(a not null);", "insert into t values(NULL)", 19},
        {"check", "create table t(a check (a > 0));", "insert into t values(-1)", 19},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts without the tables of the one before. In the first round there is no
        // file yet, and the failed removal does not matter.
        std::remove(database.c_str());
        if (*c.setup) Program(c.setup);
        // The program goes first on the same file. Its statement fails and changes nothing, so
        // ours meets the same state.
        const std::string program = Program(std::string(c.sql) + ";");
        // exec, and a statement's step, give the code and SQLite's message.
        const std::string ours =
            Run(std::string("local db = sqlite3.open(DB)\nlocal sql = '") + c.sql +
                "'\n"
                "print(db:exec(sql), db:errcode())\nprint(db:errmsg())\n"
                "local stmt, code = db:prepare(sql)\n"
                "if stmt then print(stmt:step(), stmt:finalize()) else "
                "print(code, code) end\n");
        const std::string code = std::to_string(c.code);
        const size_t line = ours.find('\n');
        ASSERT_NE(line, std::string::npos) << ours;
        // The first line holds what exec returned and then errcode, which must agree.
        EXPECT_EQ(ours.substr(0, line), code + "\t" + code);
        // The second line alone, from after the first newline up to the next: SQLite's message
        // from errmsg.
        const std::string message = ours.substr(line + 1, ours.find('\n', line + 1) - line - 1);
        // The program puts words of its own around SQLite's message, so the message is looked for
        // inside its output.
        EXPECT_NE(program.find(message), std::string::npos) << program << " vs " << message;
        if (c.code == 19)
        {
            EXPECT_NE(program.find("(19)"), std::string::npos) << program;
        }
        // Takes the last line by its tab. In "19\t19\n" the search starts at the last digit, finds
        // the tab and steps back by the length of the code. Bad SQL already fails in prepare, so
        // the script prints that code twice to give the line the same form; a broken constraint
        // fails in step, and finalize repeats the code.
        EXPECT_EQ(ours.substr(ours.rfind('\t', ours.size() - 2) - code.size()),
                  code + "\t" + code + "\n");
    }
    // open: nil, the code and the message.
    EXPECT_EQ(Run("print(sqlite3.open('/nonexistent/dir/x.db'))"),
              "nil\t14\tunable to open database file\n");
}

// The callback runs for each row of each statement, so the second select calls it with n = 1 and
// values[2] nil. A result of 0 goes on; another one stops exec with code 4, SQLite's abort, here
// after 1 and 2 were printed.
TEST_F(SqliteTest, ExecCallbacks)
{
    Program("create table t(a, b); insert into t values(1, 'x'), (2, NULL), (3, 'z');");
    // Values reach the callback as text, hence the comparison with '2': in Lua the number 2 would
    // not be equal to it. The error is raised with level 0 so that its text carries no position.
    // The update afterwards changes all 3 rows, which shows that the connection is still usable.
    EXPECT_EQ(Run(R"lua(
local db = sqlite3.open(DB)
print(db:exec('select a, b from t; select 9 as n', function(udata, n, values, names)
  print(udata, n, values[1], values[2], names[1])
  return 0
end, 'ud'))
print(db:exec('select a from t', function(_, _, values) print(values[1]) return values[1] == '2' and 1 or 0 end))
-- A callback that raises: the error reaches the caller, the statement is
-- finalized, and the database can still close cleanly.
print(pcall(db.exec, db, 'select a from t', function() error('from callback', 0) end))
print(db:exec('update t set a = a + 10'), db:changes(), db:get_autocommit())
print(db:close())
)lua"),
              "ud\t2\t1\tx\ta\nud\t2\t2\tnil\ta\nud\t2\t3\tz\ta\nud\t1\t9\tnil\tn\n0\n"
              "1\n2\n4\n"
              "false\tfrom callback\n"
              "0\t3\ttrue\n"
              "0\n");
}

// The loop leaves 40 iterators unfinished, 20 at row 5 and 20 at row 1. After close, step and
// get_value raise, but finalize still answers 0, so cleaning up late is no error. The messages
// name the function '?' because it is called through pcall, which gives Lua no name for it. The
// objects of leftOpen are still in use when the script ends, so the end of the host has to release
// them.
TEST_F(SqliteTest, LifetimesSurviveAbandonedIteratorsAndClosedDatabases)
{
    // Iterators left half way, statements never finalized, a database never
    // closed: the collector and the state's end release them (the leak check
    // of AddressSanitizer sees the rest).
    EXPECT_EQ(Run(R"lua(
local db = sqlite3.open(DB)
db:exec('create table t(a); with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) insert into t select x from c')
for i = 1, 20 do
  for row in db:nrows('select a from t') do if row.a == 5 then break end end
  for a in db:urows('select a from t') do break end
end
local held = db:prepare('select a from t')
held:step()
local stmt = db:prepare('select a from t')
for a in stmt:urows() do break end
collectgarbage()
-- Closing finalizes what is still open; the statements then refuse.
print(db:close(), db:isopen(), held:isopen())
print(pcall(held.step, held))
print(pcall(stmt.get_value, stmt, 0))
print(held:finalize(), pcall(db.exec, db, 'select 1'))
print(tostring(held), tostring(db))
local leftOpen = sqlite3.open(DB)
local pending = leftOpen:prepare('select a from t')
pending:step()
local iterator = leftOpen:rows('select a from t')
iterator()
)lua"),
              "0\tfalse\tfalse\n"
              "false\tbad argument #1 to '?' (attempt to use closed sqlite statement)\n"
              "false\tbad argument #1 to '?' (attempt to use closed sqlite statement)\n"
              "0\tfalse\tbad argument #1 to '?' (attempt to use closed sqlite database)\n"
              "sqlite statement (closed)\tsqlite database (closed)\n");
}

TEST_F(SqliteTest, ScriptFunctions)
{
    // Functions answer through ctx and not by a Lua return. The count -1 accepts any number of
    // arguments, and the value after the function comes back from user_data: 'n=' and 3 arguments
    // give "n=3". An error raised inside becomes an SQL error, so step gives 1 and errmsg the
    // text, while the nrows loop raises it again. A ctx kept after its call refuses use, since
    // SQLite's context is valid only during the call.
    EXPECT_EQ(Run(R"lua(
local db = sqlite3.open_memory()
db:create_function('twice', 1, function(ctx, x) ctx:result(x * 2) end)
db:create_function('tag', -1, function(ctx, ...) ctx:result_text(ctx:user_data() .. select('#', ...)) end, 'n=')
db:create_function('fails', 0, function(ctx) error('raised in function', 0) end)
db:create_function('refuses', 0, function(ctx) ctx:result_error('refused') end)
db:create_function('kinds', 0, function(ctx) ctx:result_blob('\0') end)
for a, b, c in db:urows("select twice(21), twice(1.25), tag(1, 2, 3)") do print(a, b, c) end
for k in db:urows("select typeof(kinds())") do print(k) end
for _, name in ipairs{'fails', 'refuses'} do
  local stmt = db:prepare('select ' .. name .. '()')
  print(stmt:step(), db:errmsg())
  stmt:finalize()
end
print(pcall(function() for row in db:nrows('select fails()') do end end))
local kept
db:create_function('keep', 0, function(ctx) kept = ctx ctx:result_null() end)
db:exec('select keep()')
print(pcall(kept.result, kept, 1))
)lua"),
              "42\t2.5\tn=3\n"
              "blob\n"
              "1\traised in function\n"
              "1\trefused\n"
              "false\traised in function\n"
              "false\tbad argument #1 to '?' (attempt to use a function context after its "
              "call)\n");
}

TEST_F(SqliteTest, LeftOutFunctionsNameThemselves)
{
    // Lua cuts the chunk name to a fixed size, so where the dots fall depends on the length of the
    // database path. With Lua's default of 60 bytes the cut comes right after "sqlite3" for a path
    // of 30 characters; a temporary directory with a longer or shorter name moves it.
    EXPECT_EQ(RunFailing("sqlite3.open_memory():load_extension('/tmp/x.so')"),
              "Lua runtime error:  [string \"DB = '" + database +
                  "' sqlite3...\"]:2: lsqlite3: load_extension is not available in this program.");
    // Called through pcall the messages have no position in front, unlike the direct call above.
    // The first three are methods, fetched by name and given a database as self; backup_init
    // belongs to the module.
    EXPECT_EQ(Run("for _, name in ipairs{'trace', 'update_hook', 'create_collation'} do\n"
                  "  print(select(2, pcall(sqlite3.open_memory()[name], sqlite3.open_memory())))\n"
                  "end\nprint(select(2, pcall(sqlite3.backup_init)))"),
              "lsqlite3: trace is not available in this program\n"
              "lsqlite3: update_hook is not available in this program\n"
              "lsqlite3: create_collation is not available in this program\n"
              "lsqlite3: backup_init is not available in this program\n");
}

} // namespace scriptsqlite_test
