// The Lua 5.3 engine of the script host.
//
// impl53 owns one Lua state (the C++ build of the core), created with an
// allocator of its own that counts memory and enforces the host's limits,
// and the time limit's hook.  While the run clock runs, the time limit is
// a per-thread timer (Platform::ThreadTimer) armed for what is left of it:
// the interpreter runs with no hook at all (a count hook would make it call
// out on every instruction) until the timer expires and its signal handler
// puts the count hook on the state.  Outside runs, while tracing, in
// coroutines and where no timer can be had, the count hook every 32768
// instructions stays in place while a time limit is set.
// It opens base, package, coroutine, string, os (with the changed execute,
// setlocale and exit of scriptos.h), math, table and io; loads the compiled
// modules of scriptmodules.h; appends the embedded module searcher; and
// makes the namespace tables Vorla.Core.ZVAPI and ZV that the type
// bindings fill.  Every entry into Lua runs in protected mode, so no Lua
// error (a memory error included) ever reaches the panic handler.

#pragma once

#include <atomic>
#include <memory>

#include "script/zvscript.h"

class LuaState;
namespace Platform
{
class ThreadTimer;
}

class zvscript::impl53 : public zvscript::impl
{
public:
    class Debug;

    static constexpr int hookCount = 32768;

    impl53(zvscript *host, Error *e);
    ~impl53() override;

    bool checkLevel(int level) override { return level < 2; }
    void startTrace(int level, const char *name, const char *directory, Error *e) override;
    bool runFile(const char *path, Error *e) override;
    bool runString(const char *text, Error *e) override;
    std::any callFunction(const char *name, Error *e) override;
    bool hasFunction(const char *name) override;
    const char *language() override { return "Lua"; }
    const char *languageVersion() override { return "5.3.6"; }
    int os_execute(lua_State *L) override;
    bool extraQuery() override { return false; }
    void debugHook(lua_State *L, lua_Debug *record) override;
    void SetRealError(Error *e) override;
    void *bindingState() override;
    void setupBindings(lua_State *L);

    // Sets the hook and the timer for what is in force: with a time limit,
    // the timer while the run clock runs (and no count hook), the count
    // hook otherwise (without a limit it could never act); call, return
    // and line events while tracing; every instruction once past the limit.
    void UpdateHook();

    // Gives a coroutine made by the script the count hook while a time
    // limit is set: the timer can only reach the main state, and a new
    // coroutine copies the hook its creator has at the time.
    void HookNewThread(lua_State *thread);

    // The Lua allocation function; its user data is the engine.
    static void *allocator(void *userData, void *block, size_t oldSize, size_t newSize);

    // The engine of a state this engine made (its allocator's user data).
    static impl53 *FromState(lua_State *L);

    zvscript *Host() const { return host; }
    Error &EngineError() { return engineError; }
    lua_State *State() const;

    // The two reporters of the type bindings: "%lang% runtime error:
    // %error%." with place, ": " and the text.
    static void ReportException(const char *language, const char *place, const char *what,
                                Error *e);
    // True when the call failed (reported) or e is set anyway.
    static bool CheckCallResult(const char *language, const char *place, bool valid,
                                const char *message, Error *e);

private:
    // Reports a failed run or call with the Lua message.
    void ReportFailure(const char *message, Error *e);

    // The timer's expiry, in its signal handler: only plain stores, so
    // only lua_sethook (made to be called asynchronously).
    static void TimerExpired(void *engine);

    // Past the time limit: L and the main state stop at every instruction.
    void StopEveryInstruction(lua_State *L);

    std::unique_ptr<Debug> trace;
    Error engineError;
    std::unique_ptr<LuaState> binding; // null when the state could not be made
    lua_State *mainState = nullptr;    // binding's state, read by the handler
    std::unique_ptr<Platform::ThreadTimer> runTimer;
    std::atomic<bool> timerExpired{false}; // set by the handler
    bool timerRunning = false;             // armed for the rest of the limit
    bool limitPassed = false;
};
