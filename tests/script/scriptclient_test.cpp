// Scripts that drive their own connection against the loopback test
// server, over TCP and TLS: connect, info, fstat and print with a script
// ClientUser collecting tagged records, messages and text, and a script
// FileSys receiving a printed file; errors raised in callbacks; the
// callback conventions of API version 1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "loopback_fixture.h"
#include "script/zvscript.h"
#include "script_fixture.h"
#include "serverscript_fixture.h"

namespace scriptclient_test
{

using namespace ScriptFixture;
using ::testing::HasSubstr;

namespace
{

// The raw string leaves the \n sequences for the JSON reader to turn into newlines. The text file
// is then two lines of 6 bytes, the 12 that the tests expect as fileSize and as the text length.
const char *depot = R"({
  "protocol": [["server2", "49"]],
  "depot": {
    "//depot/a.txt": {"text": "hello\nworld\n", "time": 1600000000},
    "//depot/b.bin": {"hex": "00ff00", "type": "binary"}
  }
})";

// Returns a marker for a file that cannot be opened, so a test can tell "never written" from
// "written but empty".
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScriptClientTest : public ServerScriptTest
{
protected:
    ScriptClientTest() : ServerScriptTest("script-client", depot) {}

    // Runs the script on a fresh host (PORT holds the server's address);
    // what it printed, and its failure in *failure.
    std::string Run(const std::string &script, int apiVersion = 20191,
                    std::string *failure = nullptr, const std::string &globals = "")
    {
        // Each call gets its own host, so Lua globals such as api and cu never carry over from one
        // script to the next.
        Error e;
        zvscript host(1, apiVersion, &e);
        // The order matters: print is replaced first, then PORT and Z are set, then the caller's
        // globals, and the script comes last and may use all of them. Everything runs as one
        // chunk.
        const std::string prelude = std::string(OutputPrelude) + "PORT = '" + server->Address() +
                                    "'\nZ = Vorla.Core.ZVAPI\n" + globals;
        host.runString((prelude + script).c_str(), &e);
        // A caller that passes failure judges the error itself. For the others an error fails the
        // test, with the server's log as the explanation.
        if (failure)
            *failure = Text(e);
        else
            EXPECT_EQ(Text(e), "") << server->Log();
        // The output is read even when the script failed, so lines printed before the error are
        // still returned; CallbackErrors depends on this.
        return Collected(host);
    }
};

// Connects; the script's ClientUser prints what it is given.
const char *connect = R"(
api = Z.ClientApi.new()
api:SetPort(PORT)
api:SetUser("ann")
api:SetClient("ws")
api:SetProg("scripttest")
local e = Z.Error.new()
print("init " .. api:Init(e) .. " " .. e:Fmt())
cu = Z.ClientUser.new()
cu.data = "mine"
cu.OutputInfo = function(self, level, text)
    assert(self == cu and self.data == "mine")
    print("info [" .. level .. "] " .. text)
