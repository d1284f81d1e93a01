// The engine's trace record: a text file ".zv-debug-tracing.txt" with
// every call, return and executed line of the script's own Lua functions.
//
// Each line starts with "seconds.nanoseconds thread name " (the client
// library's precise clock, millisecond resolution, nanoseconds unpadded);
// a change of source file writes the file's name on a line of its own
// first.  Embedded modules ("@Internal/...") and C functions are skipped.
// The trace runs from startTrace until the engine is destroyed.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/zvscriptimpl53.h"
#include "support/datetime.h"
#include "support/filesys.h"
#include "support/strbuf.h"

class zvscript::impl53::Debug
{
public:
    Debug();
    ~Debug();

    Debug(const Debug &) = delete;
    Debug &operator=(const Debug &) = delete;

    // Opens the trace file in directory and writes its start line.
    void Start(const char *name, const char *directory, Error *e);

    // Traces one event; false when the script must stop (e says why).
    bool TraceCB(lua_State *L, lua_Debug *record, Error *e);

    int tracing = 0;

private:
    void Prefix();
    const std::vector<std::string> *Lines(const std::string &source, bool isFile, Error *e);

    StrBuf lineBuffer;
    StrBuf threadText;
    std::string name;
    PreciseDateTime time;
    std::unique_ptr<FileSys> traceFile;
    int callDepth = 0;
    std::string lastSource;
    std::map<std::string, std::vector<std::string>> sourceCache;
};
