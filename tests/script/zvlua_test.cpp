// The script API's client object "ZV" against the loopback test server,
// over TCP and TLS: connect, info, fstat, changes, print, counter, client
// and change forms as tables, the exception levels, input and prompts,
// the command variables it sends, the server facts, a server that drops
// the connection or breaks the stream during a command; and the object's
// settings without a server (defaults, charset, env, constructor).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/zvscript.h"
#include "script_fixture.h"
#include "serverscript_fixture.h"

namespace zvlua_test
{

using namespace ScriptFixture;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

// The tests that call StartServer() without a scenario expect these values back: server level 49,
// unicode on, counter "seen" at 12 until a script writes 13, and client "ws1" with Root /w and one
// View line. A change here needs the same change in their expected texts.
const char *depot = R"({
  "protocol": [["server2", "49"], ["unicode", "1"], ["nocase", ""]],
  "depot": {
    "//depot/a.txt": {"text": "hello\nworld\n", "time": 1600000000},
    "//depot/b.bin": {"hex": "00ff00", "type": "binary"}
  },
  "counters": {"seen": "12"},
  "specs": {"client": {"ws1": {"Client": "ws1", "Owner": "ann", "Root": "/w",
                               "View0": "//depot/... //ws1/..."}}}})";

// Prints tables as "k=v" lists, keys sorted, nested tables in braces.
const char *prelude = R"(
-- Raised texts lose their script position, which is shown as "@: ".
function show(v)
  if type(v) == "string" then return (v:gsub('%[string "[^"]*"%]:%d+: ', "@: ")) end
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. show(v[k]) end
  return "{" .. table.concat(parts, " ") .. "}"
end
function line(...) local t = {} for i = 1, select("#", ...) do t[i] = show(select(i, ...)) end print(table.concat(t, " ")) end
function zvnew(level)
  local zv = ZV.ZV.new()
  zv.port = PORT
  zv.user = "ann"
  zv.client = "ws1"
  if level then zv.exception_level = level end
  return zv
end
)";

// Each test hands Run a Lua script and looks for the printed lines as substrings of what it
// returns. The scripts therefore start each line with a label such as "fstat" or "level1", which
// ties an expectation to one step. What the client sent is checked separately, in the server's
// log.
class ZVTest : public ServerScriptTest
{
protected:
    ZVTest() : ServerScriptTest("zvlua", depot) {}

    // What the script printed; its failure in *failure (else expected none).
    std::string Run(const std::string &script, std::string *failure = nullptr)
    {
        Error e;
        zvscript host(1, 20191, &e);
        // PORT is defined even when no server runs, so the prelude's zvnew works in both cases.
        // The server must be in place before Run is called, because its address is read here.
        const std::string port = server ? server->Address() : std::string("127.0.0.1:1");
        // Everything is joined into one Lua chunk: the script sees PORT and the prelude's
        // functions as globals, and a syntax error in any part stops all of it from running. The
        // output prelude comes first, ahead of the first print. The address stands in single
        // quotes, so it must not contain one.
        const std::string all =
            std::string(OutputPrelude) + "PORT = '" + port + "'\n" + prelude + script;
        // The result of runString is not looked at; failure shows as text in e. An unexpected
        // failure is a non-fatal EXPECT, so the output printed up to that point is still returned
        // and compared.
        host.runString(all.c_str(), &e);
        if (failure)
            *failure = Text(e);
        else
            EXPECT_EQ(Text(e), "") << (server ? server->Log() : "");
        return Collected(host);
    }

