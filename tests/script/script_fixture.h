// Helpers of the scripting tests: a host on the Lua engine, script files
// in a temporary folder, the lua5.3 interpreter as the oracle, and a test
// against the loopback test server.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/zvscript.h"
#include "tests/testenv/scratchenvironment.h"
#include "tests/testserver/testserver.h"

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

// A test whose scripts connect to the loopback test server, over TLS when
// the parameter says so. The client's settings come from a scratch folder
// of the test's own, none from the caller's environment.
class ServerScriptTest : public ::testing::TestWithParam<bool>
{
protected:
    // The scratch folder's name starts with prefix; StartServer() serves
    // scenario.
    ServerScriptTest(const char *prefix, const char *scenario)
        : folderPrefix(prefix), defaultScenario(scenario)
    {
    }
    void SetUp() override;
    void TearDown() override;

    // The server with this scenario (its key trusted under TLS).
    void StartServer() { StartServer(defaultScenario); }
    void StartServer(const std::string &scenario);

    testenv::ScratchEnvironment environment;
    std::unique_ptr<testserver::TestServer> server;

private:
    const char *folderPrefix;
    const char *defaultScenario;
};

} // namespace ScriptFixture
