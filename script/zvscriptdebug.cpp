// The script trace file (see zvscriptdebug.h).

#include "script/zvscriptdebug.h"

#include <cstdio>

#include "support/msgcatalog.h"
#include "support/pathsys.h"
#include "support/platform/ids.h"

// Writes a script's trace file: a start line, one line for a traced call, return or executed line,
// and an end line from the destructor. Start opens the file and must come before TraceCB, which
// writes to it without a test. TraceCB takes the source text from Lines, which caches it by source
// name, and builds its output in the shared lineBuffer, with callDepth as indentation.
zvscript::impl53::Debug::Debug()
{
    threadText << Platform::ThreadId();
}

zvscript::impl53::Debug::~Debug()
{
    // Without a Start there is no file to finish. Errors below stay in local objects, since a
    // destructor has no caller to hand them to.
    if (!traceFile) return;
    Error e;
    time.Now();
    lineBuffer.Clear();
    Prefix();
    lineBuffer << "End of script\n\n";
    traceFile->Write(lineBuffer.Text(), static_cast<int>(lineBuffer.Length()), &e);
    Error closing;
    traceFile->Close(&closing);
}

// Appends to lineBuffer and prints the stored time, so callers take the time and clear the buffer
// first.
void zvscript::impl53::Debug::Prefix()
{
    lineBuffer << static_cast<int64_t>(time.Seconds()) << "."
               << static_cast<int64_t>(time.Nanoseconds()) << " " << threadText << " "
               << name.c_str() << " ";
}

void zvscript::impl53::Debug::Start(const char *traceName, const char *directory, Error *e)
{
    tracing = 1;
    name = traceName ? traceName : "";
    auto path = PathSys::CreateUnique();
    // The file name is fixed, so scripts tracing into the same directory share a file; the thread
    // and script name in the prefix tell their lines apart.
    path->Join(StrRef(directory ? directory : "."), StrRef(".zv-debug-tracing.txt"));
    traceFile = FileSys::CreateUnique(FTY_APPEND);
    traceFile->Set(*path);
    traceFile->Open(FOM_RW, e);
    time.Now();
    lineBuffer.Clear();
    Prefix();
    lineBuffer << "Start of script\n";
    traceFile->Write(lineBuffer.Text(), static_cast<int>(lineBuffer.Length()), e);
}

const std::vector<std::string> *zvscript::impl53::Debug::Lines(const std::string &source,
                                                               bool isFile, Error *e)
{
    auto found = sourceCache.find(source);
    if (found != sourceCache.end()) return &found->second;
    // Text that did not come from a file has lines only if the cache already holds them; otherwise
    // null is returned without an error and the trace prints "unknown".
    if (!isFile) return nullptr;
    std::vector<std::string> &lines = sourceCache[source];
    FILE *file = std::fopen(source.c_str(), "r");
    if (!file)
    {
        StrBuf reason;
        Error::LastErrorText(reason);
        StrBuf text;
        text << "zvscript::impl53::Debug::TraceCB() could not open source file '" << source.c_str()
             << "': " << reason;
        e->Set(MsgScript::ScriptError) << text;
        // Removes the empty entry made above; left in place, it would pass for a cached file on
        // the next call.
        sourceCache.erase(source);
        return nullptr;
    }
    std::string line;
    // c is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(file)) != EOF;)
    {
        if (c == '\n')
        {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        }
        else
            line.push_back(static_cast<char>(c));
    }
    // Keeps a last line that has no newline: "a", newline, "b" gives two lines, and a final
    // newline adds no empty one.
    if (!line.empty()) lines.push_back(line);
    std::fclose(file);
    return &lines;
}

bool zvscript::impl53::Debug::TraceCB(lua_State *L, lua_Debug *record, Error *e)
{
    lua_getinfo(L, "nSl", record);
    // Lua reports "C" for C functions and "main" for a chunk's top level, so only events inside
    // Lua functions are traced.
    if (std::string(record->what) != "Lua") return true;
    const std::string sourceText = record->source ? record->source : "";
    // This must precede substr(1), which throws on an empty string.
    if (sourceText.empty()) return true;
    const std::string source = sourceText.substr(1);
    if (source.rfind("Internal/", 0) == 0) return true;
    const bool isFile = sourceText[0] == '@';
    const std::vector<std::string> *lines = Lines(source, isFile, e);
    if (e->Test()) return false;

    int line = -1;
    switch (record->event)
    {
    case LUA_HOOKCALL:
    case LUA_HOOKTAILCALL:
        line = record->linedefined;
        ++callDepth;
        break;
    case LUA_HOOKRET:
        // Shown at the depth of the returning function.
        line = record->lastlinedefined;
        break;
    case LUA_HOOKLINE:
        line = record->currentline;
        break;
    default:
        return true;
    }
    const bool returning = record->event == LUA_HOOKRET;
    if (line == -1)
    {
        // The depth still drops when no line is known, to balance the call that raised it.
        if (returning && callDepth > 0) --callDepth;
        return true;
    }

    time.Now();
    lineBuffer.Clear();
    if (source != lastSource)
    {
        lastSource = source;
        Prefix();
        lineBuffer << source.c_str() << "\n";
    }
    Prefix();
    char number[16];
    // Even the longest int takes 11 characters, which with the space and terminator fits into 16.
    std::snprintf(number, sizeof number, "%5d ", line);
    lineBuffer << number;
    // At least one marker is printed, even for events seen before any call was counted.
    const int depth = callDepth < 1 ? 1 : callDepth;
    for (int i = 0; i < depth; ++i)
        lineBuffer << ">>> ";
    lineBuffer << " ";
    if (lines && line >= 1 && static_cast<size_t>(line) <= lines->size())
        lineBuffer << (*lines)[static_cast<size_t>(line) - 1].c_str();
    else
        lineBuffer << "unknown";
    lineBuffer << "\n";
    if (returning && callDepth > 0) --callDepth;
    traceFile->Write(lineBuffer.Text(), static_cast<int>(lineBuffer.Length()), e);
    return !e->Test();
}
