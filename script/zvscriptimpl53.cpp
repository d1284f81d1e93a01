// The Lua 5.3 engine (see zvscriptimpl53.h).

#include "script/zvscriptimpl53.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "script/clientapilua.h"
#include "script/clientuserlua.h"
#include "script/filesyslua.h"
#include "script/luastate.h"
#include "script/scripterror.h"
#include "script/scriptmodules.h"
#include "script/scriptos.h"
#include "script/zverror.h"
#include "script/zvlua.h"
#include "script/zvmapmaker.h"
#include "script/zvscriptdebug.h"
#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/platform/threadtimer.h"
#include "support/tunables.h"

namespace
{

void Hook(lua_State *L, lua_Debug *record)
{
    zvscript::impl53::FromState(L)->Host()->debugCb(L, record);
}

// What a protected entry works on: its arguments arrive as one light
// userdata, so that nothing is allocated outside protection.
struct Entry
{
    zvscript::impl53 *engine;
    const char *text; // the path, the chunk text or the function name
    bool isFile;
    LuaObject *result; // the function's first result
    bool found;        // hasFunction's answer
};

int SetupEntry(lua_State *L)
{
    auto *entry = static_cast<Entry *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    entry->engine->setupBindings(L);
    return 0;
}

int RunEntry(lua_State *L)
{
    auto *entry = static_cast<Entry *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    const int status = entry->isFile ? luaL_loadfilex(L, entry->text, nullptr)
                                     : luaL_loadbufferx(L, entry->text, std::strlen(entry->text),
                                                        entry->text, nullptr);
    if (status != LUA_OK) return lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

int CallEntry(lua_State *L)
{
    auto *entry = static_cast<Entry *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_getglobal(L, entry->text);
    lua_call(L, 0, 1);
    *entry->result = LuaObject(L, -1);
    return 0;
}

int HasEntry(lua_State *L)
{
    auto *entry = static_cast<Entry *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    entry->found = lua_getglobal(L, entry->text) == LUA_TFUNCTION;
    return 0;
}

// Runs function in protected mode with entry; the Lua message of a
// failure in message (empty on success).
bool Protected(lua_State *L, lua_CFunction function, Entry *entry, std::string &message)
{
    const int base = lua_gettop(L);
    lua_pushcfunction(L, function);
    lua_pushlightuserdata(L, entry);
    const int status = lua_pcall(L, 1, 0, 0);
    if (status != LUA_OK)
    {
        const char *text = lua_tostring(L, -1);
        message = text ? text : "(error object is not a string)";
    }
    lua_settop(L, base);
    return status == LUA_OK;
}

bool IsOsExitMarker(const Error &e)
{
    const ErrorId *first = e.GetId(0);
    return e.Test() && first && first->Matches(ScriptOs::OsExitCalled);
}

void OpenLibrary(lua_State *L, const char *name, lua_CFunction open)
{
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
}

// What a script may reach: no native code from a path.  package.loadlib
// and the C and all-in-one searchers go; io.popen goes too, as it would run
// a shell past os.execute's time limit and input rule.
void RemoveNativeAccess(lua_State *L)
{
    lua_getglobal(L, "package");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "searchers");
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pop(L, 2);
    lua_getglobal(L, "io");
    lua_pushnil(L);
    lua_setfield(L, -2, "popen");
    lua_pop(L, 1);
}

// coroutine.create and coroutine.wrap as Lua's own, and the new coroutine
// gets the count hook while a time limit is set.
int CreateCoroutine(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State *thread = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, thread, 1);
    zvscript::impl53::FromState(L)->HookNewThread(thread);
    return 1;
}

int WrapCoroutine(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1)); // Lua's own wrap
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    // Its function keeps the coroutine as its only upvalue.
    if (lua_getupvalue(L, -1, 1))
    {
        if (lua_type(L, -1) == LUA_TTHREAD)
            zvscript::impl53::FromState(L)->HookNewThread(lua_tothread(L, -1));
        lua_pop(L, 1);
    }
    return 1;
}

void HookCoroutines(lua_State *L)
{
    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, CreateCoroutine);
    lua_setfield(L, -2, "create");
    lua_getfield(L, -1, "wrap");
    lua_pushcclosure(L, WrapCoroutine, 1);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
}

void NewTableIn(lua_State *L, int table, const char *name)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, table < 0 ? table - 2 : table, name);
}

} // namespace