    // Needs a started server. Works on one copy of the log, so lines that arrive meanwhile do not
    // disturb the loop.
    int Count(const std::string &text)
    {
        const std::string log = server->Log();
        int n = 0;
        // The search resumes one character after the last hit, not after its end, so overlapping
        // matches count too: "aa" is found twice in "aaa".
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_P(ZVTest, CommandsGiveTheirOutputAsTables)
{
    StartServer();
    const std::string out = Run(R"(
local zv = zvnew()
line("connect", zv:connect(), zv:is_connected())
local info = zv:run("info")
line("info", #info, info[1].userName, info[1].clientName)
local f = zv:run("fstat", "//depot/a.txt", "//depot/b.bin")
line("fstat", #f, f[1].depotFile, f[1].headRev, f[2].depotFile)
local ch = zv:run("changes")
line("changes", #ch > 0, type(ch[1].change))
local p = zv:run("print", "-q", "//depot/a.txt")
line("print", #p, p[1])
zv:run("counter", "seen", "13")
line("counter", zv:run("counter", "seen")[1].value, zv:run("counter", "never")[1].value)
line("disconnect", zv:disconnect(), zv:is_connected())
)");
    EXPECT_THAT(out, HasSubstr("connect true true\n"));
    EXPECT_THAT(out, HasSubstr("info 1 ann ws1\n"));
    // One table per file, in the order of the arguments: two results, the first at revision 1.
    EXPECT_THAT(out, HasSubstr("fstat 2 //depot/a.txt 1 //depot/b.bin\n"));
    EXPECT_THAT(out, HasSubstr("changes true string\n"));
    // The first newline pair belongs to the file's text, which is kept whole; the last newline is
    // the one Lua's print adds.
    EXPECT_THAT(out, HasSubstr("print 1 hello\nworld\n\n"));
    // The scenario starts "seen" at 12, so 13 proves that the write reached the server. A counter
    // that was never set reads as "0", not as a missing result.
    EXPECT_THAT(out, HasSubstr("counter 13 0\n"));
    EXPECT_THAT(out, HasSubstr("disconnect true false\n"));
    // The program name goes with every command.
    EXPECT_EQ(Count("prog=unnamed%20zvlua%20script"),
              Count(" func=user-") - Count("func=user-discover"))
        << server->Log();
}

// A form read arrives as a table; a table given as input is formatted with
// the definition the connection holds: the server's own once it sent one
// (here the test server's, which names the key field alone), the built-in
// one after a new connection.
TEST_P(ZVTest, ClientAndChangeFormsAsTables)
{
    StartServer();
    // The reconnects matter. Once the server has sent its own definition, which knows only the key
    // field, formatting a table drops Root, View and Description; a new connection goes back to
    // the built-in definition. Without the disconnect and connect before a step, its later fields
    // would never leave the client.
    const std::string out = Run(R"(
local zv = zvnew()
zv:connect()
local form = zv:run("client", "-o", "ws1")[1]
line("read", form.Client, form.Root, show(form.View))
form.Root = "/elsewhere"
zv.input = form
line("server definition", zv:run("client", "-i")[1], zv:run("client", "-o", "ws1")[1].Root)
zv:disconnect()
zv:connect()
form.Description = "moved"
zv.input = form
line("built-in", zv:run("client", "-i")[1])
local again = zv:run("client", "-o", "ws1")[1]
line("again", again.Root, show(again.View))
zv:disconnect()
zv:connect()
local text = zv:format_spec("client", again)
local back = zv:parse_spec("client", text)
line("round", back.Client, back.Root, show(back.View))
local change = zv:run("change", "-o")[1]
line("change", change.Status, change.Description)
zv:disconnect()
zv:connect()
change.Description = "from a script"
change.Change = "new"
zv.input = change
line("change saved", zv:run("change", "-i")[1])
zv:disconnect()
)");
    EXPECT_THAT(out, HasSubstr("read ws1 /w {1=//depot/... //ws1/...}\n"));
    // The nil is the lost Root: the form was formatted with the server's definition, so only the
    // Client field was saved.
    EXPECT_THAT(out, HasSubstr("server definition Client ws1 saved. nil\n"));
    EXPECT_THAT(out, HasSubstr("built-in Client ws1 saved.\n"));
    // The View is back although the first save dropped it, because the script's table still held
    // the one from the first read and sent it again with the built-in definition.
    EXPECT_THAT(out, HasSubstr("again /elsewhere {1=//depot/... //ws1/...}\n"));
    EXPECT_THAT(out, HasSubstr("round ws1 /elsewhere {1=//depot/... //ws1/...}\n"));
    EXPECT_THAT(out, HasSubstr("change new <enter description here>\n"));
    EXPECT_THAT(out, HasSubstr("change saved Change new saved.\n"));
    // The form as sent under the server's definition, URL-encoded: "Client:", a tab (%09), "ws1"
    // and two newlines (%0A), with no other field after it.
    EXPECT_THAT(server->Log(), HasSubstr("data=Client:%09ws1%0A%0A"));
    EXPECT_THAT(server->Log(), HasSubstr("Description:%0A%09from%20a%20script"));
}

// Each exception level against a command error, a warning, connecting
// twice, disconnecting when not connected and a failed connection.
TEST_P(ZVTest, ExceptionLevels)
{
    // The refusal has to repeat, since the loop runs "counter" once for each of the three levels.
    // The message id expected below is built from the last two numbers: 6 * 1024 + 12 = 6156.
    StartServer(R"({"protocol": [["server2", "49"]],
                    "depot": {"//depot/a.txt": {"text": "a\n"}},
                    "failures": [{"command": "counter", "do": "error", "count": 0,
                                  "text": "Counter write refused.", "generic": 2,
                                  "subsystem": 6, "subcode": 12}]})");
    // The local function call wraps a method in pcall, so a raise becomes ok = false and the loop
    // goes on. Packing with args.n keeps the exact argument count. The lists are printed directly
    // after each command because the next run starts them afresh: the fstat line shows one
    // message, not the refusal as well.
    const std::string out = Run(R"(
for level = 0, 2 do
  local zv = zvnew(level)
  zv:connect()
  local function call(name, ...)
    local args = table.pack(...)
    return pcall(function() return zv[name](zv, table.unpack(args, 1, args.n)) end)
  end
  local ok, r = call("run", "counter", "x", "1")
  line(level, "error", ok, ok and show(r) or r, show(zv.errors))
  local m = zv.messages[1]
  line(level, "message", m:inspect(), m:msgid(), m:serverity(), m:generic(), m:to_s())
  ok, r = call("run", "fstat", "//depot/a.txt", "//depot/none")
  line(level, "warning", ok, ok and #r or r, show(zv.warnings), #zv.messages)
  ok, r = call("connect")
  line(level, "twice", ok, r)
  zv:disconnect()
  ok, r = call("disconnect")
  line(level, "again", ok, r)
  ok, r = call("run", "info")
  line(level, "closed", ok, r, #zv.errors)
end
)");
    // Level 0 reports through return values and the lists, level 1 raises for errors, and level 2
    // raises for warnings as well, including a second connect or disconnect. Entries that end in
    // "@: " check only that something was raised; the texts follow below.
    const char *expected[] = {
        "0 error true {} {1=Counter write refused.}\n",
        "0 message [Gen:2/Sev:3]: Counter write refused. 6156 3 2 Counter write refused.\n",
        "2 message [Gen:2/Sev:3]: Counter write refused. 6156 3 2 Counter write refused.\n",
        "0 warning true 1 {1=//depot/none - no such file(s).} 1\n",
        "0 twice true true\n",
        "0 again true true\n",
        "0 closed true false 0\n",
        "1 error false @: ",
        "1 warning true 1 {1=//depot/none - no such file(s).} 1\n",
        "1 twice true true\n",
        "1 again true true\n",
        "1 closed false @: ",
        "2 warning false @: ",
        "2 twice false @: ",
        "2 again false @: ",
    };
    for (const char *text : expected)
        EXPECT_THAT(out, HasSubstr(text)) << out;
    // The part in braces is zv.errors printed after the raise, so the list stays readable once the
    // exception has been caught.
    EXPECT_THAT(out, HasSubstr(": ZV#run - Errors during command execution: \"zv counter x 1\" "
                               "{1=Counter write refused.}\n"));
    EXPECT_THAT(out, HasSubstr("ZV#run - Warnings during command execution: \"zv fstat "
                               "//depot/a.txt //depot/none\" {1=//depot/none - no such file(s).}"));
    EXPECT_THAT(out, HasSubstr("2 twice false @: ZV#connect - Quarnel client "
                               "already connected!\n"));
    EXPECT_THAT(out, HasSubstr(": ZV#disconnect - not connected\n"));
    // The trailing 0 is the number of errors: running while disconnected is raised but not
    // recorded in the list.
    EXPECT_THAT(out, HasSubstr("1 closed false @: ZV#run - not connected. 0\n"));
}

TEST_P(ZVTest, FailedConnectionIsRecorded)
{
    StartServer(R"({"onConnect": "close"})");
    // The fourth argument of find asks for a plain search; otherwise the "-" in the text would act
    // as a Lua pattern character.
    const std::string out = Run(R"(
local zv = zvnew(0)
line("level0", zv:connect(), zv.errors[1] ~= nil, #zv.messages)
zv.exception_level = 1
local ok, r = pcall(zv.connect, zv)
line("level1", ok, r:find("ZV#connect - ", 1, true) ~= nil, #zv.errors)
)");
    EXPECT_THAT(out, HasSubstr("level0 false true 1\n"));
    // Two errors after the second attempt on the same object: a failed connect adds to the list
    // and keeps what was there, unlike a run, which empties it.
    EXPECT_THAT(out, HasSubstr("level1 false true 2\n"));
}

// A server that closes the connection before it answers: the failure is
// in the errors, the object knows it is no longer connected, and a new
// connection works.
TEST_P(ZVTest, ServerDropsTheConnectionDuringACommand)
{
    // The drop has no count and strikes once, so the same fstat succeeds after the reconnect.
    StartServer(R"({"protocol": [["server2", "49"]],
                    "depot": {"//depot/a.txt": {"text": "a\n"}},
                    "failures": [{"command": "fstat", "do": "drop"}]})");
    const std::string out = Run(R"(
local zv = zvnew(0)
zv:connect()
local r = zv:run("fstat", "//depot/a.txt")
line("dropped", #r, #zv.errors > 0, zv:is_connected())
line("reconnect", zv:connect(), zv:run("fstat", "//depot/a.txt")[1].depotFile)
)");
    // At level 0 the broken command still returns a table, here an empty one, so a script must
    // look at zv.errors to notice the failure.
    EXPECT_THAT(out, HasSubstr("dropped 0 true false\n"));
    EXPECT_THAT(out, HasSubstr("reconnect true //depot/a.txt\n"));
}

// The library's fatal error arrives inside a callback of the running
// command; the connection is ended only once the command has returned
// (AddressSanitizer would catch an end from inside it), and the next run
// finds the object disconnected.
TEST_P(ZVTest, FatalErrorEndsTheConnectionAfterTheCommand)
{
    StartServer(R"({"protocol": [["server2", "49"]],
                    "commands": {"info": {"steps": [{"fault": "unknown"}], "end": "none"}}})");
    // The errors are printed before the second run, which would empty them. That run returns false
    // instead of a table, as it finds no connection.
    const std::string out = Run(R"(
local zv = zvnew(0)
zv:connect()
zv:run("info")
line("fatal", show(zv.errors))
line("after", zv:is_connected(), zv:run("info"))
)");
    EXPECT_THAT(out, HasSubstr("Fatal client error; disconnecting!"));
    EXPECT_THAT(out, HasSubstr("after false false\n"));
}

TEST_P(ZVTest, InputAnswersRequestsAndPromptsForOneCommandOnly)
{
    // The command asks three times, by input request, prompt and input request again, while the
    // script supplies two lines. The last step also accepts "release2" because the client may give
    // up instead of answering.
    StartServer(R"({"protocol": [["server2", "49"]],
      "commands": {"ask": [[["confirm", "dm-Answer"], ["func", "client-InputData"]],
                           {"expect": "dm-Answer"},
                           [["confirm", "dm-Answer"], ["data", "Name: "], ["func", "client-Prompt"]],
                           {"expect": "dm-Answer"},
                           [["confirm", "dm-Answer"], ["func", "client-InputData"]],
                           {"expect": ["dm-Answer", "release2"], "timeout": 10}]}})");
    // Each line of the input text answers one request, "a" the first and "b" the prompt. The
    // earlier 7 is replaced, not queued: with three answers the third request would not fail. In
    // the second half "info" asks for nothing, yet it uses up the input, so "ask" fails at its
    // first request.
    const std::string out = Run(R"(
local zv = zvnew(0)
zv:connect()
zv.input = 7
zv.input = "a\nb"
zv:run("ask")
line("first", show(zv.errors), zv:is_connected())
zv:connect()
zv.input = "left\nover"
zv:run("info")
zv:run("ask")
line("second", show(zv.errors))
)");
    // The library gives the connection up when input is missing.
    EXPECT_THAT(server->Log(), HasSubstr("recv data=a confirm=dm-Answer func=dm-Answer"));
    EXPECT_THAT(server->Log(), HasSubstr("recv data=b confirm=dm-Answer func=dm-Answer"));
    EXPECT_THAT(out, HasSubstr("first {1=Fatal client error; disconnecting!\nNo user-input "
                               "supplied.} false\n"));
    EXPECT_THAT(out, HasSubstr("second {1=Fatal client error; disconnecting!\nNo user-input "
                               "supplied.}\n"));
    EXPECT_THAT(server->Log(), Not(HasSubstr("data=left")));
}

// The command variables by the settings; the server facts learned once.
TEST_P(ZVTest, CommandVariablesAndServerFacts)
{
    StartServer();
    // Each counter name marks one combination of settings, so its request can be found in the log:
    // "a" at level 69 with a result limit, "b" at 70 with the limit back at 0, "c" at 82 untagged,
    // "d" at 81 with streams off. The settings change on an open connection and apply from the
    // next command.
    const std::string out = Run(R"(
local zv = zvnew()
zv:connect()
line("facts", zv.server_unicode, zv.server_case_sensitive, zv.server_level)
zv.api_level = 69
zv.maxresults = 5
zv:run("counter", "a")
zv.api_level = 70
zv.maxresults = 0
zv:run("counter", "b")
zv.api_level = 82
zv.tagged = false
zv:run("counter", "c")
zv.api_level = 81
zv.streams = false
zv:run("counter", "d")
)");
    EXPECT_THAT(out, HasSubstr("facts true false 49\n"));
    // "info" ran once, for the first fact.
    EXPECT_EQ(Count("command info"), 1) << server->Log();
    const std::string log = server->Log();
    // Returns the part of a logged counter request that precedes its func, picked by the counter's
    // name. The marker's trailing space makes the value match to its end: "=a " does not match
    // "=ann ".
    auto recv = [&](const char *arg)
    {
        const std::string marker = std::string("=") + arg + " ";
        for (size_t at = log.find("func=user-counter"); at != std::string::npos;
             at = log.find("func=user-counter", at + 1))
        {
            // On the log's first line rfind returns npos, and adding 1 wraps to 0, the start of
            // the text.
            const size_t start = log.rfind('\n', at) + 1;
            const std::string one = log.substr(start, at - start);
            if (one.find(marker) != std::string::npos) return one;
        }
        return std::string("<none>");
    };
    // A limit of 5 is sent as it is; with the limit at 0, in "b", the variable is left out
    // altogether.
    EXPECT_THAT(recv("a"), HasSubstr("maxResults=5"));
    EXPECT_THAT(recv("a"), Not(HasSubstr("enableStreams")));
    EXPECT_THAT(recv("a"), HasSubstr("tag="));
    EXPECT_THAT(recv("b"), HasSubstr("enableStreams="));
    EXPECT_THAT(recv("b"), Not(HasSubstr("enableGraph")));
    EXPECT_THAT(recv("b"), Not(HasSubstr("maxResults")));
    EXPECT_THAT(recv("c"), HasSubstr("enableGraph="));
    EXPECT_THAT(recv("c"), Not(HasSubstr("tag=")));
    EXPECT_THAT(recv("d"), Not(HasSubstr("enableStreams")));
    EXPECT_THAT(recv("d"), Not(HasSubstr("enableGraph")));
}

// Each TEST_P above runs twice, with false as "Tcp" and true as "Tls", so a scenario must hold for
// both transports.
INSTANTIATE_TEST_SUITE_P(Transports, ZVTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tls" : "Tcp"; });

// A suite of its own, since GoogleTest does not allow TEST_F and TEST_P in one suite. These tests
// run once and have no parameter, so nothing they call may use GetParam().
class ZVSettingsTest : public ZVTest
{
};

TEST_F(ZVSettingsTest, DefaultsAndSettings)
{
    environment.Set("ZVFAVOURITE", "blue");
    environment.WriteFile("work/.ignores", "*.o\n");
    // The two paths are known only at run time, so they are put in front of the script as Lua
    // globals.
    const std::string out = Run("IGNORES = '" + environment.PathOf("work/.ignores") +
                                "'\nTICKETS = '" + environment.PathOf("home/tickets") + "'\n" +
                                R"(
local zv = ZV.ZV.new()
line("defaults", zv.prog, zv.api_level, zv.exception_level, zv.tagged, zv.streams, zv.graph,
     zv.track, zv.debug, zv:is_connected())
line("env", zv:env("ZVFAVOURITE"), zv:env("ZVNOTSET"))
zv.charset = "utf8"
line("charset", zv.charset)
local ok, r = pcall(function() zv.charset = "klingon" end)
line("unknown", ok, r, zv.charset)
zv.charset = "none"
zv.prog = "mine"
zv.version = "1.2"
line("set", zv.prog, zv.version)
ok, r = pcall(function() return zv:disconnect() end)
line("disconnect", ok, r)
zv.exception_level = 1
line("disconnect1", zv:disconnect())
ok, r = pcall(ZV.ZV.new, 5)
line("new number", ok, r)
line("new table", getmetatable(ZV.ZV.new({})) ~= nil)
ok, r = pcall(zv.run, zv, "info", 5)
line("run number", ok, r)
ok, r = pcall(zv.protocol, zv, "a", "b", "c")
line("protocol", ok, r)
ok, r = pcall(function() zv.cwd = "x" end)
line("cwd", ok, r)
zv.exception_level = 0
line("offline", zv:run("info"), #zv.errors, zv:parse_spec("nothing", "x"))
line("formats", zv:format_spec("nothing", {}))
local form = zv:parse_spec("client", "Client: c1\nRoot: /r\nView:\n\t//depot/... //c1/...\n")
line("parsed", form.Client, form.Root, show(form.View))
line("message", type(ZV.Message), type(ZV.Map))
for _, fact in ipairs({"server_level", "server_case_sensitive", "server_unicode"}) do
  ok, r = pcall(function() return zv[fact] end)
  line("fact", ok, r)
end
zv.ignore_file = IGNORES
line("ignored", zv:is_ignored(zv.cwd .. "/x.o"), zv:is_ignored(zv.cwd .. "/x.c"))
local before = zv.enviro_file
zv.enviro_file = "/tmp/some.env"
line("files", before, zv.enviro_file, zv.zvconfig_file, zv.ticket_file == TICKETS)
)");
    EXPECT_THAT(out,
                HasSubstr("defaults unnamed zvlua script 96 2 true true true false 0 false\n"));
    EXPECT_THAT(out, HasSubstr("env blue nil\n"));
    EXPECT_THAT(out, HasSubstr("charset utf8\n"));
    // The trailing "utf8" is the charset read after the refusal: a rejected name leaves the old
    // value in place.
    EXPECT_THAT(out, HasSubstr("unknown false @: Unknown or unsupported charset: "
                               "klingon utf8\n"));
    EXPECT_THAT(out, HasSubstr("set mine 1.2\n"));
    // The default exception level is 2, so this raises; at level 1, next, the same call returns
    // true.
    EXPECT_THAT(out, HasSubstr("disconnect false @: ZV#disconnect - not "
                               "connected\n"));
    EXPECT_THAT(out, HasSubstr("disconnect1 true\n"));
    EXPECT_THAT(out, HasSubstr("new number false sol: no matching function call takes this "
                               "number of arguments and the specified types\n"));
    EXPECT_THAT(out, HasSubstr("new table true\n"));
    // Index 3 counts the object itself as 1 and "info" as 2. Numbers are not converted to strings
    // for command arguments.
    EXPECT_THAT(out, HasSubstr("run number false stack index 3, expected string, received number"));
    EXPECT_THAT(out, HasSubstr("protocol false sol: no matching function call"));
    EXPECT_THAT(out, HasSubstr("cwd false @: sol: cannot write to a readonly "
                               "property\n"));
    EXPECT_THAT(out, HasSubstr("offline false 0 false\n"));
    EXPECT_THAT(out, HasSubstr("formats false\n"));
    // Forms of a known type are parsed without a server, from the built-in definition; an unknown
    // type gives false, as the lines above show.
    EXPECT_THAT(out, HasSubstr("parsed c1 /r {1=//depot/... //c1/...}\n"));
    EXPECT_THAT(out, HasSubstr("message table table\n"));
    // Whatever the exception level.
    for (const char *fact : {"server_level", "server_case_sensitive", "server_unicode"})
        EXPECT_THAT(out, HasSubstr(std::string("fact false @: ZV.") + fact +
                                   " - Not connected to a Quarnel Server.\n"));
    // The pattern "*.o" in the written ignore file matches x.o and not x.c.
    EXPECT_THAT(out, HasSubstr("ignored true false\n"));
    EXPECT_THAT(out, HasSubstr("files nil /tmp/some.env noconfig true\n"));
}

TEST_F(ZVSettingsTest, TrackCannotChangeOnceConnected)
{
    testserver::Options options;
    // The server is made by hand with default options, as the suite has no transport parameter. It
    // must be stored in the fixture's member and started before Run, which takes the port from it.
    server = std::make_unique<testserver::TestServer>(options);
    std::string error;
    ASSERT_TRUE(server->SetScenario(R"({"protocol": [["server2", "49"]]})", &error)) << error;
    ASSERT_TRUE(server->Start(&error)) << error;
    const std::string out = Run(R"(
local zv = zvnew(1)
zv.track = true
zv:connect()
local ok, r = pcall(function() zv.track = false end)
line("level1", ok, r, zv.track, zv.track_output)
zv.exception_level = 0
zv.track = false
line("level0", zv.track)
)");
    EXPECT_THAT(out, HasSubstr("level1 false @: "));
    EXPECT_THAT(out, HasSubstr("ZV.track - Can't change performance tracking once you've "
                               "connected. true true\n"));
    // At level 0 the assignment fails silently: no exception, and track keeps the value it had
    // when connecting.
    EXPECT_THAT(out, HasSubstr("level0 true\n"));
    // Shows that the setting made before connecting was sent to the server, not just stored in the
    // object.
    EXPECT_THAT(server->Log(), HasSubstr("track="));
}

} // namespace

} // namespace zvlua_test
