// Helpers of the scripting tests: a host on the Lua engine, script files
// in a temporary folder, and the lua5.3 interpreter as the oracle.

#pragma once

#include <string>

#include "script/zvscript.h"

namespace ScriptFixture
{

// A fresh temporary folder for one test (removed by the caller's TearDown).
std::string MakeTempDir();
void RemoveTree(const std::string &dir);
void WriteFile(const std::string &path, const std::string &text);
std::string ReadFile(const std::string &path);

// Runs lua5.3 on the file and returns its standard output.
std::string RunInterpreter(const std::string &path);

// The formatted text of e (empty when not set).
std::string Text(const Error &e);

// The script's output: scripts write through the global out(text), which
// appends to the global table buffer; Collected joins it.
extern const char *OutputPrelude;
std::string Collected(zvscript &host);

} // namespace ScriptFixture
