// The error usertypes as scripts see them: Error, ErrorId, ErrorSeverity
// and Message, with the ErrorId a script keeps outliving its error.

#include <gtest/gtest.h>

#include "script/luastack.h"
#include "script/luastate.h"
#include "script/scripterror.h"
#include "script/zverror.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"

namespace scripterror_test
{

using namespace ScriptFixture;

namespace
{

// Runs the script on a fresh host of the API version; its failure text.
std::string RunScript(const std::string &script, int apiVersion = 20191)
{
    // One Error serves both the construction and the run. A Lua assert that fails ends the script
    // and leaves its message here, so the tests read an empty result as success.
    Error e;
    zvscript host(1, apiVersion, &e);
    host.runString(script.c_str(), &e);
    return Text(e);
}

// Follows one Error through its life: empty, two messages, cloned, cleared, used again. The
// severity is the highest one set, so an E_INFO after E_FATAL leaves IsInfo at 0. GetId counts
// from the oldest message while Fmt prints the latest first: after "a" and "b", GetId(0) is "a"
// but Fmt starts with "b".
TEST(ScriptError, ErrorAndErrorId)
{
    // The Is and Check methods answer with the integers 0 and 1, and 0 is true in Lua. The asserts
    // therefore compare with a number; a bare assert(e:IsError()) would pass on 0. The math.type
    // check is needed because 1.0 == 1 also holds.
    const char *script = R"(
local Z = Vorla.Core.ZVAPI
local S = Z.ErrorSeverity
assert(S.E_EMPTY == 0 and S.E_INFO == 1 and S.E_WARN == 2 and S.E_FAILED == 3 and S.E_FATAL == 4)
local id = Z.ErrorId.new()

-- A new error.
local e = Z.Error.new()
assert(e:Fmt() == "" and tostring(e) == "")
assert(e:FmtSeverity() == "empty" and e:GetErrorCount() == 0)
assert(e:CheckId(id) == 0 and e:CheckIds(id) == 0)
assert(e:Test() == false and e:GetId(0) == nil)

-- Two messages: the latest first, each with a newline.
e:Set(S.E_WARN, "a")
e:Set(S.E_FAILED, "b")
assert(e:Fmt() == "b\na\n", e:Fmt())
assert(e:GetErrorCount() == 2 and e:Test() == true)
assert(e:IsError() == 1 and e:IsWarning() == 0 and e:IsFatal() == 0)
assert(e:FmtSeverity() == "error" and e:GetSeverity() == 3)
assert(math.type(e:IsError()) == "integer")
assert(e:GetId(-1) == nil and e:GetId(2) == nil)
local second = e:GetId(0) -- the first message set
assert(second:fmt() == "a" and second:Severity() == 2 and second:code() == 2 << 28)
assert(e:GetId(1):fmt() == "b")

-- A copy is its own.
local copy = e:clone()
e:Clear()
assert(e:Fmt() == "" and e:CheckIds(second) == 0 and e:GetErrorCount() == 0)
assert(copy:Fmt() == "b\na\n")
e:Set(S.E_FATAL, "c")
assert(e:GetErrorCount() == 1 and e:IsFatal() == 1 and e:IsError() == 1)
assert(e:FmtSeverity() == "error")
e:Set(S.E_INFO, "i")
assert(e:IsInfo() == 0)
local info = Z.Error.new()
info:Set(S.E_INFO, "i")
assert(info:IsInfo() == 1 and info:Test() == false and info:FmtSeverity() == "info")

-- Identifiers match by subsystem and sub-code: all Set messages have 0.
assert(copy:CheckId(id) == 1 and copy:CheckIds(id) == 1)
assert(id:fmt() == "" and id:code() == 0 and id:UniqueCode() == 0)
)";
    EXPECT_EQ(RunScript(script), "");
}

TEST(ScriptError, KeptIdOutlivesItsError)
{
    // The identifier is a copy: its error cleared, reused and collected.
    const char *script = R"(
local Z = Vorla.Core.ZVAPI
local kept
do
    local e = Z.Error.new()
    e:Set(3, string.rep("held text ", 20))
    kept = e:GetId(0)
    e:Clear()
    e:Set(2, "other")
end
collectgarbage()
collectgarbage()
assert(kept:fmt() == string.rep("held text ", 20))
assert(kept:Severity() == 3)
)";
    // The kept text is 200 characters, and severity 3 tells it from the later message of severity
    // 2.
    EXPECT_EQ(RunScript(script), "");
}

