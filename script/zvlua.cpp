// ZVLua::ZVLua and its usertype "ZV" (see zvlua.h).

#include "script/zvlua.h"

#include <cstdio>
#include <functional>

#include "script/clientuserzvlua.h"
#include "script/luafunction.h"
#include "script/luatext.h"
#include "script/luausertype.h"
#include "script/specmanager.h"
#include "script/zvscript.h"
#include "support/charsetapi.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/hostinfo.h"
#include "support/ignore.h"

namespace
{

using Self = std::unique_ptr<ZVLua::ZVLua>;

// A binding that reads its arguments itself: the ZV operations raise
// with the script's position and take variable arguments.
class RawCallable : public LuaCallable
{
public:
    // Holds a std::function rather than a plain pointer because the constructor binding captures
    // the host.
    explicit RawCallable(std::function<int(lua_State *)> body) : body(std::move(body)) {}
    // Accepts whatever arguments come, so checking their number and types is left to the body.
    bool Matches(lua_State *, int) const override { return true; }
    int Call(lua_State *L, int) override { return body(L); }

private:
    std::function<int(lua_State *)> body;
};

// Wraps a binding for the usertype, which takes ownership of its callables.
std::unique_ptr<LuaCallable> Raw(std::function<int(lua_State *)> body)
{
    return std::make_unique<RawCallable>(std::move(body));
}

// A Lua error with the script's position (level 1 for a method, 2 for a
// property reached through the type's index functions); the text is
// plain, never a format.
[[noreturn]] void Raise(lua_State *L, int level, const std::string &text)
{
    // luaL_where pushes the position, or an empty string when none is known, so lua_concat has two
    // operands in both cases.
    luaL_where(L, level);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    lua_error(L);
    throw LuaBindingError(text); // not reached: lua_error does not return
}

// The object a binding was called on, from stack slot 1. A wrong type and an emptied holder are
// refused alike, with a LuaBindingError, so callers can use the reference without a null test.
ZVLua::ZVLua &Object(lua_State *L)
{
    Self *held = LuaStack::ToUsertype<Self>(L, 1);
    if (!held || !*held)
        throw LuaBindingError(LuaStack::ArgumentMismatch(L, 1, LuaStack::UsertypeName<Self>(L)));
    return **held;
}

// The type is checked before the value is read. A mismatch throws and names the argument's slot,
// which counts the object itself as 1.
template <typename T> T Arg(lua_State *L, int index)
{
    using Traits = LuaStack::Traits<T>;
    if (!Traits::Check(L, index))
        throw LuaBindingError(LuaStack::ArgumentMismatch(L, index, Traits::Expected(L)));
    return Traits::Get(L, index);
}

// The error's full text, as appended to the messages that Raise sends to the script.
std::string Formatted(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return std::string(text.Text(), text.Length());
}

// Returns the count of pushed results, so a binding can return this call directly.
int PushObject(lua_State *L, const LuaObject &value)
{
    value.Push(L);
    return 1;
}

} // namespace