zvscript::impl53::impl53(zvscript *host, Error *e) : impl(host), trace(std::make_unique<Debug>())
{
    if (e->Test()) e->Set(MsgScript::ErrorObjectPassedScriptingAlready);
    // A stamp for checks outside runs; the clock itself is not started.
    host->timeStamp = Now();
    runTimer = std::make_unique<Platform::ThreadTimer>(TimerExpired, this);
    binding = std::make_unique<LuaState>(allocator, this);
    lua_State *L = binding->State();
    mainState = L;
    if (!L)
    {
        binding.reset();
        e->Set(MsgScript::RuntimeError) << "Lua"
                                        << "Couldn't create interpreter - Out of memory?";
        return;
    }
    UpdateHook();
    Entry entry{this, nullptr, false, nullptr, false};
    std::string message;
    if (!Protected(L, SetupEntry, &entry, message))
        e->Set(MsgScript::RuntimeError) << "Lua" << message.c_str();
}

zvscript::impl53::~impl53()
{
    // No expiry may reach a state that is going.
    runTimer.reset();
    binding.reset();
    engineError.Clear();
    trace.reset();
}

void zvscript::impl53::UpdateHook()
{
    if (!binding) return;
    // Disarmed first: from here the handler cannot write the hook while
    // this thread does.
    runTimer->Disarm();
    timerRunning = false;
    timerExpired = false;
    const bool tracing = trace->tracing;
    const int traced = tracing ? LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE : 0;
    const int64_t limit = host->timeLimit;
    if (limit && !limitPassed && !tracing && host->ClockRunning())
    {
        // The hook comes off before the timer is armed, so the hook its
        // expiry puts on is never undone.  Where the expiry may be held
        // back, the count hook goes on looking (its clock read lets the
        // expiry through).
        if (Platform::ThreadTimer::InterruptsAtOnce())
            lua_sethook(mainState, nullptr, 0, 0);
        else
            lua_sethook(mainState, Hook, LUA_MASKCOUNT, hookCount);
        const int64_t left = limit - host->runTime - (Now() - host->timeStamp);
        timerRunning = runTimer->Arm(left);
        if (timerRunning) return;
    }
    int mask = traced;
    if (limit) mask |= LUA_MASKCOUNT;
    lua_sethook(mainState, mask ? Hook : nullptr, mask, limitPassed ? 1 : hookCount);
}

void zvscript::impl53::TimerExpired(void *engine)
{
    auto *self = static_cast<impl53 *>(engine);
    self->timerExpired.store(true, std::memory_order_relaxed);
    lua_State *L = self->mainState;
    lua_sethook(L, Hook, lua_gethookmask(L) | LUA_MASKCOUNT, 1);
}

void zvscript::impl53::HookNewThread(lua_State *thread)
{
    if (!host->timeLimit) return;
    const int mask = lua_gethookmask(thread);
    if (mask & LUA_MASKCOUNT) return; // copied from its creator
    lua_sethook(thread, Hook, mask | LUA_MASKCOUNT, limitPassed ? 1 : hookCount);
}

void zvscript::impl53::StopEveryInstruction(lua_State *L)
{
    limitPassed = true;
    timerRunning = false; // the allocator reads the clock again
    lua_sethook(L, Hook, lua_gethookmask(L) | LUA_MASKCOUNT, 1);
    // A coroutine that hit the limit returns to the main state, which must
    // stop too, whether the timer has expired yet or not.
    if (L != mainState) lua_sethook(mainState, Hook, lua_gethookmask(mainState) | LUA_MASKCOUNT, 1);
}

lua_State *zvscript::impl53::State() const
{
    return binding ? binding->State() : nullptr;
}

void *zvscript::impl53::bindingState()
{
    return binding.get();
}

zvscript::impl53 *zvscript::impl53::FromState(lua_State *L)
{
    void *userData = nullptr;
    lua_getallocf(L, &userData);
    return static_cast<impl53 *>(userData);
}

