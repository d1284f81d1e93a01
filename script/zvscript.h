// The script host: one object per script instance.
//
// zvscript picks the engine by number (1 = Lua 5.3, zvscript::impl53),
// owns it, keeps the memory and run-time limits with the accounting that
// enforces them, keeps the binding set-ups the embedding code hands to the
// engine, and forwards every script request to the engine.  A limit that
// is hit cancels the host for good: the rest of that run keeps being
// stopped by the limit, and later runs and calls are refused with the
// first hit's message.
//
// One thread at a time: the thread that runs the client command owning the
// host.  Hosts on different threads share nothing.

#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/error.h"
#include "support/strbuf.h"

class ClientApi;
class ClientUserLua;
struct lua_State;
struct lua_Debug;

// Engine options the option filters (binding kind 2) are asked about.
enum SCR_BINDING_LUA_OPTS
{
    SCR_BINDING_LUA_OPTS_OS_EXIT = 0 // may a pending os.exit marker be replaced?
};

class zvscript
{
public:
    class impl;
    class impl53;

    using ClientApiSetup = std::function<void(ClientApi &)>;
    using ClientUserSetup = std::function<void(ClientUserLua &)>;
    using OptionFilter = std::function<bool(SCR_BINDING_LUA_OPTS)>;

    zvscript(int engineNumber, int apiVersion, Error *e);
    virtual ~zvscript();

    zvscript(const zvscript &) = delete;
    zvscript &operator=(const zvscript &) = delete;

    // Appends the function value holds to the set-ups of kind (0 ClientApi,
    // 1 ClientUserLua, 2 option filter).
    void ConfigBinding(int kind, std::any value, Error *e);

    bool runFile(const char *path, Error *e);
    bool runString(const char *text, Error *e);
    std::any callFunction(const char *name, Error *e);
    bool hasFunction(const char *name);
    bool checkLevel(int level);
    void startTrace(int level, const char *name, const char *directory, Error *e);
    const char *language();
    const char *languageVersion();

    void SetRealError(Error *e);
    void debugCb(lua_State *L, lua_Debug *record);
    int os_execute(lua_State *L);

    // Limits: 0 means none.
    void SetMemoryLimit(int bytes) { memoryLimit = bytes; }
    // Also tells the engine, which arms its timer or hook for it.
    void SetTimeLimit(int64_t nanoseconds);
    int MemoryLimit() const { return memoryLimit; }
    int64_t TimeLimit() const { return timeLimit; }
    int MemoryInUse() const { return memoryInUse; }
    int64_t RunTime() const { return runTime; }
    bool Cancelled() const { return scriptCancel; }

    int apiVersion = 0;

    // The accounting the engine drives.  The run clock runs from
    // startTimer to the matching pauseTimer (they nest: an inner pair only
    // adds up); checkTime adds up the time so far and answers whether the
    // limit is reached.  Starting and pausing the outermost pair also arms
    // and disarms the engine's timer for what is left of the limit.
    bool checkMem() const;
    bool checkTime();
    void startTimer();
    void pauseTimer();
    bool ClockRunning() const { return clockDepth > 0; }

    static void formatDuration(int64_t nanoseconds, StrBuf &out);
    static void formatNumber(int number, StrBuf &out);
    // "Script ran over ..." for the time (true) or the memory limit.
    void SetLimitMessage(bool time, Error *e) const;
    // Marks the host cancelled for good with the reason of the first hit.
    void Cancel(const Error &reason);

    // The monotonic clock in nanoseconds.
    static int64_t Now();

    const std::vector<ClientApiSetup> &ClientApiSetups() const { return clientApiSetups; }
    const std::vector<ClientUserSetup> &ClientUserSetups() const { return clientUserSetups; }
    const std::vector<OptionFilter> &OptionFilters() const { return optionFilters; }

    impl *Engine() const { return engine.get(); }

private:
    friend class impl53;

    // Whether a run or call may start: false with the reason in e.
    bool MayRun(Error *e);
    // Adds the time since the last stamp to runTime.
    void AddUpTime();
    // Tells the engine that the clock or the limit changed.
    void ClockChanged();

    std::unique_ptr<impl> engine; // owned; null unless the engine number is 1
    int memoryInUse = 0;
    int memoryLimit = 0;
    int64_t runTime = 0;
    int64_t timeLimit = 0;
    int64_t timeStamp = 0;
    int clockDepth = 0; // startTimer calls not yet paused
    bool scriptCancel = false;
    Error cancelReason; // the first hit's message, repeated to refused runs
    int engineNumber = 0;
    std::vector<ClientApiSetup> clientApiSetups;
    std::vector<ClientUserSetup> clientUserSetups;
    std::vector<OptionFilter> optionFilters;
};

// The abstract engine; keeps a pointer back to its host.
class zvscript::impl
{
public:
    explicit impl(zvscript *host) : host(host) {}
    virtual ~impl() = default;

    virtual bool checkLevel(int level) = 0;
    virtual void startTrace(int level, const char *name, const char *directory, Error *e) = 0;
    virtual bool runFile(const char *path, Error *e) { return false; }
    virtual bool runString(const char *text, Error *e) { return false; }
    virtual std::any callFunction(const char *name, Error *e) = 0;
    virtual bool hasFunction(const char *name) = 0;
    virtual const char *language() { return "no scripting engine"; }
    virtual const char *languageVersion() { return "no scripting engine version"; }
    virtual int os_execute(lua_State *L) = 0;
    virtual bool extraQuery() = 0;
    virtual void debugHook(lua_State *L, lua_Debug *record) = 0;
    virtual void SetRealError(Error *e) = 0;
    virtual void *bindingState() = 0;

protected:
    zvscript *host; // not owned: the host owns this engine
};