// The cases fail at different stages: the number of arguments, the type of one, then its value, as
// 9 is an integer but outside 0 to 4. In the messages "stack index 2" is the first written
// argument, because e itself is at index 1.
TEST(ScriptError, ArgumentErrors)
{
    const struct
    {
        const char *call;
        const char *message;
    } cases[] = {
        {"e:Set(3)", "sol: no matching function call takes this number of arguments"},
        {"e:Set(3, 'a', 'b')", "sol: no matching function call takes this number of arguments"},
        {"e:Set('x', 'a')", "stack index 2, expected integer, received string"},
        {"e:Set(9, 'a')", "severity 9 is not one of ErrorSeverity"},
        {"Vorla.Core.ZVAPI.Error.new(1)", "sol: no matching function call"},
        {"e:CheckId(5)", "stack index 2, expected ErrorId, received number"},
    };
    for (const auto &c : cases)
    {
        const std::string script = std::string("local e = Vorla.Core.ZVAPI.Error.new()\n") + c.call;
        // The message is searched for, not compared whole, since the text around it may carry a
        // position. The second run happens only on a mismatch, when gtest evaluates the streamed
        // text.
        EXPECT_NE(RunScript(script).find(c.message), std::string::npos)
            << c.call << ": " << RunScript(script);
    }
}

TEST(ScriptError, OlderNamesUnderApiVersion1)
{
    // Tables compare by identity here, so both names must lead to the same table. Two absent names
    // would also be equal, as nil, which is why ClientApiLua is checked to exist.
    EXPECT_EQ(RunScript("assert(Quarnel.Error == Vorla.Core.ZVAPI.Error)\n"
                        "assert(Quarnel.ErrorSeverity == Vorla.Core.ZVAPI.ErrorSeverity)\n"
                        "assert(Quarnel.ClientApiLua == Vorla.Core.ZVAPI.ClientApi)\n"
                        "assert(Quarnel.ClientUserLua == Vorla.Core.ZVAPI.ClientUser)\n"
                        "assert(Quarnel.FileSysLua == Vorla.Core.ZVAPI.FileSys)\n"
                        "assert(Quarnel.ClientApiLua ~= nil)",
                        1),
              "");
    EXPECT_EQ(RunScript("assert(Quarnel == nil)"), "");
}

TEST(ScriptError, Message)
{
    Error e;
    zvscript host(1, 20191, &e);
    // Scripts have no ZV.Message.new, so the objects are made in C++ and put into the host's own
    // Lua state before the script runs.
    lua_State *L = static_cast<LuaState *>(host.Engine()->bindingState())->State();

    Error twice;
    // The 6 and 17 come back as msgid 6 * 1024 + 17 = 6161, although "b", set later with zeros, is
    // printed first. The severity is the higher of the two, 3.
    twice.Set(ErrorId{ErrorId::Make(E_WARN, 0, 0, 6, 17), "a"});
    twice.Set(ErrorId{ErrorId::Make(E_FAILED, 0, 0, 0, 0), "b"});
    Error single;
    single.Set(ErrorId{ErrorId::Make(E_FAILED, 0, 3, 0, 0), "x"});
    Error none;
    for (const auto &[name, error] :
         {std::pair{"twice", &twice}, std::pair{"single", &single}, std::pair{"none", &none}})
    {
        // The push leaves the object on top of the stack and lua_setglobal pops it, so each round
        // leaves the stack as it was.
        LuaStack::PushOwned(L, std::make_shared<ZVLua::ZVError>(*error));
        lua_setglobal(L, name);
    }
    const char *script = R"(
assert(twice:to_s() == "b\na", twice:to_s())
assert(twice:msgid() == 6 * 1024 + 17 and twice:serverity() == 3)
assert(single:inspect() == "[Gen:3/Sev:3]: x", single:inspect())
assert(single:generic() == 3)
assert(none:msgid() == 0 and none:to_s() == "" and none:serverity() == 0)
assert(ZV.Message ~= nil and ZV.Message.new == nil)
)";
    host.runString(script, &e);
    EXPECT_EQ(Text(e), "");
}

} // namespace

} // namespace scripterror_test
