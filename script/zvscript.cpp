// The script host: engine choice, limits and their accounting, binding
// set-ups (see zvscript.h).

#include "script/zvscript.h"

#include <chrono>
#include <cstdio>

#include "script/zvscriptimpl53.h"
#include "support/debug.h"
#include "support/msgcatalog.h"

// Hosts one script engine: it checks whether a run may start, forwards requests to the engine and
// keeps the time and memory accounts. Only engine number 1 creates an engine; other numbers report
// an error and leave the pointer null, which is why the forwarding methods test it. Running a file
// or string and calling a function first pass MayRun, which also refuses a cancelled host. The
// clock methods share runTime, timeStamp and clockDepth, and tell the engine when its timer may
// need to change.
zvscript::zvscript(int engineNumber, int apiVersion, Error *e)
    : apiVersion(apiVersion), engineNumber(engineNumber)
{
    if (engineNumber == 1)
        engine = std::make_unique<impl53>(this, e);
    else
        e->Set(MsgDm::InternalError) << "zvscript::zvscript() bad case!";
}

zvscript::~zvscript()
{
    // The engine goes first: closing its state may still call the allocator.
    engine.reset();
}

// The any must hold exactly the std::function type of its kind; a bare lambda inside it makes
// any_cast throw. The cast comes before the append, so a failed one adds nothing and ends up as an
// error in e.
void zvscript::ConfigBinding(int kind, std::any value, Error *e)
{
    try
    {
        switch (kind)
        {
        case 0:
            clientApiSetups.push_back(std::any_cast<ClientApiSetup>(value));
            break;
        case 1:
            clientUserSetups.push_back(std::any_cast<ClientUserSetup>(value));
            break;
        case 2:
            optionFilters.push_back(std::any_cast<OptionFilter>(value));
            break;
        default:
            e->Set(MsgDm::InternalError) << "zvscript::ConfigBinding() bad case!";
            break;
        }
    }
    catch (const std::exception &failure)
    {
        StrBuf text;
        text << "zvscript::ConfigBinding() error! " << failure.what();
        e->Set(MsgDm::InternalError) << text;
    }
}

// The limit is stored before the engine is told, so that its update sees the new value. Time
// already counted in runTime stays and counts against the new limit.
void zvscript::SetTimeLimit(int64_t nanoseconds)
{
    timeLimit = nanoseconds;
    ClockChanged();
}

// The cast holds because the constructor creates an impl53 for engine number 1.
void zvscript::ClockChanged()
{
    if (engineNumber == 1 && engine) static_cast<impl53 *>(engine.get())->UpdateHook();
}

bool zvscript::MayRun(Error *e)
{
    if (e->Test())
    {
        e->Set(MsgScript::ErrorObjectPassedScriptingAlready);
        return false;
    }
    if (!engine) return false;
    if (scriptCancel)
    {
        // A host that ran over a limit stays stopped.
        *e = cancelReason;
        return false;
    }
    return true;
}

bool zvscript::runFile(const char *path, Error *e)
{
    if (!MayRun(e)) return false;
    return engine->runFile(path, e);
}

bool zvscript::runString(const char *text, Error *e)
{
    if (!MayRun(e)) return false;
    return engine->runString(text, e);
}

std::any zvscript::callFunction(const char *name, Error *e)
{
    // A refused call returns an empty any, so the reason has to be read from e.
    if (!MayRun(e)) return {};
    return engine->callFunction(name, e);
}

bool zvscript::hasFunction(const char *name)
{
    return engine && engine->hasFunction(name);
}

bool zvscript::checkLevel(int level)
{
    return engine && engine->checkLevel(level);
}

void zvscript::startTrace(int level, const char *name, const char *directory, Error *e)
{
    if (engine) engine->startTrace(level, name, directory, e);
}

const char *zvscript::language()
{
    return engine ? engine->language() : "no scripting engine";
}

const char *zvscript::languageVersion()
{
    return engine ? engine->languageVersion() : "no scripting engine version";
}

void zvscript::SetRealError(Error *e)
{
    if (engineNumber != 1 || !engine)
    {
        Debug::Printf("zvscript::SetRealError() bad case!\n");
        return;
    }
    engine->SetRealError(e);
}

void zvscript::debugCb(lua_State *L, lua_Debug *record)
{
    if (engineNumber != 1 || !engine)
    {
        Debug::Printf("zvscript::debugCb() bad case!\n");
        return;
    }
    engine->debugHook(L, record);
}

int zvscript::os_execute(lua_State *L)
{
    if (engineNumber != 1 || !engine)
    {
        Debug::Printf("zvscript::os_execute() bad case!\n");
        return 1;
    }
    return engine->os_execute(L);
}

// The steady clock does not jump when the system time is changed, so differences between two
// readings can be added up.
int64_t zvscript::Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Moving the stamp along keeps a span from being counted twice: with the stamp at 100, a reading
// of 130 adds 30 and one of 150 then adds 20.
void zvscript::AddUpTime()
{
    const int64_t now = Now();
    runTime += now - timeStamp;
    timeStamp = now;
}

void zvscript::startTimer()
{
    if (clockDepth++ > 0)
    {
        // A run inside a run: the clock already runs.
        AddUpTime();
        return;
    }
    // The outermost start sets the stamp without adding up, which keeps the idle time since the
    // last pause out of runTime.
    timeStamp = Now();
    // Only a limit has something to arm.
    if (timeLimit) ClockChanged();
}

void zvscript::pauseTimer()
{
    AddUpTime();
    // An inner pause takes the depth from 2 to 1 and returns; the outermost takes it from 1 to 0
    // and goes on to the engine. The zero test keeps the depth from turning negative.
    if (clockDepth == 0 || --clockDepth > 0) return;
    if (timeLimit) ClockChanged();
}

bool zvscript::checkTime()
{
    // Without a limit the clock is left unread: adding the pieces later, at
    // the pause that ends the run, gives the same run time.
    if (timeLimit == 0) return false;
    AddUpTime();
    return runTime >= timeLimit;
}

// Reaching the limit exactly already counts as a hit, as it does in checkTime.
bool zvscript::checkMem() const
{
    return memoryLimit != 0 && memoryInUse >= memoryLimit;
}

// Fractions of a second are cut off and hours do not wrap at 24: 3725900000000 gives 3725 seconds
// and 01:02:05, and 100 hours give 100:00:00.
void zvscript::formatDuration(int64_t nanoseconds, StrBuf &out)
{
    const int64_t seconds = nanoseconds / 1000000000;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    out.Set(text);
}

void zvscript::formatNumber(int number, StrBuf &out)
{
    out.Clear();
    out << number;
}

// Reports the configured limit, not the amount used.
void zvscript::SetLimitMessage(bool time, Error *e) const
{
    StrBuf limit;
    if (time)
    {
        formatDuration(timeLimit, limit);
        e->Set(MsgScript::ScriptRanOverLimit) << "time" << limit;
    }
    else
    {
        formatNumber(memoryLimit, limit);
        e->Set(MsgScript::ScriptRanOverLimit) << "memory" << limit << "bytes";
    }
}

void zvscript::Cancel(const Error &reason)
{
    // Later hits return here, so refused runs keep getting the first reason.
    if (scriptCancel) return;
    scriptCancel = true;
    cancelReason = reason;
    cancelReason.Snap();
}