void zvscript::impl53::setupBindings(lua_State *L)
{
    OpenLibrary(L, "_G", luaopen_base);
    OpenLibrary(L, "package", luaopen_package);
    OpenLibrary(L, "coroutine", luaopen_coroutine);
    HookCoroutines(L);
    OpenLibrary(L, "string", luaopen_string);
    OpenLibrary(L, "os", ScriptOs::Open);
    OpenLibrary(L, "math", luaopen_math);
    OpenLibrary(L, "table", luaopen_table);
    OpenLibrary(L, "io", luaopen_io);
    RemoveNativeAccess(L);

    ScriptModules::LoadCompiled(L);
    ScriptModules::InstallSearcher(L);

    // Vorla.Core.ZVAPI: the type bindings.  The error types go first, as
    // "ErrorSeverity", "ErrorId", "Error" (the later ones hand out
    // errors).
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "Vorla");
    NewTableIn(L, -1, "Core");
    NewTableIn(L, -1, "ZVAPI");
    const int zvapi = lua_gettop(L);
    ScriptError::Register(L, zvapi);
    ClientUserLua::Register(L, zvapi, host, language());
    FileSysLua::Register(L, zvapi, language(), host->apiVersion);
    ClientApiLua::Register(L, zvapi, host);
    if (host->apiVersion == 1)
    {
        // The older names, the same values as in Vorla.Core.ZVAPI.
        lua_newtable(L);
        const char *const same[][2] = {{"Error", "Error"},
                                       {"ErrorSeverity", "ErrorSeverity"},
                                       {"ClientApiLua", "ClientApi"},
                                       {"ClientUserLua", "ClientUser"},
                                       {"FileSysLua", "FileSys"}};
        for (const auto &names : same)
        {
            lua_getfield(L, zvapi, names[1]);
            lua_setfield(L, -2, names[0]);
        }
        lua_setglobal(L, "Quarnel");
    }
    lua_settop(L, 0);
    // ZV: the script API types ("ZV", "Map", "Message") register here.
    lua_newtable(L);
    ZVLua::ZVLua::Register(L, -1, host);
    ZVLua::ZVMapMaker::Register(L, -1);
    ScriptError::RegisterMessage(L, -1);
    lua_setglobal(L, "ZV");
}

void *zvscript::impl53::allocator(void *userData, void *block, size_t oldSize, size_t newSize)
{
    auto *engine = static_cast<impl53 *>(userData);
    zvscript *host = engine->host;
    if (newSize == 0)
    {
        if (block) host->memoryInUse -= static_cast<int>(oldSize);
        std::free(block);
        return nullptr;
    }
    const size_t held = block ? oldSize : 0;
    // Lua never expects a shrink to fail, and a shrink never takes memory.
    const bool growing = newSize > held;
    // While the timer runs and has not expired, the limit is still ahead,
    // and the clock need not be read.
    const bool mayBeDue =
        !engine->timerRunning || engine->timerExpired.load(std::memory_order_relaxed);
    if (growing && mayBeDue && host->checkTime())
    {
        // Once past the time limit every growth is refused, so a script
        // that catches the error cannot go on.
        if (!host->scriptCancel)
        {
            engine->engineError.Clear();
            host->SetLimitMessage(true, &engine->engineError);
            host->Cancel(engine->engineError);
            if (Tunables::Get(DT_SCRIPT) > 3)
                ::Debug::Printf("SCRIPT zvscript::impl53::allocator scriptCancel block\n");
        }
        return nullptr;
    }
    const int change = static_cast<int>(newSize) - static_cast<int>(held);
    host->memoryInUse += change;
    if (growing && host->checkMem())
    {
        // Only what is held is counted: the refused growth is taken back.
        host->memoryInUse -= change;
        if (!host->scriptCancel)
        {
            engine->engineError.Clear();
            host->SetLimitMessage(false, &engine->engineError);
            host->Cancel(engine->engineError);
            if (Tunables::Get(DT_SCRIPT) > 3)
                ::Debug::Printf("SCRIPT zvscript::impl53::allocator checkMem block\n");
        }
        return nullptr;
    }
    void *grown = std::realloc(block, newSize);
    if (!grown) host->memoryInUse -= change;
    return grown;
}

