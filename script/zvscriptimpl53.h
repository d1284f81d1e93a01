// The Lua 5.3 engine of the script host.
//
// impl53 owns one Lua state (the C++ build of the core), created with an
// allocator of its own that counts memory and enforces the host's limits,
// and a count hook every 32768 instructions that enforces the time limit
// (in place while a time limit is set).
// It opens base, package, coroutine, string, os (with the changed execute,
// setlocale and exit of scriptos.h), math, table and io; loads the compiled
// modules of scriptmodules.h; appends the embedded module searcher; and
// makes the namespace tables Vorla.Core.ZVAPI and ZV that the type
// bindings fill.  Every entry into Lua runs in protected mode, so no Lua
// error (a memory error included) ever reaches the panic handler.

#pragma once

#include <memory>

#include "script/zvscript.h"

class LuaState;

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

    // Sets the hook for what is in force: the count hook while the host
    // has a time limit (without one it could never act, and a count hook
    // makes the interpreter call out on every instruction), call, return
    // and line events while tracing.
    void UpdateHook();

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

    std::unique_ptr<Debug> trace;
    Error engineError;
    std::unique_ptr<LuaState> binding; // null when the state could not be made
};