namespace ZVLua
{

// Sets up the connection object without connecting; Connect does that later. The bridge gets a
// plain pointer to the spec manager, which therefore has to outlive it.
ZVLua::ZVLua()
    : specs(std::make_unique<SpecManager>()),
      bridge(std::make_unique<ClientUserZVLua>(this, specs.get())),
      client(std::make_unique<ClientApi>()), enviro(std::make_unique<Environment>())
{
    client->SetProtocol("specstring", "");
    StrBuf cwd;
    HostInfo::GetCwd(cwd, enviro.get());
    // Config files are loaded before the lookups below, which read the same environment. Without a
    // known working directory this step is skipped.
    if (cwd.Length()) enviro->LoadConfigFiles(cwd);
    StrBuf path;
    HostInfo::GetTicketFile(path, enviro.get());
    ticketFile.assign(path.Text(), path.Length());
    // A ZVTICKETS setting takes precedence over the path the host information gives; ZVTRUST does
    // the same for the trust file below.
    if (const char *set = enviro->Get("ZVTICKETS")) ticketFile = set;
    path.Clear();
    HostInfo::GetTrustFile(path, enviro.get());
    trustFile.assign(path.Text(), path.Length());
    if (const char *set = enviro->Get("ZVTRUST")) trustFile = set;
}

ZVLua::~ZVLua()
{
    // An open connection is ended while the client and the bridge still exist. The error is
    // dropped, as a destructor has no one to report it to.
    if (Has(Connected))
    {
        Error local;
        client->Final(&local);
    }
    enviro.reset();
    // The bridge goes before the spec manager because it was built with a pointer to it.
    bridge.reset();
    client.reset();
    specs.reset();
}

void ZVLua::Trace(const char *text) const
{
    if (debug > 0) std::fputs(text, stderr);
}

// Clears what belongs to one connection. The switches a script sets, such as Tagged, Track or
// Streams, keep their values for the next connection.
void ZVLua::ForgetFacts()
{
    flags &= ~static_cast<unsigned>(Connected | FactsKnown | Unicode | CaseInsensitive);
    serverLevel = 0;
}

void ZVLua::SetCharset(lua_State *L, const char *name)
{
    if (debug > 0) std::fprintf(stderr, "[ZV] Setting charset: %s\n", name ? name : "");
    // Null, an empty name and "none" all turn translation off. This path returns before
    // SetCharset, so the connection's charset name is left as it was.
    if (!name || !*name || std::string(name) == "none")
    {
        client->SetTrans(0, -2, -2, -2);
        return;
    }
    const int content = CharSetApi::Lookup(name);
    // An unknown name changes nothing: the library has no translation
    // for a negative index.
    if (content < 0) Raise(L, 2, std::string("Unknown or unsupported charset: ") + name);
    // The named set is used for the second argument alone; the other three are UTF-8.
    const int utf8 = CharSetApi::Lookup("utf8");
    client->SetTrans(utf8, content, utf8, utf8);
    client->SetCharset(name);
}

// Passes the level on to the bridge and the spec manager, which keep their own copies. The
// library's tracing starts at higher levels: 10 gives rpc=5 but still ssl=0, and 11 turns on both.
void ZVLua::SetDebug(int level)
{
    debug = level;
    bridge->SetDebugLevel(level);
    specs->SetDebugLevel(level);
    Debug::SetLevels(level < 9 ? "rpc=0" : "rpc=5");
    Debug::SetLevels(level < 11 ? "ssl=0" : "ssl=3");
}

// Connect hands the switch to the library before Init, so it cannot be changed on an open
// connection. At exception level 0 such an attempt is ignored without a word; at other levels it
// raises.
void ZVLua::SetTrack(lua_State *L, bool on)
{
    if (Has(Connected))
    {
        if (exceptionLevel == 0) return;
        Raise(L, 2, "ZV.track - Can't change performance tracking once you've connected.");
    }
    SetFlag(Track, on);
    bridge->SetTrack(on);
}

// The level is kept here as well as sent, because Run compares it before it enables streams and
// graph.
void ZVLua::SetApiLevel(int level)
{
    apiLevel = level;
    client->SetProtocol("api", std::to_string(level).c_str());
}

// Returns true when already connected, unless the exception level is 2 or more, where that raises.
// A failed Init is added to the results before a possible raise, so a script that catches the
// error can still read it from the messages.
bool ZVLua::Connect(lua_State *L)
{
    Trace("[ZV] Connecting to Quarnel\n");
    if (Has(Connected))
    {
        if (exceptionLevel >= 2) Raise(L, 1, "ZV#connect - Quarnel client already connected!");
        return true;
    }
    // Has to come before Init, which opens the connection.
    if (Has(Track)) client->SetProtocol("track", "");
    // Clears facts left from an earlier connection, so the next command learns them afresh.
    ForgetFacts();
    Error e;
    client->Init(&e);
    // Messages up to E_INFO do not count as a failure.
    if (e.GetSeverity() > E_INFO)
    {
        bridge->Results().AddMessage(e, L);
        if (exceptionLevel != 0) Raise(L, 1, "ZV#connect - " + Formatted(e));
        return false;
    }
    SetFlag(Connected, true);
    return true;
}

// Ends the connection and goes back to the built-in definitions, since registered ones came from
// the server just left. Errors of the closing itself are not reported.
bool ZVLua::Disconnect(lua_State *L)
{
    Trace("[ZV] Disconnect\n");
    if (Has(Connected))
    {
        Error e;
        client->Final(&e);
        ForgetFacts();
        specs->RestoreBuiltIns();
        return true;
    }
    // Done before the raise, which does not return: the state is reset even when the call ends in
    // an error.
    specs->RestoreBuiltIns();
    ForgetFacts();
    if (exceptionLevel >= 2) Raise(L, 1, "ZV#disconnect - not connected");
    return true;
}

bool ZVLua::IsConnected(lua_State *L)
{
    if (!Has(Connected)) return false;
    // The Connected flag tells what was asked for, Dropped what became of it. A dropped connection
    // is closed through Disconnect here, so a query can change the state and restore the built-in
    // definitions.
    if (!client->Dropped()) return true;
    Disconnect(L);
    return false;
}

// Reads what the library holds about the server after a command. A variable that is missing leaves
// the value ForgetFacts set: level 0, no Unicode, case-sensitive. FactsKnown is set regardless, so
// the question is not asked again on this connection.
void ZVLua::LearnFromProtocol()
{
    if (const StrPtr *server = client->GetProtocol("server")) serverLevel = server->Atoi();
    if (const StrPtr *unicode = client->GetProtocol("unicode"))
        if (unicode->Atoi() != 0) SetFlag(Unicode, true);
    if (client->GetProtocol("nocase")) SetFlag(CaseInsensitive, true);
    SetFlag(FactsKnown, true);
}

// Runs one command and pushes one value: the output array, or false when it could not run. The
// bridge collects the results during the call; errors and warnings are turned into Lua errors
// afterwards, as the exception level asks.
int ZVLua::Run(lua_State *L, const std::string &command, const std::vector<std::string> &args)
{
    std::string description = "\"zv " + command;
    for (const std::string &arg : args)
        description += " " + arg;
    description += "\"";
    if (debug > 0) std::fprintf(stderr, "[ZV] Executing %s\n", description.c_str());
    // A script function called back by the bridge may call run again. That inner call gets false,
    // and it returns before ResetResults so that the outer command's results survive.
    if (depth > 0)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Comes before the connection test, so a failed call does not leave the previous command's
    // results to be taken for its own.
    bridge->ResetResults();
    if (!Has(Connected))
    {
        if (exceptionLevel >= 1) Raise(L, 1, "ZV#run - not connected.");
        lua_pushboolean(L, 0);
        return 1;
    }

    bridge->SetCommand(command);
    // SetArgv takes pointers to writable characters, so the arguments are copied. The copy is
    // complete before the first pointer is taken and stays alive until the command has ended.
    std::vector<std::string> held(args);
    std::vector<char *> argv;
    for (std::string &arg : held)
        argv.push_back(arg.data());
    ++depth;
    // The bridge gets the state of the current call, which may be a coroutine's and differ from
    // one run to the next.
    bridge->SetState(L);
    client->SetProg(prog.c_str());
    if (!version.empty()) client->SetVersion(version.c_str());
    if (Has(Tagged)) client->SetVar("tag");
    // Streams are enabled from API level 70 and graph from 82; below that the switches are kept
    // but have no effect.
    if (Has(Streams) && apiLevel > 69) client->SetVar("enableStreams", "");
    if (Has(Graph) && apiLevel > 81) client->SetVar("enableGraph", "");
    const std::pair<const char *, int> limits[] = {
        {"maxResults", maxResults}, {"maxScanRows", maxScanRows}, {"maxLockTime", maxLockTime}};
    for (const auto &[name, value] : limits)
        if (value != 0) client->SetVar(name, std::to_string(value).c_str());
    client->SetArgv(static_cast<int>(argv.size()), argv.data());
    client->Run(command.c_str(), bridge.get());
    --depth;

    if (bridge->TakeFatalDisconnect())
    {
        // The library gave the connection up inside the command; it is
        // ended now that Run is off the stack.
        Error local;
        client->Final(&local);
        ForgetFacts();
    }
    else if (!Has(FactsKnown))
    {
        // The first completed command on a connection teaches the facts, whichever command it was.
        LearnFromProtocol();
    }

    ResultLists &results = bridge->Results();
    // Errors raise from exception level 1 and warnings from 2, errors first. The results stay in
    // the bridge, so the script can read its errors and warnings properties after catching the
    // error.
    if (results.ErrorCount() > 0 && exceptionLevel >= 1)
        Raise(L, 1, "ZV#run - Errors during command execution: " + description);
    if (results.WarningCount() > 0 && exceptionLevel >= 2)
        Raise(L, 1, "ZV#run - Warnings during command execution: " + description);
    return PushObject(L, results.OutputArray(L));
}

// Makes the server facts known for a property read. If no command has run on this connection yet,
// it runs "info" for its side effect in LearnFromProtocol. Run clears the held results and may
// itself raise.
void ZVLua::LearnFacts(lua_State *L, const char *property)
{
    if (!Has(Connected))
        Raise(L, 2, std::string("ZV.") + property + " - Not connected to a Quarnel Server.");
    if (Has(FactsKnown)) return;
    Run(L, "info", {});
    // Run leaves one value, which is of no use here and must not stay under the property's own
    // result.
    lua_pop(L, 1);
}

// Pushes the form text, or false when the type is unknown or formatting fails at exception level
// 0. The table argument is a stack index.
int ZVLua::FormatSpec(lua_State *L, const std::string &type, int table)
{
    // Asked first so that the script's error can name the type; the manager's own message does
    // not.
    if (!specs->HasDefinition(type))
    {
        if (exceptionLevel >= 1)
            Raise(L, 1, "ZV#format_spec - No spec definition for " + type + " objects.");
        lua_pushboolean(L, 0);
        return 1;
    }
    StrBuf out;
    Error e;
    specs->FormatForm(type, LuaObject(L, table), out, &e, L);
    if (e.GetSeverity() > E_INFO)
    {
        if (exceptionLevel >= 1) Raise(L, 1, "ZV#format_spec - " + Formatted(e));
        lua_pushboolean(L, 0);
        return 1;
    }
    return LuaPushText(L, out);
}

// The counterpart of FormatSpec, with the same choice between raising and false. The results are
// separate from those of commands: a parse error goes into the raised text, not into the bridge's
// lists.
int ZVLua::ParseSpec(lua_State *L, const std::string &type, const std::string &text)
{
    if (!specs->HasDefinition(type))
    {
        if (exceptionLevel >= 1)
            Raise(L, 1, "ZV#parse_spec - No spec definition for " + type + " objects.");
        lua_pushboolean(L, 0);
        return 1;
    }
    Error e;
    LuaObject table = specs->ParseForm(type, text.c_str(), &e, L);
    if (e.GetSeverity() < E_WARN) return PushObject(L, table);
    if (exceptionLevel >= 1) Raise(L, 1, "ZV#parse_spec - " + Formatted(e));
    lua_pushboolean(L, 0);
    return 1;
}

bool ZVLua::IsIgnored(const std::string &path)
{
    Ignore *ignore = client->GetIgnore();
    // Without an ignore object no path counts as ignored.
    if (!ignore) return false;
    StrBuf name;
    name.Set(path.c_str());
    return ignore->Reject(name, client->GetIgnoreFile(), nullptr, nullptr) != 0;
}

namespace
{

// The bindings of "ZV", one named function each; the rows below register
// them in the order scripts see them listed.
using Binding = int (*)(lua_State *);

// Text properties over the connection's getter and setter.
template <const StrPtr &(ClientApi::*get)()> int GetConnectionText(lua_State *S)
{
    // The getter is a template argument, so each property gets a plain function without captures,
    // which fits the Binding pointer type.
    return LuaPushText(S, (Object(S).Api().*get)());
}

// The text belongs to the Lua string in slot 2, which stays on the stack during the call.
template <void (ClientApi::*set)(const char *)> int SetConnectionText(lua_State *S)
{
    (Object(S).Api().*set)(Arg<const char *>(S, 2));
    return 0;
}

template <int ZVLua::*field> int GetInteger(lua_State *S)
{
    lua_pushinteger(S, Object(S).*field);
    return 1;
}

// For the fields that need no further action. The limits set this way take effect at the next Run,
// which reads them when it sends its variables.
template <int ZVLua::*field> int SetInteger(lua_State *S)
{
    Object(S).*field = Arg<int>(S, 2);
    return 0;
}

template <ZVLua::Flag flag> int GetSwitch(lua_State *S)
{
    lua_pushboolean(S, Object(S).Has(flag));
    return 1;
}

// Tagged, Streams and Graph are read at the next Run. Track is not set through here, as it has to
// reach the bridge and is refused once connected.
template <ZVLua::Flag flag> int SetSwitch(lua_State *S)
{
    Object(S).SetFlag(flag, Arg<bool>(S, 2));
    return 0;
}

template <std::string ZVLua::*field> int GetStored(lua_State *S)
{
    const std::string &text = Object(S).*field;
    // Pushed by length, so a text with embedded zero bytes comes back whole.
    lua_pushlstring(S, text.data(), text.size());
    return 1;
}

// Serves prog and version, both sent with the next Run; an empty version is not sent.
template <std::string ZVLua::*field> int SetStored(lua_State *S)
{
    Object(S).*field = Arg<std::string>(S, 2);
    return 0;
}

int SetApiLevel(lua_State *S)
{
    Object(S).SetApiLevel(Arg<int>(S, 2));
    return 0;
}

int SetDebug(lua_State *S)
{
    Object(S).SetDebug(Arg<int>(S, 2));
    return 0;
}

// The state is passed along because the member function may raise; its level 2 fits a property
// assignment.
int SetTrack(lua_State *S)
{
    ZVLua &self = Object(S);
    self.SetTrack(S, Arg<bool>(S, 2));
    return 0;
}

int GetCharset(lua_State *S)
{
    return LuaPushText(S, Object(S).Api().GetCharset());
}

int SetCharset(lua_State *S)
{
    ZVLua &self = Object(S);
    self.SetCharset(S, Arg<const char *>(S, 2));
    return 0;
}

// Answers from the object's own copy, which starts with the path found at construction and changes
// with the setter.
int GetTicketFile(lua_State *S)
{
    lua_pushstring(S, Object(S).ticketFile.c_str());
    return 1;
}

int SetTicketFile(lua_State *S)
{
    ZVLua &self = Object(S);
    const char *path = Arg<const char *>(S, 2);
    // Both the connection and the copy are updated; the getter would otherwise go on showing the
    // old path.
    self.Api().SetTicketFile(path);
    self.ticketFile = path;
    return 0;
}

int GetTrustFile(lua_State *S)
{
    lua_pushstring(S, Object(S).trustFile.c_str());
    return 1;
}

int SetTrustFile(lua_State *S)
{
    ZVLua &self = Object(S);
    const char *path = Arg<const char *>(S, 2);
    self.Api().SetTrustFile(path);
    self.trustFile = path;
    return 0;
}

int GetEnviroFile(lua_State *S)
{
    StrBuf path;
    Object(S).Enviro().GetEnvironmentFile(path);
    // An empty path becomes nil, so scripts can test for it directly.
    if (!path.Length())
    {
        lua_pushnil(S);
        return 1;
    }
    return LuaPushText(S, path);
}

int SetEnviroFile(lua_State *S)
{
    Object(S).Enviro().SetEnvironmentFile(Arg<const char *>(S, 2));
    return 0;
}

int GetConfigFile(lua_State *S)
{
    const StrPtr &config = Object(S).Api().GetConfig();
    if (!config.Length())
    {
        // Scripts get this word, not nil or an empty string, when the connection has no config
        // file.
        lua_pushliteral(S, "noconfig");
        return 1;
    }
    return LuaPushText(S, config);
}

int GetCwd(lua_State *S)
{
    return LuaPushText(S, Object(S).Api().GetCwd());
}

// "input" is written, never read back.
int GetInput(lua_State *S)
{
    lua_pushnil(S);
    return 1;
}

int SetInput(lua_State *S)
{
    ZVLua &self = Object(S);
    if (self.debug > 0) std::fputs("[ZV] Received input for next command\n", stderr);
    // The value is taken as it is, whatever its type; reading it as input is up to the bridge.
    self.Bridge().SetInput(LuaObject(S, 2), S);
    return 0;
}

int GetErrors(lua_State *S)
{
    // The lists are those of the latest command, since Run clears them at its start.
    return PushObject(S, Object(S).Bridge().Results().ErrorArray(S));
}

int GetWarnings(lua_State *S)
{
    return PushObject(S, Object(S).Bridge().Results().WarningArray(S));
}

int GetMessages(lua_State *S)
{
    return PushObject(S, Object(S).Bridge().Results().MessageArray(S));
}

int GetServerLevel(lua_State *S)
{
    ZVLua &self = Object(S);
    // Has to come before the read: the level is 0 until a command has run on the connection.
    // Raises when not connected, whatever the exception level.
    self.LearnFacts(S, "server_level");
    lua_pushinteger(S, self.serverLevel);
    return 1;
}

int GetServerCaseSensitive(lua_State *S)
{
    ZVLua &self = Object(S);
    self.LearnFacts(S, "server_case_sensitive");
    // The flag records the opposite, so a server that sent no "nocase" is reported as
    // case-sensitive.
    lua_pushboolean(S, !self.Has(ZVLua::CaseInsensitive));
    return 1;
}

int GetServerUnicode(lua_State *S)
{
    ZVLua &self = Object(S);
    self.LearnFacts(S, "server_unicode");
    lua_pushboolean(S, self.Has(ZVLua::Unicode));
    return 1;
}

int Connect(lua_State *S)
{
    ZVLua &self = Object(S);
    lua_pushboolean(S, self.Connect(S));
    return 1;
}

int Disconnect(lua_State *S)
{
    ZVLua &self = Object(S);
    lua_pushboolean(S, self.Disconnect(S));
    return 1;
}

int IsConnected(lua_State *S)
{
    ZVLua &self = Object(S);
    lua_pushboolean(S, self.IsConnected(S));
    return 1;
}

// protocol(name) or protocol(name, value).
int Protocol(lua_State *S)
{
    ZVLua &self = Object(S);
    // The object in slot 1 is not counted.
    const int count = lua_gettop(S) - 1;
    // The types are compared exactly, so a number is refused although Lua could convert it to a
    // string.
    if ((count != 1 && count != 2) || lua_type(S, 2) != LUA_TSTRING ||
        (count == 2 && lua_type(S, 3) != LUA_TSTRING))
        throw LuaBindingError(LuaBindingText::NoMatchingFunction);
    if (count == 1)
        self.Api().SetProtocol(lua_tostring(S, 2));
    else
        self.Api().SetProtocol(lua_tostring(S, 2), lua_tostring(S, 3));
    return 0;
}

int IsIgnored(lua_State *S)
{
    ZVLua &self = Object(S);
    lua_pushboolean(S, self.IsIgnored(Arg<std::string>(S, 2)));
    return 1;
}

// Reading the object's environment: env(name), nil when unset.
int Env(lua_State *S)
{
    ZVLua &self = Object(S);
    const std::string name = Arg<std::string>(S, 2);
    const char *value = self.Enviro().Get(name.c_str());
    if (value)
        lua_pushstring(S, value);
    else
        lua_pushnil(S);
    return 1;
}

int Run(lua_State *S)
{
    ZVLua &self = Object(S);
    const std::string command = Arg<std::string>(S, 2);
    std::vector<std::string> args;
    // Slot 1 is the object and slot 2 the command, so the arguments begin at 3. There may be none;
    // each one present has to pass the string check, or the command is not run.
    for (int i = 3; i <= lua_gettop(S); ++i)
        args.push_back(Arg<std::string>(S, i));
    return self.Run(S, command, args);
}

int Reset(lua_State *S)
{
    // Empties the result lists without touching the connection or the settings.
    Object(S).Bridge().ResetResults();
    return 0;
}

int FormatSpec(lua_State *S)
{
    ZVLua &self = Object(S);
    const std::string form = Arg<std::string>(S, 2);
    // Tested by hand because the table is handed on as stack index 3, not read through Arg.
    if (lua_type(S, 3) != LUA_TTABLE)
        throw LuaBindingError(LuaStack::ArgumentMismatch(S, 3, "table"));
    return self.FormatSpec(S, form, 3);
}

int ParseSpec(lua_State *S)
{
    ZVLua &self = Object(S);
    const std::string form = Arg<std::string>(S, 2);
    return self.ParseSpec(S, form, Arg<std::string>(S, 3));
}

// ZV.new() or ZV.new(table): the host's ClientApi set-ups run on the new
// object's connection.
int Construct(lua_State *S, const zvscript *host)
{
    // There is no object yet, so slot 1 is the first argument. A table or userdata is accepted
    // there but its contents are not read.
    const int count = lua_gettop(S);
    if (count > 1 || (count == 1 && !lua_istable(S, 1) && lua_type(S, 1) != LUA_TUSERDATA))
        throw LuaBindingError(LuaBindingText::NoMatchingFunction);
    auto made = std::make_unique<ZVLua>();
    ZVLua &self = *made;
    // Lua owns the object from here on, so an error raised below leaves it to the garbage
    // collector. The reference stays valid, as the move passes on the pointer and not the object.
    LuaStack::PushOwned(S, std::move(made));
    // The connection's own character set, when it has one.
    if (self.Api().GetCharset().Length())
    {
        // Copied because SetCharset sets the same connection's charset, the very text this name is
        // read from.
        const std::string name(self.Api().GetCharset().Text(), self.Api().GetCharset().Length());
        self.SetCharset(S, name.c_str());
    }
    if (host)
        for (const auto &setup : host->ClientApiSetups())
            setup(self.Api());
    return 1;
}

// A property; one without a setter is read-only.
struct PropertyRow
{
    const char *name;
    Binding get;
    Binding set;
};

// Settings that need more than a store have their own setter, such as api_level, debug and track.
// track_output reads the same flag as track but cannot be written.
const PropertyRow properties[] = {
    {"client", GetConnectionText<&ClientApi::GetClient>, SetConnectionText<&ClientApi::SetClient>},
    {"host", GetConnectionText<&ClientApi::GetHost>, SetConnectionText<&ClientApi::SetHost>},
    {"password", GetConnectionText<&ClientApi::GetPassword>,
     SetConnectionText<&ClientApi::SetPassword>},
    {"port", GetConnectionText<&ClientApi::GetPort>, SetConnectionText<&ClientApi::SetPort>},
    {"user", GetConnectionText<&ClientApi::GetUser>, SetConnectionText<&ClientApi::SetUser>},
    {"ignore_file", GetConnectionText<&ClientApi::GetIgnoreFile>,
     SetConnectionText<&ClientApi::SetIgnoreFile>},
    {"language", GetConnectionText<&ClientApi::GetLanguage>,
     SetConnectionText<&ClientApi::SetLanguage>},
    {"exception_level", GetInteger<&ZVLua::exceptionLevel>, SetInteger<&ZVLua::exceptionLevel>},
    {"maxresults", GetInteger<&ZVLua::maxResults>, SetInteger<&ZVLua::maxResults>},
    {"maxscanrows", GetInteger<&ZVLua::maxScanRows>, SetInteger<&ZVLua::maxScanRows>},
    {"maxlocktime", GetInteger<&ZVLua::maxLockTime>, SetInteger<&ZVLua::maxLockTime>},
    {"tagged", GetSwitch<ZVLua::Tagged>, SetSwitch<ZVLua::Tagged>},
    {"streams", GetSwitch<ZVLua::Streams>, SetSwitch<ZVLua::Streams>},
    {"graph", GetSwitch<ZVLua::Graph>, SetSwitch<ZVLua::Graph>},
    {"prog", GetStored<&ZVLua::prog>, SetStored<&ZVLua::prog>},
    {"version", GetStored<&ZVLua::version>, SetStored<&ZVLua::version>},
    {"api_level", GetInteger<&ZVLua::apiLevel>, SetApiLevel},
    {"debug", GetInteger<&ZVLua::debug>, SetDebug},
    {"track", GetSwitch<ZVLua::Track>, SetTrack},
    {"track_output", GetSwitch<ZVLua::Track>, nullptr},
    {"charset", GetCharset, SetCharset},
    {"ticket_file", GetTicketFile, SetTicketFile},
    {"trust_file", GetTrustFile, SetTrustFile},
    {"enviro_file", GetEnviroFile, SetEnviroFile},
    {"zvconfig_file", GetConfigFile, nullptr},
    {"cwd", GetCwd, nullptr},
    {"input", GetInput, SetInput},
    {"errors", GetErrors, nullptr},
    {"warnings", GetWarnings, nullptr},
    {"messages", GetMessages, nullptr},
    {"server_level", GetServerLevel, nullptr},
    {"server_case_sensitive", GetServerCaseSensitive, nullptr},
    {"server_unicode", GetServerUnicode, nullptr},
};

struct MethodRow
{
    const char *name;
    Binding call;
};

const MethodRow methods[] = {
    {"connect", Connect},
    {"disconnect", Disconnect},
    {"is_connected", IsConnected},
    {"protocol", Protocol},
    {"is_ignored", IsIgnored},
    {"env", Env},
    {"run", Run},
    {"reset", Reset},
    {"format_spec", FormatSpec},
    {"parse_spec", ParseSpec},
};

} // namespace

// The host may be null, which means no set-ups. Its pointer is kept in the constructor binding, so
// the host has to live as long as scripts can call ZV.new.
void ZVLua::Register(lua_State *L, int index, const zvscript *host)
{
    // Fixed first, because building the type may push values that would shift a relative index.
    const int table = lua_absindex(L, index);
    LuaUsertype<Self> type(L, "ZV");
    for (const PropertyRow &row : properties)
    {
        // A null setter must not be wrapped: the callable would hold an empty function and fail
        // when a script assigns to the property.
        if (row.set)
            type.Property(row.name, Raw(row.get), Raw(row.set));
        else
            type.ReadOnly(row.name, Raw(row.get));
    }
    for (const MethodRow &row : methods)
        type.Method(row.name, Raw(row.call));
    type.Constructor(Raw([host](lua_State *S) { return Construct(S, host); }));
    // Comes after the rows and the constructor have been added, so the type is complete when it
    // goes into the table.
    type.Publish(table);
}

} // namespace ZVLua