void zvscript::impl53::debugHook(lua_State *L, lua_Debug *record)
{
    if (record->event != LUA_HOOKCOUNT)
    {
        if (!trace->tracing) return;
        Error failure;
        if (trace->TraceCB(L, record, &failure)) return;
        if (!engineError.Test()) engineError = failure;
        host->Cancel(failure);
        luaL_error(L, "debugHook");
        return;
    }
    if (!host->checkTime())
    {
        // The timer expired with some of the limit left: off again, and
        // armed for the rest.
        if (L == mainState && timerExpired.load(std::memory_order_relaxed)) UpdateHook();
        return;
    }
    // Past the limit the hook stops every instruction, so a script that
    // catches the error cannot go on: the code around its protected call
    // is stopped too.
    StopEveryInstruction(L);
    if (!host->scriptCancel)
    {
        engineError.Clear();
        host->SetLimitMessage(true, &engineError);
        host->Cancel(engineError);
        if (Tunables::Get(DT_SCRIPT) > 3)
            ::Debug::Printf("SCRIPT zvscript::impl53::debugHook scriptCancelMsg block\n");
    }
    luaL_error(L, "debugHook");
}

void zvscript::impl53::startTrace(int level, const char *name, const char *directory, Error *e)
{
    if (level != 1 || !binding) return;
    trace->Start(name, directory, e);
    UpdateHook();
}

void zvscript::impl53::ReportFailure(const char *message, Error *e)
{
    if (engineError.Test())
    {
        // The engine's own reason (a limit, os.exit, a trace failure)
        // explains the Lua error; os.exit's marker reaches the caller of a
        // file run too, so an ended script is never taken for a success.
        *e = engineError;
        e->Snap();
        engineError.Clear();
        return;
    }
    e->Set(MsgScript::RuntimeError) << "Lua" << message;
}

bool zvscript::impl53::runFile(const char *path, Error *e)
{
    if (e->Test())
    {
        e->Set(MsgScript::ErrorObjectPassedScriptingAlready);
        return false;
    }
    if (!binding) return false;
    host->startTimer();
    Entry entry{this, path, true, nullptr, false};
    std::string message;
    const bool ran = Protected(binding->State(), RunEntry, &entry, message);
    if (!ran) ReportFailure(message.c_str(), e);
    host->pauseTimer();
    return ran;
}

bool zvscript::impl53::runString(const char *text, Error *e)
{
    if (e->Test())
    {
        e->Set(MsgScript::ErrorObjectPassedScriptingAlready);
        return false;
    }
    if (!binding) return false;
    host->startTimer();
    Entry entry{this, text, false, nullptr, false};
    std::string message;
    const bool ran = Protected(binding->State(), RunEntry, &entry, message);
    if (!ran) ReportFailure(message.c_str(), e);
    host->pauseTimer();
    return ran;
}

std::any zvscript::impl53::callFunction(const char *name, Error *e)
{
    if (Tunables::Get(DT_EXTS) > 2) ::Debug::Printf("Executing script function '%s'.\n", name);
    if (e->Test())
    {
        e->Set(MsgScript::ErrorObjectPassedScriptingAlready);
        return {};
    }
    if (!binding) return {};
    host->startTimer();
    LuaObject result;
    Entry entry{this, name, false, &result, false};
    std::string message;
    const bool called = Protected(binding->State(), CallEntry, &entry, message);
    // Paused here too, so the time after the last check counts.
    host->pauseTimer();
    if (!called)
    {
        ReportFailure(message.c_str(), e);
        return {};
    }
    return result;
}

bool zvscript::impl53::hasFunction(const char *name)
{
    if (!binding) return false;
    Entry entry{this, name, false, nullptr, false};
    std::string message;
    return Protected(binding->State(), HasEntry, &entry, message) && entry.found;
}

void zvscript::impl53::SetRealError(Error *e)
{
    if (IsOsExitMarker(engineError))
    {
        for (const OptionFilter &filter : host->OptionFilters())
            if (!filter(SCR_BINDING_LUA_OPTS_OS_EXIT)) return;
    }
    engineError.Clear();
    engineError = *e;
    engineError.Snap();
}

int zvscript::impl53::os_execute(lua_State *L)
{
    return ScriptOs::Execute(host, &engineError, L);
}

void zvscript::impl53::ReportException(const char *language, const char *place, const char *what,
                                       Error *e)
{
    std::string text = std::string(place) + ": " + (what ? what : "");
    e->Set(MsgScript::RuntimeError) << language << text.c_str();
}

bool zvscript::impl53::CheckCallResult(const char *language, const char *place, bool valid,
                                       const char *message, Error *e)
{
    if (valid) return e->Test();
    ReportException(language, place, message, e);
    return true;
}
