// The fixture of the scripting tests against the loopback test server.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/testenv/scratchenvironment.h"
#include "tests/testserver/testserver.h"

namespace ScriptFixture
{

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