end
cu.OutputText = function(self, text, length) print("text " .. length .. " " .. text) end
cu.OutputBinary = function(self, data, length) print("binary " .. length) end
cu.Message = function(self, err) print("message " .. err:GetSeverity() .. " " .. err:Fmt()) end
cu.HandleError = function(self, err) print("error " .. err:Fmt()) end
cu.OutputStat = function(self, record)
    local names = {}
    for name, value in pairs(record) do names[#names + 1] = name .. "=" .. value end
    print("stat " .. #record .. " " .. table.concat(names, " "))
end
)";

TEST_P(ScriptClientTest, InfoFstatAndPrint)
{
    // The server must be up before Run, which reads its address for PORT.
    StartServer();
    const std::string out = Run(std::string(connect) + R"(
api:Run("info", cu)
api:SetVar("", "//depot/a.txt")
api:Run("fstat", cu)
api:SetVar("", "//depot/missing.txt")
api:Run("fstat", cu)
api:SetVar("", "//depot/a.txt")
api:Run("print", cu)
print("final " .. api:Final())
)");
    EXPECT_THAT(out, HasSubstr("init 0 \n"));
    EXPECT_THAT(out, HasSubstr("info [0] userName ann\ninfo [0] clientName ws\n")) << out;
    // In name order, # the count, never func.
    // The digest as md5sum has it.
    std::string digest =
        LoopbackFixture::RunCommand("printf 'hello\\nworld\\n' | md5sum | tr a-f A-F")
            .substr(0, 32);
    // Nine entries are counted: depotFile and digest here, then the seven from fileSize to
    // headType in the next check. The digest is cut to its 32 hex digits, because md5sum prints a
    // file name after it, and is put in upper case to match the record.
    EXPECT_THAT(out, HasSubstr("stat 9 depotFile=//depot/a.txt digest=" + digest + " "));
    EXPECT_THAT(out, HasSubstr(" fileSize=12 headAction=add headChange=1 headModTime=1600000000 "
                               "headRev=1 headTime=1600000000 headType=text\n"));
    // The missing file arrives through the Message callback, not HandleError: the line starts with
    // "message", not "error".
    EXPECT_THAT(out, HasSubstr("message 2 //depot/missing.txt - no such file(s).\n"));
    // Printing a text file reaches the script in two callbacks: this line through OutputInfo, then
    // the content through OutputText.
    EXPECT_THAT(out, HasSubstr("info [0] //depot/a.txt#1 - add change 1 (text)\n"));
    EXPECT_THAT(out, HasSubstr("text 12 hello\nworld\n"));
    EXPECT_THAT(out, HasSubstr("final 0\n"));
}

TEST_P(ScriptClientTest, PrintedFileReachesTheScriptFileSys)
{
    StartServer();
    // The path goes to the script as the global TARGET, through Run's last parameter. The test
    // needs it again at the end to look at the disk.
    const std::string target = environment.PathOf("work/printed.txt");
    const std::string out = Run(std::string(connect) + R"(
received = {}
cu.File = function(self, kind)
    local fs = Z.FileSys.new()
    fs.Open = function(self, mode, e) print("open " .. mode) end
    fs.Write = function(self, data, length, e) received[#received + 1] = data end
    fs.Close = function(self, e) print("close " .. self.Path) end
    return fs
end
api:SetVar("", "-o")
api:SetVar("", TARGET)
api:SetVar("", "//depot/a.txt")
api:Run("print", cu)
print("got " .. table.concat(received))
print("final " .. api:Final())
)",
                                20191, nullptr, "TARGET = '" + target + "'\n");
    EXPECT_THAT(out, HasSubstr("open 1\n")) << out << server->Log();
    // The content ends with its own newline and print adds another, hence two at the end. The
    // chunks are joined first, so the check holds however the content was split among the Write
    // calls.
    EXPECT_THAT(out, HasSubstr("got hello\nworld\n\n"));
    EXPECT_THAT(out, HasSubstr("final 0\n"));
    // The script took the file: nothing reached the disk.
    EXPECT_EQ(ReadAll(target), "<missing>");
}

TEST_P(ScriptClientTest, FailingFileFallsBackToTheLibrarysFile)
{
    // A File function that fails, or answers no script file, leaves the
    // library its own file object: the print lands on disk.
    StartServer();
    // The three answers are a raised error, a value of the wrong type and nil. All must end the
    // same way: the command succeeds and the file is written.
    for (const char *file :
         {"function(self, kind) error('no file for you') end", "function(self, kind) return 42 end",
          "function(self, kind) return nil end"})
    {
        const std::string target = environment.PathOf("work/fallback.txt");
        // All passes use the same target, so a file left by the previous one would hide a pass
        // that wrote nothing.
        std::remove(target.c_str());
        const std::string out = Run(std::string(connect) + "cu.File = " + file + R"(
api:SetVar("", "-o")
api:SetVar("", TARGET)
api:SetVar("", "//depot/a.txt")
api:Run("print", cu)
print("final " .. api:Final())
)",
                                    20191, nullptr, "TARGET = '" + target + "'\n");
        EXPECT_THAT(out, HasSubstr("final 0\n")) << file;
        EXPECT_EQ(ReadAll(target), "hello\nworld\n") << file << out;
    }
}

TEST_P(ScriptClientTest, CallbackErrors)
{
    // A failing callback without an error argument is dropped: the command
    // goes on and the next callbacks come.
    StartServer();
    // Taking the failure here lets the script end with an error on purpose: its last line calls
    // Run with nil in place of a ClientUser.
    std::string failure;
    const std::string out = Run(std::string(connect) + R"(
local infos = 0
cu.OutputInfo = function(self, level, text) infos = infos + 1 error("info failed") end
api:Run("info", cu)
print("infos " .. infos)
api:Run("nil user", nil)
)",
                                20191, &failure);
    // The counter goes up before the callback raises, so 6 shows that the callback was called
    // again after each failure. The print after Run shows that the script itself went on too.
    EXPECT_THAT(out, HasSubstr("infos 6\n"));
    EXPECT_THAT(failure, HasSubstr("ClientApi:Run needs a ClientUser object"));
}

