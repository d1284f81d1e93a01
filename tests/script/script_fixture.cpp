// Helpers of the scripting tests (see script_fixture.h).

#include "script_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/luaobject.h"
#include "support/strbuf.h"

std::string ScriptFixture::MakeTempDir()
{
    // mkdtemp replaces the XXXXXX inside pattern itself, which is why the path must sit in a
    // writable string. The returned pointer leads into that buffer and is copied into the result
    // before pattern goes away.
    std::string pattern = (std::filesystem::temp_directory_path() / "scripttest.XXXXXX").string();
    return mkdtemp(pattern.data());
}

void ScriptFixture::RemoveTree(const std::string &dir)
{
    // With an error_code, remove_all reports failure without throwing, so a folder that is already
    // gone cannot break a test's clean-up.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void ScriptFixture::WriteFile(const std::string &path, const std::string &text)
{
    // The unnamed stream closes at the end of this statement, so the text is in the file when the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ScriptFixture::ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string ScriptFixture::RunInterpreter(const std::string &path)
{
    // Standard error is merged into the pipe, so a Lua error message becomes part of the returned
    // text.
    const std::string command = "lua5.3 '" + path + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "(lua5.3 did not start)";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string ScriptFixture::Text(const Error &e)
{
    if (!e.Test()) return "";
    StrBuf text;
    e.Fmt(text);
    std::string out = text.Text();
    // Only newlines at the end go; those between the parts of a message stay.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The oracle prints; the engine collects the same text through print.
const char *ScriptFixture::OutputPrelude =
    "buffer = {}\n"
    "print = function(...)\n"
    "  local t = table.pack(...)\n"
    "  for i = 1, t.n do t[i] = tostring(t[i]) end\n"
    "  buffer[#buffer + 1] = table.concat(t, '\\t', 1, t.n) .. '\\n'\n"
    "end\n";

std::string ScriptFixture::Collected(zvscript &host)
{
    Error e;
    host.runString("collected = table.concat(buffer)", &e);
    // The getter is defined once per host; later calls only refresh the global it returns.
    if (!host.hasFunction("__collect"))
    {
        Error ignored;
        host.runString("function __collect() return collected end", &ignored);
    }
    std::any value = host.callFunction("__collect", &e);
    std::string out;
    if (auto *object = std::any_cast<LuaObject>(&value)) object->AsString(out);
    return out;
}