TEST_P(ScriptClientTest, ApiVersion1CallsWithoutTheObject)
{
    StartServer();
    // The version changes the callback's parameters: OutputInfo starts with level and OutputStat
    // with the record, with no self in front. The shared connect script declares self, so it
    // cannot be used here and the setup is written out.
    const std::string out = Run(R"(
assert(Quarnel.ClientApiLua == Z.ClientApi)
api = Quarnel.ClientApiLua.new()
api:SetPort(PORT)
api:SetUser("ann")
local e = Quarnel.Error.new()
print("init " .. api:Init(e))
cu = Quarnel.ClientUserLua.new()
cu.OutputInfo = function(level, text) print("info " .. level .. " " .. text) end
cu.OutputStat = function(record) print("stat " .. record.depotFile) end
api:Run("info", cu)
api:SetVar("", "//depot/a.txt")
api:Run("fstat", cu)
print("final " .. api:Final())
)",
                                1);
    EXPECT_THAT(out, HasSubstr("init 0\ninfo 0 userName ann\n"));
    EXPECT_THAT(out, HasSubstr("stat //depot/a.txt\n"));
}

TEST_P(ScriptClientTest, ConnectionFailureIsAnswerNotError)
{
    // The script connects to port 1 instead, but Run still needs a started server to fill in PORT.
    StartServer();
    std::string failure;
    const std::string out = Run(R"(
api = Z.ClientApi.new()
api:SetPort("127.0.0.1:1")
local e = Z.Error.new()
print("init " .. api:Init(e) .. " " .. tostring(e:Test()))
print("final " .. api:Final())
print("null [" .. api:Null() .. "] " .. type(api:Null()))
api:SetUser("bob")
print("settings " .. api:GetPort() .. " " .. api:GetUser() .. " " .. math.type(api:IsUnicode()))
print(pcall(api.SetPort, api, 7))
api:SetProtocol("tag")
api:SetProtocol("tag", "")
print(pcall(api.SetProtocol, api))
print(pcall(Z.ClientApi.new, 1))
)",
                                20191, &failure);
    // The refused connection and the three bad calls must not escape: Init answers with a count
    // and fills e, and pcall catches the rest.
    EXPECT_EQ(failure, "");
    EXPECT_THAT(out, HasSubstr("init 1 true\n"));
    EXPECT_THAT(out, HasSubstr("null [] string\n"));
    EXPECT_THAT(out, HasSubstr("settings 127.0.0.1:1 bob integer\n"));
    // The object itself is stack index 1, so the 7 passed to SetPort is reported at index 2.
    EXPECT_THAT(out, HasSubstr("false\tstack index 2, expected string, received number\n"));
    // These are two calls in a row: SetProtocol with no arguments and new with one too many. The
    // SetProtocol calls with one and with two arguments stand outside pcall, so they must succeed
    // or the script would fail.
    EXPECT_THAT(out, HasSubstr("false\tsol: no matching function call takes this number of "
                               "arguments and the specified types\nfalse\tsol: no matching"));
}

TEST_P(ScriptClientTest, InputDataAnswersOrFailsTheCommand)
{
    // This server script replaces the depot with a single command, "ask". It has the client run
    // client-InputData and then expects the answer back as dm-Answer, with the text in data.
    StartServer(R"({"protocol": [["server2", "49"]],
      "commands": {"ask": {"steps": [[["confirm", "dm-Answer"], ["func", "client-InputData"]],
                                     {"expect": "dm-Answer", "vars": {"data": "yes\n"}}],
                           "end": "release2"}}})");
    // The cases are a proper answer, an error set on e, a raised error and a result of the wrong
    // type. The last three must show up in the script's own callbacks.
    const struct
    {
        const char *input;
        const char *shown; // in what the script's callbacks print
    } cases[] = {
        {"function(self, e) return 'yes\\n' end", ""},
        {"function(self, e) e:Set(3, 'no input here') return 'ignored' end", "no input here"},
        {"function(self, e) error('input failed') end",
         "Lua runtime error:  ClientUserLua::InputData: "},
        {"function(self, e) return {} end",
         "ClientUserLua::InputData: stack index 1, expected string, received table"},
    };
    for (const auto &c : cases)
    {
        const std::string out = Run(std::string(connect) + "cu.InputData = " + c.input + R"(
api:Run("ask", cu)
print("final " .. api:Final())
)");
        EXPECT_THAT(out, HasSubstr(c.shown)) << c.input << out;
    }
    // The log is read once after the loop. Only the first case returns "yes", so this line proves
    // that its answer reached the server.
    EXPECT_THAT(server->Log(), HasSubstr("data=yes"));
}

// Every test above runs twice, with the parameter false for TCP and true for TLS; the lambda puts
// the transport into the test's name.
INSTANTIATE_TEST_SUITE_P(Transports, ScriptClientTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tls" : "Tcp"; });

} // namespace

} // namespace scriptclient_test
